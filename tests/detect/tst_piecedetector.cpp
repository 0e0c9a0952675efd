/*
 * Builds pages, strips and sheets whose true pieces are known, runs PieceDetector on them and
 * measures how well its answer fits. Pictures go in from memory or through a file in a temporary
 * directory that the tests share, and the settings choose between photos, bands and objects. Tests
 * with generated pictures use fixed seeds and compare by overlap; those with hand-placed boxes
 * compare exact rectangles. The rest feed in broken files and extreme settings, or check the block
 * averaging of Reduce pixel by pixel.
 */
#include "image/DetailSource.h"
#include "detect/PieceDetector.h"
#include "image/Picture.h"

#include "Fixtures.h"
#include "SyntheticPages.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace synthetic;
using Mode = DetectSettings::Mode;

// Lets a Mode be the type of a test data column, as noPlainBackground_data needs.
Q_DECLARE_METATYPE(DetectSettings::Mode)

class TestPieceDetector : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The picture as the user has it: in memory, or as a JPEG file (quality
    // 90, as the program writes), optionally stored turned with an EXIF tag
    // that turns it back.
    DetectResult detect(const QImage& picture, const DetectSettings& settings, bool viaFile, int orientation = 1)
    {
        // The orientation counts only for files; in memory the picture goes in upright as it is.
        if (!viaFile)
            return PieceDetector::FindInImage(picture, settings);
        QImage stored = picture;
        // Tag 6 tells a reader to turn the picture 90 degrees clockwise, so the pixels are stored
        // turned the other way: 3000 x 2200 becomes 2200 x 3000. Seen through the tag the page is
        // unchanged, and the true outlines still fit. Another value except 1 would be tagged
        // without its pixels being turned.
        if (orientation == 6)
            stored = picture.transformed(QTransform().rotate(-90));
        QByteArray jpeg;
        QString error;
        // QVERIFY returns without a value and cannot be used in a function that returns a result,
        // so a failed encoding ends the program instead.
        if (!Picture(stored).EncodeJpeg(&jpeg, &error))
            qFatal("cannot encode: %s", qPrintable(error));
        if (orientation != 1)
            jpeg = fixtures::withOrientation(jpeg, orientation);
        const QString path = fixtures::writeFile(m_dir, QStringLiteral("page.jpg"), jpeg);
        return PieceDetector::FindInFile(path, settings);
    }

private slots:
    void spritesOnTransparency();
    void bandsOnTransparency();
    void photos_data();
    void photos();
    void strips_data();
    void strips();
    void stripTarget_data();
    void stripTarget();
    void faintLineInGutterIsNotCut();
    void sprites_data();
    void sprites();
    void paddingAndGap_data();
    void paddingAndGap();
    void straightPartLeavesTheCornersOut_data();
    void straightPartLeavesTheCornersOut();
    void noPlainBackground_data();
    void noPlainBackground();
    void badInput_data();
    void badInput();
    void oddPicturesAndSettings_data();
    void oddPicturesAndSettings();
    void reduceAveragesBlocks_data();
    void reduceAveragesBlocks();
};

void TestPieceDetector::photos_data()
{
    // Streamed values must have exactly the column's type, hence 1u for the seed and 3.0 for the
    // tilt; QTest stops at a mismatch instead of converting.
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("maxTilt");
    QTest::addColumn<int>("reduction");
    QTest::addColumn<bool>("viaFile");
    QTest::addColumn<int>("orientation");
    QTest::newRow("seed 1: one photo, JPEG file") << 1u << 1 << 3.0 << 0 << true << 1;
    QTest::newRow("seed 2: two photos, in memory, 1/8") << 2u << 2 << 8.0 << 8 << false << 1;
    QTest::newRow("seed 3: three photos, JPEG file, 1/8") << 3u << 3 << 10.0 << 8 << true << 1;
    QTest::newRow("seed 4: four photos, JPEG file") << 4u << 4 << 5.0 << 0 << true << 1;
    QTest::newRow("seed 5: five photos, in memory, 1/4") << 5u << 5 << 12.0 << 4 << false << 1;
    QTest::newRow("seed 6: six photos, JPEG file, 1/8") << 6u << 6 << 8.0 << 8 << true << 1;
    QTest::newRow("seed 7: six photos up to 40 degrees") << 7u << 6 << 40.0 << 0 << false << 1;
    QTest::newRow("seed 8: four photos, EXIF-turned file, 1/8") << 8u << 4 << 6.0 << 8 << true << 6;
}

