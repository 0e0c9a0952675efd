#include "image/FreeRotation.h"

#include "codec/LargeImage.h"
#include "codec/RowLayout.h"
#include "image/RowHalves.h"

#include <QTransform>

#include <cstdlib>
#if defined(__linux__)
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KORVEL_HAVE_AVX2_PATH 1
#else
#define KORVEL_HAVE_AVX2_PATH 0
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Turn {
    double cosA;
    double sinA;
};

Turn turnOf(float angle)
{
    const double a = double(angle) * kPi / 180.0;
    return { std::cos(a), std::sin(a) };
}

// Bilinear blend of four 0xAARRGGBB pixels with 8-bit weights, all four
// channels in two 32-bit lanes.
inline quint32 blend(quint32 tl, quint32 tr, quint32 bl, quint32 br, quint32 wx, quint32 wy)
{
    const quint32 ix = 256 - wx;
    const quint32 iy = 256 - wy;
    const quint32 topRb = (((tl & 0xff00ff) * ix + (tr & 0xff00ff) * wx + 0x800080) >> 8) & 0xff00ff;
    const quint32 topAg
        = ((((tl >> 8) & 0xff00ff) * ix + ((tr >> 8) & 0xff00ff) * wx + 0x800080) >> 8) & 0xff00ff;
    const quint32 botRb = (((bl & 0xff00ff) * ix + (br & 0xff00ff) * wx + 0x800080) >> 8) & 0xff00ff;
    const quint32 botAg
        = ((((bl >> 8) & 0xff00ff) * ix + ((br >> 8) & 0xff00ff) * wx + 0x800080) >> 8) & 0xff00ff;
    const quint32 rb = ((topRb * iy + botRb * wy + 0x800080) >> 8) & 0xff00ff;
    const quint32 ag = (topAg * iy + botAg * wy + 0x800080) & 0xff00ff00;
    return rb | ag;
}

inline quint32 blend(uchar tl, uchar tr, uchar bl, uchar br, quint32 wx, quint32 wy)
{
    const quint32 ix = 256 - wx;
    const quint32 iy = 256 - wy;
    return ((tl * ix + tr * wx) * iy + (bl * ix + br * wx) * wy + 32768) >> 16;
}

template <typename Pixel> struct Traits;
template <> struct Traits<quint32> {
    static constexpr quint32 kWhite = 0xffffffffu;
};
template <> struct Traits<uchar> {
    static constexpr uchar kWhite = 0xff;
};

// Fixed point of the walk along one strip row: positions relative to the
// row's first sample, 22 fractional bits; a strip is short enough that the
// offsets stay inside 32 bits and the rounding of the step does not add up.
constexpr int kRelBits = 22;
constexpr int kStrip = 256;
// Rows per tile: keeps the pages one tile touches within the TLB's reach.
constexpr int kBand = 32;

struct StripRow {
    const uchar* base; // source pixel (bx, by); may point outside the picture
    int bx, by; // integer part of the first sample
    int rx0, ry0; // fractional part of the first sample
};

