// Lossless crops through TurboJPEG's transform interface, for comparison
// with korvel-cut's streamed block copy: every piece of a layout in one
// tjTransform call, which reads the picture once but holds the whole file,
// its whole coefficient set, a cropped copy of each piece's coefficients
// and every output until the call returns.
//   cut_tjtransform PICTURE RECTS OUTDIR     (writes OUTDIR/<index>.jpg)
#include "RectList.h"

#include <turbojpeg.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: cut_tjtransform PICTURE RECTS OUTDIR\n");
        return 2;
    }
    std::vector<unsigned char> jpeg;
    std::vector<BenchRect> rects;
    if (!readFile(argv[1], &jpeg) || !readRects(argv[2], &rects))
        return 2;
    const size_t n = rects.size();
    std::vector<tjtransform> transforms(n);
    for (size_t i = 0; i < n; ++i) {
        transforms[i] = tjtransform {};
        transforms[i].r = tjregion { rects[i].x, rects[i].y, rects[i].w, rects[i].h };
        transforms[i].op = TJXOP_NONE;
        transforms[i].options = TJXOPT_CROP;
    }
    std::vector<unsigned char*> out(n, nullptr);
    std::vector<unsigned long> sizes(n, 0);
    tjhandle h = tjInitTransform();
    if (tjTransform(h, jpeg.data(), jpeg.size(), int(n), out.data(), sizes.data(), transforms.data(), 0) != 0) {
        std::fprintf(stderr, "cut_tjtransform: %s\n", tjGetErrorStr2(h));
        return 1;
    }
    int status = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::string path = std::string(argv[3]) + "/" + std::to_string(i) + ".jpg";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(out[i], 1, sizes[i], f) != sizes[i] || std::fclose(f) != 0)
            status = 1;
        tjFree(out[i]);
    }
    tjDestroy(h);
    return status;
}
