// Writes the fuzzer's seed corpus: small valid JPEGs (4:2:0, 4:4:4, gray,
// progressive, arithmetic, CMYK, EXIF-oriented, with restart markers) and
// BMPs (1/4/8/24/32 bits, top-down, RLE8) into the folder given.

#include "Fixtures.h"

#include <QDir>
#include <QFile>

using namespace fixtures;

static void save(const QString& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(QDir(dir).filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    save(dir, "420.jpg", tjEncode(pattern(33, 17), TJSAMP_420, 75));
    save(dir, "444.jpg", tjEncode(pattern(16, 16), TJSAMP_444, 60));
    save(dir, "422.jpg", tjEncode(pattern(20, 9), TJSAMP_422, 50));
    save(dir, "gray.jpg", tjEncode(grayPattern(19, 11), TJSAMP_GRAY, 70));
    save(dir, "progressive.jpg", tjEncode(pattern(24, 24), TJSAMP_420, 70, TJFLAG_PROGRESSIVE));
    save(dir, "gray-progressive.jpg", tjEncode(grayPattern(16, 8), TJSAMP_GRAY, 70, TJFLAG_PROGRESSIVE));
    save(dir, "arith.jpg", libjpegRgb32(pattern(21, 13), true));
    save(dir, "restart.jpg", libjpegRgb32(pattern(40, 40), false, 1));
    save(dir, "cmyk-adobe.jpg",
        libjpegCmyk(
            16, 16,
            [](int x, int y, unsigned char* p) {
                p[0] = uchar(x * 16), p[1] = uchar(y * 16), p[2] = 99, p[3] = 200;
            },
            true));
    save(dir, "cmyk-plain-progressive.jpg",
        libjpegCmyk(
            12, 12,
            [](int x, int y, unsigned char* p) {
                p[0] = uchar(x * 20), p[1] = uchar(y * 20), p[2] = 9, p[3] = 20;
            },
            false, true));
    save(dir, "exif6.jpg", withOrientation(tjEncode(pattern(16, 8), TJSAMP_420, 60), 6));
    save(dir, "exif5-le.jpg", withOrientation(tjEncode(grayPattern(8, 16), TJSAMP_GRAY, 60), 5, false));
    for (int bpp : { 1, 4, 8, 24, 32 }) {
        save(dir, QStringLiteral("bmp%1.bmp").arg(bpp), makeBmp(11, 5, bpp));
        save(dir, QStringLiteral("bmp%1-topdown.bmp").arg(bpp), makeBmp(6, 3, bpp, true));
    }
    save(dir, "rle8.bmp", makeBmp(20, 6, 8, false, true));
    return 0;
}
