#include "views/RubberBandTool.h"

#include "doc/CKorvelDoc.h"
#include "doc/CanvasMapping.h"
#include "doc/SelectionRule.h"
#include "views/IMainFrame.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <optional>

RubberBandTool::RubberBandTool(CKorvelDoc* doc, IMainFrame* mainFrame)
    : m_pDoc(doc)
    , m_pMainFrame(mainFrame)
{
}

QString RubberBandTool::WaitText()
{
    return QCoreApplication::translate("RubberBandTool", "正在打开…，请稍候");
}

void RubberBandTool::SetStatusForPointer(const QPoint& canvas, Qt::KeyboardModifiers modifiers)
{
    if (!m_pMainFrame)
        return;
    const double z = m_pDoc->GetZoom();
    Rect layer;
    if (m_bTracking) {
        // What Release would make here; the band itself keeps following
        // the pointer.
        const Picture& picture = *m_pDoc->GetImage();
        const Rect band = m_rect;
        const int anchorTop = m_anchorTop;
        Follow(SelectionRule::ClampRelease(canvas.x(), canvas.y(), picture.GetWidth(), picture.GetHeight(), z),
            modifiers);
        layer = SelectionRule::PartInPicture(m_rect, picture.GetWidth(), picture.GetHeight());
        m_rect = band;
        m_anchorTop = anchorTop;
    }
    m_pMainFrame->SetStatusText(SelectionRule::StatusText(canvas.x(), canvas.y(), layer, z));
}

void RubberBandTool::ShowBand()
{
    m_pDoc->SetRubberBand(CanvasMapping::ImageToCanvas(m_rect, m_pDoc->GetZoom()));
}

void RubberBandTool::Follow(const QPoint& canvas, Qt::KeyboardModifiers modifiers)
{
    const double z = m_pDoc->GetZoom();
    const int style = m_pMainFrame->GetSelStyle();
    const int wv = m_pMainFrame->GetSelWidth(), hv = m_pMainFrame->GetSelHeight();
    QPoint p = Snapped(QPoint(CanvasMapping::CanvasToImage(canvas.x(), z), CanvasMapping::CanvasToImage(canvas.y(), z)),
        modifiers, false);
    if (style == SelectionRule::SEL_FIXED_RATIO)
        m_rect.top = m_anchorTop;
    SelectionRule::Follow(m_rect, style, p.x(), p.y(), wv, hv);
    // Drawn leftwards, a fixed ratio puts the moving corner above the
    // anchor, at a height the ratio sets: that corner is the layer's
    // top-left, which the block grid needs. The rectangle, sized by the
    // ratio, moves up or down as a whole to put its top on the grid; its
    // bottom, on the anchor's side, need not be on it.
    if (style == SelectionRule::SEL_FIXED_RATIO && m_rect.bottom < m_rect.top && m_snap && m_snap->OnBlocks()
        && !(modifiers & Qt::ShiftModifier)) {
        const qint64 shift = m_snap->StartShiftY(m_rect.bottom, m_rect.top);
        m_rect.top = static_cast<int>(std::clamp<qint64>(m_rect.top + shift, INT_MIN, INT_MAX));
        m_rect.bottom = static_cast<int>(std::clamp<qint64>(m_rect.bottom + shift, INT_MIN, INT_MAX));
    }
}

