#pragma once

#include "codec/PieceEncoder.h"
#include "base/Rect.h"

#include <QRgb>
#include <QSize>

#include <memory>
#include <vector>

// Puts a piece's rows into a frame before they reach the encoder: the part
// of the frame the picture does not cover (a tile padded past the picture's
// edge) is filled with the background, and the framed piece is reduced to
// the size asked by area averaging (every source pixel weighs by the part
// of an output pixel it covers), so a scaled piece is made from the piece
// at full resolution, band by band.
//
// Begin and RowsWritten speak of the cut rows (the part inside the
// picture), so a band cutter feeds this encoder as it feeds any other.
// Rows are 8-bit gray or colour, or (SetRows) 16-bit ones, averaged at
// their depth.
class FramedEncoder : public PieceEncoder {
public:
    // cut lies inside frame; size is at most frame's size.
    FramedEncoder(std::unique_ptr<PieceEncoder> inner, const Rect& cut, const Rect& frame, QSize size, QRgb background);

    // inner itself when frame (empty: cut) and size (empty: frame's) ask
    // for nothing, else inner wrapped.
    static std::unique_ptr<PieceEncoder> Wrap(
        std::unique_ptr<PieceEncoder> inner, const Rect& cut, const Rect& frame, QSize size, QRgb background);

    bool Begin(QIODevice* device, int width, int height, bool gray) override;
    bool WriteRows(const uchar* firstRow, qsizetype stride, int count) override;
    int RowsWritten() const override { return m_cutRows; }
    bool Finish() override;
    const QString& LastError() const override;

private:
    bool FramedRow(const uchar* row); // one row of the frame (null: background)
    bool ReducedRow(const uchar* row);
    bool EmitAccumulated();

    std::unique_ptr<PieceEncoder> m_inner;
    Rect m_cut;
    Rect m_frame;
    QSize m_size;
    QRgb m_background;
    int m_bpp = 4;
    int m_channels = 4;
    bool m_deep = false; // 16-bit samples (SetRows: Grayscale16, RGBX64, RGBA64)
    uchar m_pixel[8] = {}; // the background as a pixel
    int m_cutRows = 0;
    int m_frameRows = 0; // rows of the frame passed on
    std::vector<uchar> m_row; // one framed row
    std::vector<uchar> m_out; // one output row
    // Area averaging: each framed column's share of the output columns.
    struct Share {
        int out;
        float weight;
    };
    std::vector<Share> m_columnShares; // up to two per framed column
    std::vector<int> m_columnStart; // first share of each framed column
    std::vector<float> m_across; // one framed row reduced across
    std::vector<float> m_sum; // the output row being gathered
    int m_outRow = 0;
    QString m_error;
};
