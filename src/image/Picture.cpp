#include "image/Picture.h"

#include "image/AtomicFile.h"
#include "image/BmpReader.h"
#include "image/ExifOrientation.h"
#include "image/FreeRotation.h"
#include "image/JpegDecoder.h"
#include "image/JpegEncoder.h"
#include "image/LightTable.h"
#include "image/PictureMetadata.h"
#include "image/PieceEncoder.h"
#include "image/PieceFormat.h"
#include "image/PictureFormat.h"
#include "image/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kBandRows = 64;

QString unknownFormat()
{
    return QStringLiteral("无法识别的图片格式（不是 JPEG 或 BMP 图片）");
}

// Decodes an opened JPEG straight into the scanlines of a new QImage.
QImage decodeJpeg(JpegDecoder& dec, QString* error)
{
    const int w = dec.Width();
    const int h = dec.Height();
    QImage image(w, h, dec.IsGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull()) {
        *error = QStringLiteral("内存不足，无法打开 %1 × %2 的图片").arg(w).arg(h);
        return {};
    }
    if (!dec.Start()) {
        *error = dec.LastError();
        return {};
    }
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    while (dec.NextRow() < h) {
        const int row = dec.NextRow();
        const int n = dec.ReadRows(bits + row * stride, stride, std::min(kBandRows, h - row));
        if (n <= 0) {
            *error = n < 0 ? dec.LastError() : QStringLiteral("JPEG 文件不完整（数据提前结束）");
            return {};
        }
    }
    if (!ExifOrientation::Apply(image, dec.ExifOrientation())) {
        *error = QStringLiteral("内存不足，无法转正 %1 × %2 的图片").arg(w).arg(h);
        return {};
    }
    return image;
}

// Encodes into device; colour input must be 32-bit.
bool encode(const QImage& source, PieceEncoder& enc, QIODevice* device, QString* error)
{
    QImage image = source;
    const bool gray = image.format() == QImage::Format_Grayscale8;
    if (!gray && image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_RGB32);
        if (image.isNull()) {
            *error = QStringLiteral("内存不足，无法保存图片");
            return false;
        }
    }
    if (!enc.Begin(device, image.width(), image.height(), gray)) {
        *error = enc.LastError();
        return false;
    }
    const uchar* bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    for (int row = 0; row < image.height(); row += kBandRows) {
        if (!enc.WriteRows(bits + row * stride, stride, std::min(kBandRows, image.height() - row))) {
            *error = enc.LastError();
            return false;
        }
    }
    if (!enc.Finish()) {
        *error = enc.LastError();
        return false;
    }
    return true;
}

} // namespace

Picture::Picture(QImage image)
    : m_image(std::move(image))
{
}

bool Picture::Load(const QString& path)
{
    m_image = QImage();
    m_lastError.clear();
    m_metadata.reset();
    m_asLoaded = false;
    const QFileInfo info(path);
    if (info.isDir()) {
        m_lastError = QStringLiteral("“%1”是文件夹，不是图片").arg(path);
        return false;
    }
    if (!info.exists()) {
        m_lastError = QStringLiteral("文件“%1”不存在").arg(path);
        return false;
    }
    QFile file;
    QString why;
    if (!RegularFile::Open(path, file, &why)) {
        m_lastError = QStringLiteral("无法打开文件“%1”：%2").arg(path, why);
        return false;
    }
    const qint64 size = file.size();
    if (size == 0) {
        m_lastError = QStringLiteral("文件是空的");
        return false;
    }
    char sig[PictureFormat::HeadSize] = {};
    switch (PictureFormat::Sniff(sig, file.peek(sig, sizeof sig))) {
    case PictureFormat::Bmp:
        m_image = BmpReader::Read(&file, size, &m_lastError);
        if (m_image.isNull())
            return false;
        SetLoaded(PictureMetadata());
        return true;
    case PictureFormat::Jpeg:
        break;
    case PictureFormat::Unknown:
        m_lastError = unknownFormat();
        return false;
    }
    file.close();
    JpegDecoder dec;
    if (!dec.OpenFile(path)) {
        m_lastError = dec.LastError();
        return false;
    }
    m_image = decodeJpeg(dec, &m_lastError);
    if (m_image.isNull())
        return false;
    SetLoaded(dec.Metadata());
    return true;
}

