#include "codec/jpeg/ReducedJpeg.h"
#include "codec/PictureHeader.h"

#include <QCoreApplication>

#include "codec/ExifOrientation.h"
#include "codec/jpeg/JpegDecoder.h"
#include "base/MemoryBudget.h"

#include <algorithm>

ReducedJpeg::ReducedJpeg()
    : m_decoder(std::make_unique<JpegDecoder>())
{
}

ReducedJpeg::~ReducedJpeg() = default;

bool ReducedJpeg::Open(const QString& path)
{
    m_error.clear();
    m_open = m_decoder->OpenFile(path);
    if (!m_open)
        m_error = m_decoder->LastError();
    return m_open;
}

QSize ReducedJpeg::PictureSize() const
{
    if (!m_open)
        return {};
    return PictureHeader::UprightSize(QSize(m_decoder->Width(), m_decoder->Height()), m_decoder->ExifOrientation());
}

int ReducedJpeg::Orientation() const
{
    return m_open ? m_decoder->ExifOrientation() : 1;
}

QSize ReducedJpeg::ReducedSize(QSize size, int denominator)
{
    const int d = std::max(1, denominator);
    return QSize((size.width() + d - 1) / d, (size.height() + d - 1) / d);
}

int ReducedJpeg::DenominatorFor(qint64 maxPixels) const
{
    for (int d = 1; d <= 8; d *= 2) {
        const QSize s = ReducedSize(PictureSize(), d);
        if (qint64(s.width()) * s.height() <= maxPixels)
            return d;
    }
    return 0;
}

QImage ReducedJpeg::Read(int denominator, qint64 maxPixels)
{
    if (!m_open) {
        if (m_error.isEmpty())
            m_error = QCoreApplication::translate("ReducedJpeg", "JPEG 文件未打开");
        return {};
    }
    m_open = false; // the decoder is used up either way
    if (!m_decoder->SetScale(denominator)) {
        m_error = m_decoder->LastError();
        return {};
    }
    const int w = m_decoder->OutputWidth();
    const int h = m_decoder->OutputHeight();
    if (qint64(w) * h > maxPixels) {
        m_error = QCoreApplication::translate("ReducedJpeg", "缩小后的图片仍有 %1 × %2 像素，超出允许的大小").arg(w).arg(h);
        return {};
    }
    // What the loader refuses for the whole picture it refuses for the copy,
    // the copy's own size counted (twice when the EXIF turn copies it).
    const qint64 bytes = qint64(w) * h * m_decoder->OutputBytesPerPixel();
    m_error = m_decoder->OutputRefusal(PictureHeader::Exchanges(m_decoder->ExifOrientation()) ? 2 * bytes : bytes,
        MemoryBudget::Available());
    if (!m_error.isEmpty())
        return {};
    QImage image(w, h, m_decoder->IsGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull()) {
        m_error = QCoreApplication::translate("ReducedJpeg", "内存不足，无法缩小 %1 × %2 的图片").arg(w).arg(h);
        return {};
    }
    if (!m_decoder->Start()) {
        m_error = m_decoder->LastError();
        return {};
    }
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    while (m_decoder->NextRow() < h) {
        const int row = m_decoder->NextRow();
        const int n = m_decoder->ReadRows(bits + row * stride, stride, h - row);
        if (n <= 0) {
            m_error = n < 0 ? m_decoder->LastError() : QCoreApplication::translate("ReducedJpeg", "JPEG 文件不完整（数据提前结束）");
            return {};
        }
    }
    if (!ExifOrientation::Apply(image, m_decoder->ExifOrientation())) {
        m_error = QCoreApplication::translate("ReducedJpeg", "内存不足，无法转正 %1 × %2 的图片").arg(w).arg(h);
        return {};
    }
    return image;
}

QImage ReducedJpeg::Decode(
    const QString& path, int denominator, qint64 maxPixels, QString* error, QSize* pictureSize)
{
    ReducedJpeg reduced;
    QImage image;
    if (reduced.Open(path)) {
        if (pictureSize)
            *pictureSize = reduced.PictureSize();
        image = reduced.Read(denominator, maxPixels);
    }
    if (image.isNull() && error)
        *error = reduced.LastError();
    return image;
}
