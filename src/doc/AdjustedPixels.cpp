/*
 * Shows a base picture through a list of layer adjustments without building the adjusted picture.
 * The constructor turns the list into stages, each knowing its input and output size. At starts
 * from a pixel of the last stage and works back, stage by stage, to the base, which is stage -1.
 * Draw asks for the visible target pixels alone, and when the stages only change brightness and
 * contrast it folds their tables into one and skips the walk.
 */
#include "doc/AdjustedPixels.h"

#include "image/FreeRotation.h"
#include "image/PictureStretch.h"
#include "image/ReducedCopies.h"

#include <QPainter>

#include <cmath>
#include <cstring>
#include <vector>

AdjustedPixels::AdjustedPixels(const QImage& base, const std::vector<LayerAdjustment>& adjustments)
    : m_base(base)
    , m_gray(base.format() == QImage::Format_Grayscale8)
{
    if (m_base.isNull() || (!m_gray && m_base.depth() != 32))
        return;
    QSize size = m_base.size();
    for (const LayerAdjustment& a : adjustments) {
        Rect ignored;
        if (a.IsIdentity())
            continue;
        // A turn this small counts as none, so it costs no blending stage.
        if (a.kind == LayerAdjustment::FreeTurn && std::fabs(a.angle) <= LayerAdjustment::kSmallestTurn)
            continue;
        Stage st { a.kind, size, LightTable(0, 0), -1, {}, QSize() };
        // Contrast takes the first place and brightness the second, the same places Draw gives to
        // an earlier and a later stage.
        if (a.kind == LayerAdjustment::Light)
            st.table = LightTable::Compose(LightTable(0, a.contrast), LightTable(a.brightness, 0));
        // Must come before ApplyToSize, which may change size from this stage's input to its
        // output.
        if (a.kind == LayerAdjustment::FreeTurn)
            st.rightAngle = FreeRotation::RightAngleFor(size.width(), size.height(), a.angle);
        // One adjustment that cannot be applied empties the size of the whole result, rather than
        // showing part of the list.
        if (!a.ApplyToSize(size, ignored)) {
            m_size = QSize();
            return;
        }
        st.out = size;
        if (a.kind == LayerAdjustment::FreeTurn)
            st.taps = FreeRotation::Taps(st.in, st.out, a.angle);
        // A single kept stage of another kind clears this for good, because pixels then no longer
        // stay in place.
        m_lightOnly = m_lightOnly && a.kind == LayerAdjustment::Light;
        m_stages.push_back(st);
    }
    m_size = size;
}

// A blend at the edge reaches one pixel beyond the stage's picture. Such neighbours count as
// white, so the edge fades into the same colour as the background.
quint32 AdjustedPixels::AtOrWhite(int stage, int x, int y) const
{
    const QSize s = stage < 0 ? m_base.size() : m_stages[size_t(stage)].out;
    if (x < 0 || y < 0 || x >= s.width() || y >= s.height())
        return m_gray ? 0xffu : 0xffffffffu;
    return At(stage, x, y);
}

