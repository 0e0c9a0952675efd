/*
 * Computes adjusted pixels on demand by following coordinates backwards. The constructor turns the
 * adjustments into a list of stages, each with its input and output size. At starts from a pixel
 * of the last stage's result and recurses down to the base picture, applying light tables and
 * blends on the way back. Draw maps the visible screen pixels to result pixels and fetches each
 * through At, or takes a shorter path with one merged table when the stages change nothing but
 * light. Prefetch follows the same coordinates ahead of At without reading pixels.
 */
#include "image/AdjustedPixels.h"

#include "image/FreeRotation.h"
#include "image/PictureStretch.h"
#include "image/ReducedCopies.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// How far ahead a zoomed-out free turn asks for its reads, and from what
// size of picture: a small one stays in the processor's caches anyway.
constexpr int kAhead = 16;
// 16 MiB, the size of a 2048 x 2048 picture at 4 bytes a pixel; Draw asks ahead only above it.
constexpr qsizetype kPrefetchFrom = qsizetype(16) << 20;

} // namespace

AdjustedPixels::AdjustedPixels(const QImage& base, const std::vector<LayerAdjustment>& adjustments)
    : m_base(base)
    , m_gray(base.format() == QImage::Format_Grayscale8)
    , m_alpha(base.hasAlphaChannel())
{
    // Returning here leaves m_size empty, so IsValid is false and Draw does nothing. At relies on
    // this check, as it reads either one or four bytes a pixel.
    if (m_base.isNull() || (!m_gray && m_base.depth() != 32))
        return;
    m_bits = m_base.constBits();
    m_stride = m_base.bytesPerLine();
    QSize size = m_base.size();
    for (const LayerAdjustment& a : adjustments) {
        Rect ignored;
        // Adjustments without effect get no stage, so they neither cost time per pixel nor clear
        // m_lightOnly.
        if (a.IsIdentity())
            continue;
        if (a.kind == LayerAdjustment::FreeTurn && std::fabs(a.angle) <= LayerAdjustment::kSmallestTurn)
            continue;
        Stage st { a.kind, size, LightTable(0, 0), 0, {}, QSize(), QPoint() };
        if (a.kind == LayerAdjustment::Light)
            st.table = LightTable::Compose(LightTable(0, a.contrast), LightTable(a.brightness, 0));
        if (a.kind == LayerAdjustment::TurnRight)
            st.quarters = 1;
        if (a.kind == LayerAdjustment::TurnLeft)
            st.quarters = 3;
        if (a.kind == LayerAdjustment::FreeTurn) {
            const int right = FreeRotation::RightAngleFor(size.width(), size.height(), a.angle);
            // -1 marks a turn that must resample. Otherwise degrees become quarter turns from 0 to
            // 3, with 360 added so a negative angle cannot give a negative count: 90 gives 450 /
            // 90 = 5, and 5 % 4 = 1.
            st.quarters = right == -1 ? -1 : ((right + 360) / 90) % 4;
        }
        // A crop that begins left of or above the picture begins at its edge: a left of -5 gives
        // offset 0.
        if (a.kind == LayerAdjustment::Crop)
            st.offset = QPoint(std::max(a.crop.left, 0), std::max(a.crop.top, 0));
        // Updates size to this stage's result, which is the next stage's input. If it fails, the
        // whole list counts as invalid, not just this step.
        if (!a.ApplyToSize(size, ignored)) {
            m_size = QSize();
            return;
        }
        st.out = size;
        if (a.kind == LayerAdjustment::FreeTurn)
            st.taps = FreeRotation::Taps(st.in, st.out, a.angle);
        m_lightOnly = m_lightOnly && a.kind == LayerAdjustment::Light;
        m_resamples = m_resamples || st.quarters == -1;
        m_stages.push_back(st);
    }
    m_size = size;
}

