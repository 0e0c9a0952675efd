// A joined picture that is never held whole: its crops and its paints show
// exactly the strip's rows, whichever pictures they cross and at any zoom,
// while only the pictures on screen are decoded and the cache keeps to its
// limit.
#include "image/Picture.h"
#include "image/PictureStretch.h"
#include "image/PictureStrip.h"
#include "image/StripPixels.h"

#include "Fixtures.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;

namespace {

// The strip's rows read in one pass, as korvel-cut and the export read them.
QImage rowsOf(const QStringList& paths, const PictureStrip::Settings& s)
{
    PictureStrip strip;
    QString error;
    if (!strip.Open(paths, s, &error) || !strip.Start())
        qFatal("cannot open the strip: %s", qPrintable(error));
    QImage out(strip.Width(), strip.Height(), strip.IsGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    for (int y = 0; y < strip.Height(); y += 64)
        if (strip.ReadRows(out.scanLine(y), out.bytesPerLine(), std::min(64, strip.Height() - y)) <= 0)
            qFatal("read failed: %s", qPrintable(strip.LastError()));
    return out;
}

// Pages of different sizes, colour and gray, JPEG and PNG.
QStringList makePages(const QTemporaryDir& dir, bool gray)
{
    QStringList paths;
    const QList<QSize> sizes { { 160, 120 }, { 130, 90 }, { 160, 150 }, { 100, 70 }, { 150, 130 } };
    for (int i = 0; i < sizes.size(); ++i) {
        const QSize s = sizes[i];
        if (gray)
            paths << writeFile(dir, QString("g%1.jpg").arg(i), tjEncode(grayPattern(s.width(), s.height()), TJSAMP_GRAY));
        else if (i % 2)
        {
            paths << dir.filePath(QString("p%1.png").arg(i));
            if (!pattern(s.width(), s.height()).save(paths.last(), "PNG"))
                qFatal("cannot write %s", qPrintable(paths.last()));
        }
        else
            paths << writeFile(dir, QString("p%1.jpg").arg(i), tjEncode(pattern(s.width(), s.height()), TJSAMP_420));
    }
    return paths;
}

// The pixel Picture::Draw's stretch shows at canvas (cx, cy), read from
// copy shift (0: the picture itself; k: the pixel at multiples of 2^k).
QRgb stretched(const QImage& whole, const QRect& target, int cx, int cy, int shift)
{
    const qint64 W = whole.width(), H = whole.height();
    int sx = int((qint64(cx - target.x()) * W) / target.width());
    int sy = int((qint64(cy - target.y()) * H) / target.height());
    sx = (sx >> shift) << shift;
    sy = (sy >> shift) << shift;
    return whole.pixel(sx, sy) | 0xff000000u;
}

} // namespace

class TstStripPixels : public QObject {
    Q_OBJECT

private slots:
    // Crops anywhere on the strip, across seams and past its edges, are the
    // strip's rows.
    void cropsAreTheStripsRows_data()
    {
        QTest::addColumn<bool>("across");
        QTest::addColumn<bool>("gray");
        QTest::addColumn<bool>("start");
        QTest::newRow("down, centred") << false << false << false;
        QTest::newRow("down, gray") << false << true << false;
        QTest::newRow("across, at the start") << true << false << true;
    }
    void cropsAreTheStripsRows()
    {
        QFETCH(bool, across);
        QFETCH(bool, gray);
        QFETCH(bool, start);
        QTemporaryDir dir;
        const QStringList paths = makePages(dir, gray);
        PictureStrip::Settings s;
        s.direction = across ? PictureStrip::Direction::Across : PictureStrip::Direction::Down;
        s.align = start ? PictureStrip::Align::Start : PictureStrip::Align::Centre;
        s.background = gray ? qRgb(40, 40, 40) : qRgb(10, 200, 30);
        QString error;
        const std::shared_ptr<StripPixels> pixels = StripPixels::Open(paths, s, &error);
        QVERIFY2(pixels, qPrintable(error));
        const QImage whole = rowsOf(paths, s);
        QCOMPARE(pixels->Size(), whole.size());
        const Picture picture { std::shared_ptr<const PagedPixels>(pixels) };
        QVERIFY(picture.IsValid());
        QVERIFY(picture.Image().isNull());
        QCOMPARE(QSize(picture.GetWidth(), picture.GetHeight()), whole.size());
        const int W = whole.width(), H = whole.height();
        for (const Rect& r : { Rect(0, 0, W, H), Rect(5, 100, W - 7, 300), Rect(-20, -30, 40, 50), Rect(W - 10, H - 10, W + 50, H + 50),
                 Rect(0, 119, W, 121) }) {
            // A crop is a part of the strip, still not in memory, until it
            // is read.
            Picture crop;
            QVERIFY(picture.Crop(r, &crop));
            const QRect clipped = r.toQRect() & QRect(0, 0, W, H);
            QVERIFY(crop.Paged());
            QCOMPARE(QSize(crop.GetWidth(), crop.GetHeight()), clipped.size());
            QCOMPARE(crop.Origin(), clipped.topLeft());
            QVERIFY(!crop.IsAsLoaded());
            // A crop of the crop is its part.
            Picture inner;
            QCOMPARE(crop.Crop(Rect(1, 1, clipped.width() - 1, clipped.height() - 1), &inner), clipped.height() > 2);
            QVERIFY(crop.Realise());
            QVERIFY(!crop.Paged());
            QCOMPARE(crop.Image(), whole.copy(clipped));
            if (clipped.height() > 2) {
                QVERIFY(inner.Realise());
                QCOMPARE(inner.Image(), whole.copy(clipped.adjusted(1, 1, -1, -1)));
            }
        }
        Picture none;
        QVERIFY(!picture.Crop(Rect(W, 0, W + 10, 10), &none));
    }

