/*
 * Allocates a picture's pixels on 2 MiB boundaries when they fill at least 8 MiB on Linux, and
 * leaves every other case, failures included, to QImage's own allocation.
 */
#include "codec/LargeImage.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

QImage LargeImage::Allocate(QSize size, QImage::Format format)
{
#if defined(__linux__)
    const int bits = QImage::toPixelFormat(format).bitsPerPixel();
    const int depth = bits % 8 == 0 ? bits / 8 : 0;
    // Rows are padded to 32 bytes: 1001 pixels of 4 bytes take 4004, so the stride is 4032.
    const qsizetype stride = (qsizetype(size.width()) * depth + 31) & ~qsizetype(31);
    const qsizetype bytes = stride * size.height();
    constexpr qsizetype kHuge = qsizetype(2) << 20;
    if (depth > 0 && size.width() > 0 && size.height() > 0 && size.width() < (1 << 28)
        && bytes / size.height() == stride && bytes >= 4 * kHuge) {
        void* data = nullptr;
        const size_t rounded = size_t((bytes + kHuge - 1) / kHuge * kHuge);
        if (posix_memalign(&data, size_t(kHuge), rounded) == 0) {
            madvise(data, rounded, MADV_HUGEPAGE);
            // From here the image owns the buffer and frees it with its last copy.
            QImage image(
                static_cast<uchar*>(data), size.width(), size.height(), stride, format, &std::free, data);
            if (!image.isNull())
                return image;
            std::free(data);
        }
    }
#endif
    return QImage(size, format);
}
