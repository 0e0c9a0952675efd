#pragma once

#include "base/Rect.h"

#include <initializer_list>
#include <vector>

class CKorvelDoc;

// Edges a rectangle being drawn, moved or resized snaps to, in image pixels:
// the picture's edges and the edges of every other layer as it shows, within
// a few screen pixels; or, with the block grid on, the open JPEG's block
// grid at any distance, so the layer's blocks can be copied as they are.
// Built once per drag; each question costs the number of layers, never the
// picture's size.
class LayerSnap {
public:
    // The screen distance within which an edge snaps.
    static constexpr int kScreenPixels = 6;

    // Lines of doc, leaving out the layer at except (-1: none). zoom turns
    // the screen distance into image pixels. edges: the picture's and the
    // layers' edges ("对齐"); blocks: the block grid of the picture, when it
    // has one ("对齐 JPEG 块"), which then rules. A snap with neither (or
    // Shift held, which the caller asks for with both false) answers every
    // question with no change.
    LayerSnap(const CKorvelDoc& doc, int except, double zoom, bool edges, bool blocks);

    // An edge that may end up on either side: a drawn corner or a resize
    // handle. On the grid it goes to the nearest block line or the
    // picture's far edge.
    int SnapX(int x) const { return x + Shift(m_x, { x }); }
    int SnapY(int y) const { return y + Shift(m_y, { y }); }
    // The shift that moves a whole box, edges (first, last): on the grid
    // its first edge goes to the nearest block start inside the picture,
    // otherwise whichever edge is nearer a line does.
    int BoxShiftX(int left, int right) const { return BoxShift(m_x, left, right); }
    int BoxShiftY(int top, int bottom) const { return BoxShift(m_y, top, bottom); }
    // On the grid, the shift that puts a box's top edge on the nearest block
    // start inside the picture, as BoxShiftY does, except that a bottom
    // inside the picture stays inside (the block start above is taken
    // then): a box whose size a ratio set moves whole. 0 off the grid.
    long long StartShiftY(int top, int bottom) const { return StartShift(m_y, top, bottom); }
    // The offset an arrow key gives a box: by (dx, dy) pixels, or on the
    // grid by as many blocks, from block start to block start.
    int NudgeX(int left, int dx) const { return Nudge(m_x, left, dx); }
    int NudgeY(int top, int dy) const { return Nudge(m_y, top, dy); }
    // The block grid rules.
    bool OnBlocks() const { return m_x.block > 0; }

private:
    struct Axis {
        std::vector<int> lines; // edges within reach
        int block = 0; // the grid's step; 0 without a grid
        int extent = 0; // the picture's width or height
    };
    int Shift(const Axis& axis, std::initializer_list<int> values) const;
    int BoxShift(const Axis& axis, int first, int last) const;
    long long StartShift(const Axis& axis, int first, int last) const;
    int Nudge(const Axis& axis, int first, int steps) const;

    Axis m_x;
    Axis m_y;
    double m_reach = 0; // image pixels
    bool m_active = false;
};
