#pragma once

#include <QImage>

// The brightness/contrast lookup table and its application. One table maps
// every channel value 0..255:
//   out = clamp(trunc((v - 128) * c + (brightness + 128)), 0, 255),
//   c = (100 + contrast) / 100 in single precision,
// applied to R, G and B (the gray value of a grayscale picture); alpha is
// never touched.
class LightTable {
public:
    LightTable(int brightness, int contrast);
    // The table that gives the same result as applying first, then second.
    static LightTable Compose(const LightTable& first, const LightTable& second);

    unsigned char operator[](int v) const { return m_table[v]; }
    // One 0xAARRGGBB pixel as Apply maps it: the colour bytes, not alpha.
    quint32 MapPixel(quint32 p) const
    {
        return (p & 0xff000000u) | quint32(m_table[(p >> 16) & 0xff]) << 16 | quint32(m_table[(p >> 8) & 0xff]) << 8
            | m_table[p & 0xff];
    }
    bool IsIdentity() const;

    // Applies the table to the picture in place. False (and the picture as
    // it was) when there is no memory for a copy its shared pixels need.
    bool Apply(QImage& image) const;
    // dst = table(src) in one pass, writing into dst's own buffer: dst is
    // only (re)allocated when it does not have src's size and format, and
    // detached once when it still shares its pixels with src. src is never
    // written. Returns false for a picture format it cannot handle, or when
    // memory runs out; dst is then left as it was.
    bool ApplyFrom(const QImage& src, QImage& dst) const;

    // The same rule over 16-bit samples (Grayscale16, RGBX64, RGBA64) in
    // place, on the 8-bit scale times 257:
    //   out = clamp(trunc((v - 32896) * c + (brightness + 128) * 257), 0, 65535)
    // so a picture cut from a deep file is adjusted at its own depth. False
    // for another layout, or when shared pixels find no memory for a copy.
    static bool ApplyDeep(QImage& image, int brightness, int contrast);

private:
    bool Map(const QImage& src, QImage& dst) const;
    LightTable() = default;
    unsigned char m_table[256];
};
