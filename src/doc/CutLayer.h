#pragma once

#include "image/Picture.h"
#include "image/Rect.h"

// One piece cut from the picture: its rectangle in image pixels (exclusive
// right/bottom, not clipped to the picture) and its own pixels. The
// document's whole picture is held in a CutLayer too, so the adjustments
// treat the picture and a layer alike. Copies are independent.
struct CutLayer {
    Rect cutRect;
    Picture cutImage;
};
