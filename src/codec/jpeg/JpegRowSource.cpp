#include "codec/jpeg/JpegRowSource.h"

#include <QCoreApplication>

bool JpegRowSource::OpenFile(const QString& path)
{
    if (!m_decoder.OpenFile(path)) {
        m_error = m_decoder.LastError();
        return false;
    }
    m_width = m_decoder.Width();
    m_height = m_decoder.Height();
    m_format = m_decoder.IsGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    m_orientation = m_decoder.ExifOrientation();
    m_working = m_decoder.WorkingMemory();
    m_metadata = m_decoder.Metadata();
    return true;
}

int JpegRowSource::ReadRows(uchar* dest, qsizetype stride, int count)
{
    if (!m_error.isEmpty())
        return -1;
    if (!m_started) {
        if (!m_decoder.Start())
            return Fail(m_decoder.LastError());
        m_started = true;
    }
    count = std::min(count, m_height - m_next);
    if (count <= 0)
        return 0;
    int got = 0;
    while (got < count) {
        const int n = m_decoder.ReadRows(dest + qsizetype(got) * stride, stride, count - got);
        if (n < 0)
            return Fail(m_decoder.LastError());
        if (n == 0)
            return Fail(QCoreApplication::translate("JpegRowSource", "JPEG 文件不完整（数据提前结束）"));
        got += n;
    }
    m_next += got;
    return got;
}

bool JpegRowSource::Finish()
{
    if (m_decoder.Finish())
        return true;
    m_error = m_decoder.LastError();
    return false;
}