void TestPieceDetector::photos()
{
    QFETCH(quint32, seed);
    QFETCH(int, count);
    QFETCH(double, maxTilt);
    QFETCH(int, reduction);
    QFETCH(bool, viaFile);
    QFETCH(int, orientation);
    const AlbumPage page = makeAlbumPage(QSize(3000, 2200), count, maxTilt, seed);
    // Checks the generator first: a page holding fewer photos than asked for would otherwise look
    // like a fault of the detector.
    QCOMPARE(int(page.photos.size()), count);
    DetectSettings settings;
    settings.reduction = reduction;
    const DetectResult result = detect(page.image, settings, viaFile, orientation);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join(QLatin1Char('\n'))));
    QCOMPARE(int(result.pieces.size()), count);
    double worstIou = 1, worstTilt = 0;
    // Each true photo is paired with the piece that overlaps it best. With equal counts, and since
    // one piece cannot reach 0.95 with two photos lying apart, passing means a one-to-one match
    // whatever the order of the pieces.
    for (const TiltedRect& truth : page.photos) {
        const DetectedPiece* best = nullptr;
        // Starting at 0 with a strict comparison leaves best null when nothing overlaps, which is
        // checked before it is used.
        double bestIou = 0;
        for (const DetectedPiece& p : result.pieces) {
            const double iou = intersectionOverUnion(truth, p.outline);
            if (iou > bestIou) {
                bestIou = iou;
                best = &p;
            }
        }
        QVERIFY(best);
        // A rectangle turned by 90 degrees with its sides swapped is the same rectangle, so angles
        // are compared modulo 90. A photo at 40 degrees found at -50 differs by -90, and the
        // remainder is 0; 89.8 against 0.1 gives 0.3, not 89.7.
        const double tiltError = std::abs(std::remainder(best->Tilt() - truth.angle, 90.0));
        worstIou = std::min(worstIou, bestIou);
        worstTilt = std::max(worstTilt, tiltError);
        QVERIFY2(bestIou >= 0.95, qPrintable(QStringLiteral("IoU %1").arg(bestIou)));
        QVERIFY2(tiltError <= 0.5, qPrintable(QStringLiteral("tilt off by %1").arg(tiltError)));
        // The upright box must span the tilted outline from left to right; one pixel is allowed
        // because the box has whole coordinates and the outline fractions.
        const QRectF box = best->outline.Bounds();
        QVERIFY(best->rect.left <= box.left() + 1 && best->rect.right >= box.right() - 1);
    }
    // Reached only when all checks held, so the figures show how much room is left to the limits.
    qInfo("%s: worst IoU %.4f, worst tilt error %.3f deg", QTest::currentDataTag(), worstIou, worstTilt);
}

// A strip turned on its side for vertical cut lines.
static QImage transposedImage(const QImage& image)
{
    // The matrix swaps x and y, so (120, 700) moves to (700, 120). This is a mirroring at the
    // diagonal, not a rotation: row y becomes column y, and the gutters' positions along the strip
    // hold unchanged for vertical cuts.
    return image.transformed(QTransform(0, 1, 1, 0, 0, 0));
}

void TestPieceDetector::strips_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("panels");
    QTest::addColumn<bool>("across");
    QTest::addColumn<int>("reduction");
    QTest::addColumn<bool>("viaFile");
    QTest::newRow("seed 11: 5 panels, JPEG file") << 11u << 5 << false << 0 << true;
    QTest::newRow("seed 12: 8 panels, in memory, 1/8") << 12u << 8 << false << 8 << false;
    QTest::newRow("seed 13: 3 panels, JPEG file, 1/4") << 13u << 3 << false << 4 << true;
    QTest::newRow("seed 14: 9 panels, JPEG file, 1/8") << 14u << 9 << false << 8 << true;
    QTest::newRow("seed 15: 6 panels across, in memory") << 15u << 6 << true << 0 << false;
    QTest::newRow("seed 16: 7 panels across, JPEG file, 1/8") << 16u << 7 << true << 8 << true;
}

void TestPieceDetector::strips()
{
    QFETCH(quint32, seed);
    QFETCH(int, panels);
    QFETCH(bool, across);
    QFETCH(int, reduction);
    QFETCH(bool, viaFile);
    const Strip strip = makeStrip(900, panels, seed);
    DetectSettings settings;
    settings.mode = Mode::Bands;
    settings.reduction = reduction;
    // The direction names where the bands lie: Columns looks for vertical gutters, so it has to go
    // with the transposed picture.
    settings.direction = across ? DetectSettings::Direction::Columns : DetectSettings::Direction::Rows;
    const QImage picture = across ? transposedImage(strip.image) : strip.image;
    const DetectResult result = detect(picture, settings, viaFile);
    QVERIFY2(result.ok, qPrintable(result.error));
    // One cut per gutter, inside it, and pieces from middle to middle.
    QCOMPARE(result.cuts.size(), strip.gutters.size());
    // The loop below indexes cuts and pieces by gutter number, so both sizes have to be settled
    // before it.
    QCOMPARE(result.pieces.size(), strip.gutters.size() + 1);
    // Measured on the strip before transposing, so it is the length along the cuts' axis for both
    // directions.
    const int length = strip.image.height();
    double worstIou = 1;
    int worstOff = 0;
    // The loop runs one round past the last gutter, since n gutters part n + 1 pieces; that last
    // round checks a piece but no cut.
    for (size_t i = 0; i <= strip.gutters.size(); ++i) {
        if (i < strip.gutters.size()) {
            // A gutter is a half-open range: 600..640 accepts cuts from 600 to 639, and its middle
            // is 620.
            const auto [first, end] = strip.gutters[i];
            QVERIFY2(result.cuts[i] >= first && result.cuts[i] < end,
                qPrintable(QStringLiteral("cut %1 outside the gutter %2..%3").arg(result.cuts[i]).arg(first).arg(end)));
            // The distance from the middle is only reported; the limit on it comes indirectly,
            // through the overlap of the pieces.
            worstOff = std::max(worstOff, std::abs(result.cuts[i] - (first + end) / 2));
        }
        // A true piece runs from the middle of the gutter before it to the middle of the one
        // after, or to the strip's end. Between gutters 600..640 and 1200..1230 that is 620 to
        // 1215.
        const int from = i == 0 ? 0 : (strip.gutters[i - 1].first + strip.gutters[i - 1].second) / 2;
        const int to = i == strip.gutters.size() ? length : (strip.gutters[i].first + strip.gutters[i].second) / 2;
        const Rect truth = across ? Rect(from, 0, to, 900) : Rect(0, from, 900, to);
        const double iou = rectIou(truth, result.pieces[i].rect);
        worstIou = std::min(worstIou, iou);
        QVERIFY2(iou >= 0.95, qPrintable(QStringLiteral("piece %1: IoU %2").arg(i).arg(iou)));
    }
    QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join(QLatin1Char('\n'))));
    qInfo("%s: worst IoU %.4f, cuts at most %d px from the gutters' middles", QTest::currentDataTag(), worstIou, worstOff);
}

