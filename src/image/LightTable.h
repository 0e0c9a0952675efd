#pragma once

#include <QImage>

// The brightness/contrast lookup table and its application.
class LightTable {
public:
    LightTable(int brightness, int contrast);
    unsigned char operator[](int v) const { return m_table[v]; }
    // Applies the table to R, G and B (gray for grayscale pictures) in place.
    void Apply(QImage& image) const;

private:
    unsigned char m_table[256];
};
