#include "image/BmpReader.h"

#include <QIODevice>
#include <QImageReader>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kMaxSide = 1 << 20;
// RLE can describe a run of 255 pixels in two bytes; a file claiming more
// pixels than this per byte of data does not encode its picture.
constexpr qint64 kRlePixelsPerByte = 256;

quint32 le32(const uchar* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 le16(const uchar* p)
{
    return quint16(p[0] | p[1] << 8);
}

bool checkHeader(const uchar* h, qint64 got, qint64 size, QString* error)
{
    const auto corrupt = [&](const QString& why) {
        *error = QStringLiteral("BMP 文件已损坏：%1").arg(why);
        return false;
    };
    if (got < 18)
        return corrupt(QStringLiteral("文件头不完整"));
    const quint32 offBits = le32(h + 10);
    const quint32 headerSize = le32(h + 14);
    qint64 width = 0, height = 0;
    int bpp = 0;
    quint32 compression = 0;
    if (headerSize == 12) {
        if (got < 26)
            return corrupt(QStringLiteral("文件头不完整"));
        width = le16(h + 18);
        height = qint16(le16(h + 20));
        bpp = le16(h + 24);
    } else if (headerSize >= 40 && headerSize <= 124) {
        if (got < 14 + 40)
            return corrupt(QStringLiteral("文件头不完整"));
        width = qint32(le32(h + 18));
        height = qint32(le32(h + 22));
        bpp = le16(h + 28);
        compression = le32(h + 30);
    } else {
        return corrupt(QStringLiteral("未知的信息头长度 %1").arg(headerSize));
    }
    const qint64 rows = std::llabs(height);
    if (width <= 0 || rows == 0 || width > kMaxSide || rows > kMaxSide) {
        *error = QStringLiteral("BMP 图片尺寸无效：%1 × %2").arg(width).arg(height);
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return corrupt(QStringLiteral("不支持每像素 %1 位").arg(bpp));
    if (offBits < 14 + headerSize || offBits > size)
        return corrupt(QStringLiteral("像素数据位置无效"));
    const qint64 data = size - offBits;
    const qint64 pixels = width * rows;
    switch (compression) {
    case 0: // uncompressed
    case 3: // bit fields
    case 6: { // bit fields with alpha
        if (compression != 0 && bpp != 16 && bpp != 32)
            return corrupt(QStringLiteral("位域与每像素 %1 位不符").arg(bpp));
        const qint64 rowBytes = (width * bpp + 31) / 32 * 4;
        // The last row's padding is often left out; its pixels are not.
        const qint64 need = rowBytes * (rows - 1) + (width * bpp + 7) / 8;
        if (data < need)
            return corrupt(QStringLiteral("声称 %1 × %2 像素需要 %3 字节数据，但只有 %4 字节")
                               .arg(width)
                               .arg(rows)
                               .arg(need)
                               .arg(data));
        return true;
    }
    case 1: // RLE8
    case 2: // RLE4
        if ((compression == 1 && bpp != 8) || (compression == 2 && bpp != 4))
            return corrupt(QStringLiteral("RLE 压缩与每像素 %1 位不符").arg(bpp));
        if (height < 0)
            return corrupt(QStringLiteral("RLE 压缩的图片不能自上而下存储"));
        if (pixels > data * kRlePixelsPerByte)
            return corrupt(
                QStringLiteral("声称 %1 × %2 像素，但压缩数据只有 %3 字节").arg(width).arg(rows).arg(data));
        return true;
    default:
        *error = QStringLiteral("不支持的 BMP 压缩方式（%1）").arg(compression);
        return false;
    }
}

// Walks an RLE stream and tells whether it reaches its end (end-of-bitmap,
// or the last row) before the data runs out. Qt's reader leaves whatever a
// cut-off stream did not reach blank, which would pass a truncated file off
// as a picture.
bool rleComplete(const QByteArray& data, qint64 height, bool rle4)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qint64 n = data.size();
    qint64 i = 0, y = 0;
    while (y < height) {
        if (n - i < 2)
            return false;
        const int count = p[i], code = p[i + 1];
        i += 2;
        if (count > 0) {
            continue;
        }
        if (code == 0) { // end of line
            ++y;
        } else if (code == 1) { // end of bitmap
            return true;
        } else if (code == 2) { // delta
            if (n - i < 2)
                return false;
            y += p[i + 1];
            i += 2;
        } else { // absolute run, padded to 16 bits
            const qint64 bytes = rle4 ? (code + 1) / 2 : code;
            i += (bytes + 1) / 2 * 2;
            if (i > n)
                return false;
        }
    }
    return true;
}

} // namespace

QImage BmpReader::Read(QIODevice* device, qint64 size, QString* error)
{
    const qint64 start = device->pos();
    uchar header[64] = {};
    const qint64 got = device->read(reinterpret_cast<char*>(header), sizeof header);
    if (got < 2 || header[0] != 'B' || header[1] != 'M') {
        *error = QStringLiteral("不是 BMP 图片");
        return {};
    }
    if (!checkHeader(header, got, size, error))
        return {};
    const quint32 compression = le32(header + 14) >= 40 ? le32(header + 30) : 0;
    if (compression == 1 || compression == 2) {
        const quint32 offBits = le32(header + 10);
        const qint64 h = qint32(le32(header + 22));
        if (!device->seek(start + offBits)) {
            *error = QStringLiteral("无法读取文件：%1").arg(device->errorString());
            return {};
        }
        if (!rleComplete(device->read(size - offBits), h, compression == 2)) {
            *error = QStringLiteral("BMP 文件不完整（压缩数据提前结束）");
            return {};
        }
    }
    if (!device->seek(start)) {
        *error = QStringLiteral("无法读取文件：%1").arg(device->errorString());
        return {};
    }

    // The header check above bounds the allocation, so Qt's own limit (made
    // for files nobody checked) is not needed.
    QImageReader::setAllocationLimit(0);
    QImageReader reader(device, "bmp");
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        if (reader.error() == QImageReader::InvalidDataError || reader.error() == QImageReader::UnknownError)
            *error = QStringLiteral("BMP 文件已损坏或不完整");
        else
            *error = QStringLiteral("无法读取 BMP 图片：%1").arg(reader.errorString());
        return {};
    }

    const int width = image.width(), height = image.height();
    switch (image.format()) {
    case QImage::Format_RGB32:
        break;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: {
        // Colour pictures carry no alpha here: keep R, G, B as stored.
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] |= 0xFF000000u;
        }
        image.reinterpretAsFormat(QImage::Format_RGB32);
        break;
    }
    default:
        image.convertTo(QImage::Format_RGB32);
        break;
    }
    if (image.isNull() || image.format() != QImage::Format_RGB32) {
        *error = QStringLiteral("内存不足，无法打开 %1 × %2 的图片").arg(width).arg(height);
        return {};
    }
    return image;
}
