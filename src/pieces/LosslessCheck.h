#pragma once

#include "base/Rect.h"

#include <QSize>
#include <QString>

class Picture;
struct PictureMetadata;
struct PieceFormat;

// Whether a piece would be written as a copy of its source JPEG's blocks,
// and why not: the one rule the export, korvel-cut, the file preview, the
// strip marks and the block snapping all ask.
class LosslessCheck {
public:
    // Why piece (a layer's picture, cut from a loaded picture) would be
    // encoded rather than copied when written in format; empty when it would
    // be copied. Looks at the pixels' history and the source's block grid,
    // not at the file on disk (the writer checks that the file is still the
    // one opened).
    static QString Refusal(const Picture& piece, const PieceFormat& format);
    static bool WouldCopy(const Picture& piece, const PieceFormat& format) { return Refusal(piece, format).isEmpty(); }
    // Whether piece would be copied once JPEG with lossless export is chosen
    // (the strip's and the file list's marks).
    static bool CanCopy(const Picture& piece);
    // The same for a piece to be cut at rect (picture pixels as shown,
    // clipped to the picture) from the file whose header gave source, with
    // its own adjustments or none: what a list of pieces or a typed
    // rectangle knows before anything is cut. Empty when it would be copied.
    static QString CopyRefusal(const PictureMetadata& source, const Rect& rect, bool adjusted = false);
    static bool CanCopy(const PictureMetadata& source, const Rect& rect) { return CopyRefusal(source, rect).isEmpty(); }
    // The same for a planned piece: cut is its part inside the picture,
    // turn how much it is turned after cutting (a found tilted photo).
    static QString PieceRefusal(const PictureMetadata& source, const Rect& cut, float turn);
    // The MCU size of the JPEG picture was loaded from, as shown; empty for
    // other pictures, for turned photos and for pictures adjusted since they
    // were loaded, whose pieces are never copied.
    static QSize BlockSize(const Picture& picture);
};
