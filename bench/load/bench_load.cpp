// Opening a 150-megapixel photo-like JPEG: Picture::Load against a plain
// TurboJPEG decode into a buffer of the same size (file read included in
// both), and against Qt's own JPEG reader with its allocation limit lifted.
// Best of three each, the three taken in turns so a busy machine
// disturbs all alike. Target: Picture / TurboJPEG <= 1.15.
//   bench_load [width height]   (default 15000 10000)

#include "base/WorkerThread.h"
#include "image/Picture.h"

#include "DecodeTiming.h"
#include "PhotoLikeJpeg.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int width = argc >= 3 ? std::atoi(argv[1]) : 15000;
    const int height = argc >= 3 ? std::atoi(argv[2]) : 10000;
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");

    QElapsedTimer t;
    t.start();
    QString error;
    if (!writePhotoLikeJpeg(path, width, height, &error)) {
        std::fprintf(stderr, "cannot write the test picture: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("picture: %d x %d (%.1f MP), %.1f MB JPEG, made in %.1f s\n", width, height,
        width * double(height) / 1e6, QFileInfo(path).size() / 1e6, t.elapsed() / 1000.0);

    const auto ours = [&] {
        Picture pic;
        return pic.Load(path) && pic.GetWidth() == width;
    };

    const auto turbo = [&] { return turboDecodeFile(path, width, height); };

    QImageReader::setAllocationLimit(0);
    const auto qt = [&] {
        QImageReader reader(path, "jpeg");
        const QImage img = reader.read();
        return img.width() == width;
    };
    Timing tOurs, tTurbo, tQt;
    for (int i = 0; i < 3; ++i) {
        timeOnce(tOurs, ours);
        timeOnce(tTurbo, turbo);
        timeOnce(tQt, qt);
    }

    std::printf("cores this process may use: %d (the loader decodes on as many threads)\n", WorkerThread::UsableCores());
    std::printf("                         wall      cpu\n");
    std::printf("Picture::Load            %.3f s   %.3f s\n", tOurs.wall, tOurs.cpu);
    std::printf("tjDecompress2 (+ read)   %.3f s   %.3f s\n", tTurbo.wall, tTurbo.cpu);
    std::printf("QImageReader (jpeg)      %.3f s   %.3f s\n", tQt.wall, tQt.cpu);
    std::printf("ratio Picture/TurboJPEG  %.3f     %.3f   (target <= 1.15)\n", tOurs.wall / tTurbo.wall,
        tOurs.cpu / tTurbo.cpu);
    std::printf("ratio Picture/Qt reader  %.3f     %.3f\n", tOurs.wall / tQt.wall, tOurs.cpu / tQt.cpu);
    return 0;
}
