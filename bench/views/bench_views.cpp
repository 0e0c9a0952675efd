// Paint cost of the two panes on a 150-megapixel picture with 100 layers.
// Every figure should track the viewport's size, not the picture's or the
// canvas's: the reference is one plain fill of a viewport-sized image.
#include "BenchCores.h"
#include "BenchMainFrame.h"
#include "PhotoLike.h"
#include "ResidentMemory.h"

#include "views/CChildFrame.h"
#include "doc/CKorvelDoc.h"
#include "doc/CanvasMapping.h"
#include "views/CPicPartView.h"
#include "views/CPicShowView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Median of runs, in milliseconds.
double medianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        t.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    printCores();
    const int W = 15000, H = 10000, runs = 15;

    auto docPtr = std::make_shared<CKorvelDoc>();
    CKorvelDoc& doc = *docPtr;
    doc.OpenPicture(Picture(makePhotoLike(W, H)));
    // 100 layers of 1200 x 800 in a 10 x 10 grid, some overlapping.
    for (int i = 0; i < 100; ++i) {
        const int x = (i % 10) * 1380, y = (i / 10) * 920;
        doc.AddLayer(Rect(x, y, x + 1200, y + 800));
    }
    doc.SelectLayer(55);

    BenchMainFrame mainFrame;
    CChildFrame frame(docPtr, &mainFrame);
    frame.resize(1400, 900);
    frame.show();
    frame.OnInitialUpdate();
    frame.resize(1400, 900);
    QCoreApplication::processEvents();
    CPicShowView* show = frame.GetShowView();
    CPicPartView* part = frame.GetPartView();
    part->UpdateLayerStrip();
    QCoreApplication::processEvents();
    // Zoomed-out paints read the reduced copies, made in the background.
    {
        QElapsedTimer wait;
        wait.start();
        while (doc.Reduced().IsEmpty() && wait.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::printf("reduced copies ready after %.1f s\n", wait.elapsed() / 1e3);
    }
    QWidget* vp = show->viewport();
    const QSize vpSize = vp->size();

    QImage target(vpSize, QImage::Format_RGB32);
    const double reference = medianMs(runs, [&] { target.fill(Qt::gray); });
    std::printf("picture %d x %d, %d layers, image view viewport %d x %d, strip viewport %d x %d\n", W, H,
        doc.LayerCount(), vpSize.width(), vpSize.height(), part->viewport()->width(),
        part->viewport()->height());
    std::printf("reference: fill of a viewport-sized image %.3f ms\n", reference);

    struct Row {
        const char* name;
        double ms;
    };
    std::vector<Row> rows;
    // One paint first, so buffers every paint needs are counted before the zooms.
    vp->render(&target);
    part->viewport()->render(&target);
    const long rssStart = residentKb();
    long rssMax = rssStart;

    auto paintAt = [&](const char* name, double zoom) {
        doc.SetZoom(zoom);
        const QSize canvas = show->GetTotalSize();
        // Middle of the canvas, where layers and picture are both on screen.
        show->ScrollToPosition(QPoint(canvas.width() / 2 - 300, canvas.height() / 2 - 200));
        // The first paint at a zoom stretches the zoomed-out layers afresh;
        // the later ones (scrolling, drawing, selecting) reuse them.
        const double first = medianMs(1, [&] { vp->render(&target); });
        const double ms = medianMs(runs, [&] { vp->render(&target); });
        std::printf("image view paint, %-14s first at this zoom: %7.3f ms\n", name, first);
        rssMax = std::max(rssMax, residentKb());
        std::printf(
            "image view paint, %-14s z=%-8.4f canvas %7d x %7d at (%d, %d): %7.3f ms (%.1fx reference)\n",
            name, zoom, canvas.width(), canvas.height(), show->GetScrollPosition().x(),
            show->GetScrollPosition().y(), ms, ms / reference);
        rows.push_back({ name, ms });
    };
    paintAt("actual pixels", 1.0);
    paintAt("fit to width", CanvasMapping::FitToWidth(vpSize.width(), W, H));
    std::printf("fit to width / actual pixels: %.2f (target <= 1.5)\n", rows[1].ms / rows[0].ms);
    // The picture alone, without the layers' frames and numbers: the
    // document drawing into a viewport-sized image at the two zooms.
    {
        auto pictureOnly = [&](double zoom) {
            const QSize canvas = CanvasMapping::CanvasSize(W, H, zoom);
            // The viewport over the middle of the canvas.
            const QPoint at(std::max(0, (canvas.width() - vpSize.width()) / 2),
                std::max(0, (canvas.height() - vpSize.height()) / 2));
            return medianMs(runs, [&] {
                QPainter p(&target);
                p.translate(-at);
                doc.DrawPicture(p, QRect(QPoint(0, 0), canvas));
            });
        };
        const double actual = pictureOnly(1.0);
        const double fit = pictureOnly(CanvasMapping::FitToWidth(vpSize.width(), W, H));
        std::printf("picture alone: actual pixels %.3f ms, fit to width %.3f ms, ratio %.2f (target <= 1.5)\n",
            actual, fit, fit / actual);
    }
    paintAt("zoom 0.2", 0.2);
    paintAt("zoom 10", 10.0);

    // Rubber band: one mouse move during a drag, through to the painted frame.
    doc.SetZoom(1.0);
    show->ScrollToPosition(QPoint(5000, 4000));
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), vp->mapToGlobal(QPointF(100, 100)),
            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
    }
    int step = 0;
    const double moveMs = medianMs(runs, [&] {
        const QPointF p(300 + step, 250 + step);
        ++step;
        QMouseEvent move(
            QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        vp->repaint();
    });
    std::printf(
        "rubber-band move, event to painted frame: %7.3f ms (%.1fx reference)\n", moveMs, moveMs / reference);
    rows.push_back({ "rubber band", moveMs });
    {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(100, 100), vp->mapToGlobal(QPointF(100, 100)),
            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &release); // a click without movement: no layer
    }

    // Moving a layer in the edit mode: one mouse move during the drag, through
    // to the painted outline and handles. The layer is cut again only once,
    // at the release, which is left out here (released where it was pressed).
    mainFrame.editMode = true;
    show->ScrollToPosition(QPoint(6500, 4300));
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(600, 500), vp->mapToGlobal(QPointF(600, 500)),
            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
    }
    step = 0;
    const double editMs = medianMs(runs, [&] {
        const QPointF p(600 + step, 500 + step);
        ++step;
        QMouseEvent move(
            QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        vp->repaint();
    });
    std::printf("edit-mode layer move, event to painted frame: %7.3f ms (%.1fx reference)\n", editMs,
        editMs / reference);
    rows.push_back({ "layer move", editMs });
    {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(600, 500), vp->mapToGlobal(QPointF(600, 500)),
            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &release);
    }
    mainFrame.editMode = false;

    QWidget* strip = part->viewport();
    QImage stripTarget(strip->size(), QImage::Format_RGB32);
    part->ScrollToPosition(QPoint(0, 4000));
    const double stripMs = medianMs(runs, [&] { strip->render(&stripTarget); });
    std::printf("layer strip paint (100 layers of 1200 x 800, scrolled to %d): %7.3f ms (%.1fx reference)\n",
        part->GetScrollPosition().y(), stripMs, stripMs / reference);
    rows.push_back({ "strip", stripMs });
    rssMax = std::max(rssMax, residentKb());

    // The same paint on a small picture: the cost should not follow the picture's size.
    {
        auto small = std::make_shared<CKorvelDoc>();
        small->OpenPicture(Picture(makePhotoLike(2000, 1500)));
        for (int i = 0; i < 10; ++i)
            small->AddLayer(Rect(i * 150, i * 100, i * 150 + 300, i * 100 + 200));
        CChildFrame smallFrame(small, &mainFrame);
        smallFrame.resize(1400, 900);
        smallFrame.show();
        smallFrame.OnInitialUpdate();
        smallFrame.resize(1400, 900);
        QCoreApplication::processEvents();
        QWidget* smallVp = smallFrame.GetShowView()->viewport();
        QImage smallTarget(smallVp->size(), QImage::Format_RGB32);
        const double ms = medianMs(runs, [&] { smallVp->render(&smallTarget); });
        std::printf(
            "image view paint, 3-megapixel picture, z=1: %7.3f ms (%.1fx reference)\n", ms, ms / reference);
    }

    const auto [lo, hi]
        = std::minmax_element(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.ms < b.ms; });
    std::printf("largest / smallest: %s %.3f ms / %s %.3f ms = %.2f\n", hi->name, hi->ms, lo->name, lo->ms,
        hi->ms / lo->ms);
    std::printf(
        "resident memory growth over all zooms: %ld kB (start %ld kB)\n", rssMax - rssStart, rssStart);
    return 0;
}
