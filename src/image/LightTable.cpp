#include "image/LightTable.h"

#include "image/FreeRotation.h"
#include "image/RowHalves.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#define KORVEL_HAVE_SSE2 1
#else
#define KORVEL_HAVE_SSE2 0
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KORVEL_HAVE_VBMI_PATH 1
#else
#define KORVEL_HAVE_VBMI_PATH 0
#endif
#include <memory>
#include <new>
#include <vector>

LightTable::LightTable(int brightness, int contrast)
{
    const float c = (100 + contrast) / 100.0f;
    const float offset = static_cast<float>(brightness + 128);
    for (int v = 0; v < 256; ++v) {
        // The float-to-int conversion truncates toward zero, also for
        // negative intermediates, before clamping.
        const float r = static_cast<float>(v - 128) * c + offset;
        int t;
        if (r >= 255.0f)
            t = 255;
        else if (r <= -1.0f)
            t = 0;
        else
            t = static_cast<int>(r);
        m_table[v] = static_cast<unsigned char>(std::clamp(t, 0, 255));
    }
}

LightTable LightTable::Compose(const LightTable& first, const LightTable& second)
{
    LightTable t;
    for (int v = 0; v < 256; ++v)
        t.m_table[v] = second.m_table[first.m_table[v]];
    return t;
}

bool LightTable::IsIdentity() const
{
    for (int v = 0; v < 256; ++v)
        if (m_table[v] != v)
            return false;
    return true;
}

namespace {

enum class Layout { Gray, Rgb32, Unsupported };

Layout layoutOf(QImage::Format f)
{
    switch (f) {
    case QImage::Format_Grayscale8:
        return Layout::Gray;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        // Non-premultiplied 0xAARRGGBB: the colour bytes can be mapped alone.
        return Layout::Rgb32;
    default:
        return Layout::Unsupported;
    }
}

// Small pictures are not worth a thread.
constexpr qsizetype kThreadThreshold = 1 << 18;

// Runs rowsFn(y0, y1) over the picture's rows, split in two halves on two
// threads when the picture is big enough.
template <typename Fn> void forRows(int height, qsizetype pixels, Fn&& rowsFn)
{
    RowHalves::Run(height, pixels >= kThreadThreshold, rowsFn);
}

struct Rgb32Mapper {
    // Two colour channels at once (the low 16 bits: green and blue).
    std::vector<quint16> low;
    const unsigned char* t;

    explicit Rgb32Mapper(const unsigned char* table)
        : low(65536)
        , t(table)
    {
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b)
                low[size_t(g) << 8 | size_t(b)] = quint16(t[g] << 8 | t[b]);
    }

    quint32 map(quint32 p) const
    {
        return (p & 0xff000000u) | quint32(t[(p >> 16) & 0xff]) << 16 | low[p & 0xffff];
    }

    void row(const quint32* src, quint32* dst, int width, bool stream) const
    {
#if KORVEL_HAVE_SSE2
        if (stream) {
            for (int x = 0; x < width; ++x)
                _mm_stream_si32(reinterpret_cast<int*>(dst + x), int(map(src[x])));
            return;
        }
#endif
        for (int x = 0; x < width; ++x)
            dst[x] = map(src[x]);
    }
};

void grayRow(const unsigned char* t, const uchar* src, uchar* dst, int width, bool stream)
{
    int x = 0;
#if KORVEL_HAVE_SSE2
    if (stream) {
        for (; x < width && (reinterpret_cast<quintptr>(dst + x) & 3); ++x)
            dst[x] = t[src[x]];
        for (; x + 4 <= width; x += 4) {
            const quint32 v = quint32(t[src[x]]) | quint32(t[src[x + 1]]) << 8 | quint32(t[src[x + 2]]) << 16
                | quint32(t[src[x + 3]]) << 24;
            _mm_stream_si32(reinterpret_cast<int*>(dst + x), int(v));
        }
    }
#else
    Q_UNUSED(stream);
#endif
    for (; x < width; ++x)
        dst[x] = t[src[x]];
}

