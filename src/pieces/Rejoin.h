#pragma once

#include "pieces/ManifestCheck.h"

#include <QString>

#include <atomic>
#include <functional>

// Rebuilds a source picture from the pieces its manifest lists. To a PNG the
// pieces' pixels are placed back exactly (PNG pieces give the source's
// pixels; JPEG pieces what they decode to). To a JPEG the pieces' DCT blocks
// are joined back without decoding, so block-copied pieces give the
// source's blocks exactly; that needs JPEG pieces of one sampling and one
// set of quantisation tables whose edges lie on the block grid, as
// lossless cuts are. Memory is the pieces that cross the current rows,
// whatever the picture's size. The output is written whole or not at all.
class Rejoin {
public:
    // Checks the pieces of source tile it (no gap; overlaps only where
    // declared) and are plain crops, then writes out; an existing out is
    // replaced only when replace is true.
    static bool Run(const ManifestCheck::Source& source, const QString& out, bool replace, QString* error,
        const std::atomic<bool>* cancel = nullptr);
};