    // Drawn at any zoom and scroll position, the strip shows what
    // Picture::Draw would show of the whole strip: from the pictures
    // themselves down to an eighth, from the reduced copies (rounded down to
    // their grid) further out once they are made.
    void drawnAsAWholePictureWouldBe_data()
    {
        QTest::addColumn<bool>("across");
        QTest::addColumn<int>("percent"); // canvas pixels per 100 picture pixels
        QTest::addColumn<int>("shift"); // the copy expected to be read
        QTest::newRow("down, 100%") << false << 100 << 0;
        QTest::newRow("down, 300%") << false << 300 << 0;
        QTest::newRow("down, 37%") << false << 37 << 0;
        QTest::newRow("down, 13%") << false << 13 << 0;
        QTest::newRow("down, 10%") << false << 10 << 3;
        QTest::newRow("down, 3%") << false << 3 << 5;
        QTest::newRow("across, 100%") << true << 100 << 0;
        QTest::newRow("across, 50%") << true << 50 << 0;
        QTest::newRow("across, 6%") << true << 6 << 4;
    }
    void drawnAsAWholePictureWouldBe()
    {
        QFETCH(bool, across);
        QFETCH(int, percent);
        QFETCH(int, shift);
        QTemporaryDir dir;
        // Tall enough that the copies have rows to show at 3%.
        QStringList paths;
        for (int i = 0; i < 12; ++i)
            paths << writeFile(dir, QString("p%1.jpg").arg(i), tjEncode(pattern(300 - 10 * (i % 3), 400 + 16 * i), TJSAMP_420));
        PictureStrip::Settings s;
        s.direction = across ? PictureStrip::Direction::Across : PictureStrip::Direction::Down;
        QString error;
        std::shared_ptr<StripPixels> pixels = StripPixels::Open(paths, s, &error);
        QVERIFY2(pixels, qPrintable(error));
        std::atomic<bool> stop { false };
        pixels->MakeCopies(stop);
        QVERIFY(pixels->CopiesDone());
        const QImage whole = rowsOf(paths, s);
        const Picture picture { std::shared_ptr<const PagedPixels>(pixels) };
        const QRect target(0, 0, int(qint64(whole.width()) * percent / 100), int(qint64(whole.height()) * percent / 100));
        // A window onto the canvas away from its corner, as a scrolled view
        // paints it.
        const QSize window(std::min(target.width(), 240), std::min(target.height(), 180));
        const QPoint scrolled((target.width() - window.width()) / 2, (target.height() - window.height()) / 3);
        QImage canvas(window, QImage::Format_RGB32);
        canvas.fill(Qt::magenta);
        {
            QPainter painter(&canvas);
            painter.translate(-scrolled);
            picture.Draw(painter, target);
        }
        for (int y = 0; y < window.height(); ++y)
            for (int x = 0; x < window.width(); ++x) {
                const QRgb want = stretched(whole, target, scrolled.x() + x, scrolled.y() + y, shift);
                if (canvas.pixel(x, y) != want)
                    QFAIL(qPrintable(QString("(%1, %2): %3 instead of %4").arg(x).arg(y).arg(canvas.pixel(x, y), 0, 16).arg(want, 0, 16)));
            }
    }

