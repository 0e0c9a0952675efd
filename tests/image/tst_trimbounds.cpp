/*
 * Checks how far content reaches inside a rectangle, for pictures in memory, pictures searched
 * from a file, and bounds widened by a pad. Small drawn pictures have their answers written out,
 * while the noise and file tests compare with slowBounds, a plain search that states the rule.
 * That rule goes by alpha when the rectangle holds a fully transparent pixel, and otherwise by the
 * distance of each colour channel from the background. Rectangles are half-open: right and bottom
 * lie one past the last pixel.
 */
#include "image/TrimBounds.h"

#include <QTemporaryDir>
#include <QtTest>

#include <climits>

Q_DECLARE_METATYPE(Rect)

namespace {

// The bounds of content in rect found pixel by pixel, the plain way.
Rect slowBounds(const QImage& argb, const Rect& rect, const TrimRule& rule)
{
    // Alpha or colour is settled for the whole rectangle before any bound is looked for, so one
    // pixel of alpha 0 changes how the pixels above it are judged too. The rectangle must lie
    // inside the picture, as nothing here clips it.
    bool clear = false;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            clear = clear || (argb.hasAlphaChannel() && qAlpha(argb.pixel(x, y)) == 0);
    // The bounds start inside out, so the first content pixel sets all four. With no content, r
    // stays at INT_MIN, below l, and the empty Rect is returned.
    int l = INT_MAX, t = INT_MAX, r = INT_MIN, b = INT_MIN;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            const QRgb p = argb.pixel(x, y);
            // A channel that differs by exactly the tolerance is still background; a single
            // channel beyond it makes the pixel content.
            const bool content = clear ? qAlpha(p) != 0
                                       : std::abs(qRed(p) - qRed(rule.background)) > rule.tolerance
                    || std::abs(qGreen(p) - qGreen(rule.background)) > rule.tolerance
                    || std::abs(qBlue(p) - qBlue(rule.background)) > rule.tolerance;
            if (content) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x + 1);
                b = std::max(b, y + 1);
            }
        }
    return r > l ? Rect(l, t, r, b) : Rect();
}

QImage sheet(int w, int h, QImage::Format format, QRgb background)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(background);
    return format == QImage::Format_ARGB32 ? img : img.convertToFormat(format);
}

} // namespace

// Finding how far each piece's content reaches: transparency where a piece
// has it, the background colour within a tolerance where it has none.
class TestTrimBounds : public QObject {
    Q_OBJECT

private slots:
    void ofImage_data();
    void ofImage();
    void opaqueNoise();
    void decidedByCaller();
    void bandsFromFile_data();
    void bandsFromFile();
    void padded_data();
    void padded();
};

void TestTrimBounds::ofImage_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<Rect>("rect");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<Rect>("expected");

    // A sprite on a transparent sheet; a second one outside the rect is no part of it.
    QImage sprite(40, 30, QImage::Format_ARGB32);
    sprite.fill(qRgba(255, 255, 255, 0));
    for (int y = 7; y < 19; ++y)
        for (int x = 5; x < 12; ++x)
            sprite.setPixel(x, y, qRgba(255, 255, 255, 255)); // white: only alpha tells it
    sprite.setPixel(30, 2, qRgba(0, 0, 0, 1)); // faint, still content
    QTest::newRow("white sprite on transparency") << sprite << Rect(0, 0, 20, 30) << 8 << Rect(5, 7, 12, 19);
    QTest::newRow("faint pixel counts") << sprite << Rect(20, 0, 40, 30) << 8 << Rect(30, 2, 31, 3);
    QTest::newRow("nothing but transparency") << sprite << Rect(0, 20, 40, 30) << 8 << Rect();
    QImage red = sprite;
    red.fill(qRgba(255, 0, 0, 255));
    QTest::newRow("content to every edge") << red << Rect(6, 8, 10, 12) << 8 << Rect(6, 8, 10, 12);
    // Clipped to the 40x30 sheet, the rect takes in both marks: left 5 and bottom 19 come from the
    // sprite, top 2 and right 31 from the faint pixel.
    QTest::newRow("rect past the picture") << sprite << Rect(-5, -5, 60, 60) << 8 << Rect(5, 2, 31, 19);

    // A picture whose alpha is opaque all over is trimmed by colour.
    QImage opaqueArgb = sheet(30, 20, QImage::Format_ARGB32, qRgb(250, 252, 255));
    opaqueArgb.setPixel(9, 4, qRgb(200, 10, 10));
    opaqueArgb.setPixel(21, 15, qRgb(248, 250, 255)); // within 10 of white: background
    QTest::newRow("opaque piece of an alpha picture") << opaqueArgb << Rect(0, 0, 30, 20) << 10 << Rect(9, 4, 10, 5);
    // The sheet's red of 250 is 5 away from white, so without tolerance its own colour is content.
    QTest::newRow("tolerance 0 keeps near-white") << opaqueArgb << Rect(0, 0, 30, 20) << 0 << Rect(0, 0, 30, 20);

    QImage rgb = sheet(50, 40, QImage::Format_RGB32, qRgb(255, 255, 255));
    for (int x = 10; x < 45; ++x)
        rgb.setPixel(x, 33, qRgb(0, 0, 0));
    QTest::newRow("RGB line") << rgb << Rect(0, 0, 50, 40) << 8 << Rect(10, 33, 45, 34);
    QTest::newRow("RGB all background") << rgb << Rect(0, 0, 50, 30) << 8 << Rect();

    // The same line and sprite in other pixel layouts must give the same bounds. RGBX64 has no
    // alpha to go by; premultiplying blackens the clear white pixels but keeps their alpha of 0.
    QImage gray = rgb.convertToFormat(QImage::Format_Grayscale8);
    QTest::newRow("gray") << gray << Rect(0, 0, 50, 40) << 8 << Rect(10, 33, 45, 34);
    QTest::newRow("gray 16") << rgb.convertToFormat(QImage::Format_Grayscale16) << Rect(0, 0, 50, 40) << 8 << Rect(10, 33, 45, 34);
    QTest::newRow("RGBA 64") << sprite.convertToFormat(QImage::Format_RGBA64) << Rect(0, 0, 20, 30) << 8 << Rect(5, 7, 12, 19);
    QTest::newRow("RGBX 64") << rgb.convertToFormat(QImage::Format_RGBX64) << Rect(0, 0, 50, 40) << 8 << Rect(10, 33, 45, 34);
    QTest::newRow("premultiplied, converted") << sprite.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                              << Rect(0, 0, 20, 30) << 8 << Rect(5, 7, 12, 19);
}

