#pragma once

#include "base/Rect.h"
#include "detect/TiltedRect.h"

#include <QStringList>

#include <vector>

// What the piece finder looks for, and how hard.
struct DetectSettings {
    enum class Mode {
        Photos, // 照片: rectangles, possibly tilted, on a plain background
        Bands, // 条带: cut lines through blank bands of a long strip
        Objects // 对象: connected regions that differ from the background
    };
    enum class Direction {
        Rows, // horizontal cut lines: the strip runs down the page
        Columns // vertical cut lines: the strip runs across
    };

    Mode mode = Mode::Photos;
    // 0..100: higher finds fainter differences from the background (and
    // takes more of the noise for content).
    int sensitivity = 50;
    // Smallest piece kept, as a fraction of the picture's shorter side: a
    // photo or object narrower or lower than this is taken for dust, a band
    // piece lower than this joins its neighbour. Below zero: the mode's own
    // default (DefaultMinSize).
    double minSize = -1;
    // Picture pixels added around each photo or object; negative trims.
    int padding = 0;
    // Objects closer than this many picture pixels become one piece.
    int gap = 0;
    // Bands: 0 cuts in every blank band; otherwise the cut lines go through
    // the blank band nearest to each multiple of this length (in picture
    // pixels along the strip).
    int targetLength = 0;
    // Bands: no piece longer than this along the strip (a platform's limit);
    // 0: none. Each cut then goes through the blank band nearest to the
    // target (the limit when no target is set) that keeps the piece within
    // the limit, or through the quietest row when no band lies within it.
    int maxLength = 0;
    // Bands: cuts land on multiples of this many pixels where a band allows
    // (a JPEG's block rows, so the pieces can be copied without re-encoding);
    // 0: the block rows of the file searched, when it is a JPEG.
    int cutStep = 1;
    // Bands within a limit: where the pictures of a joined strip meet, in
    // pixels along it, ascending. A band holding a seam is cut there (a
    // piece then holds one picture's rows alone), and cutStep counts from
    // the last seam before a cut, each picture's grid its own.
    std::vector<int> seams;
    Direction direction = Direction::Rows;
    // How much the picture is reduced before the search: 1, 2, 4 or 8, or 0
    // to choose by its size (at least about a megapixel is kept).
    int reduction = 0;

    static double DefaultMinSize(Mode mode);
    double EffectiveMinSize() const { return minSize >= 0 ? minSize : DefaultMinSize(mode); }
};

inline double DetectSettings::DefaultMinSize(Mode mode)
{
    switch (mode) {
    case Mode::Photos:
        return 0.05;
    case Mode::Bands:
        return 0.02;
    case Mode::Objects:
        return 0.01;
    }
    return 0.05;
}

// One proposed piece. rect is what a layer cuts (picture pixels, exclusive
// right and bottom, inside the picture). outline is the piece itself: for a
// tilted photo the turned rectangle of its sides, whose upright box is rect;
// turning the piece by -Tilt() shows the photo straight. Tilt is in degrees,
// clockwise positive, within -45..45; 0 for everything but photos.
// straight is, for a piece that is turned (Turn() not 0), the part of the
// turned box that holds the photo and its padding and nothing the turn
// brought in: the largest upright rectangle inside both the photo and the
// box, in the turned pixels (a free turn's bounding box). Cropping to it
// after the turn gives the photo as a scanner's crop-and-straighten would.
struct DetectedPiece {
    Rect rect;
    TiltedRect outline;
    Rect straight;
    double Tilt() const { return outline.angle; }
    // The free turn that sets the piece straight (degrees, clockwise), 0
    // when it needs none.
    float Turn() const;
};

struct DetectResult {
    bool ok = false; // false: the picture could not be read (error says why)
    QString error;
    // In reading order: rows from the top, left to right within a row.
    std::vector<DetectedPiece> pieces;
    // Bands: the cut lines, picture pixels along the strip, in order.
    std::vector<int> cuts;
    // Things the user should know (a forced cut, regions left out, no plain
    // background), each a sentence ready to show.
    QStringList warnings;
};
