/*
 * Picks a row reader by the first bytes of the data and returns it opened. Each branch creates its
 * reader, opens it and, on failure, copies the reader's message to *error before the reader is
 * destroyed. The readers differ in what they are fed: JPEG and TIFF files are opened again by
 * path, PNG takes over the open device, and WebP gets the whole file as bytes.
 */
#include "codec/OpenRowSource.h"

#include "base/RegularFile.h"
#include "codec/jpeg/JpegRowSource.h"
#include "codec/PictureFormat.h"
#include "codec/PngReader.h"
#include "codec/TiffDecoder.h"
#include "codec/WebpDecoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

#include <new>

// The texts keep the "RowSource" context they were translated under.

std::unique_ptr<RowSource> OpenRowSource(const QString& path, int page, QString* error)
{
    // Running out of memory anywhere below becomes an ordinary error; the unique_ptrs release
    // whatever was already built.
    try {
        auto file = std::make_unique<QFile>();
        QString why;
        if (!RegularFile::Open(path, *file, &why)) {
            *error = why;
            return nullptr;
        }
        char head[PictureFormat::HeadSize] = {};
        const qint64 size = file->size();
        // peek leaves the position at the start, so the PNG reader and readAll below still get the
        // signature. A failed peek returns -1, which Sniff takes as Unknown.
        switch (PictureFormat::Sniff(head, file->peek(head, sizeof head))) {
        case PictureFormat::Jpeg: {
            file->close();
            auto jpeg = std::make_unique<JpegRowSource>();
            if (!jpeg->OpenFile(path)) {
                *error = jpeg->LastError();
                return nullptr;
            }
            return jpeg;
        }
        case PictureFormat::Png: {
            auto png = std::make_unique<PngReader>();
            // size was taken earlier because file is given away here and is null afterwards.
            if (!png->Open(std::move(file), size)) {
                *error = png->LastError();
                return nullptr;
            }
            return png;
        }
        case PictureFormat::Tiff: {
            file->close();
            auto tiff = std::make_unique<TiffDecoder>();
            if (!tiff->OpenFile(path, page)) {
                *error = tiff->LastError();
                return nullptr;
            }
            return tiff;
        }
        case PictureFormat::Webp: {
            QByteArray data = file->readAll();
            // A read that fails midway returns only the bytes it got, so the length is compared
            // with the file's size to tell a read error from damaged WebP data.
            if (data.size() != size) {
                *error = QCoreApplication::translate("RowSource", "读取文件失败：%1").arg(file->errorString());
                return nullptr;
            }
            auto webp = std::make_unique<WebpDecoder>();
            if (!webp->Open(std::move(data))) {
                *error = webp->LastError();
                return nullptr;
            }
            return webp;
        }
        // BMP ends here too, although Sniff knows it: no row reader handles it.
        default:
            *error = size == 0 ? QCoreApplication::translate("RowSource", "文件是空的")
                               : QCoreApplication::translate("RowSource", "不是 JPEG、PNG、TIFF 或 WebP 图片");
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        *error = QCoreApplication::translate("RowSource", "内存不足，无法打开这张图片");
        return nullptr;
    }
}

// JPEG bytes are refused here, unlike JPEG files, and the message leaves JPEG out accordingly.
std::unique_ptr<RowSource> OpenRowSourceInMemory(const QByteArray& data, int page, QString* error)
{
    try {
        switch (PictureFormat::Sniff(data.constData(), data.size())) {
        case PictureFormat::Png: {
            auto buffer = std::make_unique<QBuffer>();
            // The data must be set before the buffer is opened, as QBuffer ignores setData while
            // open.
            buffer->setData(data);
            buffer->open(QIODevice::ReadOnly);
            auto png = std::make_unique<PngReader>();
            if (!png->Open(std::move(buffer), data.size())) {
                *error = png->LastError();
                return nullptr;
            }
            return png;
        }
        case PictureFormat::Tiff: {
            auto tiff = std::make_unique<TiffDecoder>();
            if (!tiff->OpenMemory(data, page)) {
                *error = tiff->LastError();
                return nullptr;
            }
            return tiff;
        }
        case PictureFormat::Webp: {
            auto webp = std::make_unique<WebpDecoder>();
            if (!webp->Open(data)) {
                *error = webp->LastError();
                return nullptr;
            }
            return webp;
        }
        default:
            *error = QCoreApplication::translate("RowSource", "不是 PNG、TIFF 或 WebP 图片");
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        *error = QCoreApplication::translate("RowSource", "内存不足，无法打开这张图片");
        return nullptr;
    }
}