void TestPieceDetector::stripTarget_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("viaFile");
    QTest::newRow("seed 21: target 1500, JPEG file") << 21u << 1500 << true;
    QTest::newRow("seed 22: target 2500, in memory") << 22u << 2500 << false;
    QTest::newRow("seed 23: target 900, in memory") << 23u << 900 << false;
    QTest::newRow("seed 24: target 4000, JPEG file") << 24u << 4000 << true;
}

// Each cut goes through the gutter nearest its multiple of the target, or
// straight through at the multiple, announced, when no gutter is in reach.
void TestPieceDetector::stripTarget()
{
    QFETCH(quint32, seed);
    QFETCH(int, target);
    QFETCH(bool, viaFile);
    const Strip strip = makeStrip(900, 12, seed);
    DetectSettings settings;
    settings.mode = Mode::Bands;
    settings.targetLength = target;
    const DetectResult result = detect(strip.image, settings, viaFile);
    QVERIFY2(result.ok, qPrintable(result.error));
    const int length = strip.image.height();
    // A gutter counts as in reach up to a quarter of the target from the mark: 375 pixels for a
    // target of 1500.
    const int reach = target / 4;
    // Detected gutters may lose a few rows at their edges to compression.
    const int slack = 12;
    // Index of the next cut not yet matched. Marks and cuts are walked side by side, which asks
    // for cuts in rising order and exactly one per mark.
    size_t next = 0;
    int forced = 0;
    // Marks are multiples of the target, not steps from the previous cut, so a shifted cut does
    // not shift the later ones. A mark on the very end makes no cut: a length of 6000 with target
    // 1500 has marks at 1500, 3000 and 4500.
    for (int k = 1; k * target < length; ++k) {
        const int mark = k * target;
        // Distance from the mark to the closest row of a gutter, 0 inside it. As end lies one past
        // the last row, mark 650 is 650 - 640 + 1 = 11 rows from gutter 600..640, whose last row
        // is 639.
        int nearest = INT_MAX;
        for (const auto& [first, end] : strip.gutters)
            nearest = std::min(nearest, mark < first ? first - mark : (mark >= end ? mark - end + 1 : 0));
        QVERIFY(next < result.cuts.size());
        const int cut = result.cuts[next++];
        // Any gutter nearly as close as the nearest is accepted. Compression may narrow the
        // gutters the detector sees, so of two at about the same distance it can pick the other
        // one.
        const bool inGutter = std::any_of(strip.gutters.begin(), strip.gutters.end(), [&](const auto& g) {
            const int gap = mark < g.first ? g.first - mark : (mark >= g.second ? mark - g.second + 1 : 0);
            return cut >= g.first && cut < g.second && gap <= nearest + slack;
        });
        // Three zones, for a target of 1500: beyond 387 pixels the cut must sit exactly on the
        // mark, below 363 it must lie in a near gutter, and between the two either is right,
        // because the slack may tip the decision.
        if (nearest > reach + slack) {
            QCOMPARE(cut, mark);
            ++forced;
        } else if (nearest < reach - slack) {
            QVERIFY2(inGutter, qPrintable(QStringLiteral("cut %1 for mark %2 not in the nearest gutter").arg(cut).arg(mark)));
        } else {
            // In the zone between, the cut itself tells which way the detector decided, and the
            // count of forced cuts follows it so that the check of the warning still fits.
            QVERIFY(inGutter || cut == mark);
            forced += cut == mark && !inGutter;
        }
    }
    // No cut may be left over once the marks are used up.
    QCOMPARE(result.cuts.size(), next);
    QCOMPARE(result.pieces.size(), result.cuts.size() + 1);
    // Forced cuts share a single warning, whose text opens with their number; without any there
    // must be no warning at all.
    QCOMPARE(result.warnings.size(), forced ? 1 : 0);
    if (forced)
        QVERIFY(result.warnings[0].startsWith(QString::number(forced)));
    qInfo("%s: %d cuts, %d straight through content", QTest::currentDataTag(), int(result.cuts.size()), forced);
}