// Bounds-checked form of At for the neighbours of a tap, which may lie outside the stage's result.
quint32 AdjustedPixels::AtOrWhite(int stage, int x, int y) const
{
    const QSize s = stage < 0 ? m_base.size() : m_stages[size_t(stage)].out;
    if (x >= 0 && y >= 0 && x < s.width() && y < s.height())
        return At(stage, x, y);
    if (m_gray)
        return 0xffu;
    if (!m_alpha)
        return FreeRotation::Beyond(0, false);
    // With alpha the value outside is derived from the nearest edge pixel: beside a 100 x 80
    // picture, (-1, 80) uses (0, 79).
    return FreeRotation::Beyond(At(stage, std::clamp(x, 0, s.width() - 1), std::clamp(y, 0, s.height() - 1)), true);
}

bool AdjustedPixels::Moved(const Stage& st, int& x, int& y)
{
    const int w = st.in.width(), h = st.in.height();
    // Copies, because x is overwritten before y is worked out from it.
    const int cx = x, cy = y;
    switch (st.quarters) {
    case 0:
        if (st.kind == LayerAdjustment::Crop) {
            x = cx + st.offset.x();
            y = cy + st.offset.y();
        } else if (st.kind == LayerAdjustment::Mirror)
            x = w - 1 - cx;
        else if (st.kind == LayerAdjustment::Flip)
            y = h - 1 - cy;
        return true;
    case 1:
        // For an input 4 wide and 3 high, the result's (0, 0) comes from (0, 2): the bottom-left
        // corner moves to the top left.
        x = cy;
        y = h - 1 - cx;
        return true;
    case 2:
        x = w - 1 - cx;
        y = h - 1 - cy;
        return true;
    case 3:
        // The opposite turn: with the same 4 x 3 input, (0, 0) comes from (3, 0), the top-right
        // corner.
        x = w - 1 - cy;
        y = cx;
        return true;
    default:
        return false;
    }
}

// Does not check x and y, so callers must keep them inside the stage's result. Each resampling
// turn makes up to four calls into the stage before it, so two of them can read 16 base pixels for
// one result pixel.
quint32 AdjustedPixels::At(int stage, int x, int y) const
{
    if (stage < 0) {
        const uchar* line = m_bits + qsizetype(y) * m_stride;
        if (m_gray)
            return line[x];
        return reinterpret_cast<const quint32*>(line)[x];
    }
    const Stage& st = m_stages[size_t(stage)];
    const int prev = stage - 1;
    // Tested before Moved, which would accept a light stage as an unmoved pixel and so skip its
    // table.
    if (st.kind == LayerAdjustment::Light) {
        const quint32 v = At(prev, x, y);
        return m_gray ? st.table[int(v)] : st.table.MapPixel(v);
    }
    if (Moved(st, x, y))
        return At(prev, x, y);
    const FreeRotation::Tap t = st.taps.At(x, y);
    if (t.background)
        return m_gray ? 0xffu : FreeRotation::Background(m_alpha);
    // t.x and t.y name the top-left of four neighbouring pixels, and t.wx and t.wy weight the
    // blend between them.
    const quint32 tl = AtOrWhite(prev, t.x, t.y), tr = AtOrWhite(prev, t.x + 1, t.y);
    const quint32 bl = AtOrWhite(prev, t.x, t.y + 1), br = AtOrWhite(prev, t.x + 1, t.y + 1);
    if (m_gray)
        return FreeRotation::BlendGray(uchar(tl), uchar(tr), uchar(bl), uchar(br), t.wx, t.wy);
    return FreeRotation::Blend(tl, tr, bl, br, t.wx, t.wy);
}

void AdjustedPixels::Prefetch(int x, int y) const
{
    for (int stage = int(m_stages.size()) - 1; stage >= 0; --stage) {
        const Stage& st = m_stages[size_t(stage)];
        // Light stages pass through here too, with the coordinates unchanged.
        if (Moved(st, x, y))
            continue;
        const FreeRotation::Tap t = st.taps.At(x, y);
        if (t.background)
            return;
        // Only the top-left neighbour is followed, which is close enough for a hint: a poor guess
        // costs time but changes no pixel.
        x = t.x;
        y = t.y;
    }
    // Row -1 is let through because the row below it, row 0, is still read by the blend.
    if (y < -1 || y >= m_base.height())
        return;
    const int bytes = m_gray ? 1 : 4;
    const qsizetype at = qsizetype(std::clamp(x, 0, m_base.width() - 1)) * bytes;
    if (y >= 0)
        __builtin_prefetch(m_bits + qsizetype(y) * m_stride + at);
    if (y + 1 < m_base.height())
        __builtin_prefetch(m_bits + qsizetype(y + 1) * m_stride + at);
}