template <typename Pixel> struct Source {
    const uchar* bits;
    qsizetype stride;
    int w, h;
    bool clear; // a picture with alpha: what it does not reach is transparent

    Pixel background() const { return Pixel(FreeRotation::Background(clear)); }
    Pixel inside(int x, int y) const { return reinterpret_cast<const Pixel*>(bits + y * stride)[x]; }
    Pixel at(int x, int y) const
    {
        if (x >= 0 && y >= 0 && x < w && y < h)
            return inside(x, y);
        if (!clear)
            return Traits<Pixel>::kWhite;
        return Pixel(FreeRotation::Beyond(quint32(inside(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1))), true));
    }

    // Dest pixel k of a strip row, the same arithmetic as the vector path.
    inline __attribute__((always_inline)) Pixel sample(const StripRow& r, int k, int stepX, int stepY) const
    {
        const int rx = r.rx0 + k * stepX;
        const int ry = r.ry0 + k * stepY;
        const int ix = r.bx + (rx >> kRelBits);
        const int iy = r.by + (ry >> kRelBits);
        const quint32 wx = quint32(rx >> (kRelBits - 8)) & 0xff;
        const quint32 wy = quint32(ry >> (kRelBits - 8)) & 0xff;
        if (unsigned(ix) < unsigned(w - 1) && unsigned(iy) < unsigned(h - 1)) {
            const Pixel* p = reinterpret_cast<const Pixel*>(bits + iy * stride) + ix;
            const Pixel* q = reinterpret_cast<const Pixel*>(reinterpret_cast<const uchar*>(p) + stride);
            return Pixel(blend(p[0], p[1], q[0], q[1], wx, wy));
        }
        if (ix < -1 || iy < -1 || ix >= w || iy >= h)
            return background();
        // The picture's own edge: the missing neighbours are white, or
        // with alpha their nearest pixel made transparent.
        return Pixel(blend(at(ix, iy), at(ix + 1, iy), at(ix, iy + 1), at(ix + 1, iy + 1), wx, wy));
    }
};

#if KORVEL_HAVE_AVX2_PATH
// a*(256-w) + b*w per 8-bit channel, the channels spread over 16-bit lanes:
// red/blue and alpha/green, each result shifted back to its byte.
struct Lerp {
    __m256i rb, ag;
};
__attribute__((target("avx2"))) inline Lerp lerpAvx2(__m256i a, __m256i b, __m256i wb, __m256i wa)
{
    const __m256i lowMask = _mm256_set1_epi32(0x00ff00ff);
    const __m256i round = _mm256_set1_epi16(128);
    const __m256i rbA = _mm256_and_si256(a, lowMask);
    const __m256i rbB = _mm256_and_si256(b, lowMask);
    const __m256i agA = _mm256_srli_epi16(a, 8);
    const __m256i agB = _mm256_srli_epi16(b, 8);
    const __m256i rb = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(rbA, wa), _mm256_mullo_epi16(rbB, wb)), round),
        8);
    const __m256i ag = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(agA, wa), _mm256_mullo_epi16(agB, wb)), round),
        8);
    return { rb, ag };
}

