#pragma once

#include "detect/DetectInput.h"

// Cut lines through the blank bands of a long strip (comic panels one below
// the other, a scrolled page): a blank row is one whose pixels all keep
// close to its own colour, that colour close to the strip's gutter colour
// (faint gradients pass). The bands are found on the reduced copy and their
// edges read again at full resolution, so a cut never crosses content the
// copy blurred away. Without a target length every blank band between
// content gets a cut in its middle; with one, the cut goes through the blank
// band nearest to each multiple of it, or straight through at the multiple
// (with a warning) when no band lies within a quarter of the target.
class BandFinder {
public:
    static void Find(const DetectInput& input, DetectResult* result);
};
