/*
 * Opens a picture either as a band source that decodes on demand or, when no such source fits, as
 * one loaded image, and hands both out through the same Read. Open settles the output layout, size
 * and metadata once. Read then moves a single forward cursor, so rows come once and in order, and
 * converts only where the source's layout differs from the settled one. An error recorded by Open
 * or Read stays until the next Open and makes Finish fail.
 */
#include "pieces/PictureRows.h"

#include "codec/PictureHeader.h"
#include "codec/PictureMetadata.h"
#include "pieces/CutJob.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The 8-bit layout rows of format come out in.
QImage::Format rowsFor(QImage::Format format, bool keepAlpha)
{
    switch (format) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return QImage::Format_Grayscale8;
    case QImage::Format_ARGB32:
    case QImage::Format_RGBA64:
        return keepAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    default:
        return QImage::Format_RGB32;
    }
}

} // namespace

QImage PictureRows::AsRows(const QImage& image, bool keepAlpha, QRgb background)
{
    // Every layout with an alpha channel is treated as ARGB32 here, premultiplied ones included,
    // so rowsFor only has to decide whether alpha is kept.
    const QImage::Format format = rowsFor(image.hasAlphaChannel() ? QImage::Format_ARGB32 : image.format(), keepAlpha);
    if (image.format() == format)
        return image;
    if (!image.hasAlphaChannel() || keepAlpha)
        return image.convertToFormat(format);
    // Laid over the background, as it would print or show on it.
    QImage over(image.size(), QImage::Format_RGB32);
    // A QImage that cannot get its memory is null; it goes back as it is, and Open reports the
    // null image as lack of memory.
    if (over.isNull())
        return over;
    over.fill(background);
    QPainter painter(&over);
    painter.drawImage(0, 0, image);
    painter.end();
    return over;
}

bool PictureRows::Open(const QString& path, bool keepAlpha, int threads, QRgb background)
{
    m_background = background;
    m_error.clear();
    m_next = 0;
    m_whole = false;
    m_rows.reset();
    m_picture = Picture();
    PictureHeader header;
    // A header that cannot be read leaves the whole load below to say why.
    QString unread;
    if (PictureHeader::Read(path, &header, &unread) && CutJob::HasBandSource(header)) {
        // Once a band source is chosen, failure to open it is final: the whole load below is not
        // tried instead.
        m_rows = CutJob::OpenBandSource(header, &m_error);
        if (!m_rows)
            return false;
        m_rows->SetDecodeThreads(std::max(1, threads));
        m_width = m_rows->Width();
        m_height = m_rows->Height();
        m_format = rowsFor(m_rows->Format(), keepAlpha);
        m_metadata = header.metadata ? header.metadata : std::make_shared<const PictureMetadata>(m_rows->Metadata());
        return true;
    }
    if (!m_picture.Load(path, header.page)) {
        m_error = m_picture.LastError();
        if (!QFileInfo::exists(path))
            m_error = QCoreApplication::translate("PictureRows", "文件不存在");
        return false;
    }
    QImage& image = m_picture.Image();
    m_format = rowsFor(image.hasAlphaChannel() ? QImage::Format_ARGB32 : image.format(), keepAlpha);
    // Assigned back into the picture, so the converted image takes the place of the loaded one.
    image = AsRows(image, keepAlpha, background);
    if (image.isNull()) {
        m_error = QCoreApplication::translate("PictureRows", "内存不足");
        return false;
    }
    m_whole = true;
    m_width = image.width();
    m_height = image.height();
    m_metadata = m_picture.Metadata();
    return true;
}

int PictureRows::Read(uchar* dest, qsizetype stride, int count)
{
    // Clamped to the rows left: with a height of 10 and 8 rows read, asking for 4 gives 2, and the
    // next call returns 0 with no error.
    count = std::min(count, m_height - m_next);
    if (count <= 0)
        return 0;
    if (m_whole) {
        const QImage& image = m_picture.Image();
        // Row by row, because QImage pads scan lines to 4 bytes: a gray row 5 wide occupies 8
        // there, but only its 5 bytes belong in dest.
        for (int i = 0; i < count; ++i)
            std::memcpy(dest + qsizetype(i) * stride, image.constScanLine(m_next + i), size_t(Stride()));
        m_next += count;
        if (m_next == m_height)
            m_picture.Destroy();
        return count;
    }
    // Rows in another layout are read into a band of their own and converted.
    const QImage::Format given = m_rows->Format();
    const bool same = given == m_format;
    const qsizetype givenStride = qsizetype(m_width) * m_rows->BytesPerPixel();
    if (!same) {
        try {
            m_scratch.resize(size_t(givenStride) * size_t(count));
        } catch (const std::bad_alloc&) {
            m_error = QCoreApplication::translate("PictureRows", "内存不足");
            return 0;
        }
    }
    int got = 0;
    // One ReadRows call may give fewer rows than asked, so it is repeated until the band is full
    // or nothing more comes.
    while (got < count) {
        const int n = same ? m_rows->ReadRows(dest + qsizetype(got) * stride, stride, count - got)
                           : m_rows->ReadRows(m_scratch.data() + qsizetype(got) * givenStride, givenStride, count - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (!same && got > 0) {
        // The QImage only wraps m_scratch, without copying. HasAlpha() can stand in for keepAlpha,
        // since m_format is ARGB32 only when alpha was asked for.
        const QImage band = AsRows(QImage(m_scratch.data(), m_width, got, givenStride, given), HasAlpha(), m_background);
        for (int i = 0; i < got; ++i)
            std::memcpy(dest + qsizetype(i) * stride, band.constScanLine(i), size_t(Stride()));
    }
    m_next += got;
    if (got < count)
        m_error = m_rows->LastError().isEmpty() ? QCoreApplication::translate("PictureRows", "图片数据不完整")
                                                : m_rows->LastError();
    return got;
}

bool PictureRows::Finish()
{
    if (m_whole || !m_error.isEmpty())
        return m_error.isEmpty();
    if (!m_rows->Finish()) {
        m_error = m_rows->LastError();
        return false;
    }
    return true;
}
