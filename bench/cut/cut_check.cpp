// Checks every tool's pieces: each DIR/<index>.jpg must exist with its
// rectangle's size and match the first DIR's piece (korvel-cut's) with PSNR
// >= 40 dB. The PSNR of every piece against a lossless crop of the decoded
// picture is measured and shown as well (a quality-90 re-encoding of noisy
// content stays below 40 dB whoever does it, so it is shown, not judged).
//   cut_check PICTURE RECTS DIR...
// Prints one line per directory; exits 1 when any piece is missing, of the
// wrong size or below 40 dB against the first directory's.
#include "RectList.h"

#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: cut_check PICTURE RECTS DIR...\n");
        return 2;
    }
    std::vector<unsigned char> jpeg;
    std::vector<BenchRect> rects;
    if (!readFile(argv[1], &jpeg) || !readRects(argv[2], &rects))
        return 2;
    tjhandle dec = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    tjDecompressHeader3(dec, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs);
    std::vector<unsigned char> whole(size_t(w) * size_t(h) * 3);
    if (tjDecompress2(dec, jpeg.data(), jpeg.size(), whole.data(), w, w * 3, h, TJPF_RGB, 0) != 0)
        return 2;
    jpeg = {};

    // Decodes DIR/<i>.jpg into *pixels; 0 = ok, 1 = missing/unreadable, 2 = wrong size.
    auto load = [&](const char* dir, size_t i, std::vector<unsigned char>* pixels) {
        const BenchRect& r = rects[i];
        std::vector<unsigned char> data;
        const std::string path = std::string(dir) + "/" + std::to_string(i) + ".jpg";
        int pw = 0, ph = 0;
        if (!readFile(path.c_str(), &data)
            || tjDecompressHeader3(dec, data.data(), data.size(), &pw, &ph, &sub, &cs) != 0)
            return 1;
        if (pw != r.w || ph != r.h)
            return 2;
        pixels->resize(size_t(pw) * size_t(ph) * 3);
        return tjDecompress2(dec, data.data(), data.size(), pixels->data(), pw, pw * 3, ph, TJPF_RGB, 0) == 0
            ? 0
            : 1;
    };
    // PSNR of a piece against rows of another buffer (stride in pixels).
    auto psnr = [](const BenchRect& r, const unsigned char* a, const unsigned char* b, size_t bStride) {
        double sum = 0;
        for (int y = 0; y < r.h; ++y) {
            const unsigned char* pa = a + size_t(y) * size_t(r.w) * 3;
            const unsigned char* pb = b + size_t(y) * bStride * 3;
            long long s = 0;
            for (int x = 0; x < r.w * 3; ++x) {
                const int e = int(pa[x]) - int(pb[x]);
                s += e * e;
            }
            sum += double(s);
        }
        const double mse = sum / (double(r.w) * r.h * 3);
        return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    };

    bool allGood = true;
    std::vector<unsigned char> piece, ours;
    for (int d = 3; d < argc; ++d) {
        int missing = 0, wrongSize = 0;
        double lowestCrop = 1e9, lowestOurs = 1e9;
        for (size_t i = 0; i < rects.size(); ++i) {
            const BenchRect& r = rects[i];
            const int got = load(argv[d], i, &piece);
            if (got) {
                (got == 1 ? missing : wrongSize)++;
                continue;
            }
            lowestCrop = std::min(lowestCrop,
                psnr(r, piece.data(), whole.data() + (size_t(r.y) * size_t(w) + size_t(r.x)) * 3, size_t(w)));
            if (d > 3 && load(argv[3], i, &ours) == 0)
                lowestOurs = std::min(lowestOurs, psnr(r, piece.data(), ours.data(), size_t(r.w)));
        }
        const bool good = missing == 0 && wrongSize == 0 && (d == 3 || lowestOurs >= 40.0);
        allGood = allGood && good;
        std::printf("  %-22s %zu pieces, missing %d, wrong size %d, lowest PSNR vs lossless crop %.2f dB",
            argv[d], rects.size(), missing, wrongSize, lowestCrop > 1e8 ? 0.0 : lowestCrop);
        if (d > 3)
            std::printf(", vs first %.2f dB", lowestOurs > 1e8 ? 0.0 : lowestOurs);
        std::printf("  %s\n", good ? "ok" : "FAIL");
    }
    return allGood ? 0 : 1;
}
