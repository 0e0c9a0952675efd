#pragma once

#include "detect/DetectInput.h"

// Photos on a plain background (a scanned album page): each region that
// differs from the border's colour and fills a rectangle is one photo, found
// as a turned rectangle on the reduced copy and then fitted to its edges at
// full resolution: along every side a few dozen short profiles across the
// edge are read from the picture itself, the crossing from photo to
// background is located to a fraction of a pixel, and a line fitted through
// them (points off the line, from dust or a photo's pale border, left out)
// gives each side's place and turn.
class PhotoFinder {
public:
    static void Find(const DetectInput& input, DetectResult* result);
};
