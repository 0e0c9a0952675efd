// Makes the benchmark's input: a photo-like JPEG (quality 90, 4:2:0) and
// three layouts, a 10 x 10 grid (the last column and row take the
// remainder), 100 seeded random rectangles of 200 to 3000 pixels a side,
// and 100 more whose left and top edges lie on the 16-pixel block grid
// (pieces that can be cut losslessly).
//   cut_benchdata OUTDIR WIDTH HEIGHT
// writes OUTDIR/photo.jpg, grid.txt, random.txt, aligned.txt ("x y w h"
// lines) and random.json, aligned.json (the same as korvel-cut layers files).
#include "PhotoLike.h"

#include <turbojpeg.h>

#include <cstdio>
#include <random>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: cut_benchdata OUTDIR WIDTH HEIGHT\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int w = std::atoi(argv[2]);
    const int h = std::atoi(argv[3]);
    const QImage img = makePhotoLike(w, h, 7);
    tjhandle enc = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(
            enc, img.constBits(), w, int(img.bytesPerLine()), h, TJPF_BGRX, &jpeg, &size, TJSAMP_420, 90, 0)
        != 0) {
        std::fprintf(stderr, "cut_benchdata: %s\n", tjGetErrorStr2(enc));
        return 1;
    }
    FILE* f = std::fopen((dir + "/photo.jpg").c_str(), "wb");
    if (!f || std::fwrite(jpeg, 1, size, f) != size || std::fclose(f) != 0)
        return 1;
    tjFree(jpeg);
    tjDestroy(enc);

    FILE* grid = std::fopen((dir + "/grid.txt").c_str(), "w");
    const int tw = w / 10, th = h / 10;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c)
            std::fprintf(
                grid, "%d %d %d %d\n", c * tw, r * th, c == 9 ? w - 9 * tw : tw, r == 9 ? h - 9 * th : th);
    std::fclose(grid);

    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> side(200, 3000);
    for (const char* layout : { "random", "aligned" }) {
        const int step = std::string(layout) == "aligned" ? 16 : 1;
        FILE* txt = std::fopen((dir + "/" + layout + ".txt").c_str(), "w");
        FILE* json = std::fopen((dir + "/" + layout + ".json").c_str(), "w");
        std::fprintf(json, "[\n");
        for (int i = 0; i < 100; ++i) {
            const int rw = std::min(side(rng), w), rh = std::min(side(rng), h); // small test pictures
            const int x = std::uniform_int_distribution<int>(0, w - rw)(rng) / step * step;
            const int y = std::uniform_int_distribution<int>(0, h - rh)(rng) / step * step;
            std::fprintf(txt, "%d %d %d %d\n", x, y, rw, rh);
            std::fprintf(json, "  [%d, %d, %d, %d]%s\n", x, y, rw, rh, i < 99 ? "," : "");
        }
        std::fprintf(json, "]\n");
        std::fclose(txt);
        std::fclose(json);
    }
    std::printf("%s/photo.jpg: %d x %d, %lu bytes\n", dir.c_str(), w, h, size);
    return 0;
}
