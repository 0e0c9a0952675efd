// The floor under cutting a PNG: libpng reading every row of the file into
// one reused row and doing nothing else, with the same settings as the
// program's reader (chunk CRCs checked, zlib's adler32 not, no transforms).
// One zlib stream is inflated on one thread whatever comes after it, so no
// cut of the file can take less. Prints the seconds it took.
//
//   png_read_floor PICTURE.png

#include <png.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: png_read_floor PICTURE.png\n");
        return 2;
    }
    FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
        return 1;
    std::vector<png_byte> row;
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "%s: damaged\n", argv[1]);
        return 1;
    }
    png_init_io(png, file);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row.resize(png_get_rowbytes(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
