// Makes a chapter for the strip benchmark: PAGES JPEG pages (quality 90,
// 4:2:0) WIDTH pixels wide and 1000 to 3000 rows tall, each a column of
// photo-like panels of 200 to 900 rows on white with gutters of 30 to 90
// rows between them, and prints the chapter's height.
//   chapter_benchdata OUTDIR PAGES WIDTH
// writes OUTDIR/page001.jpg ... and OUTDIR/pages.txt (their names in order).
#include "PhotoLike.h"

#include <turbojpeg.h>

#include <cstdio>
#include <random>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: chapter_benchdata OUTDIR PAGES WIDTH\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int pages = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]);
    const QImage photo = makePhotoLike(width, 4000, 11);
    std::mt19937 rng(20261219);
    tjhandle enc = tjInitCompress();
    FILE* list = std::fopen((dir + "/pages.txt").c_str(), "w");
    long long total = 0;
    for (int i = 1; i <= pages; ++i) {
        const int height = std::uniform_int_distribution<int>(1000, 3000)(rng);
        QImage page(width, height, QImage::Format_RGB32);
        page.fill(qRgb(255, 255, 255));
        {
            QPainter p(&page);
            int y = 40;
            while (y + 200 + 40 <= height) {
                const int h = std::min(std::uniform_int_distribution<int>(200, 900)(rng), height - 40 - y);
                const int from = std::uniform_int_distribution<int>(0, photo.height() - h)(rng);
                p.drawImage(QPoint(0, y), photo, QRect(0, from, width, h));
                y += h + std::uniform_int_distribution<int>(30, 90)(rng);
            }
        }
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        if (tjCompress2(enc, page.constBits(), width, int(page.bytesPerLine()), height, TJPF_BGRX, &jpeg, &size, TJSAMP_420, 90, 0) != 0)
            return 1;
        char name[32];
        std::snprintf(name, sizeof name, "page%03d.jpg", i);
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        if (!f || std::fwrite(jpeg, 1, size, f) != size || std::fclose(f) != 0)
            return 1;
        tjFree(jpeg);
        std::fprintf(list, "%s\n", name);
        total += height;
    }
    std::fclose(list);
    tjDestroy(enc);
    std::printf("%lld\n", total);
    return 0;
}
