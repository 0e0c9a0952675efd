/*
 * Tests the lookup table behind brightness and contrast. Known values pin down the arithmetic, and
 * whole pictures in colour, with alpha and in gray then check that applying a table gives what
 * looking up each channel gives. Two composed tables must equal two adjustments made one after the
 * other. Repeated application from a kept source into the same target, as a live preview does it,
 * must leave the source alone and reuse the target's buffer.
 */
#include "image/LightTable.h"
#include "image/Picture.h"

#include <QTest>

namespace {

// Every channel value in every channel, spread so that neighbouring pixels
// differ in each channel, plus an alpha that varies on its own.
QImage allValues(int w, int h, QImage::Format format)
{
    // The multipliers 7, 13 and 29 are odd, so any 256 consecutive pixels take each channel
    // through all 256 values. RGB32 pictures receive the varying fourth byte as well.
    QImage img(w, h, format);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            if (format == QImage::Format_Grayscale8)
                img.scanLine(y)[x] = uchar(i * 7);
            else
                reinterpret_cast<QRgb*>(img.scanLine(y))[x]
                    = qRgba(i & 0xff, (i * 7 + 3) & 0xff, (i * 13 + 5) & 0xff, (i * 29 + 11) & 0xff);
        }
    }
    return img;
}

// Pixel-by-pixel check of dst == table(src): colour through the table,
// alpha copied.
bool mapsThrough(const LightTable& t, const QImage& src, const QImage& dst, QString* where)
{
    // Has to come first: the loops read dst at src's coordinates, which needs equal sizes and
    // pixel layouts.
    if (dst.size() != src.size() || dst.format() != src.format()) {
        *where = QStringLiteral("size or format");
        return false;
    }
    for (int y = 0; y < src.height(); ++y) {
        for (int x = 0; x < src.width(); ++x) {
            bool ok;
            if (src.format() == QImage::Format_Grayscale8) {
                ok = dst.constScanLine(y)[x] == t[src.constScanLine(y)[x]];
            } else {
                // Reads the stored bytes directly, because QImage::pixel reports 255 as the alpha
                // of RGB32 whatever is stored there.
                const QRgb s = reinterpret_cast<const QRgb*>(src.constScanLine(y))[x];
                const QRgb d = reinterpret_cast<const QRgb*>(dst.constScanLine(y))[x];
                ok = qRed(d) == t[qRed(s)] && qGreen(d) == t[qGreen(s)] && qBlue(d) == t[qBlue(s)]
                    && qAlpha(d) == qAlpha(s);
            }
            if (!ok) {
                *where = QStringLiteral("pixel %1,%2").arg(x).arg(y);
                return false;
            }
        }
    }
    return true;
}

} // namespace

class TestLightTable : public QObject {
    Q_OBJECT
private slots:
    void formula_data()
    {
        QTest::addColumn<int>("brightness");
        QTest::addColumn<int>("contrast");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("brightness only") << 40 << 0 << 100 << 140;
        QTest::newRow("clamped at 255") << 100 << 0 << 200 << 255;
        QTest::newRow("clamped at 0") << -100 << 0 << 50 << 0;
        QTest::newRow("full contrast up") << 0 << 100 << 200 << 255;
        // At -100 the contrast factor is 0, so whatever the input, only the middle value 128
        // remains.
        QTest::newRow("full contrast down is flat") << 0 << -100 << 7 << 128;
        // (127-128)*1.5 + 128 = 126.5 and (129-128)*0.5 + 64 = 64.5: truncated, not rounded.
        QTest::newRow("truncated 126.5") << 0 << 50 << 127 << 126;
        QTest::newRow("truncated 64.5") << -64 << -50 << 129 << 64;
        // (1-128)*0.5 + 63 = -0.5: truncates to 0 before clamping.
        QTest::newRow("negative intermediate") << -65 << -50 << 1 << 0;
        // Values where single and double precision land on different sides
        // of an integer.
        QTest::newRow("single precision a") << -100 << -86 << 28 << 14;
        // Worked exactly, (28-128)*0.15 + 28 is 13. The expected 12 is that sum falling just short
        // of 13 and being truncated, so changing the precision or the order of the arithmetic can
        // break this row.
        QTest::newRow("single precision b") << -100 << -85 << 28 << 12;
    }
    void formula()
    {
        QFETCH(int, brightness);
        QFETCH(int, contrast);
        QFETCH(int, value);
        QFETCH(int, expected);
        QCOMPARE(int(LightTable(brightness, contrast)[value]), expected);

        // The same value sent through a one-pixel picture, so the table and the picture's own
        // adjustment cannot drift apart.
        Picture p(QImage(1, 1, QImage::Format_RGB32));
        p.Image().setPixel(0, 0, qRgb(value, value, value));
        QVERIFY(p.Light(brightness, contrast));
        QCOMPARE(p.Image().pixel(0, 0), qRgb(expected, expected, expected));
    }

