#include "codec/jpeg/JpegCoefficientRange.h"

#include <cstdlib>

namespace {

constexpr int kMaxAc = 1023;
constexpr int kMaxDcDifference = 2047;

int ceilDiv(long long a, long long b)
{
    return int((a + b - 1) / b);
}

} // namespace

JpegCoefficientRange::JpegCoefficientRange(const JpegBlockLayout& source, int leftMcu, int width, int height)
    : m_source(source)
    , m_leftMcu(leftMcu)
    , m_mcuColumns(ceilDiv(width, source.McuWidth()))
{
    // The blocks that hold the piece's pixels; the rest of its edge MCUs
    // are written as copies of a neighbour's DC (difference 0).
    for (int c = 0; c < source.components && c < JpegBlockLayout::MaxComponents; ++c) {
        m_widthInBlocks[c] = ceilDiv(ceilDiv((long long)width * source.hSamp[c], source.maxH), 8);
        m_heightInBlocks[c] = ceilDiv(ceilDiv((long long)height * source.vSamp[c], source.maxV), 8);
    }
}

bool JpegCoefficientRange::Block(int c, const qint16* block)
{
    if (std::abs(block[0] - m_lastDc[c]) > kMaxDcDifference)
        return false;
    m_lastDc[c] = block[0];
    for (int k = 1; k < 64; ++k)
        if (block[k] > kMaxAc || block[k] < -kMaxAc)
            return false;
    return true;
}

bool JpegCoefficientRange::Fits(const JpegBlockRow& row)
{
    if (!m_fits)
        return false;
    const JpegBlockLayout& s = m_source;
    const int components = s.components < JpegBlockLayout::MaxComponents ? s.components : JpegBlockLayout::MaxComponents;
    const auto block = [&](int c, int v, int column) {
        return row.rows[c][v] + (long long)(m_leftMcu * s.hSamp[c] + column) * 64;
    };
    if (components == 1) {
        // One component: block after block, row after row.
        for (int v = 0; v < s.vSamp[0] && m_fits; ++v) {
            if (m_mcuRow * s.vSamp[0] + v >= m_heightInBlocks[0] || !row.rows[0][v])
                break;
            for (int b = 0; b < m_widthInBlocks[0] && m_fits; ++b)
                m_fits = Block(0, block(0, v, b));
        }
    } else {
        for (int m = 0; m < m_mcuColumns && m_fits; ++m)
            for (int c = 0; c < components && m_fits; ++c)
                for (int v = 0; v < s.vSamp[c] && m_fits; ++v) {
                    const int blockRow = m_mcuRow * s.vSamp[c] + v;
                    if (blockRow >= m_heightInBlocks[c] || !row.rows[c][v])
                        break;
                    for (int h = 0; h < s.hSamp[c] && m_fits; ++h) {
                        const int column = m * s.hSamp[c] + h;
                        if (column < m_widthInBlocks[c])
                            m_fits = Block(c, block(c, v, column));
                    }
                }
    }
    ++m_mcuRow;
    return m_fits;
}
