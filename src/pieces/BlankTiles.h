#pragma once

#include "base/Rect.h"

#include <QString>

#include <atomic>
#include <vector>

class QImage;

// Which pieces of a picture are blank: one colour, every pixel within
// tolerance (0..255, per channel) of the piece's first pixel. The picture
// is read once, in bands (PictureRows), and a piece is no longer looked at
// once one pixel of it differs.
class BlankTiles {
public:
    // rects lie inside the picture (empty ones count as not blank).
    // False with *error when the picture could not be read to the end of
    // the last piece.
    static bool Find(const QString& path, const std::vector<Rect>& rects, int tolerance, std::vector<bool>* blank,
        QString* error, const std::atomic<bool>* cancel = nullptr);
    // The same for a picture in memory (RGB32, ARGB32 or Grayscale8).
    static bool IsBlank(const QImage& image, const Rect& rect, int tolerance);
};