// A faint line across a gutter vanishes in the reduced copy; the cut must
// still miss it.
void TestPieceDetector::faintLineInGutterIsNotCut()
{
    Strip strip = makeStrip(900, 6, 31);
    std::vector<int> lines;
    QPainter p(&strip.image);
    p.setPen(QColor(205, 205, 205));
    for (const auto& [first, end] : strip.gutters) {
        // The line lies in the gutter's middle, where a cut would otherwise tend to fall. It is
        // one row high, so at 1/8 it is averaged with up to seven other rows and keeps about an
        // eighth of its contrast.
        const int y = (first + end) / 2;
        p.drawLine(0, y, 899, y);
        lines.push_back(y);
    }
    // Painting has to end before the strip's image is handed to the detector.
    p.end();
    DetectSettings settings;
    settings.mode = Mode::Bands;
    settings.reduction = 8;
    const DetectResult result = detect(strip.image, settings, false);
    QVERIFY(result.ok);
    QCOMPARE(result.cuts.size(), strip.gutters.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        QVERIFY(result.cuts[i] >= strip.gutters[i].first && result.cuts[i] < strip.gutters[i].second);
        // Staying inside the gutter is not enough: a cut on the middle row would pass the check
        // before this one and still run along the line.
        QVERIFY2(result.cuts[i] != lines[i], "the cut runs along the faint line");
    }
}

// The spacing grows with the reduction so that a gap survives in the reduced copy: 10 at 1/2
// leaves 5 pixels, 16 at 1/4 leaves 4 and 28 at 1/8 leaves 3.5. A new row with a stronger
// reduction needs wider spacing too.
void TestPieceDetector::sprites_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QRgb>("flat");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("reduction");
    QTest::addColumn<bool>("viaBmp");
    QTest::newRow("seed 41: magenta, as it is") << 41u << qRgb(255, 0, 255) << 6 << 0 << false;
    QTest::newRow("seed 42: dark, BMP file") << 42u << qRgb(40, 44, 52) << 6 << 0 << true;
    QTest::newRow("seed 43: white, 1/4") << 43u << qRgb(255, 255, 255) << 16 << 4 << false;
    QTest::newRow("seed 44: green, 1/8") << 44u << qRgb(0, 160, 0) << 28 << 8 << false;
    QTest::newRow("seed 45: grey, BMP file, 1/2") << 45u << qRgb(128, 128, 128) << 10 << 2 << true;
}

void TestPieceDetector::sprites()
{
    QFETCH(quint32, seed);
    QFETCH(QRgb, flat);
    QFETCH(int, spacing);
    QFETCH(int, reduction);
    QFETCH(bool, viaBmp);
    const SpriteSheet sheet = makeSprites(QSize(1400, 1120), flat, spacing, seed);
    DetectSettings settings;
    settings.mode = Mode::Objects;
    settings.reduction = reduction;
    DetectResult result;
    // BMP keeps the pixels without loss, so the file cases differ from those in memory by the way
    // in, not by compression noise as with JPEG.
    if (viaBmp) {
        const QString path = m_dir.filePath(QStringLiteral("sheet.bmp"));
        QVERIFY(sheet.image.save(path, "BMP"));
        result = PieceDetector::FindInFile(path, settings);
    } else {
        result = PieceDetector::FindInImage(sheet.image, settings);
    }
    QVERIFY2(result.ok, qPrintable(result.error));
    // Equal counts rule out extra pieces, which the search below would not notice, as it only asks
    // for the best match of each true sprite.
    QCOMPARE(result.pieces.size(), sheet.sprites.size());
    double worst = 1;
    for (const Rect& truth : sheet.sprites) {
        double best = 0;
        for (const DetectedPiece& p : result.pieces)
            best = std::max(best, rectIou(truth, p.rect));
        worst = std::min(worst, best);
        QVERIFY2(best >= 0.95, qPrintable(QStringLiteral("IoU %1").arg(best)));
    }
    qInfo("%s: %d sprites, worst IoU %.4f", QTest::currentDataTag(), int(sheet.sprites.size()), worst);
}

