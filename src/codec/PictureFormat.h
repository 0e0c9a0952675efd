#pragma once

#include <QtGlobal>

class QString;

// Which kind of picture a file holds, told from its first bytes and never
// from its name: JPEG starts FF D8 FF, BMP "BM", PNG its eight-byte
// signature, TIFF "II*\0" or "MM\0*" (BigTIFF 43 in place of 42), WebP a
// RIFF container of form "WEBP".
class PictureFormat {
public:
    enum Kind { Unknown, Jpeg, Bmp, Png, Tiff, Webp };

    // The first bytes of a file (fewer than HeadSize are fine).
    static Kind Sniff(const char* head, qint64 size);
    // The kind of a regular file on disk; Unknown when it cannot be read.
    static Kind OfFile(const QString& path);
    // Read by RowSource (PNG, TIFF, WebP) rather than the JPEG and BMP readers.
    static bool ReadsInRows(Kind kind) { return kind == Png || kind == Tiff || kind == Webp; }

    // Bytes Sniff needs to decide.
    static constexpr int HeadSize = 12;
};
