#pragma once

#include "base/Rect.h"

#include <QSize>
#include <QString>

// The grid of DCT blocks of a JPEG file as lossless cuts see it: a piece
// can be copied block for block, without decoding its pixels, when its
// left and top edges lie on the grid of whole MCUs (8 or 16 pixels a side,
// depending on the chroma subsampling). Its width and height may be
// anything: the blocks at its right and bottom edge are copied whole, and a
// decoder shows only the part inside the piece.
class JpegBlockGrid {
public:
    JpegBlockGrid() = default;
    // Size as stored, MCU size in pixels, EXIF orientation (1..8).
    JpegBlockGrid(int width, int height, int mcuWidth, int mcuHeight, int orientation);

    bool IsValid() const { return m_width > 0 && m_height > 0 && m_mcuWidth > 0 && m_mcuHeight > 0; }
    // The MCU size: what drawing snaps to for lossless pieces.
    QSize BlockSize() const { return QSize(m_mcuWidth, m_mcuHeight); }
    // The picture's size as stored.
    QSize StoredSize() const { return QSize(m_width, m_height); }
    int Orientation() const { return m_orientation; }

    // Why the piece covering rect (picture pixels as shown, already
    // clipped to the picture) cannot be copied block for block; empty when
    // it can.
    QString Refusal(const Rect& rect) const;

private:
    int m_width = 0;
    int m_height = 0;
    int m_mcuWidth = 0;
    int m_mcuHeight = 0;
    int m_orientation = 1;
};
