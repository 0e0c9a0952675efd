// Exports 100 layers tiling a 150-megapixel picture through the real export
// run (scripted answers, temporary folder) and compares it with a
// single-threaded TurboJPEG encode of the same crops (quality 90, 4:2:0),
// measured in the same round. Each round also encodes the crops with plain
// TurboJPEG on as many threads as the machine has, into memory: what the
// cores give at that moment, so a round where the export falls short
// tells whether the second core was slow or the export left it idle.
#include "BenchCores.h"
#include "CpuClock.h"
#include "PhotoLike.h"

#include "doc/CKorvelDoc.h"
#include "doc/ExportRun.h"
#include "doc/ExportUi.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <ctime>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Side result of referenceEncode and exportRun: the CPU milliseconds of the latest call. Each call
// overwrites it, so main copies it out before starting the next measurement.
double g_lastCpu = 0;

class ScriptedUi : public ExportUi {
public:
    QString folder;
    QStringList messages;
    bool AskSettings(SaveSettings& out) override
    {
        out.m_strPath = folder;
        out.m_strName = QStringLiteral("b");
        out.m_nDigits = 2;
        out.m_nStart = 1;
        return true;
    }
    int AskReplace(const QString&) override { return SVTIP_ALL; }
    // Texts are collected instead of shown, so nothing waits for a click; exportRun hands back the
    // first one, or an empty string if there was none.
    void ShowMessage(const QString& text) override { messages << text; }
};

// Encodes the layers with tjCompress2 into memory, the next layer going to
// whichever of the threads is free; returns the wall time.
double referenceEncode(const CKorvelDoc& doc, qint64* bytes, int threads = 1)
{
    std::atomic<int> next { 0 };
    std::atomic<qint64> total { 0 };
    const auto encode = [&] {
        // One handle per thread, because a TurboJPEG handle must not be used by two threads at
        // once.
        tjhandle tj = tjInitCompress();
        // The atomic increment hands each index to exactly one thread. Every thread stops on its
        // own first index past the end, so with 100 layers and 4 threads the counter finishes at
        // 104.
        for (int i = next++; i < doc.LayerCount(); i = next++) {
            const QImage& img = doc.Layer(i)->GetImage().Image();
            // Starting from null with size 0 lets TurboJPEG allocate the output itself, which is
            // why tjFree is needed for every layer.
            unsigned char* out = nullptr;
            unsigned long size = 0;
            // TJPF_BGRX reads four bytes per pixel, blue first, so the layer images must be laid
            // out that way. The row stride comes from the image, as rows may be longer than the
            // width needs.
            if (tjCompress2(tj, img.constBits(), img.width(), int(img.bytesPerLine()), img.height(), TJPF_BGRX,
                    &out, &size, TJSAMP_420, 90, 0)
                != 0) {
                std::fprintf(stderr, "tjCompress2: %s\n", tjGetErrorStr2(tj));
            }
            total += qint64(size);
            tjFree(out);
        }
        tjDestroy(tj);
    };
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuMs();
    std::vector<std::thread> helpers;
    // Counts from 1 because the calling thread encodes too: 4 threads means 3 helpers, and the
    // default of 1 starts none.
    for (int k = 1; k < threads; ++k)
        helpers.emplace_back(encode);
    encode();
    // The helpers use this function's locals by reference, so they must end before the clock and
    // the byte total are read.
    for (std::thread& h : helpers)
        h.join();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    g_lastCpu = cpuMs() - cpu0;
    *bytes = total;
    return ms;
}

