/*
 * Checks the arithmetic between image pixels and zoomed canvas pixels, and the rules that turn a
 * mouse press, drag and release into a selection, a layer and a status text. Plain numbers go into
 * the functions of CanvasMapping and SelectionRule and the results are compared, so no window
 * takes part and the tests share no state. Where a test has a _data partner, QTest runs that first
 * and then the test once per row; the names and types in QFETCH must match the columns added
 * there. The expected numbers fix truncation, limits and saturation, so a change of rounding shows
 * up here.
 */
#include "doc/CanvasMapping.h"
#include "doc/SelectionRule.h"

#include <QTest>

#include <climits>

Q_DECLARE_METATYPE(Rect)

class TestCanvasRules : public QObject {
    Q_OBJECT
private slots:
    void conversionsTruncateTowardZero_data()
    {
        QTest::addColumn<Rect>("image");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<Rect>("canvas");
        QTest::newRow("quarter") << Rect(10, 10, 20, 20) << 0.25 << Rect(2, 2, 5, 5);
        // Tells truncation from rounding down: -3 * 0.3 = -0.9 becomes 0, where a floor would give
        // -1. On the positive side 9 * 0.3 = 2.7 becomes 2.
        QTest::newRow("negative") << Rect(-10, -3, 7, 9) << 0.3 << Rect(-3, 0, 2, 2);
        QTest::newRow("zoom 10") << Rect(0, 1, 15000, 10000) << 10.0 << Rect(0, 10, 150000, 100000);
    }
    void conversionsTruncateTowardZero()
    {
        QFETCH(Rect, image);
        QFETCH(double, zoom);
        QFETCH(Rect, canvas);
        QCOMPARE(CanvasMapping::ImageToCanvas(image, zoom), canvas);
    }

    void canvasToImageUsesReciprocal()
    {
        // 1/0.3 formed first, then multiplied: 60 * 3.3333333333333335 = 200.00000000000003
        QCOMPARE(CanvasMapping::CanvasToImage(60, 0.3), 200);
        QCOMPARE(CanvasMapping::CanvasToImage(-7, 0.5), -14);
        // -1 * 0.5 = -0.5 truncates to 0, so a point just left of the picture can share image
        // column 0.
        QCOMPARE(CanvasMapping::CanvasToImage(-1, 2.0), 0);
        QCOMPARE(CanvasMapping::CanvasToImage(Rect(10, 10, 210, 110), 0.5), Rect(20, 20, 420, 220));
        // A zoom of 0 has no reciprocal; the answer is 0.
        QCOMPARE(CanvasMapping::CanvasToImage(100, 0.0), 0);
        QCOMPARE(CanvasMapping::CanvasSize(333, 10, 0.3), QSize(99, 3));
        // Saturates instead of overflowing.
        QCOMPARE(CanvasMapping::ImageToCanvas(INT_MAX, 10.0), INT_MAX);
        QCOMPARE(CanvasMapping::CanvasToImage(INT_MIN, 0.2), INT_MIN);
    }

    void zoomOutSteps()
    {
        double z = 1.0;
        // Eight steps of 0.1 lead from 1.0 to about 0.2. The next would reach about 0.1 and is
        // held at 0.2, the lower end of the steps.
        for (int i = 0; i < 8; ++i)
            z = CanvasMapping::ZoomOut(z);
        QCOMPARE(z, 0.20000000000000015); // plain subtraction, no grid
        z = CanvasMapping::ZoomOut(z);
        QCOMPARE(z, 0.2);
        z = CanvasMapping::ZoomOut(z);
        QCOMPARE(z, 0.2);
        // A fitted factor below the step range is not enlarged by zooming out.
        QCOMPARE(CanvasMapping::ZoomOut(0.05), 0.05);
        // A step that would cross the lower end stops on it: 0.25 - 0.1 = 0.15 gives 0.2.
        QCOMPARE(CanvasMapping::ZoomOut(0.25), 0.2);
    }

    void zoomInSteps()
    {
        double z = 1.0;
        for (int i = 0; i < 90; ++i)
            z = CanvasMapping::ZoomIn(z, 800, 600);
        QCOMPARE(z, 9.999999999999982);
        z = CanvasMapping::ZoomIn(z, 800, 600);
        QCOMPARE(z, 10.0);
        QCOMPARE(CanvasMapping::ZoomIn(z, 800, 600), 10.0);
        // 9.95 + 0.1 = 10.05 is cut to the upper end, 10.
        QCOMPARE(CanvasMapping::ZoomIn(9.95, 800, 600), 10.0);
        // A fitted factor above 10 is not reduced by zooming in.
        QCOMPARE(CanvasMapping::ZoomIn(16.0, 50, 50), 16.0);
        // Large pictures zoom to 10 like any other.
        QCOMPARE(CanvasMapping::ZoomIn(9.95, 20000, 15000), 10.0);
    }

