/*
 * Decides, row after row, whether the blocks of one piece stay within the value ranges its file
 * can code. The constructor works out how many blocks of each component hold pixels of the piece;
 * Fits walks those in coding order and passes each to Block, which compares the DC with the
 * component's previous one and the AC values with a fixed limit. Predictors and row counter carry
 * over between calls, so rows must come once each, from the piece's top down.
 */
#include "codec/jpeg/JpegCoefficientRange.h"

#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        // Rounded up twice, to samples and then to blocks. A width of 100 with hSamp and maxH both
        // 2 gives 13 blocks, though its 7 MCU columns hold 14; the 14th is not checked.
        m_widthInBlocks[c] = ceilDiv(ceilDiv((long long)width * source.hSamp[c], source.maxH), 8);
        m_heightInBlocks[c] = ceilDiv(ceilDiv((long long)height * source.vSamp[c], source.maxV), 8);
    }
}

bool JpegCoefficientRange::Block(int c, const qint16* block)
{
    if (std::abs(block[0] - m_lastDc[c]) > kMaxDcDifference)
        return false;
    m_lastDc[c] = block[0];
    // Every block of every piece passes here on the encoding threads: the
    // AC values are taken eight at a time, their largest and smallest.
#if defined(__SSE2__)
    const auto* p = reinterpret_cast<const __m128i*>(block);
    __m128i high = _mm_insert_epi16(_mm_loadu_si128(p), 0, 0); // the DC's place left out
    __m128i low = high;
    for (int i = 1; i < 8; ++i) {
        const __m128i v = _mm_loadu_si128(p + i);
        high = _mm_max_epi16(high, v);
        low = _mm_min_epi16(low, v);
    }
    const __m128i outside = _mm_or_si128(
        _mm_cmpgt_epi16(high, _mm_set1_epi16(kMaxAc)), _mm_cmplt_epi16(low, _mm_set1_epi16(-kMaxAc)));
    // A lane beyond either limit is all ones in outside, so a mask of 0 means that the 63 AC
    // values fit.
    return _mm_movemask_epi8(outside) == 0;
#else
    bool outside = false;
    for (int k = 1; k < 64; ++k)
        outside |= block[k] > kMaxAc || block[k] < -kMaxAc;
    return !outside;
#endif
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
                    // Block rows below the piece's last pixel row are padding, so they neither get
                    // checked nor move the DC predictor.
                    if (blockRow >= m_heightInBlocks[c] || !row.rows[c][v])
                        break;
                    for (int h = 0; h < s.hSamp[c] && m_fits; ++h) {
                        const int column = m * s.hSamp[c] + h;
                        if (column < m_widthInBlocks[c])
                            m_fits = Block(c, block(c, v, column));
                    }
                }
    }
    // Counts the piece's own rows; row.index, which counts from the picture's top, plays no part.
    ++m_mcuRow;
    return m_fits;
}
