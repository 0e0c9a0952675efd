#pragma once

#include <cstddef>
#include <cstring>

// Reads the numbers of a TIFF structure (the body of an EXIF block) in its
// own byte order; every read is checked against the end of the data.
struct TiffReader {
    const unsigned char* data;
    size_t size;
    bool little;

    // body = an EXIF block as an APP1 segment holds it ("Exif\0\0", then
    // the TIFF header). False when it holds no TIFF header.
    static bool Open(const unsigned char* body, size_t size, TiffReader* out, unsigned long* firstIfd)
    {
        if (!body || size < 6 + 8 || std::memcmp(body, "Exif\0\0", 6) != 0)
            return false;
        TiffReader t { body + 6, size - 6, false };
        if (t.data[0] == 'I' && t.data[1] == 'I')
            t.little = true;
        else if (!(t.data[0] == 'M' && t.data[1] == 'M'))
            return false;
        unsigned magic = 0;
        if (!t.U16(2, &magic) || magic != 42 || !t.U32(4, firstIfd))
            return false;
        *out = t;
        return true;
    }

    bool U16(size_t at, unsigned* v) const
    {
        if (at > size || size - at < 2)
            return false;
        *v = little ? unsigned(data[at] | data[at + 1] << 8) : unsigned(data[at] << 8 | data[at + 1]);
        return true;
    }
    bool U32(size_t at, unsigned long* v) const
    {
        if (at > size || size - at < 4)
            return false;
        const unsigned long b0 = data[at], b1 = data[at + 1], b2 = data[at + 2], b3 = data[at + 3];
        *v = little ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
        return true;
    }
};