// Eight RGB32 pixels per step; blocks that reach the picture's edge fall back
// to the scalar sample, which computes exactly the same values.
__attribute__((target("avx2"))) void stripRowAvx2(
    const Source<quint32>& src, const StripRow& r, int n, int stepX, int stepY, quint32* out, bool stream)
{
    const __m256i white = _mm256_set1_epi32(int(src.background()));
    const __m256i minusOne = _mm256_set1_epi32(-1);
    const __m256i lastX = _mm256_set1_epi32(src.w - 1);
    const __m256i lastY = _mm256_set1_epi32(src.h - 1);
    auto put = [stream](quint32 * at, __m256i v) __attribute__((target("avx2")))
    {
        if (stream)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(at), v);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
    };
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i vStepX = _mm256_set1_epi32(stepX);
    const __m256i vStepY = _mm256_set1_epi32(stepY);
    const __m256i vStride = _mm256_set1_epi32(int(src.stride / 4));
    const __m256i vBx = _mm256_set1_epi32(r.bx);
    const __m256i vBy = _mm256_set1_epi32(r.by);
    const __m256i maxX = _mm256_set1_epi32(src.w - 2);
    const __m256i maxY = _mm256_set1_epi32(src.h - 2);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i byteMask = _mm256_set1_epi32(0xff);
    const __m256i lowMask = _mm256_set1_epi32(0x00ff00ff);
    const __m256i w256 = _mm256_set1_epi16(256);
    const __m256i round = _mm256_set1_epi16(128);
    const int* base = reinterpret_cast<const int*>(r.base);
    const int* baseBelow = reinterpret_cast<const int*>(quintptr(r.base) + quintptr(src.stride));

    int k = 0;
    if (stream) {
        // Streaming stores want 32-byte aligned addresses.
        for (; k < n && (reinterpret_cast<quintptr>(out + k) & 31); ++k)
            out[k] = src.sample(r, k, stepX, stepY);
    }
    for (; k + 8 <= n; k += 8) {
        const __m256i kk = _mm256_add_epi32(_mm256_set1_epi32(k), lane);
        const __m256i rx = _mm256_add_epi32(_mm256_set1_epi32(r.rx0), _mm256_mullo_epi32(kk, vStepX));
        const __m256i ry = _mm256_add_epi32(_mm256_set1_epi32(r.ry0), _mm256_mullo_epi32(kk, vStepY));
        const __m256i ox = _mm256_srai_epi32(rx, kRelBits);
        const __m256i oy = _mm256_srai_epi32(ry, kRelBits);
        const __m256i ix = _mm256_add_epi32(vBx, ox);
        const __m256i iy = _mm256_add_epi32(vBy, oy);
        // Inside when 0 <= ix <= w-2 and 0 <= iy <= h-2 for all eight.
        const __m256i outside
            = _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(zero, ix), _mm256_cmpgt_epi32(ix, maxX)),
                _mm256_or_si256(_mm256_cmpgt_epi32(zero, iy), _mm256_cmpgt_epi32(iy, maxY)));
        if (!_mm256_testz_si256(outside, outside)) {
            // Entirely beyond the picture (no neighbour inside): background.
            const __m256i beyond = _mm256_or_si256(
                _mm256_or_si256(_mm256_cmpgt_epi32(minusOne, ix), _mm256_cmpgt_epi32(ix, lastX)),
                _mm256_or_si256(_mm256_cmpgt_epi32(minusOne, iy), _mm256_cmpgt_epi32(iy, lastY)));
            if (_mm256_movemask_epi8(beyond) == -1) {
                put(out + k, white);
                continue;
            }
            alignas(32) quint32 mixed[8];
            for (int j = 0; j < 8; ++j)
                mixed[j] = src.sample(r, k + j, stepX, stepY);
            put(out + k, _mm256_load_si256(reinterpret_cast<const __m256i*>(mixed)));
            continue;
        }
        const __m256i off = _mm256_add_epi32(ox, _mm256_mullo_epi32(oy, vStride));
        const __m256i tl = _mm256_i32gather_epi32(base, off, 4);
        const __m256i tr = _mm256_i32gather_epi32(base + 1, off, 4);
        const __m256i bl = _mm256_i32gather_epi32(baseBelow, off, 4);
        const __m256i br = _mm256_i32gather_epi32(baseBelow + 1, off, 4);
        const __m256i wx = _mm256_and_si256(_mm256_srli_epi32(rx, kRelBits - 8), byteMask);
        const __m256i wy = _mm256_and_si256(_mm256_srli_epi32(ry, kRelBits - 8), byteMask);
        const __m256i wx16 = _mm256_or_si256(wx, _mm256_slli_epi32(wx, 16));
        const __m256i wy16 = _mm256_or_si256(wy, _mm256_slli_epi32(wy, 16));
        const __m256i ix16 = _mm256_sub_epi16(w256, wx16);
        const __m256i iy16 = _mm256_sub_epi16(w256, wy16);
        const Lerp top = lerpAvx2(tl, tr, wx16, ix16);
        const Lerp bot = lerpAvx2(bl, br, wx16, ix16);
        const __m256i topRb = top.rb, topAg = top.ag, botRb = bot.rb, botAg = bot.ag;
        const __m256i rb = _mm256_srli_epi16(
            _mm256_add_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(topRb, iy16), _mm256_mullo_epi16(botRb, wy16)), round),
            8);
        const __m256i ag = _mm256_andnot_si256(lowMask,
            _mm256_add_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(topAg, iy16), _mm256_mullo_epi16(botAg, wy16)), round));
        put(out + k, _mm256_or_si256(rb, ag));
    }
    for (; k < n; ++k)
        out[k] = src.sample(r, k, stepX, stepY);
}

