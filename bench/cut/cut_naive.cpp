// The naive floor: decode the whole picture with TurboJPEG, then encode each
// crop at quality 90, 4:2:0, one after the other on one thread.
//   cut_naive [--fast-dct] PICTURE RECTS OUTDIR   (writes OUTDIR/<index>.jpg)
// By default the encoder uses the accurate integer DCT, as korvel-cut's
// encoder does, so both do the same work and write the same bytes;
// --fast-dct keeps TurboJPEG's own default below quality 96 (the fast DCT).
#include "RectList.h"

#include <turbojpeg.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    int flags = TJFLAG_ACCURATEDCT;
    if (argc == 5 && std::string(argv[1]) == "--fast-dct") {
        flags = 0;
        ++argv;
        --argc;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: cut_naive [--fast-dct] PICTURE RECTS OUTDIR\n");
        return 2;
    }
    std::vector<unsigned char> jpeg;
    std::vector<BenchRect> rects;
    if (!readFile(argv[1], &jpeg) || !readRects(argv[2], &rects)) {
        std::fprintf(stderr, "cut_naive: cannot read input\n");
        return 1;
    }
    tjhandle dec = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    if (tjDecompressHeader3(dec, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs) != 0) {
        std::fprintf(stderr, "cut_naive: %s\n", tjGetErrorStr2(dec));
        return 1;
    }
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 3);
    if (tjDecompress2(dec, jpeg.data(), jpeg.size(), pixels.data(), w, w * 3, h, TJPF_RGB, 0) != 0) {
        std::fprintf(stderr, "cut_naive: %s\n", tjGetErrorStr2(dec));
        return 1;
    }
    tjDestroy(dec);
    jpeg = {};

    tjhandle enc = tjInitCompress();
    for (size_t i = 0; i < rects.size(); ++i) {
        const BenchRect& r = rects[i];
        unsigned char* out = nullptr;
        unsigned long size = 0;
        const unsigned char* first = pixels.data() + (size_t(r.y) * size_t(w) + size_t(r.x)) * 3;
        if (tjCompress2(enc, first, r.w, w * 3, r.h, TJPF_RGB, &out, &size, TJSAMP_420, 90, flags) != 0) {
            std::fprintf(stderr, "cut_naive: %s\n", tjGetErrorStr2(enc));
            return 1;
        }
        const std::string path = std::string(argv[3]) + "/" + std::to_string(i) + ".jpg";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(out, 1, size, f) != size || std::fclose(f) != 0) {
            std::fprintf(stderr, "cut_naive: cannot write %s\n", path.c_str());
            return 1;
        }
        tjFree(out);
    }
    tjDestroy(enc);
    return 0;
}
