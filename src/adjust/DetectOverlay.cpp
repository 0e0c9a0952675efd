/*
 * Draws the proposed pieces on a widget laid over the viewport of an image view. SetPieces
 * replaces the whole list and asks for a repaint, as do scrolling and zoom changes. paintEvent
 * works out every position afresh from the document's zoom and the scroll bars, so no screen
 * coordinates are stored that could go stale. An event filter on the viewport keeps the widget at
 * its size.
 */
#include "adjust/DetectOverlay.h"

#include "doc/CKorvelDoc.h"
#include "doc/ExportUi.h"
#include <QAbstractScrollArea>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QScrollBar>

DetectOverlay::DetectOverlay(QAbstractScrollArea* view, CKorvelDoc* doc)
    : QWidget(view->viewport())
    , m_view(view)
    , m_doc(doc)
{
    setObjectName(QStringLiteral("DetectOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(view->viewport()->rect());
    view->viewport()->installEventFilter(this);
    auto repaint = [this]() { update(); };
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, repaint);
    if (doc)
        connect(doc, &CKorvelDoc::zoomChanged, this, repaint);
    // A child created after its parent is already visible stays hidden until it is shown.
    show();
}

void DetectOverlay::SetPieces(std::vector<DetectedPiece> pieces)
{
    m_pieces = std::move(pieces);
    update();
}

bool DetectOverlay::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == parentWidget() && e->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The event is only watched, not consumed, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, e);
}

long long DetectOverlay::NumberOf(size_t index) const
{
    const long long before = m_doc ? m_doc->LayerCount() : 0;
    // With a start number of 1 and three layers in the document, index 0 gives 1 + 3 + 0 = 4.
    return static_cast<long long>(SaveSettings().m_nStart) + before + static_cast<long long>(index);
}

void DetectOverlay::paintEvent(QPaintEvent*)
{
    if (m_pieces.empty() || !m_doc)
        return;
    const double zoom = m_doc->GetZoom();
    const QPointF scroll(m_view->horizontalScrollBar()->value(), m_view->verticalScrollBar()->value());
    // Image to viewport: at zoom 2 with the bars at 100 and 50, image point (80, 40) lands at (160
    // - 100, 80 - 50) = (60, 30).
    auto toClient = [&](QPointF image) { return image * zoom - scroll; };
    // The two extra pixels keep a box that lies just outside but whose outline reaches in.
    const QRectF shown = QRectF(rect()).adjusted(-2, -2, 2, 2);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    QColor fill = kOutline;
    fill.setAlpha(40);
    const QPen solid(kOutline, 2);
    QPen dashed(kOutline, 1, Qt::DashLine);

    for (size_t index = 0; index < m_pieces.size(); ++index) {
        const DetectedPiece& piece = m_pieces[index];
        const QRectF box(toClient(QPointF(piece.rect.left, piece.rect.top)),
            toClient(QPointF(piece.rect.right, piece.rect.bottom)));
        // A skipped box still counts in index, so the others keep their numbers while scrolling.
        if (!box.intersects(shown))
            continue;
        QPolygonF outline;
        if (piece.outline.size.isEmpty()) {
            outline = QPolygonF(box);
        } else {
            for (const QPointF& corner : piece.outline.Corners())
                outline << toClient(corner);
        }
        if (piece.Tilt() != 0) {
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box);
        }
        painter.setPen(solid);
        painter.setBrush(fill);
        painter.drawPolygon(outline);

        // The number the layer will have, on a plate so it reads on any
        // picture.
        const QString label = QString::number(NumberOf(index));
        QRectF plate = painter.fontMetrics().boundingRect(label).adjusted(-4, -1, 4, 1);
        plate.moveTopLeft(box.topLeft() + QPointF(3, 3));
        painter.setPen(Qt::NoPen);
        painter.setBrush(kOutline);
        painter.drawRect(plate);
        painter.setPen(Qt::black);
        painter.drawText(plate, Qt::AlignCenter, label);
    }
}