bool haveAvx2()
{
    // KORVEL_NO_SIMD forces the portable path, so it can be tested on any CPU.
    static const bool have = !qEnvironmentVariableIsSet("KORVEL_NO_SIMD") && __builtin_cpu_supports("avx2");
    return have;
}
#endif

// Writes dest rows [y0, y1): each dest pixel centre is carried back into the
// source by the inverse turn. The destination is walked in column strips, so
// the source lines one strip row touches are still in cache for the next
// row, which a full-width walk along a slanted source path would not give.
template <typename Pixel>
void resampleRows(
    const QImage& image, uchar* dstBits, qsizetype dstStride, QSize dstSize, Turn t, int y0, int y1)
{
    const Source<Pixel> src { image.constBits(), image.bytesPerLine(), image.width(), image.height(),
        image.hasAlphaChannel() };
    const int dw = dstSize.width();
    const int stepX = int(std::llround(t.cosA * double(1 << kRelBits)));
    const int stepY = int(std::llround(-t.sinA * double(1 << kRelBits)));
#if KORVEL_HAVE_AVX2_PATH
    // The vector path keeps source offsets within a strip in 32 bits.
    const bool vector = std::is_same_v<Pixel, quint32> && haveAvx2() && src.stride / 4 < (1 << 22);
    // A result much larger than the caches is written past them.
    const bool stream
        = qsizetype(dstSize.width()) * dstSize.height() * qsizetype(sizeof(Pixel)) >= (qsizetype(32) << 20);
#endif

    // Source sample position (pixel-index coordinates) of dest pixel (dx, dy):
    //   u = dx + 0.5 - dw/2, v = dy + 0.5 - dh/2
    //   x = u cos + v sin + w/2 - 0.5, y = -u sin + v cos + h/2 - 0.5
    for (int by0 = y0; by0 < y1; by0 += kBand)
        for (int sx = 0; sx < dw; sx += kStrip) {
            const int n = std::min(dw - sx, kStrip);
            const double u = sx + 0.5 - dw / 2.0;
            const int by1 = std::min(y1, by0 + kBand);
            for (int dy = by0; dy < by1; ++dy) {
                const double v = dy + 0.5 - dstSize.height() / 2.0;
                const double x = u * t.cosA + v * t.sinA + src.w / 2.0 - 0.5;
                const double y = -u * t.sinA + v * t.cosA + src.h / 2.0 - 0.5;
                Pixel* out = reinterpret_cast<Pixel*>(dstBits + dy * dstStride) + sx;
                const double fx = std::floor(x);
                const double fy = std::floor(y);
                // Far outside on every side: the whole strip row is background.
                if (fx < -4.0 * kStrip - 2 || fy < -4.0 * kStrip - 2 || fx > src.w + 4.0 * kStrip
                    || fy > src.h + 4.0 * kStrip) {
                    std::fill(out, out + n, src.background());
                    continue;
                }
                StripRow r;
                r.bx = int(fx);
                r.by = int(fy);
                r.rx0 = int(std::llround((x - fx) * double(1 << kRelBits)));
                r.ry0 = int(std::llround((y - fy) * double(1 << kRelBits)));
                // May lie outside the picture; only dereferenced with offsets
                // that land inside it, so it is formed as an integer.
                r.base = reinterpret_cast<const uchar*>(quintptr(src.bits)
                    + quintptr(qsizetype(r.by) * src.stride)
                    + quintptr(qsizetype(r.bx) * qsizetype(sizeof(Pixel))));
#if KORVEL_HAVE_AVX2_PATH
                if constexpr (std::is_same_v<Pixel, quint32>) {
                    if (vector) {
                        stripRowAvx2(src, r, n, stepX, stepY, out, stream);
                        continue;
                    }
                }
#endif
                for (int k = 0; k < n; ++k)
                    out[k] = src.sample(r, k, stepX, stepY);
            }
        }
#if KORVEL_HAVE_AVX2_PATH
    if (vector && stream)
        _mm_sfence();
#endif
}

} // namespace

