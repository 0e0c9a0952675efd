#include "views/CPicPartView.h"

#include "doc/CKorvelDoc.h"
#include "pieces/LosslessCheck.h"
#include "views/CDlgLayerProps.h"
#include "views/IMainFrame.h"
#include "views/ImageRenderer.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>

CPicPartView::CPicPartView(CKorvelDoc* doc, QWidget* parent, IMainFrame* mainFrame)
    : CKorvelView(doc, parent)
    , m_pMainFrame(mainFrame)
    , m_penSelected(QColor(255, 0, 0), 2, Qt::DashLine)
{
    SetScrollSizes(QSize(kSlot, kSlot));
    if (doc) {
        // The strip keeps its first size until the list first changes.
        connect(doc, &CKorvelDoc::layersChanged, this, &CPicPartView::UpdateLayerStrip);
        connect(doc, &CKorvelDoc::selectionChanged, viewport(), qOverload<>(&QWidget::update));
        connect(doc, &CKorvelDoc::exportFormatChanged, viewport(), qOverload<>(&QWidget::update));
    }
}

void CPicPartView::OnInitialUpdate()
{
    CKorvelView::OnInitialUpdate();
    m_penSelected = QPen(QColor(255, 0, 0), 2, Qt::DashLine);
    SetScrollSizes(QSize(kSlot, kSlot));
}

void CPicPartView::UpdateLayerStrip()
{
    CKorvelDoc* doc = GetDocument();
    if (!doc)
        return;
    SetScrollSizes(QSize(kSlot, StripHeight(doc->LayerCount())));
    viewport()->update();
}

int CPicPartView::StripHeight(int count)
{
    // Every entry counts, also layers without a picture that take no slot.
    return static_cast<int>(std::min<qint64>(static_cast<qint64>(kSlot) * std::max(count, 0), INT_MAX));
}

Rect CPicPartView::ThumbnailRect(int w, int h, int top)
{
    // A sliver still shows as one line rather than a blank slot.
    if (w < h)
        return Rect(0, top, std::max(1, static_cast<int>(static_cast<qint64>(w) * kSlot / h)), top + kSlot);
    if (w <= 0)
        return Rect(0, top, kSlot, top);
    return Rect(0, top, kSlot, top + std::max(1, static_cast<int>(static_cast<qint64>(h) * kSlot / w)));
}

void CPicPartView::OnDraw(QPainter& painter)
{
    CKorvelDoc* doc = GetDocument();
    if (!doc)
        return;
    const QRect client = viewport()->rect();
    painter.fillRect(client, Qt::white);

    const QPoint scroll = GetScrollPosition();
    painter.translate(-scroll);
    const QRect visible = client.translated(scroll);
    painter.setClipRect(visible);
    painter.setBrush(Qt::NoBrush);
    const QPen black(Qt::black, 1);
    const CutLayer* selected = doc->GetSelectedLayer();

    // Slots are assigned to pictures in list order, so every entry must be
    // walked; only the slots on screen are painted.
    int top = 0;
    for (int i = 0; i < doc->LayerCount(); ++i) {
        const CutLayer* layer = doc->Layer(i);
        const Picture& pic = layer->GetImage();
        if (!pic.IsValid())
            continue;
        const QRect slot(0, top, kSlot, kSlot);
        if (top > visible.bottom())
            break;
        if (slot.intersects(visible)) {
            painter.fillRect(slot, Qt::white);
            pic.Draw(painter, ThumbnailRect(pic.GetWidth(), pic.GetHeight(), top).toQRect());
            painter.setPen(layer == selected ? m_penSelected : black);
            // The outline's last row and column lie inside the slot.
            painter.drawRect(QRect(0, top, kSlot - 1, kSlot - 1));
            ImageRenderer::DrawNumber(painter, QPoint(2, top + 2), ImageRenderer::ExportNumber(i));
            const QString mark = SlotMark(i);
            if (!mark.isEmpty())
                ImageRenderer::DrawTag(painter, QPoint(2, top + kSlot - 3), mark, QColor(0, 110, 0, 200), true);
        }
        top += kSlot;
    }
}

QString CPicPartView::SlotMark(int index) const
{
    const CKorvelDoc* doc = GetDocument();
    if (!doc || index < 0 || index >= doc->LayerCount())
        return {};
    // Only while the lossless export is chosen: otherwise every layer is
    // encoded, whatever its place.
    return LosslessCheck::WouldCopy(doc->Layer(index)->GetImage(), doc->ExportFormat()) ? tr("无损") : QString();
}

int CPicPartView::SlotIndexAt(const QPoint& client) const
{
    return (client.y() + GetScrollPosition().y()) / kSlot;
}

void CPicPartView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // A double click on a layer's slot opens its properties.
    CKorvelDoc* doc = GetDocument();
    const int index = SlotIndexAt(e->position().toPoint());
    if (e->button() != Qt::LeftButton || !doc || index >= doc->LayerCount()) {
        CKorvelView::mouseDoubleClickEvent(e);
        return;
    }
    doc->SelectLayer(index);
    CDlgLayerProps::EditLayer(this, doc, index, m_pMainFrame && m_pMainFrame->GetSnapToBlocks());
}

void CPicPartView::mouseReleaseEvent(QMouseEvent* e)
{
    // Qt hands a release outside the pane to the pane that saw the press;
    // the strip only answers releases over itself.
    if (e->button() != Qt::LeftButton || !viewport()->rect().contains(e->position().toPoint())) {
        CKorvelView::mouseReleaseEvent(e);
        return;
    }
    const int index = SlotIndexAt(e->position().toPoint());
    CKorvelDoc* doc = GetDocument();
    if (!doc)
        return;
    // Both panes repaint when the document announces the new selection.
    doc->SelectLayer(index);
    CKorvelView::mouseReleaseEvent(e);
}
