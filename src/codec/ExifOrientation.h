#pragma once

#include <QImage>

#include <cstddef>

// The EXIF orientation tag (0x0112) of a photo and the turn that shows the
// picture the way its camera meant it.
//   1 as stored        2 mirrored          3 turned 180°       4 flipped
//   5 transposed       6 turned 90° clockwise needed             7 transversed
//   8 turned 90° counter-clockwise needed
class ExifOrientation {
public:
    // data = the body of an APP1 segment (starting with "Exif\0\0").
    // Returns 1..8, or 0 when the segment holds no valid orientation.
    static int Parse(const unsigned char* data, size_t size);
    // Orientations 5 to 8 stand the stored picture on its side, so its
    // width and height change places.
    static bool Exchanges(int orientation) { return orientation >= 5 && orientation <= 8; }

    // Turns image in place (or replaces it) so it appears upright. Returns
    // false when memory for the turned copy could not be had; image is then
    // left as it was.
    static bool Apply(QImage& image, int orientation);
    // The same turn written into memory the caller holds: dest receives
    // the upright picture (its size with width and height exchanged for
    // 5..8), rows stride bytes apart, in stored's format (8 or 32 bits).
    static void Upright(const QImage& stored, uchar* dest, qsizetype stride, int orientation);
};