QImage FreeRotation::AllocateResult(QSize size, QImage::Format format)
{
    return LargeImage::Allocate(size, format);
}

namespace {

QImage exactTurn(const QImage& src, int turn)
{
    switch (turn) {
    case 0:
        return src;
    case 180:
        return src.mirrored(true, true);
    default:
        // Qt turns by exact right angles through its lossless rotation path.
        return src.transformed(QTransform().rotate(turn));
    }
}

} // namespace

QSize FreeRotation::BoundingSize(int width, int height, float angle)
{
    const Turn t = turnOf(angle);
    const double c = std::fabs(t.cosA);
    const double s = std::fabs(t.sinA);
    const double nw = std::floor(width * c + height * s + 0.5);
    const double nh = std::floor(width * s + height * c + 0.5);
    if (!(nw < 1e9 && nh < 1e9))
        return {};
    return QSize(int(nw), int(nh));
}

int FreeRotation::RightAngleFor(int width, int height, float angle)
{
    const Turn t = turnOf(angle);
    // Where the turn puts the bottom-right corner (y down, clockwise).
    const double cx = width * t.cosA - height * t.sinA;
    const double cy = width * t.sinA + height * t.cosA;
    struct Candidate {
        int turn;
        double x, y;
    };
    const Candidate candidates[] = {
        { 0, double(width), double(height) },
        { 90, -double(height), double(width) },
        { 180, -double(width), -double(height) },
        { -90, double(height), -double(width) },
    };
    for (const Candidate& c : candidates)
        if (std::hypot(cx - c.x, cy - c.y) <= 0.25)
            return c.turn;
    return -1;
}

QImage FreeRotation::Rotate(const QImage& source, float angle)
{
    if (source.isNull() || !std::isfinite(angle))
        return {};
    QImage src = source;
    const bool deep = RowLayout::IsDeep(src.format());
    switch (src.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        break;
    default:
        src = src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (src.isNull())
            return {};
    }

    const int turn = RightAngleFor(src.width(), src.height(), angle);
    if (turn != -1)
        return exactTurn(src, turn);

    const QSize size = BoundingSize(src.width(), src.height(), angle);
    if (size.isEmpty())
        return {};
    if (deep) {
        QImage dst = TurnDeepPart(
            src, Rect(0, 0, src.width(), src.height()), src.size(), angle, Rect(0, 0, size.width(), size.height()));
        if (!dst.isNull()) {
            dst.setDotsPerMeterX(src.dotsPerMeterX());
            dst.setDotsPerMeterY(src.dotsPerMeterY());
        }
        return dst;
    }
    QImage dst = AllocateResult(size, src.format());
    if (dst.isNull())
        return {};
    dst.setDotsPerMeterX(src.dotsPerMeterX());
    dst.setDotsPerMeterY(src.dotsPerMeterY());
    const Turn t = turnOf(angle);
    const bool gray = src.format() == QImage::Format_Grayscale8;
    // Both threads write through one pointer taken here: QImage's own
    // accessors touch shared bookkeeping and are not for concurrent use.
    uchar* dstBits = dst.bits();
    const qsizetype dstStride = dst.bytesPerLine();
    auto rows = [&](int y0, int y1) {
        if (gray)
            resampleRows<uchar>(src, dstBits, dstStride, size, t, y0, y1);
        else
            resampleRows<quint32>(src, dstBits, dstStride, size, t, y0, y1);
    };
    RowHalves::Run(size.height(), qsizetype(size.width()) * size.height() >= (1 << 16), rows);
    return dst;
}

