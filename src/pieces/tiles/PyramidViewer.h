#pragma once

#include "pieces/tiles/PyramidShape.h"

#include <QByteArray>

#include <vector>

// The HTML page written beside a pyramid: one self-contained file (its
// script and style inside, the pyramid's levels written into it) that
// shows the picture from the tiles next to it, opened straight from the
// disk with no server and no network. Drag to pan, the wheel or a double
// click to zoom, buttons and keys (+, -, 0, arrows) for the same.
// Tiles with transparency (alpha: the picture has it) are shown over a
// checkerboard, each tile covering the coarser ones drawn under it while it
// loaded.
//
// For tests and scripts: with "#selftest" after its address the page zooms
// with a wheel event and pans with a drag of pointer events once its first
// tiles are in, and writes what happened as JSON into <pre id="selftest">.
class PyramidViewer {
public:
    static QByteArray Page(const PyramidSettings& settings, int width, int height,
        const std::vector<PyramidLevel>& levels, bool alpha = false);
};
