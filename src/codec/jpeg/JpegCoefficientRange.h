#pragma once

#include "codec/jpeg/JpegBlockLayout.h"

// Whether a piece's DCT values fit the file the block copier writes: a
// baseline JPEG with the standard Huffman tables codes AC values up to
// 1023 and DC differences up to 2047 in magnitude. A damaged or odd file
// may hold larger ones (its own tables can code them); copied as they are,
// they would make a piece no decoder reads.
//
// The piece's blocks are looked at in the order a baseline file codes them
// (MCU by MCU, each component's blocks in turn, the DC of each component
// predicted from its previous block), one MCU row at a time as they come.
class JpegCoefficientRange {
public:
    // The piece: its leftmost MCU column in the source and its size in pixels.
    JpegCoefficientRange(const JpegBlockLayout& source, int leftMcu, int width, int height);

    // The piece's blocks in the next of its MCU rows, taken from a row of the
    // source. False once a value does not fit (and from then on).
    bool Fits(const JpegBlockRow& row);

private:
    bool Block(int component, const qint16* block);

    const JpegBlockLayout& m_source;
    int m_leftMcu = 0;
    int m_mcuColumns = 0;
    int m_mcuRow = 0;
    int m_widthInBlocks[JpegBlockLayout::MaxComponents] = {};
    int m_heightInBlocks[JpegBlockLayout::MaxComponents] = {};
    int m_lastDc[JpegBlockLayout::MaxComponents] = {};
    bool m_fits = true;
};