void TestPieceDetector::paddingAndGap_data()
{
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QList<QRect>>("expected");
    // Three boxes: two 10 pixels apart, the third 40 pixels from them.
    QTest::newRow("as found") << 0 << 0 << QList<QRect> { QRect(50, 50, 60, 40), QRect(120, 50, 30, 40), QRect(190, 60, 50, 50) };
    // Padding is added on all four sides: 50 - 6 = 44 and 60 + 12 = 72. The first box now ends at
    // 116 and the second starts at 114, yet they stay two pieces: padded boxes may overlap without
    // being joined.
    QTest::newRow("padding 6") << 6 << 0
                               << QList<QRect> { QRect(44, 44, 72, 52), QRect(114, 44, 42, 52), QRect(184, 54, 62, 62) };
    // The first box would start at -10 and is cut to 0, while its right side reaches 110 + 60 =
    // 170. The third reaches the sheet's own right and bottom edges, 300 and 170.
    QTest::newRow("padding past the edge is clipped") << 60 << 0
                                                      << QList<QRect> { QRect(0, 0, 170, 150), QRect(60, 0, 150, 150), QRect(130, 0, 170, 170) };
    // A negative padding moves the sides inwards: 50 + 5 = 55 and 60 - 10 = 50.
    QTest::newRow("padding -5 trims") << -5 << 0
                                      << QList<QRect> { QRect(55, 55, 50, 30), QRect(125, 55, 20, 30), QRect(195, 65, 40, 40) };
    QTest::newRow("gap 10 keeps 10 apart") << 0 << 10
                                           << QList<QRect> { QRect(50, 50, 60, 40), QRect(120, 50, 30, 40), QRect(190, 60, 50, 50) };
    // The first box ends at 110 and the second starts at 120. That distance of 10 must be less
    // than the gap for a join, so 10 keeps them apart and 11 makes one box from 50 to 150.
    QTest::newRow("gap 11 joins them") << 0 << 11 << QList<QRect> { QRect(50, 50, 100, 40), QRect(190, 60, 50, 50) };
    // The third box is 190 - 150 = 40 away, less than 41. The joined box is 190 x 60 at (50, 50),
    // and the padding of 2 comes after joining: 194 x 64 at (48, 48).
    QTest::newRow("gap 41 joins all, then padding") << 2 << 41 << QList<QRect> { QRect(48, 48, 194, 64) };
}

void TestPieceDetector::paddingAndGap()
{
    QFETCH(int, padding);
    QFETCH(int, gap);
    QFETCH(QList<QRect>, expected);
    QImage sheet(300, 170, QImage::Format_RGB32);
    sheet.fill(qRgb(250, 250, 250));
    QPainter p(&sheet);
    p.fillRect(QRect(50, 50, 60, 40), QColor(200, 30, 30));
    p.fillRect(QRect(120, 50, 30, 40), QColor(30, 30, 200));
    p.fillRect(QRect(190, 60, 50, 50), QColor(30, 150, 30));
    p.end();
    DetectSettings settings;
    settings.mode = Mode::Objects;
    settings.padding = padding;
    settings.gap = gap;
    const DetectResult result = PieceDetector::FindInImage(sheet, settings);
    QVERIFY(result.ok);
    QList<QRect> found;
    for (const DetectedPiece& piece : result.pieces)
        found << piece.rect.toQRect();
    // Whole lists are compared, so the pieces must also come in the order given, left to right
    // here.
    QCOMPARE(found, expected);
}

// Sprites on a transparent sheet are found by their opacity, whatever
// colour lies under the transparent pixels (here noise, which no colour
// rule could tell from the sprites), soft edges included.
void TestPieceDetector::spritesOnTransparency()
{
    // The format must not be premultiplied: that would lose the colours under zero opacity, and
    // the noise with them.
    QImage sheet(400, 200, QImage::Format_ARGB32);
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x)
            sheet.setPixel(x, y, qRgba((x * 97 + y * 31) & 0xFF, (x * 13 + y * 71) & 0xFF, (x * y) & 0xFF, 0));
    const QList<QRect> sprites { QRect(30, 40, 60, 50), QRect(150, 30, 40, 120), QRect(260, 100, 100, 70) };
    for (const QRect& r : sprites)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                // The outermost ring of a sprite has opacity 90 but belongs to the expected
                // rectangle, so a rule that took only opaque pixels would come out one pixel short
                // on each side.
                const bool edge = x == r.left() || x == r.right() || y == r.top() || y == r.bottom();
                sheet.setPixel(x, y, qRgba(200, 40, 40, edge ? 90 : 255));
            }
    DetectSettings settings;
    settings.mode = Mode::Objects;
    const DetectResult result = PieceDetector::FindInImage(sheet, settings);
    QVERIFY(result.ok);
    QList<QRect> found;
    for (const DetectedPiece& piece : result.pieces)
        found << piece.rect.toQRect();
    // The second sprite starts ten rows above the first and is still expected after it, so the
    // order does not follow the top edges.
    QCOMPARE(found, sprites);
}