#if KORVEL_HAVE_VBMI_PATH
// 64 bytes per step: two 128-entry byte permutes cover the 256-entry table,
// the top bit of each byte picks between them. With keepAlpha every fourth
// byte (alpha of 0xAARRGGBB) is copied unchanged.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void rowVbmi(
    const unsigned char* t, const uchar* src, uchar* dst, size_t bytes, bool keepAlpha, bool stream)
{
    const __m512i t0 = _mm512_loadu_si512(t);
    const __m512i t1 = _mm512_loadu_si512(t + 64);
    const __m512i t2 = _mm512_loadu_si512(t + 128);
    const __m512i t3 = _mm512_loadu_si512(t + 192);
    const __mmask64 alpha = keepAlpha ? __mmask64(0x8888888888888888ULL) : __mmask64(0);
    const size_t step = keepAlpha ? 4 : 1;
    size_t i = 0;
    if (stream) {
        // Streaming stores want 64-byte aligned addresses.
        for (; i < bytes && (reinterpret_cast<quintptr>(dst + i) & 63); i += step) {
            for (size_t k = 0; k < step; ++k)
                dst[i + k] = (keepAlpha && k == 3) ? src[i + k] : t[src[i + k]];
        }
    }
    for (; i + 64 <= bytes; i += 64) {
        const __m512i v = _mm512_loadu_si512(src + i);
        const __m512i low = _mm512_permutex2var_epi8(t0, v, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, v, t3);
        __m512i r = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
        r = _mm512_mask_blend_epi8(alpha, r, v);
        if (stream)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i), r);
        else
            _mm512_storeu_si512(dst + i, r);
    }
    for (; i < bytes; ++i)
        dst[i] = (keepAlpha && (i & 3) == 3) ? src[i] : t[src[i]];
    if (stream)
        _mm_sfence();
}

bool haveVbmi()
{
    // KORVEL_NO_SIMD forces the portable path, so it can be tested on any CPU.
    static const bool have = !qEnvironmentVariableIsSet("KORVEL_NO_SIMD") && __builtin_cpu_supports("avx512f")
        && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return have;
}
#else
bool haveVbmi()
{
    return false;
}
#endif

// Pictures much larger than the caches are written past them: the result is
// not read back soon as a whole, and skipping the read-for-ownership of every
// destination line saves a third of the memory traffic.
constexpr qsizetype kStreamThresholdBytes = qsizetype(32) << 20;

} // namespace

bool LightTable::Apply(QImage& image) const
{
    if (image.isNull() || IsIdentity())
        return true;
    if (layoutOf(image.format()) == Layout::Unsupported) {
        // Not a format this program makes itself; map it through ARGB32.
        const QImage::Format original = image.format();
        QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        if (argb.isNull() || !Apply(argb))
            return false;
        QImage back = argb.convertToFormat(original);
        if (back.isNull())
            return false;
        image = std::move(back);
        return true;
    }
    // In place: src and dst are the same rows.
    return ApplyFrom(image, image);
}