bool Picture::LoadData(const QByteArray& data)
{
    m_image = QImage();
    m_lastError.clear();
    m_metadata.reset();
    m_asLoaded = false;
    if (data.isEmpty()) {
        m_lastError = QStringLiteral("文件是空的");
        return false;
    }
    switch (PictureFormat::Sniff(data.constData(), data.size())) {
    case PictureFormat::Bmp: {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        m_image = BmpReader::Read(&buffer, data.size(), &m_lastError);
        return !m_image.isNull();
    }
    case PictureFormat::Jpeg:
        break;
    case PictureFormat::Unknown:
        m_lastError = unknownFormat();
        return false;
    }
    JpegDecoder dec;
    if (!dec.OpenMemory(reinterpret_cast<const uchar*>(data.constData()), size_t(data.size()))) {
        m_lastError = dec.LastError();
        return false;
    }
    m_image = decodeJpeg(dec, &m_lastError);
    if (m_image.isNull())
        return false;
    SetLoaded(dec.Metadata());
    return true;
}

void Picture::Destroy()
{
    m_image = QImage();
    m_asLoaded = false;
}

bool Picture::Crop(const Rect& rect, Picture* out) const
{
    // 64-bit so that extreme coordinates cannot overflow the widths.
    const qint64 left = std::max<qint64>(rect.left, 0);
    const qint64 top = std::max<qint64>(rect.top, 0);
    const qint64 right = std::min<qint64>(rect.right, m_image.width());
    const qint64 bottom = std::min<qint64>(rect.bottom, m_image.height());
    if (!IsValid() || right <= left || bottom <= top) {
        out->m_image = QImage();
        out->m_asLoaded = false;
        return false;
    }
    QImage piece = m_image.copy(QRect(int(left), int(top), int(right - left), int(bottom - top)));
    out->m_image = std::move(piece);
    out->m_metadata = m_metadata;
    out->m_origin = m_origin + QPoint(int(left), int(top));
    out->m_asLoaded = m_asLoaded && out->IsValid();
    return out->IsValid();
}

bool Picture::Save(const QString& path, QString* error) const
{
    QString reason;
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("无法保存“%1”：%2").arg(path, why);
        return false;
    };
    if (!IsValid())
        return fail(QStringLiteral("没有可保存的图片"));
    // Written to an unnamed file and put in place only when complete, so a
    // failure never leaves a partial file in place of a good one; a file the
    // user protected is never replaced.
    AtomicFile file(path);
    if (!file.Open())
        return fail(file.Reason());
    if (!WriteJpeg(file, &reason))
        return fail(reason);
    if (!file.Commit())
        return fail(file.Reason());
    return true;
}

