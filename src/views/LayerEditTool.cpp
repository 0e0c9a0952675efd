/*
 * Turns a drag on the canvas into one move or one resize of a document layer. Press finds what
 * lies under the pointer, selects that layer and records its rectangles together with a snapper.
 * Follow works the result out afresh from those starting values at each event, so rounding and
 * snapping do not add up over a drag. Move and Release both go through Follow, the first to report
 * the size, the second to hand the result to the document, and Paint draws from the same members.
 * m_part tells whether a drag is on; while it is Nothing the other drag members are stale.
 */
#include "views/LayerEditTool.h"

#include "doc/CKorvelDoc.h"
#include "doc/CanvasMapping.h"
#include "doc/SelectionRule.h"
#include "views/IMainFrame.h"
#include "views/ImageRenderer.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Taken in 64 bits, since edges at -2000000000 and 2000000000 lie further apart than an int can
// hold. Negative once a drag has carried one side past the other.
qint64 Width(const Rect& r)
{
    return static_cast<qint64>(r.right) - r.left;
}

qint64 Height(const Rect& r)
{
    return static_cast<qint64>(r.bottom) - r.top;
}

// A coordinate beyond int stops at the limit instead of wrapping round to the other sign.
int Hold(qint64 v)
{
    return static_cast<int>(std::clamp<qint64>(v, INT_MIN, INT_MAX));
}

Rect Offset(const Rect& r, QPoint d)
{
    return Rect(Hold(qint64(r.left) + d.x()), Hold(qint64(r.top) + d.y()), Hold(qint64(r.right) + d.x()),
        Hold(qint64(r.bottom) + d.y()));
}

// A drag on the inside or on the frame moves the layer whole.
bool Moves(LayerEditTool::Part p)
{
    return p == LayerEditTool::Inside || p == LayerEditTool::Frame;
}

// A corner answers to two of these four tests and an edge handle to one, so Follow can set each
// side on its own: TopLeft moves the left and the top.
bool MovesLeft(LayerEditTool::Part p)
{
    return p == LayerEditTool::TopLeft || p == LayerEditTool::Left || p == LayerEditTool::BottomLeft;
}

bool MovesRight(LayerEditTool::Part p)
{
    return p == LayerEditTool::TopRight || p == LayerEditTool::Right || p == LayerEditTool::BottomRight;
}

bool MovesTop(LayerEditTool::Part p)
{
    return p == LayerEditTool::TopLeft || p == LayerEditTool::Top || p == LayerEditTool::TopRight;
}

bool MovesBottom(LayerEditTool::Part p)
{
    return p == LayerEditTool::BottomLeft || p == LayerEditTool::Bottom || p == LayerEditTool::BottomRight;
}

} // namespace

LayerEditTool::LayerEditTool(CKorvelDoc* doc, IMainFrame* mainFrame)
    : m_pDoc(doc)
    , m_pMainFrame(mainFrame)
{
}

bool LayerEditTool::FixedSize() const
{
    // Without a main window neither fixed style applies and the handles resize freely.
    return m_pMainFrame && m_pMainFrame->GetSelStyle() == SelectionRule::SEL_FIXED_SIZE;
}

bool LayerEditTool::FixedRatio() const
{
    return m_pMainFrame && m_pMainFrame->GetSelStyle() == SelectionRule::SEL_FIXED_RATIO;
}

std::array<QRect, 8> LayerEditTool::Handles(const Rect& canvas)
{
    const Rect r = canvas.Normalized();
    const int cx = static_cast<int>((qint64(r.left) + r.right) / 2);
    const int cy = static_cast<int>((qint64(r.top) + r.bottom) / 2);
    // PartAt casts an index into this list straight to Part, so the order must stay that of the
    // enum's first eight values.
    const QPoint centres[8] = { { r.left, r.top }, { cx, r.top }, { r.right, r.top }, { r.right, cy },
        { r.right, r.bottom }, { cx, r.bottom }, { r.left, r.bottom }, { r.left, cy } };
    std::array<QRect, 8> squares;
    // With kHandle at 7 the square starts 3 pixels before its centre: a handle centred on 100
    // covers 97 to 103.
    for (int i = 0; i < 8; ++i)
        squares[i] = QRect(centres[i] - QPoint(kHandle / 2, kHandle / 2), QSize(kHandle, kHandle));
    return squares;
}

