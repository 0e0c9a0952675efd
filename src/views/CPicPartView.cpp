#include "views/CPicPartView.h"

#include "doc/CKorvelDoc.h"
#include "views/CDlgLayerProps.h"
#include "views/IMainFrame.h"
#include "views/ImageRenderer.h"
#include "views/LayerNameEditor.h"

#include <QKeyEvent>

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
            ImageRenderer::DrawLabel(painter, QPoint(2, top + 2), ImageRenderer::ExportNumber(i), layer->Name(), kSlot - 4);
            const QString mark = SlotMark(i);
            if (!mark.isEmpty())
                ImageRenderer::DrawTag(painter, QPoint(2, top + kSlot - 3), mark, QColor(0, 110, 0, 200), true);
            // A layer with output settings of its own says which.
            const QString badge = layer->Output().Badge();
            if (!badge.isEmpty())
                ImageRenderer::DrawTag(painter, QPoint(kSlot - 2 - ImageRenderer::TagSize(badge).width(), top + kSlot - 3),
                    badge, QColor(30, 70, 160, 210), true);
        }
        top += kSlot;
    }
}

QString CPicPartView::SlotMark(int index) const
{
    const CKorvelDoc* doc = GetDocument();
    if (!doc || index < 0 || index >= doc->LayerCount())
        return {};
    // Only while the lossless export is chosen, for the document or by the
    // layer itself: otherwise the layer is encoded, whatever its place.
    return doc->LayerCopiesBlocks(index) ? tr("无损") : QString();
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
    // The label names the layer: a double click there renames it.
    if ((e->position().toPoint().y() + GetScrollPosition().y()) % kSlot < kLabelBand) {
        RenameLayer(index);
        return;
    }
    CDlgLayerProps::EditLayer(this, doc, index, m_pMainFrame && m_pMainFrame->GetSnapToBlocks());
}

void CPicPartView::RenameLayer(int index)
{
    CKorvelDoc* doc = GetDocument();
    if (!doc || index < 0 || index >= doc->LayerCount())
        return;
    const int slotTop = static_cast<int>(std::min<qint64>(qint64(index) * kSlot, INT_MAX));
    // Scrolled into view first when it is not.
    if (slotTop - GetScrollPosition().y() < 0 || slotTop - GetScrollPosition().y() + kLabelBand > viewport()->height())
        ScrollToPosition(QPoint(0, slotTop));
    const int top = slotTop - GetScrollPosition().y();
    LayerNameEditor::Open(viewport(), QRect(1, top + 1, std::max(kSlot - 2, viewport()->width() - 2), kLabelBand), doc, index);
}

void CPicPartView::keyPressEvent(QKeyEvent* e)
{
    CKorvelDoc* doc = GetDocument();
    if (e->key() == Qt::Key_F2 && e->modifiers() == Qt::NoModifier && doc && doc->GetSelectedIndex() >= 0) {
        RenameLayer(doc->GetSelectedIndex());
        e->accept();
        return;
    }
    CKorvelView::keyPressEvent(e);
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
