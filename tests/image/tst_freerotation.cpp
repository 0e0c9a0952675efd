/*
 * Tests turning a picture by an arbitrary angle: the size of the result, the angles that count as
 * exact quarter turns, the direction, the corners the turn opens and the blended pixels. Exact
 * turns are compared bit for bit with a plain loop and with the picture's own rotate buttons.
 * Other angles are compared with a slow double-precision version written here, within a small
 * tolerance. The generated pattern feeds both sides, so a shift, a swapped axis or a wrong weight
 * shows up as a colour difference.
 */
#include "image/FreeRotation.h"
#include "image/Picture.h"

#include <QTest>

#include <cmath>

namespace {

// A smooth gradient with fine detail and an alpha of its own; RGB32 keeps
// alpha at 255.
QImage pattern(int w, int h, QImage::Format format)
{
    // Red rises from 0 to 255 across and green does so down. Blue jumps in steps: along the top
    // row, x = 9 gives 252 and x = 10 gives 24, so being off by even one pixel is visible.
    QImage img(w, h, format);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The max keeps a picture one pixel wide or high from dividing by zero.
            const int r = (x * 255) / std::max(1, w - 1);
            const int g = (y * 255) / std::max(1, h - 1);
            const int b = ((x * 7 + y * 13) % 64) * 4;
            if (format == QImage::Format_Grayscale8)
                img.scanLine(y)[x] = uchar((r + g + b) / 3);
            else
                reinterpret_cast<QRgb*>(img.scanLine(y))[x] = qRgb(r, g, b);
        }
    }
    return img;
}

// Straightforward bilinear turn in double precision with white outside the
// picture, the behaviour the fast version must reproduce within rounding.
QRgb referenceAt(const QImage& src, double angle, QSize dstSize, int dx, int dy)
{
    // Works backwards: for a pixel of the result it finds the point of the source that lands
    // there, so no result pixel is left without a value.
    const double a = angle * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    // The 0.5 moves to the pixel's centre, and dividing by 2.0 keeps the half pixel of odd sizes.
    // Integer halves would shift the whole reference.
    const double u = dx + 0.5 - dstSize.width() / 2.0;
    const double v = dy + 0.5 - dstSize.height() / 2.0;
    // The inverse turn. With y pointing down, a positive angle is clockwise: at 90 degrees x = v
    // and y = -u about the centres, so a point to the right of the centre is fetched from above
    // it.
    const double x = u * c + v * s + src.width() / 2.0 - 0.5;
    const double y = -u * s + v * c + src.height() / 2.0 - 0.5;
    // Floor, not a plain cast: x = -0.3 has to give x0 = -1 and fx = 0.7, while truncation would
    // give 0 and a negative weight.
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const bool gray = src.format() == QImage::Format_Grayscale8;
    // Each of the four neighbours is tested on its own, so along the border the picture blends
    // gradually into white.
    auto at = [&](int px, int py) -> QRgb {
        if (px < 0 || py < 0 || px >= src.width() || py >= src.height())
            return qRgb(255, 255, 255);
        if (gray) {
            const int g = src.constScanLine(py)[px];
            return qRgb(g, g, g);
        }
        return src.pixel(px, py);
    };
    const QRgb p[4] = { at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1) };
    // Blends along both rows first, then between them: 100 and 200 with fx = 0.25 give 125 for a
    // row. Rounding happens once, at the end.
    auto mix = [&](int (*ch)(QRgb)) {
        const double top = ch(p[0]) * (1 - fx) + ch(p[1]) * fx;
        const double bottom = ch(p[2]) * (1 - fx) + ch(p[3]) * fx;
        return int(std::lround(top * (1 - fy) + bottom * fy));
    };
    return qRgb(mix(qRed), mix(qGreen), mix(qBlue));
}

// Brings gray and colour results to the same form, so one comparison of three channels serves
// both.
QRgb pixelOf(const QImage& img, int x, int y)
{
    if (img.format() == QImage::Format_Grayscale8) {
        const int g = img.constScanLine(y)[x];
        return qRgb(g, g, g);
    }
    return img.pixel(x, y);
}

// Exact quarter turn clockwise, written out.
QImage clockwise(const QImage& src)
{
    // Width and height swap. The source's top-left pixel goes to the top-right corner: for 37 x
    // 21, (0, 0) lands on (20, 0).
    QImage out(src.height(), src.width(), src.format());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            out.setPixel(src.height() - 1 - y, x, src.pixel(x, y));
    return out;
}

} // namespace