    void zoomHeldToCanvasLimit()
    {
        // A picture whose canvas at 10x would leave the scroll range.
        const int huge = 100'000'000;
        const double z = CanvasMapping::ZoomIn(9.95, 10, huge);
        QVERIFY(z > 0);
        QVERIFY(static_cast<double>(huge) * z <= CanvasMapping::kMaxCanvasExtent);
        QVERIFY(CanvasMapping::CanvasSize(10, huge, z).height() <= CanvasMapping::kMaxCanvasExtent);
        // Fitting a very narrow, very tall picture is held the same way.
        const double fit = CanvasMapping::FitToWidth(800, 1, 10'000'000);
        // The plain fit would be 800 / 1 = 800, making a canvas 8,000,000,000 pixels high, beyond
        // int. A factor below 800 shows that the height limit took over from the width.
        QVERIFY(fit > 0 && fit < 800);
        QVERIFY(CanvasMapping::CanvasSize(1, 10'000'000, fit).height() <= CanvasMapping::kMaxCanvasExtent);
    }

    void fitToWidth()
    {
        const double z = CanvasMapping::FitToWidth(800, 2000, 30000);
        QCOMPARE(z, 0.4);
        QCOMPARE(CanvasMapping::CanvasSize(2000, 30000, z), QSize(800, 12000));
        // 800 / 50 = 16: fitting may pass the 10 at which zooming in by steps stops.
        QCOMPARE(CanvasMapping::FitToWidth(800, 50, 50), 16.0);
    }

    void pressOnlyOnPicture()
    {
        // The canvas is 1000 * 0.5 = 500 pixels each way and its far edges are exclusive: 499 is
        // accepted, 500 is not.
        QVERIFY(SelectionRule::AcceptsPress(499, 499, 1000, 1000, 0.5));
        QVERIFY(!SelectionRule::AcceptsPress(500, 10, 1000, 1000, 0.5));
        QVERIFY(!SelectionRule::AcceptsPress(10, 500, 1000, 1000, 0.5));
        // Compared unrounded: 333 * 0.3 = 99.9, so canvas x 99 is on the picture.
        QVERIFY(SelectionRule::AcceptsPress(99, 0, 333, 10, 0.3));
    }

