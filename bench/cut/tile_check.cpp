// Checks the tiles two tools cut from one picture: korvel-cut's
// KDIR/<i>.jpg (numbered row by row from 0) against libvips dzsave's
// VDIR/<col>_<row>.jpg. Every tile must exist in both with the size the
// grid gives it (TILE x TILE, the last column and row what is left), and
// the decoded pixels of the two must differ by at most 1 level on average.
//   tile_check KDIR VDIR WIDTH HEIGHT TILE
// Prints the count, the mean and the largest per-tile mean difference;
// exits 1 when a tile is missing, has the wrong size, or the mean is over 1.
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool readFile(const std::string& path, std::vector<unsigned char>* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    out->resize(size > 0 ? size_t(size) : 0);
    const bool ok = size > 0 && std::fread(out->data(), 1, out->size(), f) == out->size();
    std::fclose(f);
    return ok;
}

// Decodes path as RGB; false when it cannot be read.
bool decode(tjhandle dec, const std::string& path, int* w, int* h, std::vector<unsigned char>* pixels)
{
    std::vector<unsigned char> jpeg;
    int sub = 0, cs = 0;
    if (!readFile(path, &jpeg) || tjDecompressHeader3(dec, jpeg.data(), jpeg.size(), w, h, &sub, &cs) != 0)
        return false;
    pixels->resize(size_t(*w) * size_t(*h) * 3);
    return tjDecompress2(dec, jpeg.data(), jpeg.size(), pixels->data(), *w, *w * 3, *h, TJPF_RGB, 0) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: tile_check KDIR VDIR WIDTH HEIGHT TILE\n");
        return 2;
    }
    const std::string kdir = argv[1], vdir = argv[2];
    const int W = std::atoi(argv[3]), H = std::atoi(argv[4]), T = std::atoi(argv[5]);
    if (W <= 0 || H <= 0 || T <= 0)
        return 2;
    const int cols = (W + T - 1) / T, rows = (H + T - 1) / T;
    tjhandle dec = tjInitDecompress();
    long missing = 0, wrongSize = 0;
    double sum = 0, worst = 0;
    long long samples = 0;
    std::vector<unsigned char> a, b;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            const int want_w = std::min(T, W - col * T), want_h = std::min(T, H - row * T);
            const std::string k = kdir + "/" + std::to_string(row * cols + col) + ".jpg";
            const std::string v = vdir + "/" + std::to_string(col) + "_" + std::to_string(row) + ".jpg";
            int kw = 0, kh = 0, vw = 0, vh = 0;
            if (!decode(dec, k, &kw, &kh, &a) || !decode(dec, v, &vw, &vh, &b)) {
                if (++missing <= 5)
                    std::fprintf(stderr, "missing or unreadable: %s or %s\n", k.c_str(), v.c_str());
                continue;
            }
            if (kw != want_w || kh != want_h || vw != want_w || vh != want_h) {
                if (++wrongSize <= 5)
                    std::fprintf(stderr, "tile %d,%d: korvel-cut %dx%d, vips %dx%d, want %dx%d\n", col, row, kw,
                        kh, vw, vh, want_w, want_h);
                continue;
            }
            long long tileSum = 0;
            for (size_t i = 0; i < a.size(); ++i)
                tileSum += std::abs(int(a[i]) - int(b[i]));
            sum += double(tileSum);
            samples += (long long)a.size();
            worst = std::max(worst, double(tileSum) / double(a.size()));
        }
    }
    tjDestroy(dec);
    const double mean = samples ? sum / double(samples) : 0;
    std::printf("tiles %d x %d = %d: missing %ld, wrong size %ld, mean difference %.3f levels (largest tile "
                "mean %.3f)\n",
        cols, rows, cols * rows, missing, wrongSize, mean, worst);
    return missing == 0 && wrongSize == 0 && mean <= 1.0 ? 0 : 1;
}
