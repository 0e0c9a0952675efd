/*
 * Stands in front of another PieceEncoder, sets the rows of a cut into a frame filled with the
 * background colour, and reduces the framed picture when a smaller size is asked. Begin sets up
 * the buffers and sends the frame's rows above the cut, WriteRows takes the cut's own rows, and
 * Finish adds those below. All of them pass through FramedRow, which hands each on at full size or
 * gives it to ReducedRow to be averaged. The calls must come in that order, because the row
 * counters run on from one to the next.
 */
#include "pieces/FramedEncoder.h"

#include "codec/RowLayout.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// m_size is worked out from m_frame, so the class has to declare m_frame first. An empty frame
// means the cut itself, an empty size the frame's full size.
FramedEncoder::FramedEncoder(
    std::unique_ptr<PieceEncoder> inner, const Rect& cut, const Rect& frame, QSize size, QRgb background)
    : m_inner(std::move(inner))
    , m_cut(cut)
    , m_frame(frame.IsRectEmpty() ? cut : frame)
    , m_size(size.isEmpty() ? QSize(m_frame.Width(), m_frame.Height()) : size)
    , m_background(background)
{
}

// Gives inner back as it is when the frame adds nothing to the cut and the size is unchanged, so
// such a piece is written without the extra row copy.
std::unique_ptr<PieceEncoder> FramedEncoder::Wrap(
    std::unique_ptr<PieceEncoder> inner, const Rect& cut, const Rect& frame, QSize size, QRgb background)
{
    const Rect f = frame.IsRectEmpty() ? cut : frame;
    if (f == cut && (size.isEmpty() || size == QSize(cut.Width(), cut.Height())))
        return inner;
    return std::make_unique<FramedEncoder>(std::move(inner), cut, frame, size, background);
}

const QString& FramedEncoder::LastError() const
{
    return m_error.isEmpty() ? m_inner->LastError() : m_error;
}

bool FramedEncoder::Begin(QIODevice* device, int width, int height, bool gray)
{
    // FramedRow copies the cut into m_row at its offset in the frame, so a cut reaching outside
    // the frame would write past the buffer. The size may shrink either side but not enlarge it.
    if (width != m_cut.Width() || height != m_cut.Height() || m_size.width() > m_frame.Width()
        || m_size.height() > m_frame.Height() || m_cut.left < m_frame.left || m_cut.top < m_frame.top
        || m_cut.right > m_frame.right || m_cut.bottom > m_frame.bottom) {
        m_error = QCoreApplication::translate("FramedEncoder", "图层的大小不对");
        return false;
    }
    const QImage::Format rows = RowFormat(gray);
    m_deep = RowLayout::IsDeep(rows);
    m_channels = RowLayout::IsGray(rows) ? 1 : 4;
    m_bpp = m_channels * (m_deep ? 2 : 1);
    const int fw = m_frame.Width();
    const int ow = m_size.width();
    try {
        m_row.resize(size_t(fw) * m_bpp);
        m_out.resize(size_t(ow) * m_bpp);
        // The background across the whole framed row; cut rows overwrite their part.
        if (m_deep) {
            // 16-bit R, G, B, A in native order, or one gray sample.
            const quint16 pixel[4] = { quint16(qRed(m_background) * 257), quint16(qGreen(m_background) * 257),
                quint16(qBlue(m_background) * 257), quint16(qAlpha(m_background) * 257) };
            // Times 257 spreads 8 bits over 16 exactly: 0 stays 0 and 255 becomes 65535.
            const quint16 grayPixel = quint16(qGray(m_background) * 257);
            std::memcpy(m_pixel, m_channels == 1 ? &grayPixel : pixel, size_t(m_bpp));
        } else if (m_channels == 1) {
            m_pixel[0] = uchar(qGray(m_background));
        } else {
            m_pixel[0] = uchar(qBlue(m_background));
            m_pixel[1] = uchar(qGreen(m_background));
            m_pixel[2] = uchar(qRed(m_background));
            m_pixel[3] = uchar(qAlpha(m_background)); // rows with alpha: a clear background stays clear
        }
        for (size_t k = 0; k < m_row.size(); ++k)
            m_row[k] = m_pixel[k % size_t(m_bpp)];
        if (ow != fw || m_size.height() != m_frame.Height()) {
            // Framed column x covers [x * ow, (x + 1) * ow) and output column
            // k covers [k * fw, (k + 1) * fw), in units of 1 / (fw * ow).
            m_columnStart.resize(size_t(fw) + 1);
            // With fw 3 and ow 2, column 0 covers [0, 2) and gives 2/3 to output 0; column 1
            // covers [2, 4) and gives 1/3 to each output; column 2 gives 2/3 to output 1. The
            // shares of every output column add up to 1, so a flat colour keeps its value.
            for (int x = 0; x < fw; ++x) {
                m_columnStart[size_t(x)] = int(m_columnShares.size());
                const long long a = (long long)x * ow, b = a + ow;
                for (long long k = a / fw; k < ow && k * fw < b; ++k) {
                    const long long lo = std::max(a, k * fw), hi = std::min(b, (k + 1) * fw);
                    if (hi > lo)
                        m_columnShares.push_back(Share { int(k), float(double(hi - lo) / fw) });
                }
            }
            // One entry past the last column, so the shares of column x always end where those of
            // x + 1 start.
            m_columnStart[size_t(fw)] = int(m_columnShares.size());
            m_across.assign(size_t(ow) * m_channels, 0.f);
            m_sum.assign(size_t(ow) * m_channels, 0.f);
        }
    } catch (const std::bad_alloc&) {
        m_error = QCoreApplication::translate("FramedEncoder", "内存不足");
        return false;
    }
    // The inner encoder is told the reduced size, and has to begin before the background rows
    // below are sent to it.
    if (!m_inner->Begin(device, m_size.width(), m_size.height(), gray))
        return false;
    // The frame's rows above the picture.
    for (int y = m_frame.top; y < m_cut.top; ++y)
        if (!FramedRow(nullptr))
            return false;
    return true;
}