// A strip of panels on transparency is cut in its clear bands, whatever
// colour lies under the clear pixels; a sheet with transparency makes the
// finder look by opacity in its closer look at full resolution as well.
void TestPieceDetector::bandsOnTransparency()
{
    QImage strip(300, 900, QImage::Format_ARGB32);
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            strip.setPixel(x, y, qRgba((x * 97 + y * 31) & 0xFF, (x * 13 + y * 71) & 0xFF, (x * y) & 0xFF, 0));
    // Each pair is the first row and the row after the last. The clear bands between the panels
    // are therefore 250..400 and 560..700.
    const QList<QPair<int, int>> panels { { 20, 250 }, { 400, 560 }, { 700, 880 } };
    for (const auto& [top, end] : panels)
        for (int y = top; y < end; ++y)
            for (int x = 10; x < 290; ++x)
                strip.setPixel(x, y, qRgba(40, 40 + (y % 50), 200, 255));
    DetectSettings settings;
    settings.mode = Mode::Bands;
    const DetectResult result = PieceDetector::FindInImage(strip, settings);
    QVERIFY2(result.ok, qPrintable(result.error));
    // Three panels need two cuts. The clear margins of 20 rows at the top and the bottom must not
    // be cut as well.
    QCOMPARE(result.cuts.size(), size_t(2));
    QVERIFY2(result.cuts[0] >= 250 && result.cuts[0] < 400, qPrintable(QString::number(result.cuts[0])));
    QVERIFY2(result.cuts[1] >= 560 && result.cuts[1] < 700, qPrintable(QString::number(result.cuts[1])));
}

// A tilted photo turned straight and cropped to its straight part holds
// nothing the turn brought in (its corners are pure white on a grey page):
// also when the padding reaches past the picture's edge, which leaves the
// box short of the photo on that side.
void TestPieceDetector::straightPartLeavesTheCornersOut_data()
{
    QTest::addColumn<double>("tilt");
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("fromEdge"); // of the photo's box to the right edge
    QTest::newRow("inside, padded") << 3.0 << 10 << 80;
    QTest::newRow("padding past the right edge") << -4.0 << 40 << 15;
    QTest::newRow("steep, padding past the edge") << 12.0 << 30 << 10;
}

void TestPieceDetector::straightPartLeavesTheCornersOut()
{
    QFETCH(double, tilt);
    QFETCH(int, padding);
    QFETCH(int, fromEdge);
    QImage page(900, 700, QImage::Format_RGB32);
    page.fill(qRgb(205, 203, 196));
    // Placed at x 0 only to learn the width of its bounds, which depends on size and tilt but not
    // on position. The real centre follows from it: at 3 degrees the bounds are about 435 wide, so
    // 80 pixels from the right edge put the centre near 900 - 80 - 217.5 = 602.5.
    const TiltedRect photo { QPointF(0, 350), QSizeF(420, 300), tilt };
    const QRectF bounds = photo.Bounds();
    const QPointF centre(900 - fromEdge - bounds.width() / 2, 350);
    {
        // The block ends the painter before addNoise changes the page.
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(centre);
        p.rotate(tilt);
        QLinearGradient g(-210, -150, 210, 150);
        g.setColorAt(0, QColor(40, 60, 120));
        g.setColorAt(1, QColor(150, 90, 40));
        p.fillRect(QRectF(-210, -150, 420, 300), g);
    }
    addNoise(page, 2, 5);
    DetectSettings settings;
    settings.padding = padding;
    const DetectResult result = PieceDetector::FindInImage(page, settings);
    QVERIFY(result.ok);
    QCOMPARE(result.pieces.size(), size_t(1));
    const DetectedPiece& piece = result.pieces.front();
    // Without a turn there would be no corners to leave out, and the count of white pixels below
    // would prove nothing.
    QVERIFY(piece.Turn() != 0);
    Picture cut;
    // The order matters: crop to the box, turn the cut, then crop to the straight part. The last
    // rectangle is applied to the turned cut, not to the page, so it cannot be used before the
    // turn.
    QVERIFY(Picture(page).Crop(piece.rect, &cut));
    QVERIFY(cut.Rotate2(piece.Turn()));
    Picture straight;
    QVERIFY(cut.Crop(piece.straight, &straight));
    // In this format pixel() reports full opacity, so the comparison with qRgb below depends on
    // the colour alone.
    const QImage image = straight.Image().convertToFormat(QImage::Format_RGB32);
    // Neither the grey page nor the gradient comes near pure white, so white pixels point to
    // corners brought in by the turn.
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            white += image.pixel(x, y) == qRgb(255, 255, 255);
    // One pixel in a thousand is tolerated: in a cut of 440 x 320 that is 140.
    QVERIFY2(white <= image.width() * image.height() / 1000,
        qPrintable(QStringLiteral("%1 white pixels in %2 x %3").arg(white).arg(image.width()).arg(image.height())));
    // The photo and the padding the picture holds on the left are kept;
    // on the right all of it when the picture holds it.
    const int right = fromEdge >= padding ? padding : 0;
    QVERIFY2(image.width() >= 420 + padding + right - 4, qPrintable(QString::number(image.width())));
    // Only the photo's own height is demanded; the padding above and below is left open.
    QVERIFY2(image.height() >= 300 - 4, qPrintable(QString::number(image.height())));
}

void TestPieceDetector::noPlainBackground_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("viaFile");
    QTest::newRow("photos, in memory") << Mode::Photos << false;
    QTest::newRow("photos, JPEG file") << Mode::Photos << true;
    QTest::newRow("objects") << Mode::Objects << false;
    QTest::newRow("bands") << Mode::Bands << true;
}

