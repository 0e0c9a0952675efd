#pragma once

#include <QImage>
#include <QRgb>

#include <cstdint>
#include <vector>

// The plain colour around the pieces, and how far a pixel must stray from it
// to count as content. Distances are the largest of the three channel
// differences, 0..255.
class BackgroundModel {
public:
    BackgroundModel() = default;
    BackgroundModel(QRgb colour, double noise, int sensitivity);

    // From the frame of an RGB32 picture (the outer 2% of every side, at
    // least two pixels): the per-channel median colour, and how much of the
    // frame is that colour.
    static BackgroundModel FromBorder(const QImage& picture, int sensitivity);

    // The typical colour of a set of pixels (per-channel median) and their
    // typical distance from it.
    static BackgroundModel FromPixels(const std::vector<QRgb>& pixels, int sensitivity);

    QRgb Colour() const { return m_colour; }
    // The typical distance of a background pixel from Colour().
    double Noise() const { return m_noise; }
    // Content where Distance() is above this.
    int Threshold() const { return m_threshold; }
    // The share of the pixels it was made from that lie within Threshold().
    double PlainShare() const { return m_plainShare; }
    // True when the border is mostly one quiet colour: there is a background
    // to tell pieces from. A busy border (a photograph's) raises the noise
    // and with it the threshold, which must not make it pass for plain.
    bool IsPlain() const { return m_plainShare >= 0.6 && m_noise <= kMaxPlainNoise; }

    // The most a plain background may vary (typical distance).
    static constexpr double kMaxPlainNoise = 8;

    // One byte per pixel of an RGB32 picture, row after row: 1 for content.
    std::vector<uint8_t> ContentMask(const QImage& picture) const;

    int Distance(QRgb p) const { return Distance(p, m_colour); }
    bool IsContent(QRgb p) const { return Distance(p) > m_threshold; }
    static int Distance(QRgb a, QRgb b)
    {
        const auto gap = [](int x, int y) { return x > y ? x - y : y - x; };
        const int r = gap(qRed(a), qRed(b)), g = gap(qGreen(a), qGreen(b)), bl = gap(qBlue(a), qBlue(b));
        const int rg = r > g ? r : g;
        return rg > bl ? rg : bl;
    }
    // The threshold a sensitivity (0..100) asks for before noise is counted.
    static int BaseThreshold(int sensitivity);

private:
    QRgb m_colour = qRgb(255, 255, 255);
    double m_noise = 0;
    int m_threshold = 32;
    double m_plainShare = 1;
};
