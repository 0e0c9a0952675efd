#include "views/RubberBandTool.h"

#include "doc/CKorvelDoc.h"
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
        m_pMainFrame->SetStatusText(
            SelectionRule::StatusText(canvas.x(), canvas.y(), m_pDoc->GetRubberBand(), m_pDoc->GetZoom()));
}

void RubberBandTool::Press(const Event& e)
{
    const QPoint p = e.canvas;
    const Picture& picture = *m_pDoc->GetImage();
    // Layers are cut from the pixels, which a picture still opening lacks.
    if (m_pDoc->IsLoading())
        return;
    if (!SelectionRule::AcceptsPress(p.x(), p.y(), picture.GetWidth(), picture.GetHeight(), m_pDoc->GetZoom()))
        return;
    m_bTracking = true;
    Rect band(p.x(), p.y(), p.x(), p.y());
    // A fixed-size box shows at once under the pointer; the other styles
    // show nothing until the first move.
    if (m_pMainFrame && m_pMainFrame->GetSelStyle() == SelectionRule::SEL_FIXED_SIZE)
        SelectionRule::ApplySize(band, p.x(), p.y(), m_pMainFrame->GetSelWidth(), m_pMainFrame->GetSelHeight(),
            m_pDoc->GetZoom());
    m_pDoc->SetRubberBand(band);
}

void RubberBandTool::Move(const Event& e)
{
    // The pane answers only the pointer over itself, also during a drag.
    if (!e.inView)
        return;
    const QPoint p = e.canvas;
    if (!m_bTracking) {
        m_pDoc->SetRubberBand(Rect(0, 0, 0, 0));
    } else {
        if (!m_pMainFrame)
            return;
        Rect band = m_pDoc->GetRubberBand();
        SelectionRule::Follow(band, m_pMainFrame->GetSelStyle(), p.x(), p.y(), m_pMainFrame->GetSelWidth(),
            m_pMainFrame->GetSelHeight(), m_pDoc->GetZoom());
        m_pDoc->SetRubberBand(band);
    }
    SetStatusForPointer(p);
}

void RubberBandTool::Release(const Event& e)
{
    // A release away from the pane is not seen: the selection goes on until
    // the next release over it.
    if (!e.inView || !m_bTracking)
        return;
    const double z = m_pDoc->GetZoom();
    Rect band = m_pDoc->GetRubberBand();
    if (band.right == band.left || z <= 0) {
        m_bTracking = false;
        return;
    }
    if (!m_pMainFrame)
        return;
    const Picture& picture = *m_pDoc->GetImage();
    const QPoint p
        = SelectionRule::ClampRelease(e.canvas.x(), e.canvas.y(), picture.GetWidth(), picture.GetHeight(), z);
    SelectionRule::Follow(band, m_pMainFrame->GetSelStyle(), p.x(), p.y(), m_pMainFrame->GetSelWidth(),
        m_pMainFrame->GetSelHeight(), z);
    if (const std::optional<Rect> layer = SelectionRule::LayerRect(band, z)) {
        m_pDoc->AddLayer(*layer);
        band = Rect(0, 0, 0, 0);
    }
    m_pDoc->SetRubberBand(band);
    m_bTracking = false;
}
