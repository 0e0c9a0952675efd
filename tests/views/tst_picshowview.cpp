#include "NoiseImage.h"
#include "ViewTestSupport.h"

#include "Fixtures.h"

#include "doc/CanvasMapping.h"
#include "views/CPicPartView.h"
#include "views/CPicShowView.h"
#include "views/CSplitter_Wnd.h"
#include "views/ImageRenderer.h"
#include "views/LayerEditTool.h"
#include "views/LayerNameEditor.h"
#include "pieces/LosslessCheck.h"
#include "codec/PieceFormat.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <QMdiArea>
#include <QPainter>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QTest>

Q_DECLARE_METATYPE(Rect)

namespace {

// A document window shown on its own, as the shell would after opening.
struct Window {
    std::shared_ptr<CKorvelDoc> doc;
    FakeMainFrame mainFrame;
    std::unique_ptr<CChildFrame> frame;

    explicit Window(const QImage& picture, QSize size = QSize(900, 700))
        : Window(MakeDocument(picture), size)
    {
    }
    Window(std::shared_ptr<CKorvelDoc> document, QSize size)
        : doc(std::move(document))
    {
        frame = std::make_unique<CChildFrame>(doc, &mainFrame);
        frame->resize(size);
        frame->show();
        frame->OnInitialUpdate();
        // The initial update fits the window to a small picture; the tests
        // want room around it.
        frame->resize(size);
    }
    CPicShowView* show() const { return frame->GetShowView(); }
    CPicPartView* part() const { return frame->GetPartView(); }
    QWidget* vp() const { return show()->viewport(); }
    void setZoom(double z) { doc->SetZoom(z); }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) const
    {
        sendMouse(vp(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
        sendMouse(vp(), QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, mods);
        sendMouse(vp(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
        sendMouse(vp(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
    }
    QImage grabView() const { return vp()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Expected colour of a hatched band pixel at canvas (x, y).
QRgb hatchAt(int x, int y)
{
    return (x + y) % 4 == 3 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
}

const QRgb kGrey = qRgb(128, 128, 128);

// A document window on picture in an MDI area, given its first update
// there, as the shell opens one.
CChildFrame* openIn(QMdiArea& area, FakeMainFrame& mainFrame, const QImage& picture, QPoint at = QPoint(0, 0))
{
    auto* frame = new CChildFrame(MakeDocument(picture), &mainFrame);
    area.addSubWindow(frame);
    frame->move(at);
    frame->show();
    frame->OnInitialUpdate();
    return frame;
}

// A document opened from a 600 x 400 JPEG file with the given subsampling,
// as File > Open leaves it.
std::shared_ptr<CKorvelDoc> openJpeg(const QTemporaryDir& dir, int subsampling)
{
    const QString path = fixtures::writeFile(dir, "p.jpg", fixtures::tjEncode(fixtures::pattern(600, 400), subsampling));
    auto doc = std::make_shared<CKorvelDoc>();
    if (!doc->OnOpenDocument(path))
        qFatal("cannot open the fixture");
    return doc;
}

void mirrorPicture(CKorvelDoc& doc)
{
    doc.BeginAdjust(CKorvelDoc::AdjustTarget::Picture)->Apply(LayerAdjustment::Make(LayerAdjustment::Mirror));
    doc.EndAdjust(true);
}

} // namespace

class TestPicShowView : public QObject {
    Q_OBJECT
private slots:
    void selection_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("wv");
        QTest::addColumn<int>("hv");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<int>("layers");
        QTest::addColumn<Rect>("layer");
        const Rect none;
        QTest::newRow("free") << 0 << 1 << 1 << 0.5 << QPoint(10, 10) << QPoint(210, 110) << 1
                              << Rect(20, 20, 420, 220);
        QTest::newRow("free reversed")
            << 0 << 1 << 1 << 0.5 << QPoint(210, 110) << QPoint(10, 10) << 1 << Rect(20, 20, 420, 220);
        QTest::newRow("released right of picture")
            << 0 << 1 << 1 << 0.5 << QPoint(400, 100) << QPoint(600, 200) << 1 << Rect(800, 200, 1000, 400);
        QTest::newRow("ratio 4:3") << 1 << 4 << 3 << 1.0 << QPoint(0, 0) << QPoint(200, 37) << 1
                                   << Rect(0, 0, 200, 150);
        QTest::newRow("fixed 100x50")
            << 2 << 100 << 50 << 0.5 << QPoint(10, 10) << QPoint(40, 30) << 1 << Rect(80, 60, 180, 110);
        QTest::newRow("click") << 0 << 1 << 1 << 0.5 << QPoint(10, 10) << QPoint(10, 10) << 0 << none;
        QTest::newRow("2 px wide") << 0 << 1 << 1 << 1.0 << QPoint(10, 10) << QPoint(12, 100) << 0 << none;
        QTest::newRow("3 px wide") << 0 << 1 << 1 << 1.0 << QPoint(10, 10) << QPoint(13, 100) << 1
                                   << Rect(10, 10, 13, 100);
        // No ratio without a width value: the rectangle has no height and
        // the document makes no layer of it.
        QTest::newRow("ratio width 0")
            << 1 << 0 << 3 << 1.0 << QPoint(10, 10) << QPoint(110, 80) << 0 << none;
    }
    void selection()
    {
        QFETCH(int, style);
        QFETCH(int, wv);
        QFETCH(int, hv);
        QFETCH(double, zoom);
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(int, layers);
        QFETCH(Rect, layer);

        Window w(blockImage(1000, 1000));
        w.mainFrame.style = style;
        w.mainFrame.width = wv;
        w.mainFrame.height = hv;
        w.setZoom(zoom);
        QVERIFY(w.vp()->width() > 600);
        QCOMPARE(w.show()->GetScrollPosition(), QPoint(0, 0));

        w.drag(press, release);
        QVERIFY(!w.show()->IsTracking());
        QCOMPARE(w.doc->LayerCount(), layers);
        if (layers) {
            QCOMPARE(w.doc->Layer(0)->GetRect(), layer);
            QCOMPARE(w.doc->GetSelectedIndex(), 0);
            QCOMPARE(w.doc->GetRubberBand(), Rect(0, 0, 0, 0));
            QCOMPARE(w.part()->GetTotalSize(), QSize(100, 100));
        }
    }

    void rejectedBandIsEmptiedAndStripUpdated()
    {
        // Wide enough for a layer but without height: the document refuses
        // it, the band is emptied and the strip laid out all the same.
        Window w(blockImage(400, 300));
        w.doc->AddLayer(Rect(0, 0, 10, 10));
        w.doc->AddLayer(Rect(0, 0, 10, 10));
        // Clear of the selected layer's frame, where a drag would resize it.
        w.drag(QPoint(20, 10), QPoint(100, 10));
        QCOMPARE(w.doc->LayerCount(), 2);
        QCOMPARE(w.doc->GetRubberBand(), Rect(0, 0, 0, 0));
        QCOMPARE(w.part()->GetTotalSize(), QSize(100, 200));
    }

    void clickWithoutDragRepaintsNothing()
    {
        Window w(blockImage(400, 300));
        settle();
        PaintCounter paints(w.vp());
        QTest::mousePress(w.vp(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseRelease(w.vp(), Qt::LeftButton, {}, QPoint(20, 20));
        settle();
        QCOMPARE(paints.count, 0);
        QCOMPARE(w.doc->LayerCount(), 0);
        QVERIFY(!w.show()->IsTracking());
    }

    void pressOnMarginStartsNothing()
    {
        Window w(blockImage(1000, 1000));
        w.setZoom(0.5);
        w.drag(QPoint(520, 10), QPoint(100, 200));
        QVERIFY(!w.show()->IsTracking());
        QCOMPARE(w.doc->LayerCount(), 0);
    }

    // A release away from the view ends the drag as one on the grey margin
    // would, held to the canvas (and at 0 left of or above it).
    void releaseAwayFromPane_data()
    {
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<Rect>("layer");
        QTest::newRow("left of the view") << QPoint(-40, 100) << Rect(0, 20, 20, 200);
        QTest::newRow("above the view") << QPoint(100, -30) << Rect(20, 0, 200, 20);
        QTest::newRow("right of the view") << QPoint(5000, 100) << Rect(20, 20, 1000, 200);
        QTest::newRow("below the view") << QPoint(100, 5000) << Rect(20, 20, 200, 1000);
    }
    void releaseAwayFromPane()
    {
        QFETCH(QPoint, release);
        QFETCH(Rect, layer);
        Window w(blockImage(1000, 1000));
        w.setZoom(0.5);
        QTest::mousePress(w.vp(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(w.vp(), QPoint(100, 100));
        sendMouse(w.vp(), QEvent::MouseMove, release, Qt::NoButton, Qt::LeftButton);
        sendMouse(w.vp(), QEvent::MouseButtonRelease, release, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!w.show()->IsTracking());
        QCOMPARE(w.doc->LayerCount(), 1);
        QCOMPARE(w.doc->Layer(0)->GetRect(), layer);
        // Back over the pane without a button nothing follows the pointer.
        QTest::mouseMove(w.vp(), QPoint(150, 120));
        QCOMPARE(w.doc->GetRubberBand(), Rect(0, 0, 0, 0));
        QCOMPARE(w.doc->LayerCount(), 1);
    }

    // While a layer is drawn the status bar's W and H are the size of the
    // layer the release would make, as it is then drawn and written: also
    // when the pointer goes past the picture's edge, where the release holds
    // it to the edge, and for a fixed-size box reaching past it, whose
    // pixels end at the edge.
    void statusSizeIsTheLayers_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("past"); // canvas pixels past the right edge the drag ends
        QTest::addColumn<bool>("snap");
        QTest::newRow("free, inside") << 0 << 0.7 << -40 << false;
        QTest::newRow("free, past the edge, z=0.3") << 0 << 0.3 << 2 << false;
        QTest::newRow("free, past the edge, z=0.7") << 0 << 0.7 << 1 << false;
        QTest::newRow("free, past the edge, snapping") << 0 << 0.45 << 5 << true;
        QTest::newRow("ratio 4:3, past the edge") << 1 << 1.0 / 3 << 2 << false;
        QTest::newRow("fixed 824 x 100, one pixel past the edge") << 2 << 1.0 << 1 << false;
        QTest::newRow("fixed 824 x 100, past the edge, z=0.55") << 2 << 0.55 << 5 << false;
    }
    void statusSizeIsTheLayers()
    {
        QFETCH(int, style);
        QFETCH(double, zoom);
        QFETCH(int, past);
        QFETCH(bool, snap);
        Window w(blockImage(1648, 1236), QSize(1400, 1000));
        w.mainFrame.snap = snap;
        w.mainFrame.style = style;
        w.mainFrame.width = style == 2 ? 824 : 4;
        w.mainFrame.height = style == 2 ? 100 : 3;
        w.setZoom(zoom);
        settle();
        const int edge = CanvasMapping::ImageToCanvas(1648, zoom) - w.show()->horizontalScrollBar()->value();
        // A fixed box is dropped with its left at the release.
        const QPoint to(edge + past - (style == 2 ? int(824 * zoom) : 0), style == 2 ? 20 : 300);
        QVERIFY(to.x() < w.vp()->width());
        w.drag(style == 2 ? to : QPoint(edge / 2, 20), to);
        QCOMPARE(w.doc->LayerCount(), 1);
        const CutLayer* layer = w.doc->Layer(0);
        const QString status = w.mainFrame.texts.last();
        const QString size = QString::asprintf("W:%4d , H:%4d", layer->PixelRect().Width(), layer->PixelRect().Height());
        QVERIFY2(status.endsWith(size), qPrintable(status + " / " + size));
        QCOMPARE(layer->GetImage().GetWidth(), layer->PixelRect().Width());
        QCOMPARE(layer->GetImage().GetHeight(), layer->PixelRect().Height());
    }

    // Fixed sizes and ratios are built in picture pixels: the typed size at
    // any zoom, the ratio within one picture pixel, and the status bar says so.
    void exactSizes_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("wv");
        QTest::addColumn<int>("hv");
        QTest::addColumn<double>("zoom");
        for (double z : { 0.2653, 1.0 / 3, 0.7, 1.0, 3.7 }) {
            QTest::addRow("fixed 800x600, z=%g", z) << 2 << 800 << 600 << z;
            QTest::addRow("ratio 16:9, z=%g", z) << 1 << 16 << 9 << z;
            QTest::addRow("ratio 4:3, z=%g", z) << 1 << 4 << 3 << z;
        }
    }
    void exactSizes()
    {
        QFETCH(int, style);
        QFETCH(int, wv);
        QFETCH(int, hv);
        QFETCH(double, zoom);
        Window w(blockImage(3000, 2000));
        w.mainFrame.style = style;
        w.mainFrame.width = wv;
        w.mainFrame.height = hv;
        w.mainFrame.snap = false;
        w.setZoom(zoom);
        const QPoint press(7, 9), release(163, 120);
        QTest::mousePress(w.vp(), Qt::LeftButton, {}, press);
        QTest::mouseMove(w.vp(), release);
        const QString status = w.mainFrame.texts.last();
        QTest::mouseRelease(w.vp(), Qt::LeftButton, {}, release);
        QCOMPARE(w.doc->LayerCount(), 1);
        const Rect r = w.doc->Layer(0)->GetRect();
        if (style == 2) {
            QCOMPARE(r.Width(), 800);
            QCOMPARE(r.Height(), 600);
            QCOMPARE(r.left, CanvasMapping::CanvasToImage(release.x(), zoom));
        } else {
            QCOMPARE(r.left, CanvasMapping::CanvasToImage(press.x(), zoom));
            QCOMPARE(r.right, CanvasMapping::CanvasToImage(release.x(), zoom));
            QVERIFY2(std::abs(double(r.Height()) - double(r.Width()) * hv / wv) < 1.0,
                qPrintable(QStringLiteral("%1 x %2").arg(r.Width()).arg(r.Height())));
        }
        QCOMPARE(w.doc->Layer(0)->GetImage().GetWidth(), r.Width());
        QVERIFY(status.endsWith(QString::asprintf("W:%4d , H:%4d", r.Width(), r.Height())));
    }

    // A layer reaching past the picture shows its pixels where they are, at
    // their own size, framed there; nothing is smeared over the margin.
    void layerAtTheEdge_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("z=1") << 1.0;
        QTest::newRow("z=2") << 2.0;
        QTest::newRow("z=0.7") << 0.7;
    }
    void layerAtTheEdge()
    {
        QFETCH(double, zoom);
        Window w(blockImage(400, 300), QSize(1200, 1000));
        // Cut while the picture was mirrored, so its pixels differ from
        // the picture's where it lies.
        mirrorPicture(*w.doc);
        w.doc->AddLayer(Rect(350, 250, 450, 330));
        mirrorPicture(*w.doc);
        const Rect pixels(350, 250, 400, 300);
        QCOMPARE(w.doc->Layer(0)->PixelRect(), pixels);
        w.setZoom(zoom);
        w.show()->ScrollToPosition(QPoint(CanvasMapping::ImageToCanvas(300, zoom), CanvasMapping::ImageToCanvas(200, zoom)));
        const QPoint scroll = w.show()->GetScrollPosition();
        const QImage shot = w.grabView().copy(QRect(-scroll, w.show()->GetTotalSize() + QSize(100, 100)));
        const QImage own = w.doc->Layer(0)->GetImage().Image();
        auto c = [&](int v) { return CanvasMapping::ImageToCanvas(v, zoom); };
        // Inside: the layer's own pixel for that place, not a stretched one.
        for (const QPoint p : { QPoint(375, 275), QPoint(396, 297), QPoint(396, 252) })
            QCOMPARE(shot.pixel(c(p.x()) + 1, c(p.y()) + 1), own.pixel(p.x() - 350, p.y() - 250));
        // The frame hugs the pixels; beyond it the margin stays grey.
        const int right = c(pixels.right);
        QCOMPARE(shot.pixel(right + 1, c(270)), hatchAt(right + 1, c(270)));
        QCOMPARE(shot.pixel(right + ImageRenderer::kHatchWidth + 4, c(270)), kGrey);
        QCOMPARE(shot.pixel(c(360), c(pixels.bottom) + ImageRenderer::kHatchWidth + 4), kGrey);
        // The strip's slot shows the same pixels (a square, so it fills the slot).
        const QImage strip = w.part()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(strip.pixel(50, 50), own.pixel(25, 25));
    }

    // Transparent pixels show the checkerboard, half-transparent ones are
    // laid over it, opaque ones are themselves; a transparent layer cut
    // from the picture shows the same, not the picture under it.
    void transparencyOnCheckerboard()
    {
        QImage picture(200, 100, QImage::Format_ARGB32);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                picture.setPixel(x, y, x < 50 ? qRgba(255, 0, 0, 0) : x < 100 ? qRgba(0, 0, 255, 128) : qRgb(0, 200, 0));
        Window w(picture, QSize(800, 600));
        const auto checker = [](int x, int y) {
            const int n = ImageRenderer::kCheckerSquare;
            return ((x / n + y / n) % 2 ? ImageRenderer::kCheckerDark : ImageRenderer::kCheckerLight).rgb();
        };
        const auto over = [](QRgb under, int a) {
            return qRgb(qRed(under) * (255 - a) / 255, qGreen(under) * (255 - a) / 255, (255 * a + qBlue(under) * (255 - a)) / 255);
        };
        const auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
        };
        for (bool asLayer : { false, true }) {
            if (asLayer)
                w.doc->AddLayer(Rect(0, 0, 200, 100));
            const QImage shot = w.grabView();
            for (const QPoint p : { QPoint(20, 60), QPoint(33, 47), QPoint(40, 90) }) // clear of the layer's number
                QCOMPARE(shot.pixel(p), checker(p.x(), p.y()));
            for (const QPoint p : { QPoint(60, 54), QPoint(70, 62) })
                QVERIFY2(near(shot.pixel(p), over(checker(p.x(), p.y()), 128)), qPrintable(QString::number(shot.pixel(p), 16)));
            QCOMPARE(shot.pixel(150, 50), qRgb(0, 200, 0));
            QCOMPARE(shot.pixel(250, 50), kGrey); // beyond the picture, the margin
        }
    }

    // Scroll bars show only when the canvas does not fit the pane as it would
    // be without that bar. Sizes are given against the pane without bars.
    void scrollBars_data()
    {
        QTest::addColumn<QSize>("extra"); // picture = pane + extra; -1000 = bar's size, -999 = one less
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("equal to the pane") << QSize(0, 0) << false << false;
        QTest::newRow("one wider") << QSize(1, 0) << true << true;
        QTest::newRow("wider, leaves room for the bar") << QSize(1, -1000) << true << false;
        QTest::newRow("taller, leaves room for the bar") << QSize(-1000, 1) << false << true;
        QTest::newRow("taller, one short of room") << QSize(-999, 1) << true << true;
        QTest::newRow("smaller") << QSize(-50, -50) << false << false;
    }
    void scrollBars()
    {
        QFETCH(QSize, extra);
        QFETCH(bool, horizontal);
        QFETCH(bool, vertical);
        Window w(blockImage(50, 50), QSize(700, 500));
        const QSize pane = w.show()->PaneWithoutBars();
        const QSize bars = w.show()->BarExtents();
        auto size = [](int pane, int extra, int bar) {
            return pane + (extra == -1000 ? -bar : extra == -999 ? -bar + 1 : extra);
        };
        const QSize picture(size(pane.width(), extra.width(), bars.width()),
            size(pane.height(), extra.height(), bars.height()));
        w.doc->OpenPicture(Picture(blockImage(picture.width(), picture.height())));
        settle();
        QScrollBar* h = w.show()->horizontalScrollBar();
        QScrollBar* v = w.show()->verticalScrollBar();
        QCOMPARE(h->isVisible(), horizontal);
        QCOMPARE(v->isVisible(), vertical);
        // Whatever shows, the ranges reach exactly the canvas's far edges.
        QCOMPARE(h->maximum(), std::max(0, picture.width() - w.vp()->width()));
        QCOMPARE(v->maximum(), std::max(0, picture.height() - w.vp()->height()));
        QCOMPARE(h->maximum() > 0, horizontal);
        QCOMPARE(v->maximum() > 0, vertical);
    }

    // Zooming in and back to actual pixels leaves no bars behind when the
    // picture fits; fitting a tall picture leaves only the vertical one.
    void barsAfterZooms()
    {
        QMdiArea area;
        area.resize(1200, 900);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        FakeMainFrame mainFrame;
        CPicShowView* show = openIn(area, mainFrame, blockImage(300, 200))->GetShowView();
        show->OnShowZoomIn();
        show->OnShowActualPixels();
        settle();
        QVERIFY(!show->horizontalScrollBar()->isVisible());
        QVERIFY(!show->verticalScrollBar()->isVisible());
        show->OnShowFitCanvas();
        settle();
        QVERIFY(!show->horizontalScrollBar()->isVisible());
        QVERIFY(!show->verticalScrollBar()->isVisible());

        show = openIn(area, mainFrame, blockImage(500, 2400))->GetShowView();
        show->OnShowFitCanvas();
        settle();
        QVERIFY(show->verticalScrollBar()->isVisible());
        QVERIFY(!show->horizontalScrollBar()->isVisible());
        QCOMPARE(show->horizontalScrollBar()->maximum(), 0);
        // The window shrank to the canvas and kept room for the bar.
        QCOMPARE(show->viewport()->width(), show->GetTotalSize().width());
        area.closeAllSubWindows();
    }

    void selectionOnScrolledCanvas()
    {
        Window w(blockImage(1000, 1000));
        w.setZoom(2.0);
        w.show()->ScrollToPosition(QPoint(300, 200));
        QCOMPARE(w.show()->GetScrollPosition(), QPoint(300, 200));
        w.drag(QPoint(10, 10), QPoint(110, 60));
        QCOMPARE(w.doc->LayerCount(), 1);
        QCOMPARE(w.doc->Layer(0)->GetRect(), Rect(155, 105, 205, 130));
    }

    void statusTexts()
    {
        Window w(blockImage(1000, 1000));
        w.setZoom(0.5);
        QTest::mouseMove(w.vp(), QPoint(101, 51));
        QCOMPARE(w.mainFrame.texts.last(), QStringLiteral("X: 202 , Y: 102"));
        QCOMPARE(w.doc->GetRubberBand(), Rect(0, 0, 0, 0));

        w.mainFrame.style = 2;
        w.mainFrame.width = 100;
        w.mainFrame.height = 50;
        QTest::mousePress(w.vp(), Qt::LeftButton, {}, QPoint(101, 51));
        QCOMPARE(w.doc->GetRubberBand(), Rect(101, 51, 151, 76)); // shown at once under the pointer
        QTest::mouseMove(w.vp(), QPoint(101, 51));
        // The size in picture pixels, as the position.
        QCOMPARE(w.mainFrame.texts.last(), QStringLiteral("X: 202 , Y: 102 , W: 100 , H:  50"));
        QTest::mouseRelease(w.vp(), Qt::LeftButton, {}, QPoint(101, 51));
        QCOMPARE(w.doc->LayerCount(), 1);
    }

    void zoomCommands()
    {
        Window w(blockImage(1000, 600));
        for (int i = 0; i < 10; ++i)
            w.show()->OnShowZoomOut();
        QCOMPARE(w.doc->GetZoom(), 0.2);
        QCOMPARE(w.show()->GetTotalSize(), QSize(200, 120));
        w.doc->SetZoom(9.95);
        w.show()->OnShowZoomIn();
        QCOMPARE(w.doc->GetZoom(), 10.0);
        QCOMPARE(w.show()->GetTotalSize(), QSize(10000, 6000));
        QCOMPARE(w.show()->horizontalScrollBar()->maximum(), 10000 - w.vp()->width());
        w.show()->OnShowActualPixels();
        QCOMPARE(w.doc->GetZoom(), 1.0);
        QCOMPARE(w.show()->GetTotalSize(), QSize(1000, 600));

        // Fitted to the pane's width without bars: short enough to need none.
        const int paneWidth = w.show()->PaneWithoutBars().width();
        w.show()->OnShowFitCanvas();
        QCOMPARE(w.doc->GetZoom(), paneWidth / 1000.0);
        QCOMPARE(w.show()->GetTotalSize().width(), paneWidth);
        QCOMPARE(w.show()->horizontalScrollBar()->maximum(), 0);
    }

    void zoomWithoutPicture()
    {
        Window w { QImage() };
        w.doc->SetZoom(0.5);
        w.show()->OnShowActualPixels();
        w.show()->OnShowFitCanvas();
        QCOMPARE(w.doc->GetZoom(), 0.5);
        w.show()->OnShowZoomIn(); // the factor moves, there is just nothing to show
        QCOMPARE(w.doc->GetZoom(), 0.6);
        QCOMPARE(w.show()->GetTotalSize(), QSize(100, 100));
        const QImage shot = w.grabView();
        QCOMPARE(shot.pixel(5, 5), kGrey);
        w.drag(QPoint(5, 5), QPoint(50, 50));
        QCOMPARE(w.doc->LayerCount(), 0);
    }

    // While a dialog previews a change only the image view repaints; when
    // a layer's adjustment ends, the strip repaints too, for a change of
    // the picture it does not.
    void adjustmentRepaints_data()
    {
        QTest::addColumn<bool>("layer");
        QTest::newRow("picture") << false;
        QTest::newRow("layer") << true;
    }
    void adjustmentRepaints()
    {
        QFETCH(bool, layer);
        Window w(blockImage(300, 200));
        w.doc->AddLayer(Rect(10, 10, 60, 60));
        QVERIFY(QTest::qWaitForWindowExposed(w.frame.get()));
        settle();
        PaintCounter showPaints(w.vp());
        PaintCounter partPaints(w.part()->viewport());
        CutLayer* target = w.doc->BeginAdjust(
            layer ? CKorvelDoc::AdjustTarget::SelectedLayer : CKorvelDoc::AdjustTarget::Picture);
        QVERIFY(target->Apply(LayerAdjustment::Make(LayerAdjustment::Flip)));
        w.doc->AdjustPreviewChanged();
        QTRY_VERIFY(showPaints.count > 0);
        settle();
        QCOMPARE(partPaints.count, 0);
        w.doc->EndAdjust(true);
        settle();
        QCOMPARE(partPaints.count > 0, layer);
    }

    void rendering_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPoint>("scroll");
        QTest::newRow("z=1") << 1.0 << QPoint(0, 0);
        QTest::newRow("z=2.5 scrolled") << 2.5 << QPoint(50, 0);
        QTest::newRow("z=0.5") << 0.5 << QPoint(0, 0);
    }
    void rendering()
    {
        QFETCH(double, zoom);
        QFETCH(QPoint, scroll);
        // 600 x 240: scrolls sideways at 2.5 while grey shows below. The
        // layers are cut from a magenta and a green patch that the picture
        // no longer shows where the layers lie: the second patch is cut
        // while the picture is mirrored, and the picture mirrored back.
        QImage picture = blockImage(600, 240);
        QPainter(&picture).fillRect(40, 40, 40, 20, qRgb(255, 0, 255));
        QPainter(&picture).fillRect(600 - 100, 50, 30, 30, qRgb(0, 255, 0));
        Window w(picture);
        w.doc->AddLayer(Rect(40, 40, 80, 60));
        mirrorPicture(*w.doc);
        // Tall, so its number at the top-left stays clear of the places checked.
        w.doc->AddLayer(Rect(70, 10, 100, 80));
        mirrorPicture(*w.doc);
        QCOMPARE(w.doc->GetImage()->Image(), picture);
        w.doc->SelectLayer(0);
        w.setZoom(zoom);
        w.show()->ScrollToPosition(scroll);
        QCOMPARE(w.show()->GetScrollPosition(), scroll);
        const QImage shot = w.grabView();
        auto at = [&](int cx, int cy) { return shot.pixel(cx - scroll.x(), cy - scroll.y()); };
        auto c = [&](int v) { return CanvasMapping::ImageToCanvas(v, zoom); };

        // The picture, away from the layers: the centre of block (30, 15).
        QCOMPARE(at(c(305), c(155)), blockColour(305, 155));
        QCOMPARE(at(c(215), c(25)), blockColour(215, 25));
        // Layer pixels, not picture pixels, inside each layer.
        // Clear of its number at its top-left and of the second layer's frame,
        // which shows over the selected layer's pixels (zoomed out, the two
        // leave no room between them).
        if (zoom >= 1)
            QCOMPARE(at(c(70) - 4, c(57)), qRgb(255, 0, 255));
        QCOMPARE(at(c(70) - 2, c(45)), hatchAt(c(70) - 2, c(45)));
        QCOMPARE(at(c(90), c(75)), qRgb(0, 255, 0));
        // Where they overlap the selected layer lies on top.
        QCOMPARE(at(c(75), c(55)), qRgb(255, 0, 255));
        // The hatched band just outside the first layer's left edge.
        const Rect r = CanvasMapping::ImageToCanvas(Rect(40, 40, 80, 60), zoom);
        for (int x = r.left - 3; x < r.left; ++x)
            for (int y = r.top; y < r.bottom; ++y)
                QCOMPARE(at(x, y), hatchAt(x, y));
        // Grey below the picture.
        const QSize canvas = CanvasMapping::CanvasSize(600, 240, zoom);
        QVERIFY(canvas.height() + 5 < scroll.y() + shot.height());
        QCOMPARE(at(c(305), canvas.height() + 4), kGrey);
        if (canvas.width() + 5 < scroll.x() + shot.width())
            QCOMPARE(at(canvas.width() + 4, 10), kGrey);

        // Selecting the other layer brings it on top.
        w.doc->SelectLayer(1);
        QCOMPARE(w.grabView().pixel(c(75) - scroll.x(), c(55) - scroll.y()), qRgb(0, 255, 0));
    }

    // Zoomed out, a layer shows its own pixels by the one stretch rule
    // (pixel floor(dx * w / tw) of the layer), on the first paint, on the
    // next ones, and after its pixels change at the same zoom.
    void zoomedOutLayerPixels_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("gray");
        QTest::newRow("z=0.1") << 0.1 << false;
        QTest::newRow("z=0.23") << 0.23 << false;
        QTest::newRow("z=0.5") << 0.5 << false;
        QTest::newRow("z=0.37 gray") << 0.37 << true;
        QTest::newRow("z=1") << 1.0 << false;
    }
    void zoomedOutLayerPixels()
    {
        QFETCH(double, zoom);
        QFETCH(bool, gray);
        QImage picture = noiseImage(1600, 1200, 7);
        if (gray)
            picture = picture.convertToFormat(QImage::Format_Grayscale8);
        Window w(picture);
        w.doc->AddLayer(Rect(300, 200, 1100, 800));
        w.doc->AddLayer(Rect(1200, 900, 1500, 1150));
        w.doc->SelectLayer(-1);
        w.setZoom(zoom);
        auto check = [&](const QImage& shot) {
            for (int i = 0; i < w.doc->LayerCount(); ++i) {
                const QImage pixels = w.doc->Layer(i)->GetImage().Image();
                const Rect r = CanvasMapping::ImageToCanvas(w.doc->Layer(i)->PixelRect(), zoom);
                const QRect seen = r.toQRect().intersected(shot.rect());
                for (int y = seen.top(); y <= seen.bottom(); ++y) {
                    for (int x = seen.left(); x <= seen.right(); ++x) {
                        if (x < r.left + 40 && y < r.top + 20)
                            continue; // the export number
                        const int sx = int(qint64(x - r.left) * pixels.width() / r.Width());
                        const int sy = int(qint64(y - r.top) * pixels.height() / r.Height());
                        const QRgb want = gray ? qRgb(qGray(pixels.pixel(sx, sy)), qGray(pixels.pixel(sx, sy)),
                                                     qGray(pixels.pixel(sx, sy)))
                                               : pixels.pixel(sx, sy);
                        if (shot.pixel(x, y) != want)
                            QFAIL(qPrintable(QStringLiteral("layer %1, canvas (%2, %3)").arg(i).arg(x).arg(y)));
                    }
                }
            }
        };
        const QImage first = w.grabView();
        check(first);
        QCOMPARE(w.grabView(), first);
        // New pixels for the first layer, at the same zoom.
        w.doc->SelectLayer(0);
        CutLayer* target = w.doc->BeginAdjust(CKorvelDoc::AdjustTarget::SelectedLayer);
        QVERIFY(target->Apply(LayerAdjustment::Make(LayerAdjustment::Mirror)));
        w.doc->EndAdjust(true);
        settle();
        w.doc->SelectLayer(-1);
        const QImage mirrored = w.grabView();
        QVERIFY(mirrored != first);
        check(mirrored);
    }

    void rubberBand_data()
    {
        QTest::addColumn<Rect>("band");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("3 wide") << Rect(200, 100, 203, 101) << true;
        QTest::newRow("3 wide reversed") << Rect(203, 101, 200, 100) << true;
        QTest::newRow("2 wide") << Rect(200, 100, 202, 150) << false;
        QTest::newRow("no height") << Rect(200, 100, 250, 100) << false;
    }
    void rubberBand()
    {
        QFETCH(Rect, band);
        QFETCH(bool, drawn);
        Window w(blockImage(600, 240));
        w.doc->SetRubberBand(band);
        const QImage shot = w.grabView();
        // The pixel two above the band's top-left corner lies in its frame.
        const Rect n = band.Normalized();
        const int x = n.left + 1, y = n.top - 2;
        QCOMPARE(shot.pixel(x, y), drawn ? hatchAt(x, y) : blockColour(x, y));
    }

    void absurdBoxSizes()
    {
        // The toolbar accepts any digits: a huge fixed box at zoom 10 must
        // neither overflow nor break the paint.
        Window w(blockImage(300, 200));
        w.mainFrame.style = 2;
        w.mainFrame.width = 999999999;
        w.mainFrame.height = 999999999;
        w.setZoom(10.0);
        w.drag(QPoint(10, 10), QPoint(20, 20));
        QCOMPARE(w.doc->LayerCount(), 1);
        QCOMPARE(w.doc->Layer(0)->GetRect().left, 2);
        QVERIFY(w.doc->Layer(0)->GetRect().right > 200'000'000);
        QCOMPARE(w.grabView().pixel(5, 5), blockColour(0, 0));
        w.show()->ScrollToPosition(QPoint(2500, 1500));
        const QImage shot = w.grabView();
        // Deep inside the box: the layer's pixels at their own place.
        const QPoint at = (w.show()->GetScrollPosition() + QPoint(10, 10)) / 10;
        QVERIFY(at.x() > 200 && at.y() > 100);
        QCOMPARE(shot.pixel(10, 10), blockColour(at.x(), at.y()));
    }

    void twoWindowsOnOneDocument()
    {
        Window a(blockImage(600, 400));
        CChildFrame second(a.doc, &a.mainFrame);
        second.resize(500, 400);
        second.show();
        second.OnInitialUpdate();
        for (int i = 0; i < 3; ++i)
            a.drag(QPoint(10 + 20 * i, 10), QPoint(15 + 20 * i, 30));
        a.drag(QPoint(100, 100), QPoint(200, 150));
        QCOMPARE(a.doc->LayerCount(), 4);
        // The other window shows the new layer's frame when it repaints,
        // and its strip scrolls over every layer.
        const QImage shot
            = second.GetShowView()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.pixel(98, 120), hatchAt(98, 120));
        QTRY_COMPARE(second.GetPartView()->GetTotalSize(), QSize(100, 400));
        // A zoom in one window reaches the other's scroll range too.
        a.show()->OnShowZoomIn();
        second.GetShowView()->viewport()->repaint();
        QTRY_COMPARE(second.GetShowView()->GetTotalSize(), QSize(660, 440));
    }

    void windowSizedToPicture()
    {
        QMdiArea area;
        area.resize(1000, 800);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));

        FakeMainFrame mainFrame;
        CChildFrame* frame = openIn(area, mainFrame, blockImage(300, 200));
        QCOMPARE(frame->GetPartView()->width(), CChildFrame::kPartWidth);
        QCOMPARE(frame->GetShowView()->contentsRect().size(), QSize(300, 200));

        CChildFrame* bigFrame = openIn(area, mainFrame, blockImage(3000, 2000), QPoint(30, 40));
        const QRect room = area.viewport()->rect();
        QVERIFY(room.contains(bigFrame->geometry()));
        QVERIFY(bigFrame->geometry().right() > room.right() - 20);
        QVERIFY(bigFrame->geometry().bottom() > room.bottom() - 20);
        area.closeAllSubWindows();
        delete frame;
        delete bigFrame;
    }

    // A picture taller or wider than the room opens in a window wide or tall
    // enough for its one bar besides the picture, so no second bar scrolls
    // by the first one's size; a picture larger both ways gets both bars.
    void barsOnOpening_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("small") << QSize(300, 200) << false << false;
        QTest::newRow("tall") << QSize(300, 2400) << false << true;
        QTest::newRow("wide") << QSize(2400, 300) << true << false;
        QTest::newRow("both") << QSize(3000, 2000) << true << true;
    }
    void barsOnOpening()
    {
        QFETCH(QSize, picture);
        QFETCH(bool, horizontal);
        QFETCH(bool, vertical);
        QMdiArea area;
        area.resize(1000, 800);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        FakeMainFrame mainFrame;
        CChildFrame* frame = openIn(area, mainFrame, blockImage(picture.width(), picture.height()), QPoint(20, 10));
        CPicShowView* show = frame->GetShowView();
        QVERIFY(area.viewport()->rect().contains(frame->geometry()));
        QCOMPARE(show->horizontalScrollBar()->isVisible(), horizontal);
        QCOMPARE(show->verticalScrollBar()->isVisible(), vertical);
        // The picture's own size where it has no bar.
        if (!horizontal)
            QCOMPARE(show->viewport()->width(), picture.width());
        if (!vertical)
            QCOMPARE(show->viewport()->height(), picture.height());
        QCOMPARE(show->horizontalScrollBar()->maximum(), std::max(0, picture.width() - show->viewport()->width()));
        delete frame;
    }

