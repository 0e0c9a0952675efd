/*
 * Fills a PictureHeader with a picture's format, stored size, orientation and metadata without
 * decoding its pixels here. The JPEG decoder is tried first; if it refuses, the file is opened
 * again and its signature picks the BMP reader, a row source or an error message.
 */
#include "codec/PictureHeader.h"

#include "base/RegularFile.h"
#include "codec/BmpReader.h"
#include "codec/jpeg/JpegDecoder.h"
#include "codec/OpenRowSource.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

bool PictureHeader::Read(const QString& path, PictureHeader* header, QString* error, int page)
{
    *header = PictureHeader();
    header->path = path;
    header->page = page;
    // The header keeps its path and page on failure, and Unknown as its format marks it as unread.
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
        // A link whose target is gone also fails exists(), but the link itself is there, so it
        // keeps the reason Open gave.
        const QFileInfo info(path);
        return fail(!info.exists() && !info.isSymLink() ? QCoreApplication::translate("PictureHeader", "文件不存在") : why);
    }
    char head[PictureFormat::HeadSize] = {};
    const PictureFormat::Kind kind = PictureFormat::Sniff(head, file.peek(head, sizeof head));
    switch (kind) {
    // The signature is JPEG but the decoder refused the file above, so its reason is the one to
    // report.
    case PictureFormat::Jpeg:
        return fail(decoder.LastError());
    case PictureFormat::Bmp: {
        QSize size;
        // The peek left the file at "BM", where ReadSize must start. Orientation and metadata keep
        // their defaults for a BMP.
        if (!BmpReader::ReadSize(&file, file.size(), &size, &why))
            return fail(why);
        header->format = PictureFormat::Bmp;
        header->stored = size;
        return true;
    }
    case PictureFormat::Png:
    case PictureFormat::Tiff:
    case PictureFormat::Webp: {
        file.close();
        const std::unique_ptr<RowSource> source = OpenRowSource(path, page, &why);
        if (!source)
            return fail(why);
        header->format = kind;
        header->stored = QSize(source->Width(), source->Height());
        header->orientation = source->Orientation();
        header->metadata = std::make_shared<const PictureMetadata>(source->Metadata());
        return true;
    }
    case PictureFormat::Unknown:
        break;
    }
    return fail(file.size() == 0 ? QCoreApplication::translate("PictureHeader", "文件是空的")
                                 : QCoreApplication::translate("PictureHeader", "无法识别的图片格式（不是 JPEG、BMP、PNG、TIFF 或 WebP 图片）"));
}
