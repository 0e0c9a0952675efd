// Checks PNG tiles two tools cut from one picture: korvel-cut's
// KDIR/<i>.png (numbered row by row from 0) against libvips dzsave's
// VDIR/<col>_<row>.png. Every tile must exist in both with the size the
// grid gives it, and the two must hold exactly the same pixels, alpha
// included (both decoded by libpng to 16-bit RGBA).
//   png_tile_check KDIR VDIR WIDTH HEIGHT TILE
// Prints the count of tiles and of differing ones; exits 1 on any fault.
#include "LibraryPictures.h"

#include <cstdio>
#include <cstdlib>

using namespace libpics;

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    const QString k = QString::fromLocal8Bit(argv[1]), v = QString::fromLocal8Bit(argv[2]);
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]), t = std::atoi(argv[5]);
    const int cols = (w + t - 1) / t, rows = (h + t - 1) / t;
    long tiles = 0, bad = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c, ++tiles) {
            QFile a(QStringLiteral("%1/%2.png").arg(k).arg(long(r) * cols + c));
            QFile b(QStringLiteral("%1/%2_%3.png").arg(v).arg(c).arg(r));
            if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) {
                std::printf("tile %d,%d missing\n", c, r);
                ++bad;
                continue;
            }
            const Rgba16 pa = ReadPng(a.readAll()), pb = ReadPng(b.readAll());
            const int tw = std::min(t, w - c * t), th = std::min(t, h - r * t);
            if (pa.w != tw || pa.h != th || !(pa == pb)) {
                if (bad < 5)
                    std::printf("tile %d,%d differs: %s\n", c, r, qPrintable(pa.Difference(pb)));
                ++bad;
            }
        }
    std::printf("%ld tiles, %ld differ\n", tiles, bad);
    return bad ? 1 : 0;
}
