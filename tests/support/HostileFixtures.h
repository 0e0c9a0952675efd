#pragma once

// Files that a faulty or hostile writer makes, built byte by byte by the
// tests, each named after what is wrong with it.

#include "Fixtures.h"

#include <QByteArray>
#include <QtEndian>

#include <cstdlib>
#include <vector>

namespace hostile {

// --- JPEG ------------------------------------------------------------------

// Bits needed for the magnitude of v, as the entropy coder counts them.
inline int magnitudeBits(int v)
{
    int n = 0;
    for (int a = std::abs(v); a; a >>= 1)
        ++n;
    return n;
}

// A gray baseline JPEG of 16 x 16 pixels (2 x 2 blocks, quantisation 1)
// written by hand with Huffman tables of its own that code every magnitude
// up to 15 bits, so it may hold values a standard baseline file cannot:
// block k (row by row) gets DC dc[k] and its first AC value ac[k].
inline QByteArray jpegWithValues(const std::vector<int>& dc, const std::vector<int>& ac)
{
    QByteArray j("\xFF\xD8", 2);
    auto segment = [&](uchar marker, const QByteArray& body) {
        j.append(char(0xFF)).append(char(marker));
        j.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF));
        j.append(body);
    };
    segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));
    segment(0xC0, QByteArray("\x08\x00\x10\x00\x10\x01\x01\x11\x00", 9));
    // Sixteen symbols of five bits each: DC sizes 0..15; AC run 0 with
    // sizes 0 (end of block) .. 15. Symbol s has code s.
    QByteArray table(16, '\0');
    table[4] = 16;
    QByteArray symbols;
    for (int s = 0; s < 16; ++s)
        symbols.append(char(s));
    segment(0xC4, QByteArray(1, '\x00') + table + symbols);
    segment(0xC4, QByteArray(1, '\x10') + table + symbols);
    segment(0xDA, QByteArray("\x01\x01\x00\x00\x3F\x00", 6));
    fixtures::BitWriter bits;
    const auto value = [&](int v) {
        const int n = magnitudeBits(v);
        bits.put(quint32(n), 5);
        if (n)
            bits.put(quint32(v >= 0 ? v : v + (1 << n) - 1), n);
    };
    int last = 0;
    for (size_t k = 0; k < 4; ++k) {
        value(dc[k] - last);
        last = dc[k];
        if (ac[k] != 0)
            value(ac[k]); // run 0: the symbol is the size alone
        bits.put(0, 5); // end of block
    }
    j.append(bits.finish());
    j.append("\xFF\xD9", 2);
    return j;
}

// jpeg with its frame marker (SOF0) made marker, and its sample precision
// set to precision: the header of a kind of JPEG we do not decode.
inline QByteArray withFrame(QByteArray jpeg, uchar marker, int precision = 8)
{
    const int at = fixtures::findMarker(jpeg, 0xC0);
    if (at < 0)
        qFatal("no SOF0");
    jpeg[at + 1] = char(marker);
    jpeg[at + 4] = char(precision);
    return jpeg;
}

// jpeg (three components) with the sampling factors of its frame header
// set to the ones given, one byte per component as the header holds them.
inline QByteArray withSampling(QByteArray jpeg, uchar y, uchar cb, uchar cr)
{
    const int at = fixtures::findMarker(jpeg, 0xC0);
    if (at < 0 || uchar(jpeg[at + 9]) != 3)
        qFatal("no three-component SOF0");
    jpeg[at + 11] = char(y);
    jpeg[at + 14] = char(cb);
    jpeg[at + 17] = char(cr);
    return jpeg;
}

// --- EXIF ------------------------------------------------------------------

// Appends big-endian numbers.
struct TiffWriter {
    QByteArray t;
    void u16(int v)
    {
        char b[2];
        qToBigEndian(quint16(v), b);
        t.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        qToBigEndian(v, b);
        t.append(b, 4);
    }
    void entry(int tag, int type, quint32 count, quint32 value)
    {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    }
};

