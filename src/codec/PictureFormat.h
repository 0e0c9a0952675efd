#pragma once

#include <QtGlobal>

class QString;

// Which kind of picture a file holds, told from its first bytes and never
// from its name: JPEG starts FF D8 FF, BMP starts "BM".
class PictureFormat {
public:
    enum Kind { Unknown, Jpeg, Bmp };

    // The first bytes of a file (fewer than three are fine).
    static Kind Sniff(const char* head, qint64 size);
    // The kind of a regular file on disk; Unknown when it cannot be read.
    static Kind OfFile(const QString& path);

    // Bytes Sniff needs to decide.
    static constexpr int HeadSize = 3;
};
