#pragma once

#include "image/Rect.h"

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class JpegDecoder;

// One piece to cut: the part of the picture it covers (already clipped to
// the picture, never empty) and the file it goes to.
struct CutPiece {
    Rect rect;
    QString path;
};

struct PieceOutcome {
    bool written = false;
    QString error; // why not, when not written
};

// Cuts many pieces out of one picture in one pass, writing each through
// PieceWriter.
//
// From a JPEG the picture is decoded in bands of rows into a few reused band
// buffers, and each band is handed to the encoders of the pieces crossing it;
// a piece's encoder opens when the bands reach its top and closes (and its
// file is put in place) at its bottom. Memory is a few bands plus the open
// encoders, whatever the picture's height. The decoding thread runs ahead
// while band buffers are free and otherwise encodes too; the other threads
// only encode. Every piece receives its bands in order, one thread at a
// time, so the bytes never depend on the scheduling.
class BandCutter {
public:
    // Work done out of the total: rows decoded out of the picture's height
    // (called on the decoding thread after each band), or pieces written
    // out of all for a picture in memory.
    using Progress = std::function<void(long long done, long long total)>;

    // threads: all threads used, the calling one included (0: one per core).
    explicit BandCutter(int threads = 0);

    void SetProgress(Progress progress) { m_progress = std::move(progress); }
    // Rows per band; 0 picks a band of about a megabyte or two.
    void SetBandRows(int rows) { m_bandRows = rows; }

    // decoder: opened on the picture (header read), not started. Returns
    // false when the picture could not be decoded to its end (PictureError()
    // says why); pieces finished before the damage are written all the same.
    // outcomes gets one entry per piece, in the order given.
    bool CutJpeg(
        JpegDecoder& decoder, const std::vector<CutPiece>& pieces, std::vector<PieceOutcome>* outcomes);
    // The same from a picture already in memory (RGB32 or Grayscale8).
    void CutImage(
        const QImage& image, const std::vector<CutPiece>& pieces, std::vector<PieceOutcome>* outcomes);

    const QString& PictureError() const { return m_pictureError; }

private:
    int ThreadCount() const;

    int m_threads = 0;
    int m_bandRows = 0;
    Progress m_progress;
    QString m_pictureError;
};