class TestFreeRotation : public QObject {
    Q_OBJECT
private slots:
    void boundingSize_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<float>("angle");
        QTest::addColumn<QSize>("expected");
        // 100 cos30 + 50 sin30 = 111.60, 100 sin30 + 50 cos30 = 93.30
        QTest::newRow("30") << 100 << 50 << 30.0f << QSize(112, 93);
        QTest::newRow("-30") << 100 << 50 << -30.0f << QSize(112, 93);
        // 141.42 both ways
        QTest::newRow("45 square") << 100 << 100 << 45.0f << QSize(141, 141);
        // 60 cos10 + 40 sin10 = 66.035, 60 sin10 + 40 cos10 = 49.81
        QTest::newRow("10") << 60 << 40 << 10.0f << QSize(66, 50);
        // A half turn more leaves the bounding box unchanged, so 190 degrees expects the same size
        // as 10.
        QTest::newRow("190") << 60 << 40 << 190.0f << QSize(66, 50);
    }
    void boundingSize()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(float, angle);
        QFETCH(QSize, expected);
        QCOMPARE(FreeRotation::BoundingSize(w, h, angle), expected);
        // The announced size and the size of the picture really produced must agree, since callers
        // may rely on either.
        QCOMPARE(FreeRotation::Rotate(pattern(w, h, QImage::Format_RGB32), angle).size(), expected);
    }

    void rightAngleChoice_data()
    {
        QTest::addColumn<float>("angle");
        // The quarter turn to make instead of resampling, in degrees clockwise; -1 means the angle
        // has to be resampled.
        QTest::addColumn<int>("turn");
        QTest::newRow("0") << 0.0f << 0;
        QTest::newRow("360") << 360.0f << 0;
        QTest::newRow("-360") << -360.0f << 0;
        QTest::newRow("90") << 90.0f << 90;
        QTest::newRow("-270") << -270.0f << 90;
        QTest::newRow("-90") << -90.0f << -90;
        QTest::newRow("270") << 270.0f << -90;
        QTest::newRow("180") << 180.0f << 180;
        QTest::newRow("-180") << -180.0f << 180;
        // On 100 x 50 the corner moves 0.195 px at 0.1 degrees, 0.39 at 0.2.
        QTest::newRow("90.1 snaps") << 90.1f << 90;
        QTest::newRow("90.2 resamples") << 90.2f << -1;
        QTest::newRow("17") << 17.0f << -1;
    }
    void rightAngleChoice()
    {
        QFETCH(float, angle);
        QFETCH(int, turn);
        QCOMPARE(FreeRotation::RightAngleFor(100, 50, angle), turn);
    }

    void exactTurnsAreLossless()
    {
        // Both sides are odd and unequal, so mixing up width and height or being one off at the
        // middle cannot go unnoticed.
        const QImage src = pattern(37, 21, QImage::Format_RGB32);
        const QImage cw = clockwise(src);
        QVERIFY(FreeRotation::Rotate(src, 90.0f) == cw);
        // Three clockwise turns equal one to the left, so the one helper covers every exact case.
        QVERIFY(FreeRotation::Rotate(src, -90.0f) == clockwise(clockwise(cw)));
        QVERIFY(FreeRotation::Rotate(src, 180.0f) == clockwise(cw));
        QVERIFY(FreeRotation::Rotate(src, 360.0f) == src);

        // The free turn's 90 is the clockwise button, pixel for pixel.
        Picture button(src);
        QVERIFY(button.RotateRight());
        QVERIFY(FreeRotation::Rotate(src, 90.0f) == button.Image());
        Picture left(src);
        QVERIFY(left.RotateLeft());
        QVERIFY(FreeRotation::Rotate(src, -90.0f) == left.Image());
    }

    void positiveIsClockwise()
    {
        // A dark spot straight above the centre of a white square; turned
        // 30 degrees clockwise it lands up and to the right.
        QImage src(101, 101, QImage::Format_RGB32);
        src.fill(Qt::white);
        // A 3 x 3 spot centred on (50, 10), which is 40 pixels above the centre of the 101 x 101
        // square.
        for (int y = 9; y <= 11; ++y)
            for (int x = 49; x <= 51; ++x)
                src.setPixel(x, y, qRgb(0, 0, 0));
        const QImage out = FreeRotation::Rotate(src, 30.0f);
        QCOMPARE(out.size(), QSize(138, 138));
        // Centre 69,69; (0,-40) turned clockwise by 30 is (20, -34.6).
        int bestX = -1, bestY = -1, best = 256;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                if (qRed(out.pixel(x, y)) < best) {
                    // Strictly darker wins, so among equal pixels the first in reading order is
                    // kept. That can be any pixel of the spot's dark core, hence the tolerance of
                    // one pixel below.
                    best = qRed(out.pixel(x, y));
                    bestX = x;
                    bestY = y;
                }
        QVERIFY2(std::abs(bestX - 89) <= 1 && std::abs(bestY - 34) <= 1,
            qPrintable(QStringLiteral("spot at %1,%2").arg(bestX).arg(bestY)));
    }

    void cornersWhiteInsideExact()
    {
        QImage src(100, 60, QImage::Format_RGB32);
        src.fill(qRgb(200, 30, 90));
        const QImage out = FreeRotation::Rotate(src, 30.0f);
        const QRgb white = qRgb(255, 255, 255);
        QCOMPARE(out.pixel(0, 0), white);
        QCOMPARE(out.pixel(out.width() - 1, 0), white);
        QCOMPARE(out.pixel(0, out.height() - 1), white);
        QCOMPARE(out.pixel(out.width() - 1, out.height() - 1), white);
        // Blending equal neighbours gives the colour back exactly.
        QCOMPARE(out.pixel(out.width() / 2, out.height() / 2), qRgb(200, 30, 90));
        QCOMPARE(out.format(), QImage::Format_RGB32);
    }

    // With alpha the corners a turn opens are transparent, and the picture's
    // edge fades out in its own colour: no white fringe where it is shown
    // over something else. Both on the vector path and at the edge.
    void cornersTransparentWithAlpha_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<float>("angle");
        QTest::newRow("small, 30 deg") << QSize(100, 60) << 30.0f;
        QTest::newRow("large, -17 deg") << QSize(1200, 700) << -17.0f;
    }
    void cornersTransparentWithAlpha()
    {
        QFETCH(QSize, size);
        QFETCH(float, angle);
        QImage src(size, QImage::Format_ARGB32);
        const QRgb colour = qRgba(200, 30, 90, 255);
        src.fill(colour);
        const QImage out = FreeRotation::Rotate(src, angle);
        QCOMPARE(out.format(), QImage::Format_ARGB32);
        for (const QPoint corner : { QPoint(0, 0), QPoint(out.width() - 1, 0), QPoint(0, out.height() - 1),
                 QPoint(out.width() - 1, out.height() - 1) })
            QCOMPARE(qAlpha(out.pixel(corner)), 0);
        QCOMPARE(out.pixel(out.width() / 2, out.height() / 2), colour);
        int partly = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = out.pixel(x, y);
                // Fully transparent pixels are skipped, as their colour is never seen.
                if (qAlpha(p) == 0)
                    continue;
                partly += qAlpha(p) < 255;
                // The format is not premultiplied, so a half-transparent edge pixel still has to
                // carry the full colour. Blending with white would show here: red 200 would become
                // about 227 halfway.
                if ((p & 0x00ffffffu) != (colour & 0x00ffffffu))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(p, 8, 16)));
            }
        QVERIFY(partly > 0); // the edge is blended, not cut off
    }

    // The fast walk (vector blocks, edge blocks, streaming for big results)
    // against the plain double-precision turn.
    void matchesReference_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<float>("angle");
        QTest::addColumn<int>("format");
        // Only every rowStep-th row is compared, as the reference is slow. The large result is
        // 2790 rows high, so a step of 37 checks 76 of them, even and odd ones alike.
        QTest::addColumn<int>("rowStep");
        QTest::newRow("17 rgb") << 203 << 117 << 17.0f << int(QImage::Format_RGB32) << 1;
        QTest::newRow("-133 rgb") << 150 << 90 << -133.5f << int(QImage::Format_RGB32) << 1;
        QTest::newRow("251 rgb") << 64 << 301 << 251.0f << int(QImage::Format_RGB32) << 1;
        QTest::newRow("17 gray") << 203 << 117 << 17.0f << int(QImage::Format_Grayscale8) << 1;
        // Comes out at 4 x 4, where nearly every pixel touches the border.
        QTest::newRow("tiny") << 3 << 2 << 45.0f << int(QImage::Format_RGB32) << 1;
        QTest::newRow("large") << 3000 << 2000 << 17.0f << int(QImage::Format_RGB32) << 37;
    }
    void matchesReference()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(float, angle);
        QFETCH(int, format);
        QFETCH(int, rowStep);
        const QImage src = pattern(w, h, QImage::Format(format));
        const QImage out = FreeRotation::Rotate(src, angle);
        QCOMPARE(out.format(), src.format());
        QCOMPARE(out.size(), FreeRotation::BoundingSize(w, h, angle));
        int worst = 0;
        for (int y = 0; y < out.height(); y += rowStep) {
            for (int x = 0; x < out.width(); ++x) {
                const QRgb want = referenceAt(src, angle, out.size(), x, y);
                const QRgb got = pixelOf(out, x, y);
                worst = std::max({ worst, std::abs(qRed(want) - qRed(got)),
                    std::abs(qGreen(want) - qGreen(got)), std::abs(qBlue(want) - qBlue(got)) });
                // Two levels per channel are allowed for the rounding of the fast version. Checked
                // inside the loop, so the message names the first pixel beyond the limit.
                if (worst > 2)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 vs %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(got, 8, 16)
                                         .arg(want, 8, 16)));
            }
        }
    }

    // A null picture has no size to turn; it must come back null.
    void nullStaysNull() { QVERIFY(FreeRotation::Rotate(QImage(), 30.0f).isNull()); }
};

QTEST_GUILESS_MAIN(TestFreeRotation)
#include "tst_freerotation.moc"
