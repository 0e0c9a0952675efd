#pragma once

#include <QImage>
#include <QString>

class QIODevice;

// Reads a BMP picture through Qt's BMP reader, after checking that the
// header's claims fit the data: the size the header claims must be backed by
// the bytes that follow it, so a 1 KB file claiming 100000 x 100000 pixels
// fails at once without allocating. Handles 1/4/8/16/24/32 bits per pixel,
// RLE4/RLE8, bit fields and top-down (negative height) files.
// The result is QImage::Format_RGB32 (alpha, where a file has one, is
// dropped), or a null image with *error set to a reason in Chinese.
class BmpReader {
public:
    // device is open for reading and positioned at the "BM" signature;
    // size is the number of bytes from there to the end of the data.
    static QImage Read(QIODevice* device, qint64 size, QString* error);
};