FreeRotation::Tap FreeRotation::TapAt(QSize source, QSize turned, float angle, int dx, int dy)
{
    return Taps(source, turned, angle).At(dx, dy);
}

FreeRotation::Taps::Taps(QSize source, QSize turned, float angle)
    : m_source(source)
    , m_turned(turned)
{
    const Turn t = turnOf(angle);
    m_cos = t.cosA;
    m_sin = t.sinA;
    m_stepX = int(std::llround(t.cosA * double(1 << kRelBits)));
    m_stepY = int(std::llround(-t.sinA * double(1 << kRelBits)));
}

FreeRotation::Tap FreeRotation::Taps::At(int dx, int dy) const
{
    // The walk of resampleRows, taken for the one pixel: its strip's first
    // sample in double precision, then whole fixed-point steps.
    const int sx = dx - dx % kStrip;
    const int k = dx - sx;
    const double u = sx + 0.5 - m_turned.width() / 2.0;
    const double v = dy + 0.5 - m_turned.height() / 2.0;
    const double x = u * m_cos + v * m_sin + m_source.width() / 2.0 - 0.5;
    const double y = -u * m_sin + v * m_cos + m_source.height() / 2.0 - 0.5;
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    Tap tap;
    if (fx < -4.0 * kStrip - 2 || fy < -4.0 * kStrip - 2 || fx > m_source.width() + 4.0 * kStrip
        || fy > m_source.height() + 4.0 * kStrip)
        return tap;
    const int rx = int(std::llround((x - fx) * double(1 << kRelBits))) + k * m_stepX;
    const int ry = int(std::llround((y - fy) * double(1 << kRelBits))) + k * m_stepY;
    tap.x = int(fx) + (rx >> kRelBits);
    tap.y = int(fy) + (ry >> kRelBits);
    tap.wx = quint32(rx >> (kRelBits - 8)) & 0xff;
    tap.wy = quint32(ry >> (kRelBits - 8)) & 0xff;
    tap.fineX = quint32(rx >> (kRelBits - 16)) & 0xffff;
    tap.fineY = quint32(ry >> (kRelBits - 16)) & 0xffff;
    tap.background = tap.x < -1 || tap.y < -1 || tap.x >= m_source.width() || tap.y >= m_source.height();
    return tap;
}

quint32 FreeRotation::Background(bool alpha)
{
    return alpha ? 0x00ffffffu : 0xffffffffu;
}

quint32 FreeRotation::Beyond(quint32 nearest, bool alpha)
{
    return alpha ? nearest & 0x00ffffffu : 0xffffffffu;
}

quint32 FreeRotation::Blend(quint32 tl, quint32 tr, quint32 bl, quint32 br, quint32 wx, quint32 wy)
{
    return blend(tl, tr, bl, br, wx, wy);
}

uchar FreeRotation::BlendGray(uchar tl, uchar tr, uchar bl, uchar br, quint32 wx, quint32 wy)
{
    return uchar(blend(tl, tr, bl, br, wx, wy));
}

Rect FreeRotation::DeepPartFor(QSize source, float angle, const Rect& want)
{
    const int w = source.width(), h = source.height();
    if (w <= 0 || h <= 0)
        return {};
    const QSize turned = BoundingSize(w, h, angle);
    const Turn t = turnOf(angle);
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    // The sample positions are an affine map of the pixel: its corners
    // bound them.
    for (const int dx : { want.left, want.right - 1 })
        for (const int dy : { want.top, want.bottom - 1 }) {
            const double u = dx + 0.5 - turned.width() / 2.0;
            const double v = dy + 0.5 - turned.height() / 2.0;
            const double x = u * t.cosA + v * t.sinA + w / 2.0 - 0.5;
            const double y = -u * t.sinA + v * t.cosA + h / 2.0 - 0.5;
            minX = first ? x : std::min(minX, x);
            maxX = first ? x : std::max(maxX, x);
            minY = first ? y : std::min(minY, y);
            maxY = first ? y : std::max(maxY, y);
            first = false;
        }
    // Each sample reads its pixel and the next; a pixel more each way for
    // the fixed-point walk's rounding.
    const auto hold = [](double v, int lo, int hi) { return int(std::clamp(v, double(lo), double(hi))); };
    Rect part(hold(std::floor(minX) - 2, 0, w), hold(std::floor(minY) - 2, 0, h), hold(std::floor(maxX) + 4, 0, w),
        hold(std::floor(maxY) + 4, 0, h));
    if (part.IsRectEmpty()) {
        // Only background: any one pixel will do.
        const int x = std::min(part.left, w - 1), y = std::min(part.top, h - 1);
        part = Rect(x, y, x + 1, y + 1);
    }
    return part;
}