// x and y belong to the stage's output and must lie inside it, as nothing is checked here. A
// blended turn asks the stage before it for four pixels, so two such turns can read sixteen base
// pixels for one result.
quint32 AdjustedPixels::At(int stage, int x, int y) const
{
    if (stage < 0) {
        if (m_gray)
            return m_base.constScanLine(y)[x];
        return reinterpret_cast<const quint32*>(m_base.constScanLine(y))[x];
    }
    const Stage& st = m_stages[size_t(stage)];
    const int w = st.in.width(), h = st.in.height();
    const int prev = stage - 1;
    switch (st.kind) {
    case LayerAdjustment::Light: {
        const quint32 v = At(prev, x, y);
        return m_gray ? st.table[int(v)] : st.table.MapPixel(v);
    }
    case LayerAdjustment::Mirror:
        return At(prev, w - 1 - x, y);
    case LayerAdjustment::Flip:
        return At(prev, x, h - 1 - y);
    // w and h are those of the input. For a 4 by 3 input, output pixel (0, 0) reads (0, 2), the
    // bottom left corner, which a right turn brings to the top left.
    case LayerAdjustment::TurnRight:
        return At(prev, y, h - 1 - x);
    case LayerAdjustment::TurnLeft:
        return At(prev, w - 1 - y, x);
    case LayerAdjustment::FreeTurn:
        break;
    }
    // These four values move whole pixels, so nothing is blended and no sharpness is lost.
    switch (st.rightAngle) {
    case 0:
        return At(prev, x, y);
    case 180:
        return At(prev, w - 1 - x, h - 1 - y);
    case 90:
        return At(prev, y, h - 1 - x);
    case -90:
        return At(prev, w - 1 - y, x);
    default:
        break;
    }
    const FreeRotation::Tap t = st.taps.At(x, y);
    if (t.background)
        return m_gray ? 0xffu : 0xffffffffu;
    const quint32 tl = AtOrWhite(prev, t.x, t.y), tr = AtOrWhite(prev, t.x + 1, t.y);
    const quint32 bl = AtOrWhite(prev, t.x, t.y + 1), br = AtOrWhite(prev, t.x + 1, t.y + 1);
    if (m_gray)
        return FreeRotation::BlendGray(uchar(tl), uchar(tr), uchar(bl), uchar(br), t.wx, t.wy);
    return FreeRotation::Blend(tl, tr, bl, br, t.wx, t.wy);
}

void AdjustedPixels::Draw(QPainter& painter, const QRect& target, const ReducedCopies* copies) const
{
    if (!IsValid())
        return;
    const QRect visible = PictureStretch::VisiblePart(painter, target);
    if (visible.isEmpty())
        return;
    const qint64 W = m_size.width(), H = m_size.height();
    const qint64 tw = target.width(), th = target.height();
    const int vw = visible.width(), vh = visible.height();
    // Brightness/contrast keep every pixel in place: the copy a view of the
    // base reads serves, as it will serve the adjusted picture.
    int shift = 0;
    const QImage* rows = &m_base;
    if (m_lightOnly && copies && copies->PictureSize() == m_base.size()) {
        shift = copies->ShiftFor(target.size());
        if (shift > 0)
            rows = &copies->Copy(shift);
    }
    QImage part(vw, vh, m_gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (part.isNull())
        return;
    std::vector<int> columns(static_cast<size_t>(vw));
    // Positions count from the target's corner, so a partly visible view samples the same columns
    // as a whole one. With W 1000, tw 250 and offset 10 the column is 40, or 10 in a copy with
    // shift 2. The 64-bit product cannot overflow at such sizes.
    for (int i = 0; i < vw; ++i)
        columns[size_t(i)] = int(((qint64(visible.x() - target.x() + i) * W) / tw) >> shift);
    const int last = int(m_stages.size()) - 1;
    // Brightness/contrast alone: one table for the whole list.
    LightTable table(0, 0);
    for (const Stage& st : m_stages)
        table = m_lightOnly ? LightTable::Compose(table, st.table) : table;
    int lastRow = -1;
    for (int j = 0; j < vh; ++j) {
        const int sy = int(((qint64(visible.y() - target.y() + j) * H) / th) >> shift);
        uchar* out = part.scanLine(j);
        // In an enlarged view several target rows show one source row, so the finished row is
        // copied. lastRow starts at -1, which keeps the first row from looking for one above it.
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
        if (m_gray) {
            for (int i = 0; i < vw; ++i)
                out[i] = uchar(At(last, columns[size_t(i)], sy));
        } else {
            auto* o = reinterpret_cast<quint32*>(out);
            for (int i = 0; i < vw; ++i)
                o[i] = At(last, columns[size_t(i)], sy);
        }
    }
    painter.drawImage(visible.topLeft(), part);
}
