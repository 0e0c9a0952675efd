/*
 * Compares the first bytes of a file with fixed signatures, each only after checking that enough
 * bytes are there.
 */
#include "codec/PictureFormat.h"

#include "base/RegularFile.h"

#include <QFile>

#include <cstring>

PictureFormat::Kind PictureFormat::Sniff(const char* head, qint64 size)
{
    // The length is passed in because the TIFF signatures contain a zero byte, where a string
    // comparison would stop.
    const auto starts = [&](const char* sig, qint64 n) { return size >= n && std::memcmp(head, sig, size_t(n)) == 0; };
    if (size >= 3 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8 && uchar(head[2]) == 0xFF)
        return Jpeg;
    if (size >= 2 && head[0] == 'B' && head[1] == 'M')
        return Bmp;
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return Png;
    if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
        return Tiff;
    if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return Webp;
    return Unknown;
}

PictureFormat::Kind PictureFormat::OfFile(const QString& path)
{
    QFile file;
    if (!RegularFile::Open(path, file, nullptr))
        return Unknown;
    char head[HeadSize] = {};
    // A failed read gives -1, which fails every length check and so yields Unknown.
    return Sniff(head, file.read(head, HeadSize));
}