// A photograph from edge to edge has no background to tell pieces from: no
// photo or object is proposed, no band is cut, and the user is told why.
void TestPieceDetector::noPlainBackground()
{
    QFETCH(Mode, mode);
    QFETCH(bool, viaFile);
    for (quint32 seed : { 51u, 52u, 53u }) {
        const QImage photo = makePhotograph(QSize(2400, 1600), seed);
        DetectSettings settings;
        settings.mode = mode;
        const DetectResult result = detect(photo, settings, viaFile);
        QVERIFY(result.ok);
        QCOMPARE(result.warnings.size(), 1);
        if (mode == Mode::Bands) {
            // No cut still makes one piece, the whole picture, whereas the other modes return an
            // empty list.
            QCOMPARE(result.pieces.size(), size_t(1));
            QCOMPARE(result.pieces[0].rect, Rect(0, 0, 2400, 1600));
        } else {
            QCOMPARE(result.pieces.size(), size_t(0));
        }
    }
}

void TestPieceDetector::badInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(Qt::gray);
    // A valid file that the damaged ones below are made from.
    QByteArray jpeg;
    Picture(small).EncodeJpeg(&jpeg);
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("text") << QByteArray("not a picture at all");
    QTest::newRow("JPEG cut in half") << jpeg.left(jpeg.size() / 2);
    QTest::newRow("JPEG header only") << jpeg.left(200);
    // A few hundred bytes claiming 60000 x 60000 pixels.
    QByteArray huge = jpeg;
    // In the frame header the marker and the length take two bytes each and the precision one, so
    // the height starts at offset 5 and the width at 7. Both are stored high byte first: 60000 is
    // 0xEA60, written as EA, then 60.
    const int sof = fixtures::findMarker(huge, 0xC0);
    for (int at : { sof + 5, sof + 7 }) {
        huge[at] = char(60000 >> 8);
        huge[at + 1] = char(60000 & 0xFF);
    }
    QTest::newRow("JPEG claiming 60000 x 60000") << huge;
    // The single dash is not written to a file: badInput takes it as the sign to leave the file
    // out.
    QTest::newRow("missing file") << QByteArray("-");
}

void TestPieceDetector::badInput()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("bad.jpg"));
    // The rows share one file name, so the file of the row before has to go, or the missing-file
    // case would read it.
    QFile::remove(path);
    if (bytes != "-")
        fixtures::writeFile(m_dir, QStringLiteral("bad.jpg"), bytes);
    for (Mode mode : { Mode::Photos, Mode::Bands, Mode::Objects }) {
        DetectSettings settings;
        settings.mode = mode;
        const DetectResult result = PieceDetector::FindInFile(path, settings);
        // A failure has to be complete: not ok, a message to show, and no pieces left from a
        // half-done search.
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        QVERIFY(result.pieces.empty());
    }
}

void TestPieceDetector::oddPicturesAndSettings_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("sensitivity");
    QTest::addColumn<double>("minSize");
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("reduction");
    QTest::newRow("1 x 1") << QSize(1, 1) << 50 << -1.0 << 0 << 0 << 0;
    QTest::newRow("1 x 1, forced 1/8") << QSize(1, 1) << 50 << -1.0 << 0 << 0 << 8;
    // With target 7, a length of 2000 has 285 multiples before its end, so a band search along it
    // can be asked for far more cuts than there is structure.
    QTest::newRow("3 x 2000") << QSize(3, 2000) << 50 << -1.0 << 0 << 7 << 0;
    QTest::newRow("2000 x 3, forced 1/8") << QSize(2000, 3) << 50 << -1.0 << 0 << 1 << 8;
    QTest::newRow("sensitivity out of range") << QSize(300, 200) << 900 << -1.0 << 0 << 0 << 0;
    QTest::newRow("negative sensitivity, no minimum") << QSize(300, 200) << -40 << 0.0 << 0 << 0 << 0;
    QTest::newRow("minimum size beyond the picture") << QSize(300, 200) << 50 << 7.0 << 0 << 0 << 0;
    // Doubling, negating or adding to values at the ends of int overflows, so the detector has to
    // limit them before it calculates. A reduction of 3 also tries a factor that is no power of
    // two.
    QTest::newRow("absurd padding and target") << QSize(300, 200) << 50 << -1.0 << INT_MIN << INT_MAX << 3;
    QTest::newRow("huge padding") << QSize(300, 200) << 50 << -1.0 << INT_MAX << -5 << 0;
}

