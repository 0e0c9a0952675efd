#include "codec/PictureHeader.h"

#include "base/RegularFile.h"
#include "codec/BmpReader.h"
#include "codec/JpegDecoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

bool PictureHeader::Read(const QString& path, PictureHeader* header, QString* error)
{
    *header = PictureHeader();
    header->path = path;
    const auto fail = [&](const QString& why) {
        *error = why;
        header->format = PictureFormat::Unknown;
        return false;
    };
    // Most pictures are JPEG files: the decoder reads the header in the one
    // open; anything else is looked at again to say what it is.
    JpegDecoder decoder;
    if (decoder.OpenFile(path)) {
        header->format = PictureFormat::Jpeg;
        header->stored = QSize(decoder.Width(), decoder.Height());
        header->orientation = decoder.ExifOrientation();
        header->metadata = std::make_shared<const PictureMetadata>(decoder.Metadata());
        return true;
    }
    QFile file;
    QString why;
    if (!RegularFile::Open(path, file, &why)) {
        const QFileInfo info(path);
        return fail(!info.exists() && !info.isSymLink() ? QCoreApplication::translate("PictureHeader", "文件不存在") : why);
    }
    char head[PictureFormat::HeadSize] = {};
    switch (PictureFormat::Sniff(head, file.peek(head, sizeof head))) {
    case PictureFormat::Jpeg:
        return fail(decoder.LastError());
    case PictureFormat::Bmp: {
        QSize size;
        if (!BmpReader::ReadSize(&file, file.size(), &size, &why))
            return fail(why);
        header->format = PictureFormat::Bmp;
        header->stored = size;
        return true;
    }
    case PictureFormat::Unknown:
        break;
    }
    return fail(file.size() == 0 ? QCoreApplication::translate("PictureHeader", "文件是空的")
                                 : QCoreApplication::translate("PictureHeader", "无法识别的图片格式（不是 JPEG 或 BMP 图片）"));
}