// An EXIF block (APP1 body) whose IFD0 holds the camera's make and an
// orientation entry of the given type and count, its first value(s) 6 in
// the field's first bytes as that type stores them.
inline QByteArray exifWithOrientation(int type, quint32 count)
{
    TiffWriter w;
    w.t.append("MM", 2);
    w.u16(42);
    w.u32(8);
    w.u16(2);
    w.entry(0x010F, 2, 4, 0x43616D00); // "Cam"
    w.u16(0x0112);
    w.u16(type);
    w.u32(count);
    if (type == 3) {
        w.u16(6);
        w.u16(count > 1 ? 6 : 0);
    } else {
        w.u32(6);
    }
    w.u32(0); // no next IFD
    return QByteArray("Exif\0\0", 6) + w.t;
}

// An EXIF block whose IFD0 holds `links` entries pointing at Exif IFDs two
// bytes apart inside one region of the words 0x03E8 (1000): every one of
// them reads as a table of 1000 entries overlapping all the others.
inline QByteArray exifWithOverlappingIfds(int links)
{
    TiffWriter w;
    w.t.append("MM", 2);
    w.u16(42);
    w.u32(8);
    const quint32 region = 8 + 2 + quint32(links) * 12 + 4;
    w.u16(links);
    for (int k = 0; k < links; ++k)
        w.entry(0x8769, 4, 1, region + quint32(k) * 2);
    w.u32(0);
    while (w.t.size() < qsizetype(region) + links * 2 + 12006)
        w.u16(1000);
    return QByteArray("Exif\0\0", 6) + w.t;
}

// A chain of `ifds` Exif IFDs of 1000 entries each, every one pointing at
// the next: each table is sound, there are just too many.
inline QByteArray exifWithIfdChain(int ifds)
{
    TiffWriter w;
    w.t.append("MM", 2);
    w.u16(42);
    w.u32(8);
    const quint32 table = 2 + 1000 * 12 + 4;
    for (int i = 0; i < ifds; ++i) {
        const quint32 next = 8 + quint32(i + 1) * table;
        w.u16(1000);
        w.entry(0x8769, 4, 1, i + 1 < ifds ? next : 0);
        for (int k = 1; k < 1000; ++k)
            w.entry(0x9000 + k, 3, 1, 0);
        w.u32(0);
    }
    return QByteArray("Exif\0\0", 6) + w.t;
}

// --- BMP -------------------------------------------------------------------

// A BMP whose info header is headerSize bytes (16: OS/2 2.x in short,
// 64: OS/2 2.x in full, 40: Windows), bpp bits per pixel, a palette of
// 1 << bpp four-byte entries (paletted pictures only) and the pixel rows of
// fixtures::indexAt.
inline QByteArray bmpWithHeader(int headerSize, int w, int h, int bpp, quint32 compression = 0)
{
    const int colours = bpp <= 8 && bpp > 0 ? 1 << bpp : 0;
    QByteArray pixels;
    const int rowBytes = (w * bpp + 31) / 32 * 4;
    for (int row = 0; row < h && bpp > 0 && bpp <= 8; ++row) {
        const int y = h - 1 - row;
        QByteArray line(rowBytes, '\0');
        for (int x = 0; x < w; ++x) {
            const int bit = x * bpp;
            line[bit / 8] = char(uchar(line[bit / 8]) | (fixtures::indexAt(x, y, bpp) << (8 - bpp - bit % 8)));
        }
        pixels += line;
    }
    if (pixels.isEmpty())
        pixels = QByteArray(64, '\x55'); // what a JPEG or Huffman stream would be; never read
    const int offBits = 14 + headerSize + colours * 4;
    QByteArray file(offBits, '\0');
    file[0] = 'B';
    file[1] = 'M';
    fixtures::put32(file, 2, offBits + pixels.size());
    fixtures::put32(file, 10, offBits);
    fixtures::put32(file, 14, headerSize);
    fixtures::put32(file, 18, w);
    fixtures::put32(file, 22, h);
    fixtures::put16(file, 26, 1);
    fixtures::put16(file, 28, bpp);
    if (headerSize >= 20)
        fixtures::put32(file, 30, compression);
    if (headerSize >= 24)
        fixtures::put32(file, 34, pixels.size());
    for (int i = 0; i < colours; ++i) {
        const QRgb c = fixtures::paletteColour(i);
        const int at = 14 + headerSize + i * 4;
        file[at] = char(qBlue(c));
        file[at + 1] = char(qGreen(c));
        file[at + 2] = char(qRed(c));
    }
    return file + pixels;
}

} // namespace hostile