// Runs the picture class's own encoder over the layers in turn and drops each result, giving the
// encoding cost without files or worker threads.
double encodeOnly(const CKorvelDoc& doc)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < doc.LayerCount(); ++i) {
        QByteArray out;
        doc.Layer(i)->GetImage().EncodeJpeg(&out);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

std::vector<Picture> layersOf(const CKorvelDoc& doc)
{
    std::vector<Picture> pictures;
    for (int i = 0; i < doc.LayerCount(); ++i)
        pictures.push_back(doc.Layer(i)->GetImage());
    return pictures;
}

double exportRun(
    const CKorvelDoc& doc, const QString& folder, qint64* bytes, QString* message, int workers = 2)
{
    ScriptedUi ui;
    ui.folder = folder;
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuMs();
    // Collecting the layers' pictures falls inside the timed span.
    ExportRun run(layersOf(doc), ui);
    run.SetWorkerCount(workers);
    run.Run();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    g_lastCpu = cpuMs() - cpu0;
    *bytes = 0;
    // Counts every file in the folder, so the folder must be empty before the run. The clock has
    // already been read, so the listing costs the export nothing.
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        *bytes += f.size();
    *message = ui.messages.value(0);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    printCores();
    const int width = 15000, height = 10000, cols = 10, rows = 10;
    QElapsedTimer t;
    t.start();
    CKorvelDoc doc;
    doc.OpenPicture(Picture(makePhotoLike(width, height)));
    // Multiplying before dividing makes neighbouring tiles share their edges and the last one end
    // at the picture's border: column 9 spans 13500 to 15000.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            doc.AddLayer(
                Rect(c * width / cols, r * height / rows, (c + 1) * width / cols, (r + 1) * height / rows));
    std::printf("picture %d x %d (%.0f MP), %d layers of %d x %d, setup %.0f ms, %u hardware threads\n",
        width, height, width * double(height) / 1e6, doc.LayerCount(), width / cols, height / rows,
        double(t.elapsed()), std::thread::hardware_concurrency());

    QTemporaryDir dir;
    // hardware_concurrency may return 0 when the count is unknown.
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    const int rounds = 5;
    double bestRef = 1e18, bestRun = 1e18, bestRound = 1e18, bestFloor = 1e18;
    for (int round = 0; round < rounds; ++round) {
        qint64 refBytes = 0, runBytes = 0, floorBytes = 0;
        QString message;
        const double ref = referenceEncode(doc, &refBytes);
        const double refCpu = g_lastCpu;
        const QString folder = dir.filePath(QStringLiteral("round%1").arg(round));
        QDir().mkpath(folder);
        const double ms = exportRun(doc, folder, &runBytes, &message);
        const double runCpu = g_lastCpu;
        QDir(folder).removeRecursively();
        const double floor = referenceEncode(doc, &floorBytes, cores);
        const double floorCpu = g_lastCpu;
        bestRef = std::min(bestRef, ref);
        bestRun = std::min(bestRun, ms);
        // Both times come from the same round, unlike bestRun / bestRef at the end. With rounds of
        // 600/1000 and 580/900 ms this keeps 0.600, while the separate bests give 580/900 = 0.644.
        bestRound = std::min(bestRound, ms / ref);
        bestFloor = std::min(bestFloor, floor / ref);
        // CPU time over wall time gives the cores busy: 3000 ms of CPU in 1500 ms is 2.00.
        std::printf("round %d: reference %.0f ms (%.1f MB, %.0f ms CPU), export %.0f ms (%.1f MB written, "
                    "%.0f ms CPU = %.2f cores busy), ratio %.3f, \"%s\"; plain TurboJPEG on %d threads %.0f ms "
                    "(%.0f ms CPU = %.2f cores busy), ratio %.3f\n",
            round, ref, refBytes / 1e6, refCpu, ms, runBytes / 1e6, runCpu, runCpu / ms, ms / ref,
            qPrintable(message.section('\n', 0, 0)), cores, floor, floorCpu, floorCpu / floor, floor / ref);
    }
    {
        qint64 bytes = 0;
        QString message;
        const QString folder = dir.filePath(QStringLiteral("one"));
        QDir().mkpath(folder);
        const double one = exportRun(doc, folder, &bytes, &message, 1);
        QDir(folder).removeRecursively();
        std::printf(
            "for comparison: Picture::EncodeJpeg alone, one thread %.0f ms; export with 1 worker %.0f ms\n",
            encodeOnly(doc), one);
    }
    std::printf("best: reference %.0f ms, export %.0f ms, ratio %.3f; best round's ratio %.3f (target <= 0.6 on a "
                "quiet machine); plain TurboJPEG on %d threads, best round's ratio %.3f (what the cores allowed)\n",
        bestRef, bestRun, bestRun / bestRef, bestRound, cores, bestFloor);
    return 0;
}