// Writes to layer only on a hit; on Nothing the caller's value is left as it was.
LayerEditTool::Part LayerEditTool::PartAt(const QPoint& canvas, int* layer) const
{
    const double z = m_pDoc->GetZoom();
    const int selected = m_pDoc->GetSelectedIndex();
    if (selected >= 0) {
        const Rect shown = CanvasMapping::ImageToCanvas(ImageRenderer::ShownRect(*m_pDoc->Layer(selected)), z);
        if (!FixedSize()) {
            const std::array<QRect, 8> handles = Handles(shown);
            // Tested before the frame and the inside, which the handles overlap. On a layer so
            // small that handles cover one another, the first in Part order wins.
            for (int i = 0; i < 8; ++i) {
                if (handles[i].contains(canvas)) {
                    if (layer)
                        *layer = selected;
                    return static_cast<Part>(i);
                }
            }
        }
        // The hatched band and the selection's line round it.
        const int reach = ImageRenderer::kHatchWidth + ImageRenderer::kSelectedWidth;
        const QRect inside = shown.Normalized().toQRect();
        // This rectangle contains the inside too, so a second test below tells the two apart. The
        // band is 3 + 2 = 5 canvas pixels wide.
        const QRect frame = inside.adjusted(-reach, -reach, reach, reach);
        if (frame.contains(canvas)) {
            if (layer)
                *layer = selected;
            return inside.contains(canvas) ? Inside : Frame;
        }
    }
    // Later layers are drawn over earlier ones.
    for (int i = m_pDoc->LayerCount() - 1; i >= 0; --i) {
        if (CanvasMapping::ImageToCanvas(ImageRenderer::ShownRect(*m_pDoc->Layer(i)), z).toQRect().contains(canvas)) {
            if (layer)
                *layer = i;
            return Inside;
        }
    }
    return Nothing;
}

Qt::CursorShape LayerEditTool::CursorAt(const QPoint& canvas) const
{
    switch (PartAt(canvas)) {
    case TopLeft:
    case BottomRight:
        return Qt::SizeFDiagCursor;
    case TopRight:
    case BottomLeft:
        return Qt::SizeBDiagCursor;
    case Top:
    case Bottom:
        return Qt::SizeVerCursor;
    case Left:
    case Right:
        return Qt::SizeHorCursor;
    case Inside:
    case Frame:
        return Qt::SizeAllCursor;
    case Nothing:
        break;
    }
    return Qt::ArrowCursor;
}

void LayerEditTool::Press(const Event& e)
{
    int index = -1;
    const Part part = PartAt(e.canvas, &index);
    if (part == Nothing)
        return;
    // Taking hold of a layer selects it, as a click on its slot does.
    m_pDoc->SelectLayer(index);
    const CutLayer& layer = *m_pDoc->Layer(index);
    m_part = part;
    m_index = index;
    m_press = e.canvas;
    // The layer's own rectangle can differ from where it shows, as when it reaches past the
    // picture. A resize works on the first; a move is snapped and outlined by the second.
    m_start = layer.GetRect().Normalized();
    m_startShown = ImageRenderer::ShownRect(layer);
    // The repaint asked for below may come before the first Move, and must then outline the layer
    // where it stands.
    m_target = m_start;
    m_offset = QPoint();
    // Built once per drag, so the snapping switches and the reach stay as they were at the press.
    // The layer itself is left out, or it would stick to its own old edges.
    m_snap.emplace(*m_pDoc, index, m_pDoc->GetZoom(), !m_pMainFrame || m_pMainFrame->GetSnap(),
        m_pMainFrame && m_pMainFrame->GetSnapToBlocks());
    RequestRepaint();
}

