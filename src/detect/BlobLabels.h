#pragma once

#include "base/Rect.h"

#include <QPointF>

#include <cstdint>
#include <vector>

// A yes/no map of a small picture (one byte per pixel, row after row) and
// the connected regions (8-neighbourhood) of its set pixels.
class BlobLabels {
public:
    struct Blob {
        int label = 0; // 1-based, as in Label()
        long long area = 0; // pixels
        Rect box; // exclusive right/bottom
    };

    // mask: width * height bytes, nonzero = set.
    BlobLabels(std::vector<uint8_t> mask, int width, int height);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool IsSet(int x, int y) const { return m_mask[size_t(y) * m_width + x] != 0; }

    // Morphological opening by one pixel: drops specks and lines a pixel or
    // two wide, and cuts them off the regions they touch.
    void Open();
    // Morphological closing by one pixel: joins parts split by a thin line.
    void Close();
    // Sets every unset pixel that the picture's border cannot reach through
    // unset pixels: the holes inside regions.
    void FillHoles();

    // Labels the regions; call after the mask is final.
    void Label();
    const std::vector<Blob>& Blobs() const { return m_blobs; }
    // 0 for unset pixels, else the blob's label.
    int LabelAt(int x, int y) const { return m_labels[size_t(y) * m_width + x]; }
    // True when (x, y) or one of its eight neighbours carries label (any
    // label, for NearAnyLabel).
    bool NearLabel(int x, int y, int label) const;
    bool NearAnyLabel(int x, int y) const;

    // The outline points of a blob's pixels as squares: the outer corners of
    // its leftmost and rightmost pixel in every row. Their convex hull is the
    // blob's hull.
    std::vector<QPointF> OutlinePoints(const Blob& blob) const;

private:
    std::vector<uint8_t> m_mask;
    std::vector<uint8_t> m_scratch; // the filters' in-between pass
    std::vector<int> m_labels;
    std::vector<Blob> m_blobs;
    int m_width = 0;
    int m_height = 0;
};
