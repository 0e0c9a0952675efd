#include "pieces/PictureRows.h"

#include "codec/PictureFormat.h"
#include "codec/PictureMetadata.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

bool PictureRows::Open(const QString& path)
{
    m_error.clear();
    m_next = 0;
    m_whole = false;
    if (PictureFormat::OfFile(path) == PictureFormat::Jpeg) {
        if (!m_decoder.OpenFile(path)) {
            m_error = m_decoder.LastError();
            return false;
        }
        if (m_decoder.ExifOrientation() == 1) {
            if (!m_decoder.Start()) {
                m_error = m_decoder.LastError();
                return false;
            }
            m_width = m_decoder.Width();
            m_height = m_decoder.Height();
            m_gray = m_decoder.IsGray();
            m_metadata = std::make_shared<const PictureMetadata>(m_decoder.Metadata());
            return true;
        }
    }
    if (!m_picture.Load(path)) {
        m_error = m_picture.LastError();
        if (!QFileInfo::exists(path))
            m_error = QCoreApplication::translate("PictureRows", "文件不存在");
        return false;
    }
    QImage& image = m_picture.Image();
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_Grayscale8)
        image = image.convertToFormat(QImage::Format_RGB32);
    m_whole = true;
    m_width = image.width();
    m_height = image.height();
    m_gray = image.format() == QImage::Format_Grayscale8;
    m_metadata = m_picture.Metadata();
    return true;
}

int PictureRows::Read(uchar* dest, qsizetype stride, int count)
{
    count = std::min(count, m_height - m_next);
    if (count <= 0)
        return 0;
    if (m_whole) {
        const QImage& image = m_picture.Image();
        for (int i = 0; i < count; ++i)
            std::memcpy(dest + qsizetype(i) * stride, image.constScanLine(m_next + i), size_t(Stride()));
        m_next += count;
        if (m_next == m_height)
            m_picture.Destroy();
        return count;
    }
    int got = 0;
    while (got < count) {
        const int n = m_decoder.ReadRows(dest + qsizetype(got) * stride, stride, count - got);
        if (n <= 0)
            break;
        got += n;
    }
    m_next += got;
    if (got < count)
        m_error = m_decoder.LastError().isEmpty() ? QCoreApplication::translate("PictureRows", "图片数据不完整")
                                                  : m_decoder.LastError();
    return got;
}

bool PictureRows::Finish()
{
    if (m_whole || !m_error.isEmpty())
        return m_error.isEmpty();
    if (!m_decoder.Finish()) {
        m_error = m_decoder.LastError();
        return false;
    }
    return true;
}