    // A part of the strip (a layer's crop) is drawn as the same part of
    // the whole would be, from the pictures or from the copies.
    void partDrawnAsItsPixels_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("copies");
        QTest::addColumn<int>("shift");
        QTest::newRow("100%") << 100 << true << 0;
        QTest::newRow("40%") << 40 << true << 0;
        QTest::newRow("5%") << 5 << true << 4;
        // Before the copies are made, a small part is drawn from its pages.
        QTest::newRow("5%, no copies yet") << 5 << false << 0;
    }
    void partDrawnAsItsPixels()
    {
        QFETCH(int, percent);
        QFETCH(bool, copies);
        QFETCH(int, shift);
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < 6; ++i)
            paths << writeFile(dir, QString("p%1.jpg").arg(i), tjEncode(pattern(320, 600), TJSAMP_420));
        QString error;
        std::shared_ptr<StripPixels> pixels = StripPixels::Open(paths, {}, &error);
        QVERIFY2(pixels, qPrintable(error));
        std::atomic<bool> stop { false };
        if (copies)
            pixels->MakeCopies(stop);
        const Picture strip { std::shared_ptr<const PagedPixels>(pixels) };
        const QRect part(48, 500, 256, 2000); // across three pages
        Picture layer;
        QVERIFY(strip.Crop(Rect::fromQRect(part), &layer));
        const QImage whole = rowsOf(paths, {});
        const QRect target(0, 0, part.width() * percent / 100, part.height() * percent / 100);
        QImage canvas(target.size(), QImage::Format_RGB32);
        {
            QPainter painter(&canvas);
            layer.Draw(painter, target);
        }
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x) {
                int sx = int(qint64(x) * part.width() / target.width()) + part.x();
                int sy = int(qint64(y) * part.height() / target.height()) + part.y();
                const QRgb want = whole.pixel((sx >> shift) << shift, (sy >> shift) << shift);
                if (canvas.pixel(x, y) != want)
                    QFAIL(qPrintable(QString("(%1, %2): %3 instead of %4").arg(x).arg(y).arg(canvas.pixel(x, y), 0, 16).arg(want, 0, 16)));
            }
    }

    // Scrolling down the strip decodes each picture once as it comes on
    // screen (the one on screen and the one before are all the cache
    // keeps), and the cache never holds more than its limit and the
    // pictures of one paint.
    void cacheFollowsTheScreen()
    {
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < 10; ++i)
            paths << writeFile(dir, QString("p%1.jpg").arg(i), tjEncode(pattern(200, 300), TJSAMP_420));
        QString error;
        std::shared_ptr<StripPixels> pixels = StripPixels::Open(paths, {}, &error);
        QVERIFY2(pixels, qPrintable(error));
        const qint64 page = qint64(200) * 300 * 4;
        pixels->SetCacheLimit(2 * page);
        const Picture picture { std::shared_ptr<const PagedPixels>(pixels) };
        const QRect target(0, 0, 200, 3000);
        QImage screen(200, 250, QImage::Format_RGB32);
        QCOMPARE(pixels->DecodeCount(), 0);
        for (int top = 0; top + 250 <= 3000; top += 50) {
            QPainter painter(&screen);
            painter.translate(0, -top);
            picture.Draw(painter, target);
            painter.end();
            QVERIFY(pixels->CachedBytes() <= 2 * page);
            // Only what is on screen, or was just now, was decoded.
            QCOMPARE(pixels->DecodeCount(), (top + 250 - 1) / 300 + 1);
        }
        QCOMPARE(pixels->DecodeCount(), 10);
    }

    // A picture that goes away after opening: the crop fails naming it, a
    // paint leaves its part black, and the rest still shows.
    void vanishedPageFailsItsCropOnly()
    {
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < 3; ++i)
            paths << writeFile(dir, QString("p%1.jpg").arg(i), tjEncode(pattern(100, 100), TJSAMP_420));
        QString error;
        std::shared_ptr<StripPixels> pixels = StripPixels::Open(paths, {}, &error);
        QVERIFY2(pixels, qPrintable(error));
        QVERIFY(QFile::remove(paths[1]));
        const Picture picture { std::shared_ptr<const PagedPixels>(pixels) };
        Picture crop;
        QVERIFY(picture.Crop(Rect(0, 50, 100, 150), &crop));
        QVERIFY(!crop.Realise());
        QVERIFY2(crop.LastError().contains("p1.jpg"), qPrintable(crop.LastError()));
        QVERIFY(!crop.Mirror());
        QVERIFY(picture.Crop(Rect(0, 200, 100, 300), &crop));
        QVERIFY(crop.Realise());
        QImage screen(100, 300, QImage::Format_RGB32);
        screen.fill(Qt::magenta);
        QPainter painter(&screen);
        picture.Draw(painter, QRect(0, 0, 100, 300));
        painter.end();
        QCOMPARE(screen.pixel(50, 150), qRgb(0, 0, 0));
        QCOMPARE(screen.copy(0, 200, 100, 100), crop.Image());
    }
};

QTEST_MAIN(TstStripPixels)
#include "tst_strippixels.moc"