bool FramedEncoder::WriteRows(const uchar* firstRow, qsizetype stride, int count)
{
    for (int i = 0; i < count; ++i, ++m_cutRows) {
        // m_cutRows counts over all calls, so rows may come in batches of any size, but not more
        // than the cut is high.
        if (m_cutRows >= m_cut.Height())
            return false;
        if (!FramedRow(firstRow + qsizetype(i) * stride))
            return false;
    }
    return true;
}

bool FramedEncoder::Finish()
{
    // With rows missing, the bottom background would land too high, so a short cut fails here.
    if (m_cutRows != m_cut.Height())
        return false;
    for (int y = m_cut.bottom; y < m_frame.bottom; ++y)
        if (!FramedRow(nullptr))
            return false;
    return m_inner->Finish();
}

bool FramedEncoder::FramedRow(const uchar* row)
{
    const size_t offset = size_t(m_cut.left - m_frame.left) * m_bpp;
    const size_t bytes = size_t(m_cut.Width()) * m_bpp;
    if (row) {
        std::copy(row, row + bytes, m_row.begin() + qsizetype(offset));
    } else if (m_frameRows == 0 || m_frameRows == m_cut.bottom - m_frame.top) {
        // The first background row: its cut part holds background too.
        for (size_t k = 0; k < bytes; ++k)
            m_row[offset + k] = m_pixel[k % size_t(m_bpp)];
    }
    ++m_frameRows;
    // Shares exist only when Begin found a side to reduce, even if that is the height alone; each
    // column then has one share of weight 1.
    if (m_columnShares.empty())
        return m_inner->WriteRows(m_row.data(), qsizetype(m_row.size()), 1);
    return ReducedRow(m_row.data());
}

bool FramedEncoder::ReducedRow(const uchar* row)
{
    const int fw = m_frame.Width();
    const int fh = m_frame.Height();
    const int oh = m_size.height();
    std::fill(m_across.begin(), m_across.end(), 0.f);
    for (int x = 0; x < fw; ++x) {
        const uchar* p = row + size_t(x) * m_bpp;
        float v[4];
        for (int c = 0; c < m_channels; ++c) {
            quint16 deep = 0;
            if (m_deep)
                std::memcpy(&deep, p + 2 * c, 2);
            v[c] = m_deep ? float(deep) : float(p[c]);
        }
        for (int s = m_columnStart[size_t(x)]; s < m_columnStart[size_t(x) + 1]; ++s) {
            const Share& share = m_columnShares[size_t(s)];
            float* q = m_across.data() + size_t(share.out) * m_channels;
            for (int c = 0; c < m_channels; ++c)
                q[c] += share.weight * v[c];
        }
    }
    // Framed row y covers [y * oh, (y + 1) * oh) and output row j covers
    // [j * fh, (j + 1) * fh).
    const long long y = m_frameRows - 1;
    long long a = y * oh;
    const long long b = a + oh;
    // The same sharing downwards. With fh 3 and oh 2, framed row 1 covers [2, 4): 1/3 completes
    // output row 0, which is sent at once, and the other 1/3 starts row 1 in the cleared m_sum.
    while (a < b && m_outRow < oh) {
        const long long end = std::min(b, (long long)(m_outRow + 1) * fh);
        const float w = float(double(end - a) / fh);
        for (size_t i = 0; i < m_sum.size(); ++i)
            m_sum[i] += w * m_across[i];
        a = end;
        if (end == (long long)(m_outRow + 1) * fh && !EmitAccumulated())
            return false;
    }
    return true;
}

bool FramedEncoder::EmitAccumulated()
{
    for (size_t i = 0; i < m_sum.size(); ++i) {
        if (m_deep) {
            // Float weights may add up to slightly more than 1; the clamp keeps such a sum at the
            // top value instead of wrapping round to 0.
            const quint16 v = quint16(std::clamp(std::lround(m_sum[i]), 0L, 65535L));
            std::memcpy(m_out.data() + 2 * i, &v, 2);
        } else {
            m_out[i] = uchar(std::clamp(std::lround(m_sum[i]), 0L, 255L));
        }
    }
    std::fill(m_sum.begin(), m_sum.end(), 0.f);
    ++m_outRow;
    return m_inner->WriteRows(m_out.data(), qsizetype(m_out.size()), 1);
}
