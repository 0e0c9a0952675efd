/*
 * Finds the upright width and height of a picture file, choosing the reader by the format
 * PictureFormat reports. ReadSize opens the file itself to catch one that cannot be opened and to
 * read a BMP's header; for the other formats it closes it again and lets JpegDecoder or RowSource
 * open the path. A failure returns false with the reason in *error, and *width and *height are set
 * only on success.
 */
#include "pieces/FileCutter.h"

#include "codec/JpegDecoder.h"
#include "codec/PictureFormat.h"
#include "codec/RowSource.h"
#include "base/RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <climits>
#include <cstdlib>

namespace {

// Width and height from a BMP's headers: the file header (14 bytes), then
// an OS/2 core header (16-bit sizes) or a Windows one (32-bit, a negative
// height for top-down rows). The pixel data are checked when it is read.
bool bmpSize(QFile& file, int* width, int* height)
{
    // 26 bytes reach the end of the Windows height field (22 + 4). A core header's height ends at
    // 22 (20 + 2), so a shorter read will do for that kind alone.
    const QByteArray head = file.read(26);
    if (head.size() < 22)
        return false;
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    const quint32 infoSize = qFromLittleEndian<quint32>(b + 14);
    long long w = 0, h = 0;
    if (infoSize == 12) {
        w = qFromLittleEndian<quint16>(b + 18);
        h = qFromLittleEndian<quint16>(b + 20);
    } else if (head.size() == 26) {
        w = qFromLittleEndian<qint32>(b + 18);
        // Widened to 64 bits before the sign is dropped: -600 gives 600, and -2147483648 gives
        // 2147483648, which the range check below turns down.
        h = std::llabs(qFromLittleEndian<qint32>(b + 22));
    }
    if (w < 1 || h < 1 || w > INT_MAX || h > INT_MAX)
        return false;
    *width = int(w);
    *height = int(h);
    return true;
}

} // namespace

bool FileCutter::ReadSize(const QString& path, int* width, int* height, QString* error, int page)
{
    const auto fail = [&](const QString& why) {
        *error = why;
        return false;
    };
    QFile file;
    QString why;
    if (!RegularFile::Open(path, file, &why)) {
        const QFileInfo info(path);
        // A link that leads nowhere also fails exists(), but it keeps the reason Open gave.
        return fail(!info.exists() && !info.isSymLink() ? QCoreApplication::translate("FileCutter", "文件不存在") : why);
    }
    switch (PictureFormat::OfFile(path)) {
    case PictureFormat::Bmp:
        return bmpSize(file, width, height) || fail(QCoreApplication::translate("FileCutter", "BMP 文件头已损坏"));
    case PictureFormat::Jpeg: {
        file.close();
        JpegDecoder decoder;
        if (!decoder.OpenFile(path))
            return fail(decoder.LastError());
        // Orientations 5 to 8 stand the stored picture on its side.
        const bool sideways = decoder.ExifOrientation() >= 5;
        *width = sideways ? decoder.Height() : decoder.Width();
        *height = sideways ? decoder.Width() : decoder.Height();
        return true;
    }
    case PictureFormat::Png:
    case PictureFormat::Tiff:
    case PictureFormat::Webp: {
        file.close();
        const std::unique_ptr<RowSource> source = RowSource::Open(path, page, error);
        if (!source)
            return false;
        const bool sideways = source->Orientation() >= 5;
        *width = sideways ? source->Height() : source->Width();
        *height = sideways ? source->Width() : source->Height();
        return true;
    }
    case PictureFormat::Unknown:
        break;
    }
    // Only an unknown format gets here, with file still open, so its size can be asked.
    return fail(file.size() == 0 ? QCoreApplication::translate("FileCutter", "文件是空的")
                                 : QCoreApplication::translate("FileCutter", "无法识别的图片格式（不是 JPEG、BMP、PNG、TIFF 或 WebP 图片）"));
}
