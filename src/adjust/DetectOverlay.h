#pragma once

#include "detect/DetectSettings.h"

#include <QWidget>

#include <vector>

class CKorvelDoc;
class QAbstractScrollArea;

// The pieces a search proposes, drawn over the picture of an image view
// while the detection dialog is open: each piece's outline (a tilted photo
// as it lies, with the upright box its layer will cut dashed around it) and
// its number. A transparent child of the view's viewport that takes no
// mouse; it follows the view's zoom and scrolling and costs per paint only
// what the proposals on screen cost, whatever the picture's size.
class DetectOverlay : public QWidget {
    Q_OBJECT
public:
    DetectOverlay(QAbstractScrollArea* view, CKorvelDoc* doc);

    void SetPieces(std::vector<DetectedPiece> pieces);
    const std::vector<DetectedPiece>& Pieces() const { return m_pieces; }
    // The number shown on the index-th proposal: the one its layer will
    // get, after the layers there are, as the strip and the frames number
    // layers and the export numbers their files.
    long long NumberOf(size_t index) const;

    static inline const QColor kOutline { 0, 190, 255 };

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QAbstractScrollArea* m_view;
    CKorvelDoc* m_doc;
    std::vector<DetectedPiece> m_pieces;
};