QPoint RubberBandTool::Snapped(QPoint image, Qt::KeyboardModifiers modifiers, bool anchor) const
{
    if (!m_snap || (modifiers & Qt::ShiftModifier))
        return image;
    int x = image.x(), y = image.y();
    const int style = m_pMainFrame ? m_pMainFrame->GetSelStyle() : SelectionRule::SEL_NORMAL;
    if (style == SelectionRule::SEL_FIXED_SIZE) {
        // The box moves whole: its top-left onto the grid, or whichever of
        // its edges is nearer a line.
        const int wv = m_pMainFrame->GetSelWidth(), hv = m_pMainFrame->GetSelHeight();
        x += m_snap->BoxShiftX(x, static_cast<int>(std::min<qint64>(qint64(x) + wv, INT_MAX)));
        y += m_snap->BoxShiftY(y, static_cast<int>(std::min<qint64>(qint64(y) + hv, INT_MAX)));
    } else {
        x = m_snap->SnapX(x);
        // A fixed ratio gives the moving corner's height; only the anchor's
        // and the width's edges snap.
        if (anchor || style != SelectionRule::SEL_FIXED_RATIO)
            y = m_snap->SnapY(y);
    }
    return QPoint(x, y);
}

void RubberBandTool::Press(const Event& e)
{
    const QPoint p = e.canvas;
    const Picture& picture = *m_pDoc->GetImage();
    // Layers are cut from the pixels, which a picture still opening lacks;
    // the user is told why the drag draws nothing.
    if (m_pDoc->IsLoading()) {
        if (m_pMainFrame)
            m_pMainFrame->SetStatusText(WaitText());
        m_bRefused = true;
        return;
    }
    const double z = m_pDoc->GetZoom();
    if (!SelectionRule::AcceptsPress(p.x(), p.y(), picture.GetWidth(), picture.GetHeight(), z))
        return;
    m_bTracking = true;
    m_snap.emplace(*m_pDoc, -1, z, !m_pMainFrame || m_pMainFrame->GetSnap(),
        m_pMainFrame && m_pMainFrame->GetSnapToBlocks());
    const QPoint anchor = Snapped(
        QPoint(CanvasMapping::CanvasToImage(p.x(), z), CanvasMapping::CanvasToImage(p.y(), z)), e.modifiers, true);
    const int x = anchor.x(), y = anchor.y();
    m_rect = Rect(x, y, x, y);
    m_anchorTop = y;
    // A fixed-size box shows at once under the pointer; the other styles
    // show nothing until the first move.
    if (m_pMainFrame && m_pMainFrame->GetSelStyle() == SelectionRule::SEL_FIXED_SIZE)
        SelectionRule::ApplySize(m_rect, x, y, m_pMainFrame->GetSelWidth(), m_pMainFrame->GetSelHeight());
    ShowBand();
}

void RubberBandTool::Move(const Event& e)
{
    // Without a drag only the pointer over the pane counts; during one the
    // band follows wherever the pointer goes.
    if (!e.inView && !m_bTracking)
        return;
    // The pointer's place would hide why the drag draws nothing.
    if (m_bRefused)
        return;
    const QPoint p = e.canvas;
    if (!m_bTracking) {
        m_pDoc->SetRubberBand(Rect(0, 0, 0, 0));
    } else {
        if (!m_pMainFrame)
            return;
        Follow(p, e.modifiers);
        ShowBand();
    }
    SetStatusForPointer(p, e.modifiers);
}

void RubberBandTool::Release(const Event& e)
{
    m_bRefused = false;
    if (!m_bTracking)
        return;
    const double z = m_pDoc->GetZoom();
    const Rect band = CanvasMapping::ImageToCanvas(m_rect, z);
    if (band.right == band.left || z <= 0) {
        m_bTracking = false;
        return;
    }
    if (!m_pMainFrame)
        return;
    // Away from the view the release counts as one on the grey margin.
    const Picture& picture = *m_pDoc->GetImage();
    const QPoint p
        = SelectionRule::ClampRelease(e.canvas.x(), e.canvas.y(), picture.GetWidth(), picture.GetHeight(), z);
    Follow(p, e.modifiers);
    m_bTracking = false;
    m_snap.reset();
    if (const std::optional<Rect> layer = SelectionRule::LayerRect(m_rect, z)) {
        m_pDoc->AddLayer(*layer);
        m_pDoc->SetRubberBand(Rect(0, 0, 0, 0));
    } else {
        ShowBand();
    }
}