bool LightTable::ApplyDeep(QImage& image, int brightness, int contrast)
{
    const QImage::Format format = image.format();
    if (format != QImage::Format_Grayscale16 && format != QImage::Format_RGBX64 && format != QImage::Format_RGBA64)
        return false;
    try {
        std::vector<quint16> table(65536);
        const float c = (100 + contrast) / 100.0f;
        const float offset = static_cast<float>((brightness + 128) * 257);
        for (int v = 0; v < 65536; ++v) {
            // Truncated toward zero before clamping, as the 8-bit rule is.
            const float r = static_cast<float>(v - 128 * 257) * c + offset;
            table[size_t(v)] = r >= 65535.0f ? 65535 : r <= -1.0f ? 0 : quint16(std::max(0, static_cast<int>(r)));
        }
        uchar* bits = image.bits(); // detaches; a failed copy leaves the image null
        if (!bits)
            return false;
        const qsizetype stride = image.bytesPerLine();
        const int width = image.width();
        const bool gray = format == QImage::Format_Grayscale16;
        forRows(image.height(), qsizetype(width) * image.height(), [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                auto* row = reinterpret_cast<quint16*>(bits + y * stride);
                if (gray) {
                    for (int x = 0; x < width; ++x)
                        row[x] = table[row[x]];
                    continue;
                }
                // R, G, B, A: alpha is never touched.
                for (int x = 0; x < width; ++x) {
                    quint16* p = row + 4 * x;
                    p[0] = table[p[0]];
                    p[1] = table[p[1]];
                    p[2] = table[p[2]];
                }
            }
        });
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool LightTable::ApplyFrom(const QImage& src, QImage& dst) const
{
    try {
        return Map(src, dst);
    } catch (const std::bad_alloc&) {
        return false; // before any pixel of dst was written
    }
}

bool LightTable::Map(const QImage& src, QImage& dst) const
{
    if (src.isNull()) {
        dst = QImage();
        return true;
    }
    const Layout layout = layoutOf(src.format());
    if (layout == Layout::Unsupported)
        return false;
    const bool inPlace = &src == &dst;
    const bool identity = IsIdentity();
    // Made before dst is touched, so running out of memory here leaves it.
    std::unique_ptr<Rgb32Mapper> mapper;
    if (!identity && layout == Layout::Rgb32 && !haveVbmi())
        mapper = std::make_unique<Rgb32Mapper>(m_table);
    if (!inPlace) {
        // A dst still sharing src's pixels gets a fresh buffer of its own
        // (no copy: every pixel is written below); a dst of the right size
        // and format is written in place.
        if (dst.size() != src.size() || dst.format() != src.format() || dst.isNull()
            || dst.constBits() == src.constBits()) {
            QImage fresh = FreeRotation::AllocateResult(src.size(), src.format());
            if (fresh.isNull())
                return false;
            dst = std::move(fresh);
        } else if (!dst.isDetached()) {
            QImage own = dst.copy();
            if (own.isNull())
                return false;
            dst = std::move(own);
        }
        dst.setColorTable(src.colorTable());
        dst.setDotsPerMeterX(src.dotsPerMeterX());
        dst.setDotsPerMeterY(src.dotsPerMeterY());
    } else if (!dst.isDetached()) {
        QImage own = dst.copy();
        if (own.isNull())
            return false;
        dst = std::move(own);
    }
    // Detached above: bits() will not copy.
    uchar* dstBits = dst.bits();
    if (!dstBits)
        return false;
    const uchar* srcBits = inPlace ? dstBits : src.constBits();
    const qsizetype srcStride = src.bytesPerLine();
    const qsizetype dstStride = dst.bytesPerLine();
    const int width = src.width();
    const int height = src.height();
    const qsizetype pixels = qsizetype(width) * height;

    if (identity) {
        if (!inPlace)
            forRows(height, pixels, [&](int y0, int y1) {
                const size_t rowBytes = size_t(width) * (layout == Layout::Gray ? 1 : 4);
                for (int y = y0; y < y1; ++y)
                    std::memcpy(dstBits + y * dstStride, srcBits + y * srcStride, rowBytes);
            });
        return true;
    }

    const bool stream = dst.sizeInBytes() >= kStreamThresholdBytes;
#if KORVEL_HAVE_VBMI_PATH
    if (haveVbmi()) {
        const bool keepAlpha = layout == Layout::Rgb32;
        const size_t rowBytes = size_t(width) * (keepAlpha ? 4 : 1);
        forRows(height, pixels, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                rowVbmi(
                    m_table, srcBits + y * srcStride, dstBits + y * dstStride, rowBytes, keepAlpha, stream);
        });
        return true;
    }
#endif
    if (layout == Layout::Gray) {
        forRows(height, pixels, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                grayRow(m_table, srcBits + y * srcStride, dstBits + y * dstStride, width, stream);
#if KORVEL_HAVE_SSE2
            _mm_sfence();
#endif
        });
        return true;
    }

    forRows(height, pixels, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            mapper->row(reinterpret_cast<const quint32*>(srcBits + y * srcStride),
                reinterpret_cast<quint32*>(dstBits + y * dstStride), width, stream);
#if KORVEL_HAVE_SSE2
        _mm_sfence();
#endif
    });
    return true;
}