    // In the edit mode a drag inside the selected layer moves it and its
    // handles resize it, each drag one change of the document; the layer's
    // pixels are then those the picture has at the new place.
    void editLayer_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<Rect>("expected");
        // The layer is (100, 100, 200, 160).
        QTest::newRow("move") << 0 << 1.0 << QPoint(150, 130) << QPoint(170, 120) << Rect(120, 90, 220, 150);
        QTest::newRow("move at z=0.5") << 0 << 0.5 << QPoint(75, 65) << QPoint(85, 60) << Rect(120, 90, 220, 150);
        QTest::newRow("top-left") << 0 << 1.0 << QPoint(100, 100) << QPoint(90, 80) << Rect(90, 80, 200, 160);
        QTest::newRow("top") << 0 << 1.0 << QPoint(150, 100) << QPoint(150, 90) << Rect(100, 90, 200, 160);
        QTest::newRow("top-right") << 0 << 1.0 << QPoint(200, 100) << QPoint(230, 95) << Rect(100, 95, 230, 160);
        QTest::newRow("right") << 0 << 1.0 << QPoint(200, 130) << QPoint(260, 130) << Rect(100, 100, 260, 160);
        QTest::newRow("bottom-right") << 0 << 1.0 << QPoint(200, 160) << QPoint(210, 170) << Rect(100, 100, 210, 170);
        QTest::newRow("bottom") << 0 << 1.0 << QPoint(150, 160) << QPoint(150, 200) << Rect(100, 100, 200, 200);
        QTest::newRow("bottom-left") << 0 << 1.0 << QPoint(100, 160) << QPoint(80, 170) << Rect(80, 100, 200, 170);
        QTest::newRow("left") << 0 << 1.0 << QPoint(100, 130) << QPoint(120, 130) << Rect(120, 100, 200, 160);
        QTest::newRow("right over the left") << 0 << 1.0 << QPoint(200, 130) << QPoint(50, 130) << Rect(50, 100, 100, 160);
        QTest::newRow("right at z=2") << 0 << 2.0 << QPoint(400, 260) << QPoint(500, 260) << Rect(100, 100, 250, 160);
        QTest::newRow("ratio corner") << 1 << 1.0 << QPoint(200, 160) << QPoint(250, 170) << Rect(100, 100, 250, 190);
        QTest::newRow("ratio top edge") << 1 << 1.0 << QPoint(150, 100) << QPoint(150, 70) << Rect(100, 70, 250, 160);
        QTest::newRow("ratio top-left") << 1 << 1.0 << QPoint(100, 100) << QPoint(50, 0) << Rect(50, 70, 200, 160);
        QTest::newRow("fixed size only moves") << 2 << 1.0 << QPoint(198, 158) << QPoint(208, 168) << Rect(110, 110, 210, 170);
    }
    void editLayer()
    {
        QFETCH(int, style);
        QFETCH(double, zoom);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(Rect, expected);
        const QImage picture = blockImage(600, 400);
        Window w(picture);
        w.mainFrame.editMode = true;
        w.mainFrame.snap = false;
        w.mainFrame.style = style;
        w.setZoom(zoom);
        w.doc->AddLayer(Rect(100, 100, 200, 160));
        QSignalSpy changes(w.doc.get(), &CKorvelDoc::layersChanged);
        w.drag(from, to);
        QCOMPARE(w.doc->LayerCount(), 1);
        QCOMPARE(w.doc->Layer(0)->GetRect(), expected);
        QCOMPARE(changes.count(), 1);
        QVERIFY(w.doc->Layer(0)->GetImage().Image() == picture.copy(expected.toQRect()));
        QVERIFY(!w.show()->IsTracking());
    }

    // A moved layer is cut again where it now lies and keeps its own
    // adjustments: its pixels equal a cut there, adjusted afresh.
    void moveKeepsAdjustments()
    {
        const QImage picture = blockImage(600, 400);
        Window w(picture);
        w.mainFrame.editMode = true;
        w.doc->AddLayer(Rect(100, 100, 200, 160));
        w.doc->BeginAdjust(CKorvelDoc::AdjustTarget::SelectedLayer)->Apply(LayerAdjustment::Make(LayerAdjustment::Flip));
        w.doc->EndAdjust(true);
        w.drag(QPoint(150, 130), QPoint(251, 173));
        QCOMPARE(w.doc->Layer(0)->GetRect(), Rect(201, 143, 301, 203));
        QVERIFY(w.doc->Layer(0)->GetImage().Image() == picture.copy(201, 143, 100, 60).mirrored(false, true));
    }

    // In the edit mode a double click on a layer renames it in place, over
    // its label; without the mode a double click is a press as ever and
    // draws nothing. F2 renames the selected layer from the picture too.
    void renameInTheEditMode()
    {
        Window w(blockImage(600, 400));
        w.doc->AddLayer(Rect(100, 100, 200, 160));
        w.doc->AddLayer(Rect(300, 100, 400, 160));
        QTest::mouseDClick(w.vp(), Qt::LeftButton, {}, QPoint(150, 130));
        QVERIFY(!w.vp()->findChild<LayerNameEditor*>());
        QCOMPARE(w.doc->LayerCount(), 2);

        w.mainFrame.editMode = true;
        w.show()->OnEditModeChanged();
        QTest::mouseDClick(w.vp(), Qt::LeftButton, {}, QPoint(350, 130));
        auto* editor = w.vp()->findChild<LayerNameEditor*>();
        QVERIFY(editor);
        QCOMPARE(editor->LayerIndex(), 1);
        QCOMPARE(editor->geometry().topLeft(), QPoint(300, 100));
        editor->insert(QStringLiteral("right"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(w.doc->Layer(1)->Name(), QStringLiteral("right"));
        QCOMPARE(w.doc->Layer(1)->GetRect(), Rect(300, 100, 400, 160));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        w.doc->SelectLayer(0);
        w.show()->setFocus();
        QTest::keyClick(w.show(), Qt::Key_F2);
        editor = w.vp()->findChild<LayerNameEditor*>();
        QVERIFY(editor);
        QCOMPARE(editor->LayerIndex(), 0);
        editor->insert(QStringLiteral("left"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(w.doc->Layer(0)->Name(), QStringLiteral("left"));
        QCOMPARE(w.doc->LayerCount(), 2);
    }

    // Without the edit mode a drag inside a layer draws a new one as ever;
    // with it a press on a layer selects it and a press elsewhere draws.
    void editModeLeavesDrawingAlone()
    {
        Window w(blockImage(600, 400));
        w.doc->AddLayer(Rect(100, 100, 200, 160));
        w.doc->AddLayer(Rect(300, 100, 400, 160));
        w.drag(QPoint(120, 120), QPoint(180, 150));
        QCOMPARE(w.doc->LayerCount(), 3);
        QCOMPARE(w.doc->Layer(2)->GetRect(), Rect(120, 120, 180, 150));
        w.doc->DeleteLastLayer();

        w.mainFrame.editMode = true;
        w.show()->OnEditModeChanged();
        QCOMPARE(w.doc->GetSelectedIndex(), -1);
        QTest::mouseClick(w.vp(), Qt::LeftButton, {}, QPoint(150, 130));
        QCOMPARE(w.doc->GetSelectedIndex(), 0);
        QCOMPARE(w.doc->Layer(0)->GetRect(), Rect(100, 100, 200, 160));
        QTest::mouseClick(w.vp(), Qt::LeftButton, {}, QPoint(350, 130));
        QCOMPARE(w.doc->GetSelectedIndex(), 1);
        w.drag(QPoint(450, 250), QPoint(500, 300));
        QCOMPARE(w.doc->LayerCount(), 3);
        QCOMPARE(w.doc->Layer(2)->GetRect(), Rect(450, 250, 500, 300));
        // Handles show round the selected layer in the edit mode; without
        // it only while the pointer is on them or on the frame.
        const QPoint handle = LayerEditTool::Handles(Rect(450, 250, 500, 300))[LayerEditTool::Right].center();
        QCOMPARE(w.grabView().pixel(handle), qRgb(255, 255, 255));
        w.mainFrame.editMode = false;
        w.show()->OnEditModeChanged();
        sendMouse(w.vp(), QEvent::MouseMove, QPoint(20, 20), Qt::NoButton, Qt::NoButton);
        QCOMPARE(w.grabView().pixel(handle), hatchAt(handle.x(), handle.y()));
        QVERIFY(hatchAt(handle.x(), handle.y()) != qRgb(255, 255, 255));
        sendMouse(w.vp(), QEvent::MouseMove, QPoint(475, 302), Qt::NoButton, Qt::NoButton);
        QCOMPARE(w.grabView().pixel(handle), qRgb(255, 255, 255));
        w.doc->SelectLayer(-1);
        sendMouse(w.vp(), QEvent::MouseMove, QPoint(475, 302), Qt::NoButton, Qt::NoButton);
        QCOMPARE(w.grabView().pixel(handle), hatchAt(handle.x(), handle.y()));
    }

    // Without the edit mode a drag that starts on the selected layer's
    // handles or frame resizes or moves it; a drag anywhere else, inside it
    // too, draws a new layer.
    void dragOnSelectedFrameWhileDrawing_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<Rect>("first"); // the first layer afterwards
        QTest::addColumn<Rect>("drawn"); // the new layer; empty: none
        // The layers are (100, 100, 200, 160) and (300, 100, 400, 160).
        const Rect first(100, 100, 200, 160), none;
        QTest::newRow("right handle") << 0 << 0 << QPoint(200, 130) << QPoint(260, 150) << Rect(100, 100, 260, 160) << none;
        QTest::newRow("top-left handle") << 0 << 0 << QPoint(101, 101) << QPoint(80, 90) << Rect(80, 90, 200, 160) << none;
        QTest::newRow("left frame") << 0 << 0 << QPoint(97, 115) << QPoint(127, 135) << Rect(130, 120, 230, 180) << none;
        QTest::newRow("top frame") << 0 << 0 << QPoint(130, 96) << QPoint(110, 126) << Rect(80, 130, 180, 190) << none;
        QTest::newRow("bottom frame, outermost pixel") << 0 << 0 << QPoint(170, 164) << QPoint(190, 184) << Rect(120, 120, 220, 180) << none;
        QTest::newRow("fixed ratio, corner") << 1 << 0 << QPoint(200, 160) << QPoint(250, 170) << Rect(100, 100, 250, 190) << none;
        QTest::newRow("fixed size, frame moves") << 2 << 0 << QPoint(97, 115) << QPoint(127, 135) << Rect(130, 120, 230, 180) << none;
        QTest::newRow("inside draws") << 0 << 0 << QPoint(120, 115) << QPoint(180, 150) << first << Rect(120, 115, 180, 150);
        QTest::newRow("past the frame draws") << 0 << 0 << QPoint(92, 130) << QPoint(60, 190) << first << Rect(60, 130, 92, 190);
        QTest::newRow("frame of a layer not selected draws") << 0 << 1 << QPoint(97, 115) << QPoint(127, 135) << first << Rect(97, 115, 127, 135);
        QTest::newRow("nothing selected draws") << 0 << -1 << QPoint(200, 130) << QPoint(260, 150) << first << Rect(200, 130, 260, 150);
    }
    void dragOnSelectedFrameWhileDrawing()
    {
        QFETCH(int, style);
        QFETCH(int, selected);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(Rect, first);
        QFETCH(Rect, drawn);
        const QImage picture = blockImage(600, 400);
        Window w(picture);
        w.mainFrame.snap = false;
        w.mainFrame.style = style;
        w.mainFrame.width = style == 1 ? 5 : 30;
        w.mainFrame.height = style == 1 ? 3 : 20;
        w.doc->AddLayer(Rect(100, 100, 200, 160));
        w.doc->AddLayer(Rect(300, 100, 400, 160));
        w.doc->SelectLayer(selected);
        // The pointer shows what a press there would do.
        sendMouse(w.vp(), QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        QCOMPARE(w.vp()->cursor().shape() != Qt::ArrowCursor, drawn.IsRectEmpty());
        if (style == 2) {
            // A fixed-size box is dropped where the button goes up.
            sendMouse(w.vp(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            sendMouse(w.vp(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            sendMouse(w.vp(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        } else {
            w.drag(from, to);
        }
        QCOMPARE(w.doc->Layer(0)->GetRect(), first);
        QVERIFY(w.doc->Layer(0)->GetImage().Image() == picture.copy(first.toQRect()));
        QCOMPARE(w.doc->Layer(1)->GetRect(), Rect(300, 100, 400, 160));
        QCOMPARE(w.doc->LayerCount(), drawn.IsRectEmpty() ? 2 : 3);
        if (!drawn.IsRectEmpty())
            QCOMPARE(w.doc->Layer(2)->GetRect(), drawn);
        QVERIFY(!w.show()->IsTracking());
    }

    // Each edit on the picture is undone and redone in the steps the user
    // made: a whole drag is one step however often the pointer moved, a
    // click that moves nothing is none, every arrow key is one. Undo gives
    // back the rectangle and the pixels; redo gives the edit's.
    void undoEachEdit_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("steps");
        QTest::addColumn<Rect>("expected");
        // The layer is (100, 100, 200, 160).
        QTest::newRow("move drag") << "move" << 0 << 1 << Rect(120, 90, 220, 150);
        QTest::newRow("resize drag") << "resize" << 0 << 1 << Rect(100, 100, 260, 190);
        QTest::newRow("fixed ratio resize drag") << "resize" << 1 << 1 << Rect(100, 100, 260, 196);
        QTest::newRow("click") << "click" << 0 << 0 << Rect(100, 100, 200, 160);
        QTest::newRow("nudge x3") << "nudge" << 0 << 3 << Rect(103, 100, 203, 160);
        QTest::newRow("Shift+nudge x3") << "shift-nudge" << 0 << 3 << Rect(100, 130, 200, 190);
    }
    void undoEachEdit()
    {
        QFETCH(QString, edit);
        QFETCH(int, style);
        QFETCH(int, steps);
        QFETCH(Rect, expected);
        const QImage picture = blockImage(600, 400);
        Window w(picture);
        w.mainFrame.editMode = true;
        w.mainFrame.snap = false;
        w.mainFrame.style = style;
        const Rect start(100, 100, 200, 160);
        w.doc->AddLayer(start);
        w.show()->setFocus();
        const int before = w.doc->UndoCount();
        auto shows = [&](const Rect& r) {
            return w.doc->Layer(0)->GetRect() == r && w.doc->Layer(0)->GetImage().Image() == picture.copy(r.toQRect());
        };
        if (edit == "move") {
            w.drag(QPoint(150, 130), QPoint(170, 120));
        } else if (edit == "resize") {
            // Many small moves, one step.
            sendMouse(w.vp(), QEvent::MouseButtonPress, QPoint(200, 160), Qt::LeftButton, Qt::LeftButton);
            for (int i = 1; i <= 30; ++i)
                sendMouse(w.vp(), QEvent::MouseMove, QPoint(200 + 2 * i, 160 + i), Qt::NoButton, Qt::LeftButton);
            sendMouse(w.vp(), QEvent::MouseButtonRelease, QPoint(260, 190), Qt::LeftButton, Qt::NoButton);
        } else if (edit == "click") {
            QTest::mouseClick(w.vp(), Qt::LeftButton, {}, QPoint(150, 130));
        } else {
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(w.show(), edit == "nudge" ? Qt::Key_Right : Qt::Key_Down,
                    edit == "nudge" ? Qt::NoModifier : Qt::ShiftModifier);
        }
        QVERIFY(shows(expected));
        QCOMPARE(w.doc->UndoCount(), before + steps);
        for (int i = 0; i < steps; ++i) {
            QVERIFY(!shows(start));
            w.doc->Undo();
        }
        QVERIFY(shows(start));
        QCOMPARE(w.doc->UndoCount(), before);
        for (int i = 0; i < steps; ++i)
            w.doc->Redo();
        QVERIFY(shows(expected));
        QVERIFY(!w.doc->CanRedo());
    }

    // The list changing under a drag (an undo by key while the button is
    // down) ends the drag: the release moves no layer, least of all the one
    // that took the dragged layer's place in the list.
    void listChangedUnderTheDrag()
    {
        Window w(blockImage(600, 400));
        w.mainFrame.editMode = true;
        w.doc->AddLayer(Rect(20, 20, 60, 60));
        w.doc->AddLayer(Rect(100, 100, 200, 160));
        sendMouse(w.vp(), QEvent::MouseButtonPress, QPoint(150, 130), Qt::LeftButton, Qt::LeftButton);
        sendMouse(w.vp(), QEvent::MouseMove, QPoint(170, 140), Qt::NoButton, Qt::LeftButton);
        w.doc->DeleteLayer(0);
        w.doc->AddLayer(Rect(300, 200, 350, 250));
        QVERIFY(!w.show()->IsTracking());
        sendMouse(w.vp(), QEvent::MouseMove, QPoint(180, 150), Qt::NoButton, Qt::LeftButton);
        sendMouse(w.vp(), QEvent::MouseButtonRelease, QPoint(180, 150), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(w.doc->LayerCount(), 2);
        QCOMPARE(w.doc->Layer(0)->GetRect(), Rect(100, 100, 200, 160));
        QCOMPARE(w.doc->Layer(1)->GetRect(), Rect(300, 200, 350, 250));
    }

    // Arrow keys move the selected layer one picture pixel, ten with Shift.
    void nudge()
    {
        Window w(blockImage(600, 400));
        w.doc->AddLayer(Rect(100, 100, 200, 160));
        w.show()->setFocus();
        QSignalSpy changes(w.doc.get(), &CKorvelDoc::layersChanged);
        QTest::keyClick(w.show(), Qt::Key_Right);
        QTest::keyClick(w.show(), Qt::Key_Up);
        QTest::keyClick(w.show(), Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(w.show(), Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(w.doc->Layer(0)->GetRect(), Rect(91, 109, 191, 169));
        QCOMPARE(changes.count(), 4);
        // Nothing selected: the keys scroll as usual and move nothing.
        w.doc->SelectLayer(-1);
        QTest::keyClick(w.show(), Qt::Key_Right);
        QCOMPARE(w.doc->Layer(0)->GetRect(), Rect(91, 109, 191, 169));
    }

    // Edges snap to the picture's and other layers' edges within 6 screen
    // pixels while drawing and moving; Shift or "对齐" off suspends it.
    void snapping_data()
    {
        QTest::addColumn<bool>("snap");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<Rect>("drawn");
        QTest::addColumn<Rect>("moved");
        QTest::addColumn<int>("resizedBottom");
        QTest::newRow("snap") << true << false << 1.0 << Rect(200, 120, 300, 180) << Rect(200, 100, 280, 160) << 400;
        QTest::newRow("snap at z=0.5") << true << false << 0.5 << Rect(200, 120, 300, 180) << Rect(200, 100, 280, 160)
                                       << 400;
        QTest::newRow("Shift held") << true << true << 1.0 << Rect(205, 120, 300, 180) << Rect(204, 100, 284, 160)
                                    << 397;
        QTest::newRow("turned off") << false << false << 1.0 << Rect(205, 120, 300, 180) << Rect(204, 100, 284, 160)
                                    << 397;
    }
    void snapping()
    {
        QFETCH(bool, snap);
        QFETCH(bool, shift);
        QFETCH(double, zoom);
        QFETCH(Rect, drawn);
        QFETCH(Rect, moved);
        QFETCH(int, resizedBottom);
        Window w(blockImage(600, 400));
        w.mainFrame.snap = snap;
        w.setZoom(zoom);
        auto c = [zoom](int x, int y) { return QPoint(CanvasMapping::ImageToCanvas(x, zoom), CanvasMapping::ImageToCanvas(y, zoom)); };
        const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        w.doc->AddLayer(Rect(100, 100, 200, 160));
        // Drawn leftwards, its moving edge ending 5 picture pixels (or 2.5
        // screen pixels) right of the layer's right edge.
        w.drag(c(300, 120), c(205, 180), mods);
        QCOMPARE(w.doc->LayerCount(), 2);
        QCOMPARE(w.doc->Layer(1)->GetRect(), drawn);
        // A third layer moved to within 4 picture pixels of the first one.
        w.doc->AddLayer(Rect(300, 100, 380, 160));
        w.mainFrame.editMode = true;
        w.doc->DeleteLayer(1);
        w.drag(c(340, 130), c(244, 130), mods);
        QCOMPARE(w.doc->Layer(1)->GetRect(), moved);
        // Its bottom handle let go 3 picture pixels above the picture's edge.
        const int middle = (moved.left + moved.right) / 2;
        w.drag(c(middle, moved.bottom), c(middle, 397), mods);
        QCOMPARE(w.doc->Layer(1)->GetRect(), Rect(moved.left, moved.top, moved.right, resizedBottom));
    }

    // With "对齐 JPEG 块" a drawn layer's edges land on the open JPEG's
    // block grid (or the picture's far edge) at any zoom and distance;
    // fixed ratio and fixed size still hold. Shift suspends it; a picture
    // without blocks draws as ever.
    void blockSnapDrawing_data()
    {
        QTest::addColumn<int>("sampling"); // -1: not a JPEG
        QTest::addColumn<bool>("blocks");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("style");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPoint>("from"); // image pixels
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<Rect>("expected");
        const QPoint a(38, 50), b(190, 122);
        const int s420 = TJSAMP_420, s422 = TJSAMP_422;
        QTest::newRow("4:2:0 at z=0.5") << s420 << true << false << 0 << 0.5 << a << b << Rect(32, 48, 192, 128);
        QTest::newRow("4:2:0 at z=1.5") << s420 << true << false << 0 << 1.5 << a << b << Rect(32, 48, 192, 128);
        QTest::newRow("drawn up and left") << s420 << true << false << 0 << 0.5 << b << a << Rect(32, 48, 192, 128);
        QTest::newRow("4:2:2, blocks 16 x 8") << s422 << true << false << 0 << 0.5 << a << b << Rect(32, 48, 192, 120);
        QTest::newRow("to the picture's edge, a partial block")
            << s420 << true << false << 0 << 0.5 << a << QPoint(598, 396) << Rect(32, 48, 600, 400);
        QTest::newRow("fixed ratio 4:3") << s420 << true << false << 1 << 0.5 << a << b << Rect(32, 48, 192, 168);
        // Drawn leftwards, the ratio sets the top (20 here): the layer,
        // 144 x 108 as the ratio gives, moves up onto the grid.
        const QPoint c(50, 50);
        QTest::newRow("fixed ratio drawn up and left at z=0.5")
            << s420 << true << false << 1 << 0.5 << b << c << Rect(48, 16, 192, 124);
        QTest::newRow("fixed ratio drawn up and left at z=1.5")
            << s420 << true << false << 1 << 1.5 << b << c << Rect(48, 16, 192, 124);
        QTest::newRow("fixed ratio drawn up and left, 4:2:2 (16 x 8)")
            << s422 << true << false << 1 << 1.5 << b << c << Rect(48, 8, 192, 116);
        // From the far corner: the top (250) would round up to 256, taking
        // the bottom past the picture, so it goes to 240.
        QTest::newRow("fixed ratio drawn up and left from the far corner")
            << s420 << true << false << 1 << 0.5 << QPoint(598, 396) << QPoint(402, 300) << Rect(400, 240, 600, 390);
        QTest::newRow("fixed ratio up and left, Shift held")
            << s420 << true << true << 1 << 1.5 << b << c << Rect(50, 17, 190, 122);
        QTest::newRow("fixed size 100 x 60") << s420 << true << false << 2 << 0.5 << a << b << Rect(192, 128, 292, 188);
        QTest::newRow("Shift held") << s420 << true << true << 0 << 0.5 << a << b << Rect(38, 50, 190, 122);
        QTest::newRow("turned off") << s420 << false << false << 0 << 0.5 << a << b << Rect(38, 50, 190, 122);
        QTest::newRow("not a JPEG") << -1 << true << false << 0 << 0.5 << a << b << Rect(38, 50, 190, 122);
    }
    void blockSnapDrawing()
    {
        QFETCH(int, sampling);
        QFETCH(bool, blocks);
        QFETCH(bool, shift);
        QFETCH(int, style);
        QFETCH(double, zoom);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(Rect, expected);
        QTemporaryDir dir;
        Window w(sampling < 0 ? MakeDocument(fixtures::pattern(600, 400)) : openJpeg(dir, sampling), QSize(900, 700));
        w.mainFrame.snap = false;
        w.mainFrame.snapToBlocks = blocks;
        w.mainFrame.style = style;
        w.mainFrame.width = style == 2 ? 100 : 4;
        w.mainFrame.height = style == 2 ? 60 : 3;
        w.setZoom(zoom);
        auto c = [zoom](QPoint p) {
            return QPoint(CanvasMapping::ImageToCanvas(p.x(), zoom), CanvasMapping::ImageToCanvas(p.y(), zoom));
        };
        w.drag(c(from), c(to), shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(w.doc->LayerCount(), 1);
        QCOMPARE(w.doc->Layer(0)->GetRect(), expected);
        // What the export would make of it.
        PieceFormat format;
        format.lossless = PieceFormat::Lossless::Auto;
        QCOMPARE(LosslessCheck::WouldCopy(w.doc->Layer(0)->GetImage(), format),
            sampling >= 0 && expected.left % 16 == 0 && expected.top % 8 == 0);
    }

    // Moving, resizing and nudging an existing layer (40, 40, 140, 100), off
    // the grid, with the block grid on: the moved edges land on it.
    void blockSnapEditing_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("edit"); // a drag, or keys
        QTest::addColumn<QPoint>("from"); // image pixels
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<Rect>("expected");
        const QPoint none;
        QTest::newRow("move at z=1.5") << 0 << 1.5 << "drag" << QPoint(90, 70) << QPoint(135, 93) << Rect(80, 64, 180, 124);
        QTest::newRow("move at z=0.5") << 0 << 0.5 << "drag" << QPoint(90, 70) << QPoint(136, 94) << Rect(80, 64, 180, 124);
        QTest::newRow("fixed size moves onto the grid")
            << 2 << 1.5 << "drag" << QPoint(90, 70) << QPoint(135, 93) << Rect(80, 64, 180, 124);
        QTest::newRow("move held by Shift")
            << 0 << 1.0 << "shift-drag" << QPoint(90, 70) << QPoint(135, 93) << Rect(85, 63, 185, 123);
        QTest::newRow("top-left handle") << 0 << 1.5 << "drag" << QPoint(40, 40) << QPoint(21, 13) << Rect(16, 16, 140, 100);
        QTest::newRow("right handle") << 0 << 1.5 << "drag" << QPoint(140, 70) << QPoint(250, 70) << Rect(40, 40, 256, 100);
        QTest::newRow("right handle to the picture's edge")
            << 0 << 0.5 << "drag" << QPoint(140, 70) << QPoint(598, 70) << Rect(40, 40, 600, 100);
        QTest::newRow("fixed ratio corner") << 1 << 1.5 << "drag" << QPoint(140, 100) << QPoint(190, 130)
                                            << Rect(40, 40, 192, 131);
        // A top corner with a fixed ratio: the width leads, the ratio sets
        // the top (26, and 9), and the layer moves onto the grid whole.
        QTest::newRow("fixed ratio top-left handle at z=1.5")
            << 1 << 1.5 << "drag" << QPoint(40, 40) << QPoint(21, 13) << Rect(16, 32, 140, 106);
        QTest::newRow("fixed ratio top-left handle at z=0.5")
            << 1 << 0.5 << "drag" << QPoint(40, 40) << QPoint(21, 13) << Rect(16, 32, 140, 106);
        QTest::newRow("fixed ratio top-right handle at z=0.5")
            << 1 << 0.5 << "drag" << QPoint(140, 40) << QPoint(190, 13) << Rect(40, 16, 192, 107);
        QTest::newRow("fixed ratio top-left handle, Shift held")
            << 1 << 1.0 << "shift-drag" << QPoint(40, 40) << QPoint(21, 13) << Rect(21, 29, 140, 100);
        QTest::newRow("right key: next block start") << 0 << 1.5 << "right" << none << none << Rect(48, 40, 148, 100);
        QTest::newRow("left key") << 0 << 1.5 << "left" << none << none << Rect(32, 40, 132, 100);
        QTest::newRow("Shift+down: ten blocks") << 0 << 1.5 << "shift-down" << none << none << Rect(40, 192, 140, 252);
    }
    void blockSnapEditing()
    {
        QFETCH(int, style);
        QFETCH(double, zoom);
        QFETCH(QString, edit);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(Rect, expected);
        QTemporaryDir dir;
        Window w(openJpeg(dir, TJSAMP_420), QSize(900, 700));
        w.mainFrame.editMode = true;
        w.mainFrame.snap = false;
        w.mainFrame.snapToBlocks = true;
        w.mainFrame.style = style;
        w.mainFrame.width = w.mainFrame.height = 1;
        w.setZoom(zoom);
        w.doc->AddLayer(Rect(40, 40, 140, 100));
        w.show()->setFocus();
        auto c = [zoom](QPoint p) {
            return QPoint(CanvasMapping::ImageToCanvas(p.x(), zoom), CanvasMapping::ImageToCanvas(p.y(), zoom));
        };
        if (edit.endsWith("drag"))
            w.drag(c(from), c(to), edit.startsWith("shift") ? Qt::ShiftModifier : Qt::NoModifier);
        else if (edit == "right")
            QTest::keyClick(w.show(), Qt::Key_Right);
        else if (edit == "left")
            QTest::keyClick(w.show(), Qt::Key_Left);
        else
            QTest::keyClick(w.show(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(w.doc->Layer(0)->GetRect(), expected);
        // What the export would make of it: a copy once both its left and
        // top edges are on the 16-pixel grid.
        PieceFormat format;
        format.lossless = PieceFormat::Lossless::Auto;
        QCOMPARE(LosslessCheck::WouldCopy(w.doc->Layer(0)->GetImage(), format),
            expected.left % 16 == 0 && expected.top % 16 == 0);
    }

    // Every layer shows its export number at its top-left.
    void numbersOnTheLayers()
    {
        QImage white(400, 300, QImage::Format_RGB32);
        white.fill(Qt::white);
        Window w(white);
        w.doc->AddLayer(Rect(20, 20, 120, 80));
        w.doc->AddLayer(Rect(200, 20, 300, 80));
        w.doc->SelectLayer(-1);
        const QImage shot = w.grabView();
        for (const QPoint at : { QPoint(21, 21), QPoint(201, 21) })
            QVERIFY2(qGray(shot.pixel(at)) < 100, qPrintable(QString::number(shot.pixel(at), 16)));
        // Different numbers, different pictures.
        QVERIFY(shot.copy(20, 20, 12, 12) != shot.copy(200, 20, 12, 12));
        QCOMPARE(shot.pixel(60, 60), qRgb(255, 255, 255));
    }

    // Layers lying inside one another all keep their frames and numbers in
    // sight, whichever is selected: frames go over every layer's pixels.
    void framesAboveAllPixels_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<double>("zoom");
        QTest::newRow("outer selected") << 0 << 1.0;
        QTest::newRow("outer selected, z=0.5") << 0 << 0.5;
        QTest::newRow("middle selected") << 1 << 1.0;
        QTest::newRow("inner selected") << 2 << 1.0;
        QTest::newRow("none selected") << -1 << 1.0;
    }
    void framesAboveAllPixels()
    {
        QFETCH(int, selected);
        QFETCH(double, zoom);
        Window w(blockImage(600, 400));
        const Rect layers[] = { Rect(40, 40, 560, 360), Rect(100, 100, 400, 300), Rect(150, 150, 300, 250) };
        for (const Rect& r : layers)
            w.doc->AddLayer(r);
        w.setZoom(zoom);
        // The inner layer's number as it shows while nothing lies over it.
        w.doc->SelectLayer(2);
        const Rect inner = CanvasMapping::ImageToCanvas(layers[2], zoom);
        const QImage innerNumber = w.grabView().copy(inner.left, inner.top, 12, 12);
        QVERIFY(innerNumber != w.grabView().copy(inner.left + 20, inner.top + 20, 12, 12));
        w.doc->SelectLayer(selected);
        const QImage shot = w.grabView();
        for (const Rect& layer : layers) {
            const Rect r = CanvasMapping::ImageToCanvas(layer, zoom);
            for (int x = r.left - ImageRenderer::kHatchWidth; x < r.left; ++x)
                for (int y = r.top + 1; y < r.bottom - 1; ++y)
                    QCOMPARE(shot.pixel(x, y), hatchAt(x, y));
        }
        QCOMPARE(shot.copy(inner.left, inner.top, 12, 12), innerNumber);
    }

    // Ctrl+wheel zooms one step per notch about the picture's point under
    // the pointer; the wheel alone scrolls.
    void wheelZoomsAboutThePointer()
    {
        Window w(blockImage(2000, 2000));
        w.show()->ScrollToPosition(QPoint(300, 200));
        const QPoint pointer(250, 150);
        auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
            QWheelEvent e(QPointF(pointer), QPointF(w.vp()->mapToGlobal(pointer)), QPoint(), QPoint(0, delta),
                Qt::NoButton, mods, Qt::NoScrollPhase, false);
            QApplication::sendEvent(w.vp(), &e);
        };
        const QPointF before = QPointF(w.show()->ToCanvas(pointer)) / w.doc->GetZoom();
        wheel(120, Qt::ControlModifier);
        QCOMPARE(w.doc->GetZoom(), 1.1);
        QPointF after = QPointF(w.show()->ToCanvas(pointer)) / w.doc->GetZoom();
        QVERIFY((after - before).manhattanLength() < 2);
        wheel(-240, Qt::ControlModifier);
        QCOMPARE(w.doc->GetZoom(), 0.9000000000000001);
        after = QPointF(w.show()->ToCanvas(pointer)) / w.doc->GetZoom();
        QVERIFY((after - before).manhattanLength() < 2);
        const QPoint scroll = w.show()->GetScrollPosition();
        wheel(-120, Qt::NoModifier);
        QCOMPARE(w.doc->GetZoom(), 0.9000000000000001);
        QVERIFY(w.show()->GetScrollPosition().y() > scroll.y());
    }

    void splitterBarDoesNotMove()
    {
        Window w(blockImage(300, 200), QSize(700, 500));
        QSplitterHandle* handle = w.frame->GetSplitter()->handle(1);
        QVERIFY(handle);
        const QPoint mid = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, mid);
        QTest::mouseMove(handle, mid + QPoint(80, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, mid + QPoint(80, 0));
        QCOMPARE(w.part()->width(), CChildFrame::kPartWidth);
        const int showWidth = w.show()->width();
        w.frame->resize(900, 500);
        QCOMPARE(w.part()->width(), CChildFrame::kPartWidth);
        QTRY_COMPARE(w.show()->width(), showWidth + 200);
    }
};

QTEST_MAIN(TestPicShowView)
#include "tst_picshowview.moc"
