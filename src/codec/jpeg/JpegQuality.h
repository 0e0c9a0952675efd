#pragma once

// The quality setting (1..100, as libjpeg and most programs number it) a
// JPEG's quantisation tables were most likely made with: the quality whose
// standard tables lie nearest. Exact for files written by libjpeg; for
// tables of other origin (cameras) the nearest match.
class JpegQuality {
public:
    // Tables in natural (row by row) order, 64 values each; chroma may be
    // null for gray files. Returns 0 when luma is null.
    static int Estimate(const unsigned short* luma, const unsigned short* chroma);
};