void AdjustedPixels::Draw(QPainter& painter, const QRect& target, const ReducedCopies* copies) const
{
    if (!IsValid())
        return;
    const QRect visible = PictureStretch::VisiblePart(painter, target);
    if (visible.isEmpty())
        return;
    // 64-bit, since a screen offset times the picture's size can exceed an int.
    const qint64 W = m_size.width(), H = m_size.height();
    const qint64 tw = target.width(), th = target.height();
    const int vw = visible.width(), vh = visible.height();
    // Brightness/contrast keep every pixel in place: the copy a view of the
    // base reads serves, as it will serve the adjusted picture.
    int shift = 0;
    const QImage* rows = &m_base;
    // Copies of a picture of another size would not match the coordinates below, so the base is
    // read instead.
    if (m_lightOnly && copies && copies->PictureSize() == m_base.size()) {
        shift = copies->ShiftFor(target.size());
        if (shift > 0)
            rows = &copies->Copy(shift);
    }
    // Transparent pixels stay transparent while previewed, over what the
    // view laid under the picture.
    QImage part(vw, vh, m_gray ? QImage::Format_Grayscale8 : m_base.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (part.isNull())
        return;
    std::vector<int> columns(static_cast<size_t>(vw));
    for (int i = 0; i < vw; ++i)
        columns[size_t(i)] = int(((qint64(visible.x() - target.x() + i) * W) / tw) >> shift);
    const int last = int(m_stages.size()) - 1;
    // Brightness/contrast alone: one table for the whole list.
    LightTable table(0, 0);
    for (const Stage& st : m_stages)
        table = m_lightOnly ? LightTable::Compose(table, st.table) : table;
    // A large picture seen small is read at scattered places by a free
    // turn, each read a wait for memory; the reads a few pixels ahead are
    // asked for early, so the waits overlap (several times faster). Seen
    // larger, neighbours share their memory and asking costs more than it gives.
    const bool scattered = m_resamples && m_base.sizeInBytes() > kPrefetchFrom && W >= 2 * tw;
    int lastRow = -1;
    for (int j = 0; j < vh; ++j) {
        const int sy = int(((qint64(visible.y() - target.y() + j) * H) / th) >> shift);
        uchar* out = part.scanLine(j);
        // When enlarging, several screen rows share one source row: 100 rows drawn over 400 repeat
        // each four times. The first row never matches -1, so row j - 1 exists here.
        if (sy == lastRow) {
            std::memcpy(out, part.constScanLine(j - 1), size_t(part.bytesPerLine()));
            continue;
        }
        lastRow = sy;
        if (m_lightOnly) {
            const uchar* in = rows->constScanLine(sy);
            if (m_gray) {
                for (int i = 0; i < vw; ++i)
                    out[i] = table[in[columns[size_t(i)]]];
            } else {
                const auto* in32 = reinterpret_cast<const quint32*>(in);
                auto* o = reinterpret_cast<quint32*>(out);
                for (int i = 0; i < vw; ++i)
                    o[i] = table.MapPixel(in32[columns[size_t(i)]]);
            }
            continue;
        }
        // Zero switches off both uses of Prefetch below. Otherwise the first 16 columns are asked
        // for at once, and the loop then stays 16 ahead: at i = 0 it asks for column 16.
        const int ahead = scattered ? std::min(kAhead, vw) : 0;
        for (int i = 0; i < ahead; ++i)
            Prefetch(columns[size_t(i)], sy);
        for (int i = 0; i < vw; ++i) {
            if (ahead && i + ahead < vw)
                Prefetch(columns[size_t(i + ahead)], sy);
            const quint32 v = At(last, columns[size_t(i)], sy);
            if (m_gray)
                out[i] = uchar(v);
            else
                reinterpret_cast<quint32*>(out)[i] = v;
        }
    }
    // part already has the screen's size, so it is drawn one to one.
    painter.drawImage(visible.topLeft(), part);
}