// Needs a drag in progress, since m_snap is used without a test.
void LayerEditTool::Follow(const Event& e)
{
    const double z = m_pDoc->GetZoom();
    // Read at each event, so Shift can be pressed or let go in the middle of a drag.
    const bool snap = !(e.modifiers & Qt::ShiftModifier);
    const int px = CanvasMapping::CanvasToImage(e.canvas.x(), z);
    const int py = CanvasMapping::CanvasToImage(e.canvas.y(), z);
    if (Moves(m_part)) {
        int dx = static_cast<int>(qint64(px) - CanvasMapping::CanvasToImage(m_press.x(), z));
        int dy = static_cast<int>(qint64(py) - CanvasMapping::CanvasToImage(m_press.y(), z));
        if (snap) {
            // Snapping looks at the edges the user sees; the shift found then goes into the
            // offset, which moves the layer's own rectangle by the same amount.
            const Rect moved = Offset(m_startShown, QPoint(dx, dy));
            dx += m_snap->BoxShiftX(moved.left, moved.right);
            dy += m_snap->BoxShiftY(moved.top, moved.bottom);
        }
        m_offset = QPoint(dx, dy);
        m_target = Offset(m_start, m_offset);
        return;
    }
    const int x = snap ? m_snap->SnapX(px) : px;
    const int y = snap ? m_snap->SnapY(py) : py;
    // Sides the handle does not hold keep their starting place. A held side may pass its opposite
    // here; Paint and Release normalize the result.
    Rect r = m_start;
    if (MovesLeft(m_part))
        r.left = x;
    if (MovesRight(m_part))
        r.right = x;
    if (MovesTop(m_part))
        r.top = y;
    if (MovesBottom(m_part))
        r.bottom = y;
    if (FixedRatio() && Width(m_start) > 0 && Height(m_start) > 0) {
        // The side the pointer moves leads; the other follows the layer's
        // ratio, away from the fixed corner or edge.
        const bool widthLeads = MovesLeft(m_part) || MovesRight(m_part);
        if (widthLeads) {
            // A layer of 400 by 300 dragged to a width of 200 gets 200 * 300 / 400 = 150. If the
            // width has turned negative so does h, and the rectangle flips both ways.
            const qint64 h = Width(r) * Height(m_start) / Width(m_start);
            if (MovesTop(m_part)) {
                r.top = Hold(qint64(r.bottom) - h);
                // The ratio, not the pointer, set the top; on the block
                // grid the layer moves whole to put it there, its bottom
                // following by the ratio's height.
                if (snap && m_snap->OnBlocks() && h > 0) {
                    const qint64 shift = m_snap->StartShiftY(r.top, r.bottom);
                    r.top = Hold(r.top + shift);
                    r.bottom = Hold(r.bottom + shift);
                }
            } else {
                r.bottom = Hold(qint64(r.top) + h);
            }
        } else {
            // The Top and Bottom handles come here: the left side stays and the right follows, so
            // 400 by 300 dragged to a height of 150 becomes 200 wide.
            const qint64 w = Height(r) * Width(m_start) / Height(m_start);
            r.right = Hold(qint64(r.left) + w);
        }
    }
    m_target = r;
}

void LayerEditTool::Move(const Event& e)
{
    if (m_part == Nothing || m_index >= m_pDoc->LayerCount())
        return;
    Follow(e);
    // The size the layer will have where it is dropped, as it is drawn: the
    // part inside the picture.
    const Picture& picture = *m_pDoc->GetImage();
    if (m_pMainFrame)
        m_pMainFrame->SetStatusText(SelectionRule::StatusText(e.canvas.x(), e.canvas.y(),
            SelectionRule::PartInPicture(m_target, picture.GetWidth(), picture.GetHeight()), m_pDoc->GetZoom()));
    RequestRepaint();
}

void LayerEditTool::Release(const Event& e)
{
    if (m_part == Nothing)
        return;
    const Part part = m_part;
    const bool present = m_index < m_pDoc->LayerCount();
    // The release point counts even if no move event was sent for it.
    if (present)
        Follow(e);
    // The drag ends before the change below is announced.
    m_part = Nothing;
    // With m_part already Nothing, a Cancel made in answer to the change returns at once.
    m_snap.reset();
    if (present) {
        // One change for the whole drag.
        if (Moves(part)) {
            // A plain click, or a drag brought back to its start, leaves the document unchanged.
            if (!m_offset.isNull())
                m_pDoc->MoveLayer(m_index, m_offset.x(), m_offset.y());
        } else {
            const Rect r = m_target.Normalized();
            // A side dropped exactly on its opposite gives an empty rectangle, and the layer then
            // keeps its old one.
            if (!r.IsRectEmpty() && r != m_start)
                m_pDoc->ResizeLayer(m_index, r);
        }
    }
    RequestRepaint();
}

void LayerEditTool::Cancel()
{
    if (m_part == Nothing)
        return;
    m_part = Nothing;
    m_snap.reset();
    RequestRepaint();
}

void LayerEditTool::Paint(QPainter& painter, const QRect& visible) const
{
    const double z = m_pDoc->GetZoom();
    Rect shown;
    if (Moves(m_part)) {
        shown = Offset(m_startShown, m_offset);
    } else if (m_part != Nothing) {
        shown = m_target.Normalized();
    } else {
        const CutLayer* selected = m_pDoc->GetSelectedLayer();
        if (!selected)
            return;
        shown = ImageRenderer::ShownRect(*selected);
    }
    const Rect canvas = CanvasMapping::ImageToCanvas(shown, z);
    // Handles stick out round the rectangle, so the view is widened by a handle's side to keep
    // those that just reach into it.
    if (!ImageRenderer::FrameVisible(canvas, visible.adjusted(-kHandle, -kHandle, kHandle, kHandle)))
        return;
    painter.save();
    if (m_part != Nothing) {
        painter.setPen(QPen(ImageRenderer::kSelected, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen paints one column and one row more than the rectangle's size, hence the
        // pixel taken off each.
        painter.drawRect(canvas.toQRect().adjusted(0, 0, -1, -1));
    }
    // The same condition as in PartAt, so handles are drawn just when they can be grabbed.
    if (!FixedSize()) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::white);
        for (const QRect& handle : Handles(canvas))
            painter.drawRect(handle.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}
