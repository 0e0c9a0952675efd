#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

// Reads a BMP picture, after checking that the header's claims fit the
// data: the size the header claims must be backed by the bytes that follow
// it, so a 1 KB file claiming 100000 x 100000 pixels fails at once without
// allocating. Handles 1/2/4/8/16/24/32 bits per pixel, RLE4/RLE8, bit
// fields, top-down (negative height) files and OS/2 1.x and 2.x headers
// (16 to 64 bytes). JPEG, PNG, Huffman and RLE24 compressions are named as
// not supported, not as damage.
//
// Every pixel of the result is defined: pixels an RLE stream never sets (it
// moves past them with a delta, or ends its line or the bitmap early) take
// palette index 0; palette entries a file lacks, and indices past its
// palette, are black. Pixel data that begin inside the headers or the bit
// masks are refused; pixel data that begin inside the palette cut the
// palette short there.
//
// The result is QImage::Format_Grayscale8 for a palette of grays only, else
// QImage::Format_RGB32 (alpha, where a file has one, is dropped), or a null
// image with *error set to a reason in Chinese.
class BmpReader {
public:
    // device is open for reading and positioned at the "BM" signature; size
    // is the number of bytes from there to the end of the data. A picture
    // that would take more than budget bytes is refused.
    static QImage Read(QIODevice* device, qint64 size, qint64 budget, QString* error);
    // The size Read would give, from the headers alone (checked as Read
    // checks them); device as for Read. False with *error when Read would
    // refuse the headers.
    static bool ReadSize(QIODevice* device, qint64 size, QSize* pictureSize, QString* error);
};
