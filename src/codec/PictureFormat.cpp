#include "codec/PictureFormat.h"

#include "base/RegularFile.h"

#include <QFile>

PictureFormat::Kind PictureFormat::Sniff(const char* head, qint64 size)
{
    if (size >= 3 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8 && uchar(head[2]) == 0xFF)
        return Jpeg;
    if (size >= 2 && head[0] == 'B' && head[1] == 'M')
        return Bmp;
    return Unknown;
}

PictureFormat::Kind PictureFormat::OfFile(const QString& path)
{
    QFile file;
    if (!RegularFile::Open(path, file, nullptr))
        return Unknown;
    char head[HeadSize] = {};
    return Sniff(head, file.read(head, HeadSize));
}
