// The floor of a block copy: libjpeg's jpeg_read_coefficients over a whole
// file from memory, on one thread (entropy decoding only: no IDCT, no
// colour, no output). A single-scan JPEG without restart markers cannot be
// entropy-decoded by more than one thread, so a copy that reads every row
// takes at least this long, however many cores it has. libjpeg keeps the
// whole coefficient set (and clears it, as a streamed copy clears its rows);
// the heap keeps that memory between runs, so the best run pays no page
// faults a streamed copy would not pay either.
//   jpeg_entropy PICTURE [RUNS]      prints the best of RUNS (default 3) in seconds
#include "RectList.h"

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <malloc.h>

namespace {

struct Failure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void failed(j_common_ptr c)
{
    c->err->output_message(c);
    std::longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1);
}

// Seconds for one read of every coefficient; negative when the file is bad.
double readOnce(const std::vector<unsigned char>& file)
{
    jpeg_decompress_struct cinfo {};
    Failure err {};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = failed;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_read_coefficients(&cinfo);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: jpeg_entropy PICTURE [RUNS]\n");
        return 2;
    }
    std::vector<unsigned char> file;
    if (!readFile(argv[1], &file))
        return 2;
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        const double s = readOnce(file);
        if (s < 0)
            return 1;
        if (best < 0 || s < best)
            best = s;
    }
    std::printf("%.3f\n", best);
    return 0;
}
