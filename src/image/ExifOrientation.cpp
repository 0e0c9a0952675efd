/*
 * Finds the orientation value in a TIFF-structured EXIF block and turns a picture upright by it.
 * Parse answers 0 for anything missing, unreadable or out of range, and Apply treats 0 like 1, so
 * its result can be passed on unchecked.
 */
#include "image/ExifOrientation.h"

#include "image/TiffReader.h"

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
    for (unsigned i = 0; i < count; ++i) {
        // Entries are 12 bytes each, after a 2-byte count: with the directory at 8, the second
        // starts at 22.
        const size_t entry = ifd + 2 + size_t(i) * 12;
        unsigned tag = 0, type = 0, value = 0;
        if (!tiff.U16(entry, &tag) || !tiff.U16(entry + 2, &type))
            return 0;
        if (tag != 0x0112)
            continue;
        // SHORT, count 1: the value sits in the first two bytes of the field.
        if (type != 3 || !tiff.U16(entry + 8, &value))
            return 0;
        return value >= 1 && value <= 8 ? int(value) : 0;
    }
    return 0;
}

bool ExifOrientation::Apply(QImage& image, int orientation)
{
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
    // The caller's picture is still untouched at this point, so a failure leaves it whole.
    if (turned.isNull())
        return false;
    // A clockwise quarter turn sends (x, y) to (h - 1 - y, x); mirroring that sideways gives (y,
    // x), the transpose that 5 stands for.
    if (orientation == 5)
        turned.mirror(true, false);
    else if (orientation == 7)
        turned.mirror(false, true);
    image = std::move(turned);
    return true;
}
