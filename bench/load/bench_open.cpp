// Opening a 150-megapixel JPEG in a document window, as File > Open does:
// the time to the first painted view (the window showing the first look
// over the visible part) and to the full picture, against a plain
// tjDecompress2 of the same file, and the longest gap of a 10 ms timer
// while it loads (the window's responsiveness). Best of three, taken in
// turns with the reference. Targets: first view <= 0.25 x tjDecompress2,
// longest gap <= 50 ms.
//   bench_open [width height]   (default 15360 9600)
#include "BenchCores.h"
#include "CpuClock.h"
#include "DecodeTiming.h"
#include "BenchMainFrame.h"
#include "PhotoLikeJpeg.h"

#include "doc/CKorvelDoc.h"
#include "views/CChildFrame.h"
#include "views/CPicShowView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct OpenTiming {
    double firstView = 0; // s
    double full = 0; // s
    double longestGap = 0; // ms
    // Of the longest gap, the time the GUI thread itself ran (work of ours
    // holding the loop) and the time it was ready to run but waited for a
    // core (the machine busy); the rest it slept or was blocked.
    double gapBusy = 0; // ms
    double gapWaiting = 0; // ms
    double gapEnd = 0; // s after the open began
    double window = 0; // ms, making and showing the window when the picture is known
};

// Time the calling thread has spent ready to run, waiting for a core, ms
// (Linux's schedstat; 0 where it is not to be had).
double threadWaitMs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() >= 2 ? fields[1].toDouble() / 1e6 : 0;
}

OpenTiming openOnce(const QString& path)
{
    OpenTiming out;
    BenchMainFrame mainFrame;
    auto doc = std::make_shared<CKorvelDoc>();
    std::unique_ptr<CChildFrame> frame;
    QEventLoop wait;
    QElapsedTimer clock, gap;
    bool painted = false;
    auto tryFirstView = [&] {
        if (painted || !frame || !doc->IsLoading())
            return;
        // The first look covers the rows the pane shows (at zoom 1).
        QWidget* vp = frame->GetShowView()->viewport();
        QImage shot(vp->size(), QImage::Format_RGB32);
        vp->render(&shot);
        if (shot.pixel(vp->width() / 2, vp->height() - 1) != qRgb(128, 128, 128)) {
            painted = true;
            out.firstView = clock.nsecsElapsed() / 1e9;
        }
    };
    QObject::connect(doc.get(), &CKorvelDoc::loadOpened, [&] {
        QElapsedTimer made;
        made.start();
        frame = std::make_unique<CChildFrame>(doc, &mainFrame);
        frame->resize(1400, 900);
        frame->show();
        frame->OnInitialUpdate();
        out.window = made.nsecsElapsed() / 1e6;
        tryFirstView();
    });
    QObject::connect(doc.get(), &CKorvelDoc::firstLookGrown, tryFirstView);
    QObject::connect(doc.get(), &CKorvelDoc::loadFinished, [&](bool ok, const QString&) {
        out.full = ok ? clock.nsecsElapsed() / 1e9 : -1;
        if (!painted)
            out.firstView = out.full;
        wait.quit();
    });
    QTimer tick;
    double cpuAtTick = threadCpuMs();
    double waitAtTick = threadWaitMs();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double cpu = threadCpuMs();
        const double waited = threadWaitMs();
        const double ms = gap.nsecsElapsed() / 1e6;
        if (ms > out.longestGap) {
            out.longestGap = ms;
            out.gapBusy = cpu - cpuAtTick;
            out.gapWaiting = waited - waitAtTick;
            out.gapEnd = clock.nsecsElapsed() / 1e9;
        }
        cpuAtTick = cpu;
        waitAtTick = waited;
        gap.start();
    });
    tick.start(10);
    clock.start();
    gap.start();
    doc->BeginOpen(path);
    wait.exec();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    printCores();
    const int width = argc >= 3 ? std::atoi(argv[1]) : 15360;
    const int height = argc >= 3 ? std::atoi(argv[2]) : 9600;
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    QString error;
    if (!writePhotoLikeJpeg(path, width, height, &error)) {
        std::fprintf(stderr, "cannot write the test picture: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("picture: %d x %d (%.1f MP), %.1f MB JPEG\n", width, height, width * double(height) / 1e6,
        QFileInfo(path).size() / 1e6);

    double turbo = 1e30, first = 1e30, full = 1e30, gap = 1e30;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        if (!turboDecodeFile(path, width, height))
            return 1;
        const double turboRun = t.nsecsElapsed() / 1e9;
        turbo = std::min(turbo, turboRun);
        const OpenTiming o = openOnce(path);
        if (o.full < 0) {
            std::fprintf(stderr, "open failed\n");
            return 1;
        }
        first = std::min(first, o.firstView);
        full = std::min(full, o.full);
        gap = std::min(gap, o.longestGap);
        std::printf("run %d: tjDecompress2 %.3f s, first painted view %.3f s, full picture %.3f s, longest "
                    "timer gap %.1f ms ending at %.2f s (the GUI thread ran %.1f ms of it and waited for a core %.1f ms), "
                    "window made in %.1f ms\n",
            i + 1, turboRun, o.firstView, o.full, o.longestGap, o.gapEnd, o.gapBusy, o.gapWaiting, o.window);
    }
    std::printf("best: tjDecompress2 (+ read) %.3f s, first painted view %.3f s, full %.3f s\n", turbo, first, full);
    std::printf("ratio first view / tjDecompress2   %.3f   (target <= 0.25)\n", first / turbo);
    std::printf("ratio full picture / tjDecompress2 %.3f\n", full / turbo);
    std::printf("longest event-loop gap (best run)  %.1f ms (target <= 50)\n", gap);
    return 0;
}