void TestTrimBounds::ofImage()
{
    QFETCH(QImage, image);
    QFETCH(Rect, rect);
    QFETCH(int, tolerance);
    QFETCH(Rect, expected);
    TrimRule rule;
    // Only the tolerance is set. The background keeps its default, and rule.transparent is left
    // unset, so the pixels decide between alpha and colour.
    rule.tolerance = tolerance;
    QCOMPARE(TrimBounds::Of(image, rect, rule), expected);
}

void TestTrimBounds::opaqueNoise()
{
    // A scan's paper is never one colour: content on noisy near-white, many
    // rectangles, each compared with a plain pixel-by-pixel search.
    QImage img(97, 61, QImage::Format_RGB32);
    // The fixed seed gives the same noise on each run. The unsigned arithmetic wraps at 32 bits,
    // and the top three bits become n.
    quint32 seed = 7;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 29); // 0..7
            img.setPixel(x, y, qRgb(250 - n, 248 + n % 4, 255 - n));
        }
    // A slanted stroke that jumps back: row 20 has it at x 46, row 21 at 40, row 27 at 46 again.
    for (int y = 20; y < 30; ++y)
        img.setPixel(40 + y % 7, y, qRgb(30, 90, 200));
    img.setPixel(3, 58, qRgb(180, 180, 180));
    TrimRule rule;
    rule.tolerance = 8;
    // The rects cut the stroke at x 41, at x 44 and at row 25, or miss it. The last is the single
    // pixel (45, 27), just left of the stroke in that row.
    for (const Rect& r : { Rect(0, 0, 97, 61), Rect(41, 0, 97, 61), Rect(0, 25, 44, 61), Rect(0, 0, 30, 50), Rect(45, 27, 46, 28) })
        QCOMPARE(TrimBounds::Of(img, r, rule), slowBounds(img, r, rule));
}

void TestTrimBounds::decidedByCaller()
{
    // A window's layer of an opaque white sprite, cut from a sheet with
    // transparency: alone it holds no transparent pixel, yet it is a sprite.
    QImage layer(20, 10, QImage::Format_ARGB32);
    layer.fill(qRgba(255, 255, 255, 255));
    TrimRule rule;
    // With transparent unset and no pixel of alpha 0, colour decides, and white on a white
    // background is nothing.
    QCOMPARE(TrimBounds::Of(layer, Rect(0, 0, 20, 10), rule), Rect());
    rule.transparent = true;
    QCOMPARE(TrimBounds::Of(layer, Rect(0, 0, 20, 10), rule), Rect(0, 0, 20, 10));
    // The same rule on an opaque layer (a free turn's corners aside) is the colour's.
    QImage opaque(20, 10, QImage::Format_RGB32);
    opaque.fill(qRgb(255, 255, 255));
    opaque.setPixel(4, 5, qRgb(0, 0, 0));
    QCOMPARE(TrimBounds::Of(opaque, Rect(0, 0, 20, 10), rule), Rect(4, 5, 5, 6));
    // False is not the same as unset. Unset, the clear pixels of this sheet would bring in alpha
    // and leave only the pixel at (7, 2); false holds to colour, where clear black differs from
    // white.
    rule.transparent = false;
    QImage sheet(20, 10, QImage::Format_ARGB32);
    sheet.fill(qRgba(0, 0, 0, 0));
    sheet.setPixel(7, 2, qRgba(255, 255, 255, 255));
    QCOMPARE(TrimBounds::Of(sheet, Rect(0, 0, 20, 10), rule), Rect(0, 0, 20, 10)); // black is no background
    // HasClear looks for a pixel of alpha 0, not for an alpha channel: layer has the channel but
    // no such pixel.
    QVERIFY(TrimBounds::HasClear(sheet));
    QVERIFY(!TrimBounds::HasClear(layer));
    QVERIFY(!TrimBounds::HasClear(opaque));
}

