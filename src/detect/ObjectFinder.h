#pragma once

#include "detect/DetectInput.h"

// Objects on a plain background (sprites on a sheet, items on a flat colour):
// every connected region that differs from the border's colour, its box
// found on the reduced copy and then set to the pixel at full resolution
// from four thin strips along the box's sides. Boxes that overlap or lie
// closer than the gap become one.
class ObjectFinder {
public:
    static void Find(const DetectInput& input, DetectResult* result);
};
