// Finding the photos on a 150-megapixel scanned album page, straight from its
// JPEG file, against opening the same file (Picture::Load, the full decode
// the window does) and against a plain TurboJPEG decode. Best of three each,
// taken in turns so a busy machine disturbs all alike.
// Target: detection / full decode <= 0.5.
// The search decodes the file once, at 1/4, split over the cores it may use
// (the lower bands pass over the rows above them: entropy decoding only),
// searches a 1/8 copy made from each run of rows as it comes in and refines
// the edges on the 1/4 copy; that decode is timed on its own (on one thread).
// The floor: the file's entropy decoding alone, which one thread must do
// from the first row to the last (the page has no restart markers), timed
// as a pass over every row; no reader of this file goes under it.
// Also what the window's detection dialog costs on the opened picture: one
// reduction to 1/8 when it opens, then one search on that copy per change
// of a setting (the full-resolution pixels read only along the edges).
// Pin it (taskset) to 1, 2 and 6 cores: the loader and the search decode on
// every core they are given.
//   bench_detect [width height [photos]]   (default 15000 10000 6)

#include "image/DetailSource.h"
#include "detect/PieceDetector.h"
#include "codec/jpeg/JpegDecoder.h"
#include "codec/jpeg/ReducedJpeg.h"
#include "image/Picture.h"

#include "BenchCores.h"
#include "DecodeTiming.h"
#include "SyntheticPages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    printCores();
    const int width = argc >= 3 ? std::atoi(argv[1]) : 15000;
    const int height = argc >= 3 ? std::atoi(argv[2]) : 10000;
    const int photos = argc >= 4 ? std::atoi(argv[3]) : 6;
    QTemporaryDir dir;
    const QString path = dir.filePath("page.jpg");

    QElapsedTimer t;
    t.start();
    std::vector<TiltedRect> truth;
    {
        const synthetic::AlbumPage page = synthetic::makeAlbumPage(QSize(width, height), photos, 8.0, 2024);
        truth = page.photos;
        QString error;
        if (!Picture(page.image).Save(path, &error)) {
            std::fprintf(stderr, "cannot write the test page: %s\n", qPrintable(error));
            return 1;
        }
    }
    std::printf("page: %d x %d (%.1f MP), %d photos, %.1f MB JPEG, made in %.1f s\n", width, height,
        width * double(height) / 1e6, int(truth.size()), QFileInfo(path).size() / 1e6, t.elapsed() / 1000.0);

    DetectResult result;
    const auto detect = [&] {
        result = PieceDetector::FindInFile(path, DetectSettings());
        return result.ok;
    };
    const auto load = [&] {
        Picture pic;
        return pic.Load(path) && pic.GetWidth() == width;
    };
    const auto turbo = [&] { return turboDecodeFile(path, width, height); };
    const auto quarter = [&] {
        QString error;
        return !ReducedJpeg::Decode(path, 4, qint64(width) * height, &error).isNull();
    };
    const auto eighth = [&] {
        QString error;
        return !ReducedJpeg::Decode(path, 8, qint64(width) * height, &error).isNull();
    };
    // What no reader of a file without restart markers can go under: its
    // entropy decoding, on one thread (every row passed over, none made).
    const auto entropy = [&] {
        JpegDecoder dec;
        if (!dec.OpenFile(path) || !dec.Start())
            return false;
        // (libjpeg passes over the last rows without reading them: stop short.)
        const int skip = dec.Height() - 1;
        std::vector<uchar> row(size_t(dec.Width()) * dec.OutputBytesPerPixel());
        return dec.SkipRows(skip) == skip && dec.ReadRows(row.data(), qsizetype(row.size()), 1) == 1;
    };
    Picture opened;
    if (!opened.Load(path)) {
        std::fprintf(stderr, "cannot open the test page: %s\n", qPrintable(opened.LastError()));
        return 1;
    }
    QImage reduced;
    const auto reduce = [&] {
        reduced = PieceDetector::Reduce(opened.Image(), 8);
        return !reduced.isNull();
    };
    reduce();
    DetectResult dialogResult;
    const auto change = [&] {
        dialogResult = PieceDetector::Find(reduced, DetailSource(opened.Image()), DetectSettings());
        return dialogResult.ok;
    };
    Timing tDetect, tQuarter, tEighth, tEntropy, tLoad, tTurbo, tReduce, tChange;
    for (int i = 0; i < 3; ++i) {
        timeOnce(tDetect, detect);
        timeOnce(tQuarter, quarter);
        timeOnce(tEighth, eighth);
        timeOnce(tEntropy, entropy);
        timeOnce(tLoad, load);
        timeOnce(tTurbo, turbo);
        timeOnce(tReduce, reduce);
        timeOnce(tChange, change);
    }

    double worst = 1;
    for (const TiltedRect& r : truth) {
        double best = 0;
        for (const DetectedPiece& p : result.pieces)
            best = std::max(best, synthetic::intersectionOverUnion(r, p.outline));
        worst = std::min(worst, best);
    }
    std::printf("found %d of %d photos, worst IoU %.4f\n", int(result.pieces.size()), int(truth.size()), worst);
    std::printf("                            wall      cpu\n");
    std::printf("detection (photos)          %.3f s   %.3f s\n", tDetect.wall, tDetect.cpu);
    std::printf("1/4 decode, one thread      %.3f s   %.3f s\n", tQuarter.wall, tQuarter.cpu);
    std::printf("1/8 decode, one thread      %.3f s   %.3f s\n", tEighth.wall, tEighth.cpu);
    std::printf("entropy decoding alone      %.3f s   %.3f s   (%.3f of Load: the floor)\n", tEntropy.wall,
        tEntropy.cpu, tEntropy.wall / tLoad.wall);
    std::printf("Picture::Load               %.3f s   %.3f s\n", tLoad.wall, tLoad.cpu);
    std::printf("tjDecompress2 (+ read)      %.3f s   %.3f s\n", tTurbo.wall, tTurbo.cpu);
    std::printf("ratio detection/Load        %.3f     %.3f   (target <= 0.5)\n", tDetect.wall / tLoad.wall,
        tDetect.cpu / tLoad.cpu);
    std::printf("ratio detection/TurboJPEG   %.3f     %.3f\n", tDetect.wall / tTurbo.wall, tDetect.cpu / tTurbo.cpu);
    std::printf("dialog: 1/8 copy, once      %.3f s   %.3f s   (%.3f of Load)\n", tReduce.wall, tReduce.cpu,
        tReduce.wall / tLoad.wall);
    std::printf("dialog: search per change   %.3f s   %.3f s   (%.3f of Load), %d photos\n", tChange.wall, tChange.cpu,
        tChange.wall / tLoad.wall, int(dialogResult.pieces.size()));
    return 0;
}
