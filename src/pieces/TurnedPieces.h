#pragma once

#include "pieces/BandCutter.h"

#include <vector>

class DetailSource;

// Pieces turned after they are cut, as the window's free turn turns a
// layer (a tilted photo straightened: bilinear, the bounding box of the
// turned piece, white corners). A turn needs the whole piece, so the parts
// of the picture they cover are read at full resolution, only the rows they
// cross when the picture is a JPEG file, in as many passes as the memory
// budget asks; each is turned and written like every other piece.
class TurnedPieces {
public:
    struct Piece {
        Rect rect; // inside the picture, not empty
        float turn = 0; // degrees, clockwise positive
        QString path;
        Rect keep; // the part of the turned piece written (empty: all of it)
        bool replace = false; // see CutPiece::replace
    };

    // writer decides how files are put in place and when to stop; outcomes
    // gets one entry per piece. False when the picture could not be read
    // (*pictureError says why). With whole, the picture held in memory,
    // the pieces are cut from it in its own layout (16 bits and alpha
    // kept) instead of from source's 8-bit colour windows.
    static bool Cut(const DetailSource& source, const std::vector<Piece>& pieces, BandCutter& writer,
        std::vector<PieceResult>* outcomes, QString* pictureError, const QImage* whole = nullptr);
};