// Odd pictures and settings give a plain answer, never a crash or a piece
// outside the picture.
void TestPieceDetector::oddPicturesAndSettings()
{
    QFETCH(QSize, size);
    QFETCH(int, sensitivity);
    QFETCH(double, minSize);
    QFETCH(int, padding);
    QFETCH(int, target);
    QFETCH(int, reduction);
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(qRgb(230, 230, 230));
    // Only the larger pictures get a box, a third of each side; the tiny ones stay plain, so there
    // is nothing to find. The painter is a temporary and ends with the statement, before the
    // picture is used.
    if (size.width() > 100 && size.height() > 100)
        QPainter(&picture).fillRect(QRect(size.width() / 3, size.height() / 3, size.width() / 3, size.height() / 3), Qt::darkRed);
    for (Mode mode : { Mode::Photos, Mode::Bands, Mode::Objects }) {
        DetectSettings settings;
        settings.mode = mode;
        settings.sensitivity = sensitivity;
        settings.minSize = minSize;
        settings.padding = padding;
        // The gap takes the padding's value, so the extremes reach the joining of boxes as well.
        settings.gap = padding;
        settings.targetLength = target;
        settings.reduction = reduction;
        const DetectResult result = PieceDetector::FindInImage(picture, settings);
        // Finding nothing still counts as success; the loop below then has nothing to check.
        QVERIFY(result.ok);
        for (const DetectedPiece& piece : result.pieces) {
            QVERIFY(!piece.rect.IsRectEmpty());
            QVERIFY(piece.rect.left >= 0 && piece.rect.top >= 0);
            // Right and bottom are one past the last pixel, so they may equal the width and
            // height.
            QVERIFY(piece.rect.right <= size.width() && piece.rect.bottom <= size.height());
        }
    }
}

void TestPieceDetector::reduceAveragesBlocks_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<int>("format");
    QTest::newRow("halved, odd width and height") << QSize(37, 23) << 2 << int(QImage::Format_RGB32);
    QTest::newRow("halved, even") << QSize(64, 10) << 2 << int(QImage::Format_RGB32);
    QTest::newRow("halved, one pixel") << QSize(1, 1) << 2 << int(QImage::Format_RGB32);
    QTest::newRow("halved, one column") << QSize(1, 9) << 2 << int(QImage::Format_RGB32);
    QTest::newRow("halved, opaque ARGB") << QSize(15, 6) << 2 << int(QImage::Format_ARGB32);
    QTest::newRow("halved, gray") << QSize(15, 7) << 2 << int(QImage::Format_Grayscale8);
    QTest::newRow("by 3") << QSize(31, 17) << 3 << int(QImage::Format_RGB32);
    QTest::newRow("by 8") << QSize(70, 33) << 8 << int(QImage::Format_RGB32);
    // A block of 16 x 16 sums to at most 256 * 255 = 65280 per channel, which fits in 16 bits. The
    // next row's 17 x 17 can reach 73695, which does not, so the two rows stand on either side of
    // that limit.
    QTest::newRow("by 16, the most one word's lanes hold") << QSize(50, 40) << 16 << int(QImage::Format_RGB32);
    QTest::newRow("by 17") << QSize(50, 40) << 17 << int(QImage::Format_RGB32);
    // Neither side divides by 8: 4099 leaves 3 columns and 2053 leaves 5 rows, so the large
    // picture has short blocks at its edges too.
    QTest::newRow("by 8, large: shared out over the cores") << QSize(4099, 2053) << 8 << int(QImage::Format_RGB32);
}

// Each pixel of the copy is the rounded mean of its block of the picture,
// channel by channel; a block cut short by the picture's edge averages what
// it holds.
void TestPieceDetector::reduceAveragesBlocks()
{
    QFETCH(QSize, size);
    QFETCH(int, denominator);
    QFETCH(int, format);
    QImage picture(size, QImage::Format_RGB32);
    // Every channel's values spread wide, so a carry between channels or a
    // rounding off by one shows.
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb((x * 97 + y * 31) % 256, (x * 13 + y * 181) % 256, (x * 251 + y * 7) % 256);
    }
    // The expected means are taken from the converted picture, so what the conversion to grey
    // changes is not held against Reduce.
    picture = picture.convertToFormat(QImage::Format(format));
    const QImage reduced = PieceDetector::Reduce(picture, denominator);
    const int d = denominator;
    // Sizes are rounded up so that the remainder gets a pixel of its own: 37 x 23 halved is 19 x
    // 12.
    QCOMPARE(reduced.size(), QSize((size.width() + d - 1) / d, (size.height() + d - 1) / d));
    for (int ry = 0; ry < reduced.height(); ++ry)
        for (int rx = 0; rx < reduced.width(); ++rx) {
            // n counts the pixels really in the block. In 37 x 23 halved, the last block holds
            // only (36, 22), so n is 1 and its mean is that pixel itself.
            int r = 0, g = 0, b = 0, n = 0;
            for (int y = ry * d; y < std::min(size.height(), ry * d + d); ++y)
                for (int x = rx * d; x < std::min(size.width(), rx * d + d); ++x, ++n) {
                    const QRgb p = picture.pixel(x, y);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
            // Adding n / 2 before dividing rounds to the nearest value, halves upwards: a sum of
            // 10 over 4 pixels gives 12 / 4 = 3 rather than 2. n is never 0, because the
            // rounded-up size leaves no block empty.
            const QRgb expected = qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
            if (reduced.pixel(rx, ry) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2: %3 instead of %4")
                                     .arg(rx)
                                     .arg(ry)
                                     .arg(reduced.pixel(rx, ry), 8, 16)
                                     .arg(expected, 8, 16)));
        }
}

QTEST_MAIN(TestPieceDetector)
#include "tst_piecedetector.moc"
