/*
 * Finds the turn a photo's EXIF block asks for and applies it to pixels. Parse yields a number
 * from 0 to 8, which the caller hands to Apply for a QImage it owns or to Upright for memory it
 * has set aside. Both give the same picture: Apply composes Qt's rotation and mirrors, while
 * Upright computes the source of each output pixel.
 */
#include "codec/ExifOrientation.h"

#include "codec/TiffReader.h"

#include <QTransform>

int ExifOrientation::Parse(const unsigned char* data, size_t size)
{
    TiffReader tiff {};
    unsigned long ifd = 0;
    if (!TiffReader::Open(data, size, &tiff, &ifd))
        return 0;
    unsigned count = 0;
    if (!tiff.U16(ifd, &count))
        return 0;
    // count comes from the data and may promise more entries than there are; the first read that
    // fails ends the search with 0. With ifd = 8 the entries start at 10, 22, 34 and so on.
    for (unsigned i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + size_t(i) * 12;
        unsigned tag = 0, type = 0, value = 0;
        if (!tiff.U16(entry, &tag) || !tiff.U16(entry + 2, &type))
            return 0;
        if (tag != 0x0112)
            continue;
        // One SHORT, its value in the first two bytes of the field. Any other
        // form (a LONG, two SHORTs) viewers read each their own way: it is
        // no turn to follow (and the pieces drop it).
        unsigned long n = 0;
        if (type != 3 || !tiff.U32(entry + 4, &n) || n != 1 || !tiff.U16(entry + 8, &value))
            return 0;
        // The first orientation entry decides, and a value such as 0 or 9 counts as no
        // orientation.
        return value >= 1 && value <= 8 ? int(value) : 0;
    }
    return 0;
}

bool ExifOrientation::Apply(QImage& image, int orientation)
{
    // Nothing to turn counts as success, so false is left to mean a failed allocation.
    if (image.isNull() || orientation <= 1 || orientation > 8)
        return true;
    switch (orientation) {
    case 2:
        image.mirror(true, false);
        return true;
    case 3:
        image.mirror(true, true);
        return true;
    case 4:
        image.mirror(false, true);
        return true;
    default:
        break;
    }
    // 5..8 exchange width and height: a turned copy, then a mirror in place.
    QImage turned = image.transformed(QTransform().rotate(orientation == 8 ? -90 : 90));
    if (turned.isNull())
        return false;
    // A clockwise turn puts stored (y, H - 1 - x) at (x, y); mirroring x then gives (y, x), the
    // transposition 5 stands for.
    if (orientation == 5)
        turned.mirror(true, false);
    else if (orientation == 7)
        turned.mirror(false, true);
    image = std::move(turned);
    return true;
}

namespace {

template <typename Pixel>
void uprightInto(const QImage& stored, uchar* dest, qsizetype stride, int orientation)
{
    const int W = stored.width(), H = stored.height();
    const bool exchanged = ExifOrientation::Exchanges(orientation);
    const int outW = exchanged ? H : W, outH = exchanged ? W : H;
    const auto at = [&](int x, int y) { return reinterpret_cast<const Pixel*>(stored.constScanLine(y))[x]; };
    // Walking the output writes its rows in order, each pixel once. For orientation 6 and a stored
    // 3 x 2 picture the output is 2 x 3, and its pixel (0, 0) comes from stored (0, 1), the bottom
    // left.
    for (int y = 0; y < outH; ++y) {
        auto* out = reinterpret_cast<Pixel*>(dest + y * stride);
        for (int x = 0; x < outW; ++x) {
            switch (orientation) {
            case 2: out[x] = at(W - 1 - x, y); break;
            case 3: out[x] = at(W - 1 - x, H - 1 - y); break;
            case 4: out[x] = at(x, H - 1 - y); break;
            case 5: out[x] = at(y, x); break;
            case 6: out[x] = at(y, H - 1 - x); break;
            case 7: out[x] = at(W - 1 - y, H - 1 - x); break;
            case 8: out[x] = at(W - 1 - y, x); break;
            default: out[x] = at(x, y); break;
            }
        }
    }
}

} // namespace

void ExifOrientation::Upright(const QImage& stored, uchar* dest, qsizetype stride, int orientation)
{
    // Any depth but 8 is copied as 32-bit pixels, so the caller must pass no other. dest must not
    // overlap stored, whose pixels are still being read.
    if (stored.depth() == 8)
        uprightInto<uchar>(stored, dest, stride, orientation);
    else
        uprightInto<quint32>(stored, dest, stride, orientation);
}
