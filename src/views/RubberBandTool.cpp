#include "views/RubberBandTool.h"

#include "doc/CKorvelDoc.h"
#include "doc/CanvasMapping.h"
#include "doc/SelectionRule.h"
#include "views/IMainFrame.h"

#include <optional>

RubberBandTool::RubberBandTool(CKorvelDoc* doc, IMainFrame* mainFrame)
    : m_pDoc(doc)
    , m_pMainFrame(mainFrame)
{
}

void RubberBandTool::SetStatusForPointer(const QPoint& canvas)
{
    if (m_pMainFrame)
        m_pMainFrame->SetStatusText(SelectionRule::StatusText(
            canvas.x(), canvas.y(), m_bTracking ? m_rect : Rect(), m_pDoc->GetZoom()));
}

void RubberBandTool::ShowBand()
{
    m_pDoc->SetRubberBand(CanvasMapping::ImageToCanvas(m_rect, m_pDoc->GetZoom()));
}

void RubberBandTool::Follow(const QPoint& canvas)
{
    const double z = m_pDoc->GetZoom();
    SelectionRule::Follow(m_rect, m_pMainFrame->GetSelStyle(), CanvasMapping::CanvasToImage(canvas.x(), z),
        CanvasMapping::CanvasToImage(canvas.y(), z), m_pMainFrame->GetSelWidth(), m_pMainFrame->GetSelHeight());
}

void RubberBandTool::Press(const Event& e)
{
    const QPoint p = e.canvas;
    const Picture& picture = *m_pDoc->GetImage();
    // Layers are cut from the pixels, which a picture still opening lacks.
    if (m_pDoc->IsLoading())
        return;
    const double z = m_pDoc->GetZoom();
    if (!SelectionRule::AcceptsPress(p.x(), p.y(), picture.GetWidth(), picture.GetHeight(), z))
        return;
    m_bTracking = true;
    const int x = CanvasMapping::CanvasToImage(p.x(), z);
    const int y = CanvasMapping::CanvasToImage(p.y(), z);
    m_rect = Rect(x, y, x, y);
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
    const QPoint p = e.canvas;
    if (!m_bTracking) {
        m_pDoc->SetRubberBand(Rect(0, 0, 0, 0));
    } else {
        if (!m_pMainFrame)
            return;
        Follow(p);
        ShowBand();
    }
    SetStatusForPointer(p);
}

void RubberBandTool::Release(const Event& e)
{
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
    Follow(p);
    m_bTracking = false;
    if (const std::optional<Rect> layer = SelectionRule::LayerRect(m_rect, z)) {
        m_pDoc->AddLayer(*layer);
        m_pDoc->SetRubberBand(Rect(0, 0, 0, 0));
    } else {
        ShowBand();
    }
}