    // The rectangle is built in image pixels: no zoom takes part.
    void follow_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("wv");
        QTest::addColumn<int>("hv");
        QTest::addColumn<Rect>("start");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<Rect>("expected");
        QTest::newRow("free") << 0 << 1 << 1 << Rect(10, 10, 10, 10) << QPoint(210, 110) << Rect(10, 10, 210, 110);
        // With a fixed ratio the height comes from the width alone, 200 * 3 / 4 = 150, whatever
        // the pointer's y.
        for (int y : { 0, 37, 999 })
            QTest::addRow("ratio 4:3, y=%d", y)
                << 1 << 4 << 3 << Rect(0, 0, 0, 0) << QPoint(200, y) << Rect(0, 0, 200, 150);
        QTest::newRow("ratio 16:9 exact")
            << 1 << 16 << 9 << Rect(7, 5, 7, 5) << QPoint(807, 0) << Rect(7, 5, 807, 455);
        // The sign of the width carries over: 20 - 100 = -80 gives a height of -60, so the bottom
        // is 100 - 60 = 40 and the rectangle stays reversed.
        QTest::newRow("ratio leftwards")
            << 1 << 4 << 3 << Rect(100, 100, 100, 100) << QPoint(20, 500) << Rect(100, 100, 20, 40);
        QTest::newRow("ratio truncates") << 1 << 3 << 1 << Rect(0, 10, 0, 10) << QPoint(10, 0) << Rect(0, 10, 10, 13);
        // A width value of 0 cannot be divided by; the height becomes 0 and the bottom stays at
        // the top, 5.
        QTest::newRow("ratio width value 0")
            << 1 << 0 << 3 << Rect(5, 5, 5, 5) << QPoint(105, 80) << Rect(5, 5, 105, 5);
        // In style 2 the pointer is the top-left corner and the start point is dropped: 40 + 800 =
        // 840, 30 + 600 = 630.
        QTest::newRow("size 800x600")
            << 2 << 800 << 600 << Rect(1, 1, 1, 1) << QPoint(40, 30) << Rect(40, 30, 840, 630);
        QTest::newRow("unknown style") << 7 << 1 << 1 << Rect(1, 2, 3, 4) << QPoint(50, 50) << Rect(1, 2, 3, 4);
        QTest::newRow("absurd ratio saturates")
            << 1 << 1 << INT_MAX << Rect(0, 0, 0, 0) << QPoint(INT_MAX, 0) << Rect(0, 0, INT_MAX, INT_MAX);
        // Each edge saturates by itself: 10 + INT_MAX is held at INT_MAX, while -10 + INT_MAX
        // still fits.
        QTest::newRow("absurd size saturates")
            << 2 << INT_MAX << INT_MAX << Rect() << QPoint(10, -10) << Rect(10, -10, INT_MAX, INT_MAX - 10);
    }
    void follow()
    {
        QFETCH(int, style);
        QFETCH(int, wv);
        QFETCH(int, hv);
        QFETCH(Rect, start);
        QFETCH(QPoint, pointer);
        QFETCH(Rect, expected);
        // Follow changes the rectangle in place, so it works on a copy of the row's start.
        Rect r = start;
        SelectionRule::Follow(r, style, pointer.x(), pointer.y(), wv, hv);
        QCOMPARE(r, expected);
    }

    void releaseClampAndLayer()
    {
        // Held at the canvas's edges; a release left of or above the view at 0.
        QCOMPARE(SelectionRule::ClampRelease(600, 499, 1000, 1000, 0.5), QPoint(500, 499));
        // Unlike a press, a release may land on the far edge itself: y 700 is held at 1000 * 0.3 =
        // 300, which lets a drag take in the last row.
        QCOMPARE(SelectionRule::ClampRelease(-20, 700, 333, 1000, 0.3), QPoint(0, 300));
        QCOMPARE(SelectionRule::ClampRelease(100, 0, 333, 10, 0.3), QPoint(99, 0));

        // A layer when the band shown for the rectangle is over 2 canvas pixels wide.
        QCOMPARE(SelectionRule::LayerRect(Rect(420, 220, 20, 20), 0.5), std::optional<Rect>(Rect(20, 20, 420, 220)));
        QCOMPARE(SelectionRule::LayerRect(Rect(10, 10, 12, 90), 1.0), std::nullopt);
        // The height is not tested: 13 - 10 = 3 is wide enough, and a rectangle of height 0 still
        // passes.
        QCOMPARE(SelectionRule::LayerRect(Rect(10, 10, 13, 10), 1.0), std::optional<Rect>(Rect(10, 10, 13, 10)));
        // The band is measured after truncation: 10 * 0.25 = 2.5 becomes 2, which is not over 2.
        // In the next row 12 * 0.25 = 3 is.
        QCOMPARE(SelectionRule::LayerRect(Rect(0, 0, 10, 10), 0.25), std::nullopt);
        QCOMPARE(SelectionRule::LayerRect(Rect(0, 0, 12, 5), 0.25), std::optional<Rect>(Rect(0, 0, 12, 5)));
        QCOMPARE(SelectionRule::LayerRect(Rect(10, 10, 50, 50), 0.0), std::nullopt);
    }

    // Position and size both in image pixels.
    void statusTexts_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<Rect>("rect");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("text");
        QTest::newRow("position") << QPoint(101, 51) << Rect(0, 0, 0, 0) << 0.5 << "X: 202 , Y: 102";
        QTest::newRow("with size") << QPoint(101, 51) << Rect(202, 102, 302, 152) << 0.5
                                   << "X: 202 , Y: 102 , W: 100 , H:  50";
        // The pointer is converted, 10 / 0.3333 = 30.003 giving 30, but the size is read straight
        // from the image rectangle, so it stays exactly 800 x 600 at an uneven zoom.
        QTest::newRow("800x600 fitted") << QPoint(10, 10) << Rect(30, 30, 830, 630) << 0.3333
                                        << "X:  30 , Y:  30 , W: 800 , H: 600";
        QTest::newRow("reverse drag")
            << QPoint(3, 4) << Rect(40, 40, 3, 4) << 1.0 << "X:   3 , Y:   4 , W:  37 , H:  36";
        // A width of 0 leaves the size out, even with a height of 4.
        QTest::newRow("height only") << QPoint(3, 4) << Rect(3, 0, 3, 4) << 1.0 << "X:   3 , Y:   4";
        // Numbers are right-aligned in four places, and a longer one widens its field instead of
        // being cut.
        QTest::newRow("off picture") << QPoint(-3, 123456) << Rect(0, 0, 0, 0) << 1.0 << "X:  -3 , Y:123456";
    }
    void statusTexts()
    {
        QFETCH(QPoint, pointer);
        QFETCH(Rect, rect);
        QFETCH(double, zoom);
        QFETCH(QString, text);
        QCOMPARE(SelectionRule::StatusText(pointer.x(), pointer.y(), rect, zoom), text);
    }
};

// No application object is created, which is enough for values such as QPoint and QSize; a test
// that makes a widget here would need QTEST_MAIN.
QTEST_APPLESS_MAIN(TestCanvasRules)
#include "tst_canvasrules.moc"