void TestTrimBounds::bandsFromFile_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("alpha");
    QTest::newRow("PNG with alpha") << "png" << true;
    QTest::newRow("opaque PNG") << "png" << false;
    QTest::newRow("BMP, read whole") << "bmp" << false;
}

void TestTrimBounds::bandsFromFile()
{
    // Wide enough that the picture comes in several bands: rectangles that
    // cross their borders get the same bounds as from the picture whole.
    QFETCH(QString, suffix);
    QFETCH(bool, alpha);
    const int w = 12000, h = 160;
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(alpha ? qRgba(0, 0, 0, 0) : qRgb(255, 255, 255));
    const QRgb ink = qRgba(200, 40, 40, 255);
    // The stroke runs from (160, 60) to (239, 139). The first rect therefore gives Rect(160, 60,
    // 240, 140), and the second, ending at row 100, Rect(160, 60, 200, 100).
    for (int y = 60; y < 140; ++y)
        img.setPixel(100 + y, y, ink);
    // The zigzag runs through rows 3 to 152 every 150 columns, so the rect from x 4000 gives
    // Rect(5000, 3, 11990, 153).
    for (int x = 5000; x < 11990; ++x)
        img.setPixel(x, 3 + x % 150, ink);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.") + suffix);
    QVERIFY(img.save(path));
    const std::vector<Rect> rects { Rect(0, 0, 400, 160), Rect(150, 50, 220, 100), Rect(0, 0, 100, 160), Rect(4000, 0, 12000, 160),
        Rect(11000, 100, 11500, 120), Rect(10, 150, 20, 155) };
    TrimRule rule;
    std::vector<Rect> content;
    QString error;
    QVERIFY2(TrimBounds::FindInFile(path, 0, rects, rule, &content, &error), qPrintable(error));
    QCOMPARE(content.size(), rects.size());
    const QImage back(path);
    for (size_t i = 0; i < rects.size(); ++i)
        QCOMPARE(content[i], slowBounds(back, rects[i], rule));
    // Known without slowBounds: the leftmost ink is at x 160 and this rect ends at x 100.
    QCOMPARE(content[2], Rect());

    QVERIFY(!TrimBounds::FindInFile(dir.filePath(QStringLiteral("none.png")), 0, rects, rule, &content, &error));
    QVERIFY(!error.isEmpty());
}

void TestTrimBounds::padded_data()
{
    QTest::addColumn<Rect>("content");
    QTest::addColumn<int>("pad");
    QTest::addColumn<Rect>("frame");
    QTest::addColumn<Rect>("expected");
    QTest::newRow("room all round") << Rect(10, 10, 20, 20) << 3 << Rect(0, 0, 50, 50) << Rect(7, 7, 23, 23);
    // A pad of 4 gives left -3 and bottom 53, which the frame holds to 0 and 50; top 36 and right
    // 24 have room.
    QTest::newRow("stops at the piece") << Rect(1, 40, 20, 49) << 4 << Rect(0, 0, 50, 50) << Rect(0, 36, 24, 50);
    QTest::newRow("no pad") << Rect(1, 2, 3, 4) << 0 << Rect(0, 0, 5, 5) << Rect(1, 2, 3, 4);
    QTest::newRow("nothing stays nothing") << Rect() << 10 << Rect(0, 0, 5, 5) << Rect();
    QTest::newRow("huge pad") << Rect(10, 10, 20, 20) << 100000 << Rect(5, 5, 30, 30) << Rect(5, 5, 30, 30);
}

void TestTrimBounds::padded()
{
    QFETCH(Rect, content);
    QFETCH(int, pad);
    QFETCH(Rect, frame);
    QFETCH(Rect, expected);
    QCOMPARE(TrimBounds::Padded(content, pad, frame), expected);
}

QTEST_GUILESS_MAIN(TestTrimBounds)
#include "tst_trimbounds.moc"
