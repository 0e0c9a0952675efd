#pragma once

#include "image/Rect.h"

#include <initializer_list>
#include <vector>

class CKorvelDoc;

// Edges a rectangle being drawn, moved or resized snaps to: the picture's
// edges and the edges of every other layer as it shows, in image pixels.
// Built once per drag; each question costs the number of layers, never the
// picture's size.
class LayerSnap {
public:
    // The screen distance within which an edge snaps.
    static constexpr int kScreenPixels = 6;

    // Lines of doc, leaving out the layer at except (-1: none). zoom turns
    // the screen distance into image pixels. An inactive snap (turned off,
    // or Shift held) answers every question with no change.
    LayerSnap(const CKorvelDoc& doc, int except, double zoom, bool active);

    // The shift that brings the nearest of the given values onto a line
    // within reach, or 0 when none is.
    int ShiftX(std::initializer_list<int> xs) const { return Shift(m_xs, xs); }
    int ShiftY(std::initializer_list<int> ys) const { return Shift(m_ys, ys); }
    int SnapX(int x) const { return x + ShiftX({ x }); }
    int SnapY(int y) const { return y + ShiftY({ y }); }

private:
    int Shift(const std::vector<int>& lines, std::initializer_list<int> values) const;

    std::vector<int> m_xs;
    std::vector<int> m_ys;
    double m_reach = 0; // image pixels
    bool m_active = false;
};