bool Picture::WriteJpeg(QIODevice& device, QString* error) const
{
    QString reason;
    if (!IsValid()) {
        if (error)
            *error = QStringLiteral("没有可保存的图片");
        return false;
    }
    JpegEncoder enc;
    enc.SetMetadata(m_metadata, false);
    if (!encode(m_image, enc, &device, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

bool Picture::EncodeJpeg(QByteArray* out, QString* error) const
{
    return Encode(PieceFormat(), out, error);
}

bool Picture::Encode(const PieceFormat& format, QByteArray* out, QString* error) const
{
    QString reason;
    if (!out) {
        if (error)
            *error = QStringLiteral("没有输出缓冲区");
        return false;
    }
    out->clear();
    if (!IsValid()) {
        if (error)
            *error = QStringLiteral("没有可保存的图片");
        return false;
    }
    reason = format.SizeRefusal(m_image.width(), m_image.height());
    QBuffer buffer(out);
    buffer.open(QIODevice::WriteOnly);
    const std::unique_ptr<PieceEncoder> enc = PieceEncoder::Create(format, m_metadata);
    if (!reason.isEmpty() || !encode(m_image, *enc, &buffer, &reason)) {
        out->clear();
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

void Picture::SetLoaded(const PictureMetadata& metadata)
{
    m_metadata = std::make_shared<const PictureMetadata>(metadata);
    m_origin = QPoint();
    m_asLoaded = true;
}

bool Picture::Light(int brightness, int contrast)
{
    if (!IsValid())
        return false;
    m_asLoaded = false;
    LightTable(brightness, contrast).Apply(m_image);
    return true;
}

bool Picture::Mirror()
{
    if (!IsValid())
        return false;
    m_asLoaded = false;
    m_image.mirror(true, false);
    return true;
}

bool Picture::Flip()
{
    if (!IsValid())
        return false;
    m_asLoaded = false;
    m_image.mirror(false, true);
    return true;
}

// Qt turns by exact right angles (a pure pixel permutation) for these.
bool Picture::RotateLeft()
{
    if (!IsValid())
        return false;
    m_asLoaded = false;
    QImage turned = m_image.transformed(QTransform().rotate(-90));
    if (turned.isNull())
        return false;
    m_image = std::move(turned);
    return true;
}

bool Picture::RotateRight()
{
    if (!IsValid())
        return false;
    m_asLoaded = false;
    QImage turned = m_image.transformed(QTransform().rotate(90));
    if (turned.isNull())
        return false;
    m_image = std::move(turned);
    return true;
}

bool Picture::Rotate2(float angle)
{
    if (!IsValid())
        return false;
    m_asLoaded = false;
    QImage turned = FreeRotation::Rotate(m_image, angle);
    if (turned.isNull())
        return false;
    m_image = std::move(turned);
    return true;
}

void Picture::Draw(QPainter& painter, const QRect& target) const
{
    if (!IsValid() || target.isEmpty() || !painter.isActive())
        return;
    const QTransform t = painter.combinedTransform();
    const bool wholeTranslation
        = t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
    if (!wholeTranslation || !painter.device()) {
        painter.drawImage(target, m_image);
        return;
    }

    // The visible part of target in the painter's coordinates.
    const int dx = int(t.dx());
    const int dy = int(t.dy());
    QRect visible
        = QRect(-dx, -dy, painter.device()->width(), painter.device()->height()).intersected(target);
    if (painter.hasClipping())
        visible = visible.intersected(painter.clipBoundingRect().toAlignedRect());
    if (visible.isEmpty())
        return;

    // Exact nearest-neighbour stretch of just that part.
    const qint64 W = m_image.width(), H = m_image.height();
    const qint64 tw = target.width(), th = target.height();
    const int vw = visible.width(), vh = visible.height();
    const bool gray = m_image.format() == QImage::Format_Grayscale8;
    const QImage* source = &m_image;
    QImage converted;
    if (!gray && m_image.depth() != 32) {
        converted = m_image.convertToFormat(QImage::Format_RGB32);
        source = &converted;
    }
    QImage part(vw, vh, gray ? QImage::Format_Grayscale8 : source->format());
    if (part.isNull())
        return;
    std::vector<int> columns(static_cast<size_t>(vw));
    for (int i = 0; i < vw; ++i)
        columns[size_t(i)] = int((qint64(visible.x() - target.x() + i) * W) / tw);
    int lastRow = -1;
    for (int j = 0; j < vh; ++j) {
        const int sy = int((qint64(visible.y() - target.y() + j) * H) / th);
        uchar* out = part.scanLine(j);
        if (sy == lastRow) {
            std::memcpy(out, part.constScanLine(j - 1), size_t(part.bytesPerLine()));
            continue;
        }
        lastRow = sy;
        if (gray) {
            const uchar* in = source->constScanLine(sy);
            for (int i = 0; i < vw; ++i)
                out[i] = in[columns[size_t(i)]];
        } else {
            const auto* in = reinterpret_cast<const quint32*>(source->constScanLine(sy));
            auto* o = reinterpret_cast<quint32*>(out);
            for (int i = 0; i < vw; ++i)
                o[i] = in[columns[size_t(i)]];
        }
    }
    painter.drawImage(visible.topLeft(), part);
}
