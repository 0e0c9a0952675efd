// Two figures for the adjustment dialogs, each a ratio to a reference taken
// in the same run on the same pixels:
//  1. one brightness/contrast preview step on a 150-megapixel picture (kept
//     copy -> target through the composed table, into the target's existing
//     buffer) against one plain memcpy of those pixels; target <= 1.5.
//  2. a free-angle turn (17 degrees) of a 24-megapixel picture against Qt's
//     smooth QImage::transformed of the same picture; target <= 1.0.
#include "BenchCores.h"
#include "CpuClock.h"
#include "PhotoLike.h"

#include "image/FreeRotation.h"
#include "image/LightTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTransform>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Best of n runs, in milliseconds of wall time; *cpu gets the process CPU
// time of that run (both threads), which tells a busy machine apart.
double bestOf(int n, const std::function<void()>& fn, double* cpu = nullptr)
{
    double best = 1e300;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        const double c0 = cpuMs();
        t.start();
        fn();
        const double wall = t.nsecsElapsed() / 1e6;
        if (wall < best) {
            best = wall;
            if (cpu)
                *cpu = cpuMs() - c0;
        }
    }
    return best;
}

void previewStep(int width, int height, int runs)
{
    const QImage kept = makePhotoLike(width, height, 11);
    QImage target = kept; // shares pixels, as the dialog's target does at first
    const size_t bytes = size_t(kept.sizeInBytes());
    std::vector<uchar> plain(bytes);
    std::memcpy(plain.data(), kept.constBits(), bytes); // fault the pages in

    // The first step gives the target a buffer of its own (shown, not rated).
    QElapsedTimer first;
    first.start();
    LightTable::Compose(LightTable(0, -20), LightTable(40, 0)).ApplyFrom(kept, target);
    std::printf("first preview step (allocates the target's buffer): %.1f ms\n", first.nsecsElapsed() / 1e6);

    int step = 0;
    const double stepMs = bestOf(runs, [&] {
        const int b = 40 + 5 * (step % 5);
        const int c = -20 + 3 * (step % 7);
        ++step;
        LightTable::Compose(LightTable(0, c), LightTable(b, 0)).ApplyFrom(kept, target);
    });
    const double copyMs = bestOf(runs, [&] { std::memcpy(plain.data(), kept.constBits(), bytes); });
    std::printf("preview step %dx%d (%.0f MP): step %.1f ms, memcpy %.1f ms, ratio %.2f (target <= 1.5)\n",
        width, height, width * double(height) / 1e6, stepMs, copyMs, stepMs / copyMs);
}

void freeTurn(int width, int height, float angle, int runs)
{
    const QImage src = makePhotoLike(width, height, 5);
    QImage ours, qts;
    double oursCpu = 0, qtCpu = 0;
    const double oursMs = bestOf(
        runs, [&] { ours = FreeRotation::Rotate(src, angle); }, &oursCpu);
    const double qtMs = bestOf(
        runs, [&] { qts = src.transformed(QTransform().rotate(angle), Qt::SmoothTransformation); }, &qtCpu);
    std::printf("  cpu time: ours %.1f ms, Qt %.1f ms\n", oursCpu, qtCpu);
    std::printf(
        "free turn %g deg of %dx%d (%.0f MP): ours %.1f ms (%dx%d), Qt smooth %.1f ms (%dx%d), ratio %.2f "
        "(target <= 1.0)\n",
        double(angle), width, height, width * double(height) / 1e6, oursMs, ours.width(), ours.height(), qtMs,
        qts.width(), qts.height(), oursMs / qtMs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    printCores();
    const QStringList args = app.arguments();
    if (!args.contains(QStringLiteral("--turn-only")))
        previewStep(15000, 10000, 5);
    if (!args.contains(QStringLiteral("--preview-only")))
        freeTurn(6000, 4000, 17.0f, 3);
    return 0;
}
