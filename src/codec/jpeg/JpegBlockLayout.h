#pragma once

#include <QtGlobal>

// How a JPEG file lays out its DCT blocks: what a copy of some of its
// blocks needs to be a valid JPEG with the same quantisation. Filled by
// JpegDecoder, read by JpegEncoder; both keep libjpeg's types to themselves.
struct JpegBlockLayout {
    static constexpr int MaxComponents = 4;

    int width = 0; // picture size as stored
    int height = 0;
    int components = 0;
    int jpegColorSpace = 0; // libjpeg's J_COLOR_SPACE of the file
    bool adobeMarker = false; // CMYK files with it store inverted values
    int hSamp[MaxComponents] = {};
    int vSamp[MaxComponents] = {};
    int quantSlot[MaxComponents] = {}; // which table each component uses
    bool hasQuant[4] = {};
    quint16 quant[4][64] = {}; // tables by slot, natural (row by row) order
    int maxH = 1;
    int maxV = 1;
    int blocksPerRow[MaxComponents] = {}; // blocks in one block row, whole MCUs
    int mcuRows = 0; // rows of MCUs ("iMCU rows") in the picture

    // Whether blocks of this file and of other mean the same: one
    // sampling, one colour space, the same quantisation tables (whatever
    // the sizes).
    bool SameCoding(const JpegBlockLayout& other) const
    {
        if (components != other.components || jpegColorSpace != other.jpegColorSpace || adobeMarker != other.adobeMarker
            || maxH != other.maxH || maxV != other.maxV)
            return false;
        for (int c = 0; c < components; ++c) {
            if (hSamp[c] != other.hSamp[c] || vSamp[c] != other.vSamp[c])
                return false;
            const quint16* mine = quant[quantSlot[c]];
            const quint16* theirs = other.quant[other.quantSlot[c]];
            for (int k = 0; k < 64; ++k)
                if (mine[k] != theirs[k])
                    return false;
        }
        return true;
    }

    int McuWidth() const { return maxH * 8; }
    int McuHeight() const { return maxV * 8; }
    int McuColumns() const { return (width + McuWidth() - 1) / McuWidth(); }
};

// One row of MCUs of a JPEG's blocks: for each component c, vSamp[c] block
// rows of blocksPerRow[c] blocks of 64 coefficients each.
struct JpegBlockRow {
    int index = -1; // which MCU row of the picture
    qint16* rows[JpegBlockLayout::MaxComponents][4] = {};
};