    void zeroChangesNothing()
    {
        const LightTable t(0, 0);
        QVERIFY(t.IsIdentity());
        const QImage img = allValues(67, 9, QImage::Format_ARGB32);
        Picture p(img);
        QVERIFY(p.Light(0, 0));
        QCOMPARE(p.Image(), img);
    }

    // Every path of the application: narrow and odd widths (vector tails),
    // a picture big enough to be written past the caches, colour with
    // alpha and gray.
    void applyFromMatchesTable_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("format");
        QTest::newRow("rgb32 small") << 5 << 3 << int(QImage::Format_RGB32);
        QTest::newRow("argb32 odd width") << 67 << 13 << int(QImage::Format_ARGB32);
        QTest::newRow("gray odd width") << 131 << 7 << int(QImage::Format_Grayscale8);
        // About 34 MB of pixels, and the gray one below 36 MB.
        QTest::newRow("rgb32 large") << 2900 << 2900 << int(QImage::Format_RGB32);
        QTest::newRow("gray large") << 6000 << 6000 << int(QImage::Format_Grayscale8);
    }
    void applyFromMatchesTable()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, format);
        const QImage src = allValues(width, height, QImage::Format(format));
        // A deep copy. A plain assignment would share the buffer with src and change along with
        // it, hiding a stray write.
        const QImage before = src.copy();
        // The first argument is applied first: contrast, then brightness, in the order of the two
        // Light calls below.
        const LightTable t = LightTable::Compose(LightTable(0, -37), LightTable(23, 0));
        QImage dst = src; // shares pixels, as the dialog's target does
        QVERIFY(t.ApplyFrom(src, dst));
        QString where;
        QVERIFY2(mapsThrough(t, src, dst, &where), qPrintable(where));
        QVERIFY(src == before); // the kept copy is never written
        QCOMPARE(dst.format(), src.format());

        // Sequential in-place application gives the same pixels.
        Picture q(src);
        q.Light(0, -37);
        q.Light(23, 0);
        QVERIFY(q.Image() == dst);
    }

    void composedEqualsSequential()
    {
        // 512 pixels, so each channel passes through all its values twice for each of the 25
        // pairs.
        const QImage src = allValues(64, 8, QImage::Format_RGB32);
        for (int b : { -100, -40, 0, 35, 100 }) {
            for (int c : { -100, -20, 0, 45, 100 }) {
                Picture seq(src);
                // The result is clamped between the steps, and the composed table has to do the
                // same: 200 becomes 255 at contrast 100 and then 155 at brightness -100.
                seq.Light(0, c);
                seq.Light(b, 0);
                // Starts out null, so ApplyFrom has to give it its size and format.
                QImage one;
                QVERIFY(LightTable::Compose(LightTable(0, c), LightTable(b, 0)).ApplyFrom(src, one));
                QVERIFY2(one == seq.Image(), qPrintable(QStringLiteral("b %1 c %2").arg(b).arg(c)));
            }
        }
    }

    // A preview step writes into the target's own buffer: after the first
    // step gives it one, later steps neither allocate nor touch the source.
    void laterStepsWriteInPlace()
    {
        const QImage kept = allValues(300, 200, QImage::Format_RGB32);
        QImage target = kept;
        QVERIFY(LightTable(10, 0).ApplyFrom(kept, target));
        // The assignment above made both share one buffer, so the first step must have separated
        // them. constBits is used because bits() would itself detach the target and spoil the
        // check.
        QVERIFY(target.constBits() != kept.constBits());
        const uchar* buffer = target.constBits();
        QVERIFY(LightTable::Compose(LightTable(0, 30), LightTable(-20, 0)).ApplyFrom(kept, target));
        QCOMPARE(target.constBits(), buffer);
        // Even a table that changes nothing has to write the pixels, not hand over the source's
        // shared buffer. As each step starts from the kept picture, this also removes every trace
        // of the earlier ones.
        QVERIFY(LightTable(0, 0).ApplyFrom(kept, target));
        QCOMPARE(target.constBits(), buffer);
        QVERIFY(target == kept);
    }

    void grayStaysGray()
    {
        Picture p(allValues(40, 30, QImage::Format_Grayscale8));
        QVERIFY(p.Light(30, 20));
        // The adjustment must not widen a gray picture to colour.
        QCOMPARE(p.Image().format(), QImage::Format_Grayscale8);
    }

    void nullPicture()
    {
        QImage dst;
        // With a null source the table reports success and leaves the target null, while an empty
        // Picture refuses the adjustment.
        QVERIFY(LightTable(10, 10).ApplyFrom(QImage(), dst));
        QVERIFY(dst.isNull());
        Picture p;
        QVERIFY(!p.Light(10, 10));
    }
};

QTEST_GUILESS_MAIN(TestLightTable)
#include "tst_lighttable.moc"