QImage FreeRotation::TurnDeepPart(const QImage& part, const Rect& at, QSize source, float angle, const Rect& want)
{
    const QImage::Format format = part.format();
    if (part.isNull() || !RowLayout::IsDeep(format) || want.IsRectEmpty() || source.isEmpty())
        return {};
    const int channels = format == QImage::Format_Grayscale16 ? 1 : 4;
    const bool clear = format == QImage::Format_RGBA64;
    QImage dst = AllocateResult(QSize(want.Width(), want.Height()), format);
    if (dst.isNull())
        return {};
    const QSize turned = BoundingSize(source.width(), source.height(), angle);
    const Taps taps(source, turned, angle);
    const int w = source.width(), h = source.height();
    const uchar* partBits = part.constBits();
    const qsizetype partStride = part.bytesPerLine();
    const int partW = part.width(), partH = part.height();
    // A pixel of the source, from the part that holds it.
    const auto pixel = [&](int x, int y) {
        const int px = std::clamp(x - at.left, 0, partW - 1);
        const int py = std::clamp(y - at.top, 0, partH - 1);
        return reinterpret_cast<const quint16*>(partBits + py * partStride) + px * channels;
    };
    const quint16 background[4] = { 65535, 65535, 65535, quint16(clear ? 0 : 65535) };
    uchar* dstBits = dst.bits();
    const qsizetype dstStride = dst.bytesPerLine();
    const auto rows = [&](int y0, int y1) {
        quint16 n[4][4];
        for (int row = y0; row < y1; ++row) {
            auto* out = reinterpret_cast<quint16*>(dstBits + row * dstStride);
            const int dy = want.top + row;
            for (int col = 0; col < want.Width(); ++col) {
                quint16* o = out + col * channels;
                const Tap tap = taps.At(want.left + col, dy);
                if (tap.background) {
                    std::copy(background, background + channels, o);
                    continue;
                }
                for (int k = 0; k < 4; ++k) {
                    const int x = tap.x + (k & 1), y = tap.y + (k >> 1);
                    if (x >= 0 && y >= 0 && x < w && y < h) {
                        std::copy_n(pixel(x, y), channels, n[k]);
                    } else if (!clear) {
                        std::fill_n(n[k], channels, quint16(65535));
                    } else {
                        // Past the edge: the nearest pixel, transparent, so
                        // the edge fades in its own colour.
                        std::copy_n(pixel(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)), channels, n[k]);
                        n[k][3] = 0;
                    }
                }
                const quint64 fx = tap.fineX, fy = tap.fineY, ix = 65536 - fx, iy = 65536 - fy;
                for (int c = 0; c < channels; ++c) {
                    const quint64 top = n[0][c] * ix + n[1][c] * fx;
                    const quint64 bottom = n[2][c] * ix + n[3][c] * fx;
                    o[c] = quint16((top * iy + bottom * fy + (quint64(1) << 31)) >> 32);
                }
            }
        }
    };
    RowHalves::Run(want.Height(), qint64(want.Width()) * want.Height() >= (1 << 16), rows);
    return dst;
}
