/*
 * Models a picture's background as one median colour with a tolerance, then marks pixels outside
 * that tolerance as content. FromBorder gathers the frame's pixels and hands them to FromPixels,
 * which uses histograms to get the colour, noise, threshold and plain share. ContentMask applies
 * the finished model to a whole picture, reading its scan lines as 32-bit pixels.
 */
#include "detect/BackgroundModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// The lower median: the first value where the running total reaches half the count, so with 4
// pixels the second smallest.
int medianOf(const std::array<long long, 256>& histogram, long long count)
{
    long long seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[size_t(v)];
        if (2 * seen >= count)
            return v;
    }
    return 255;
}

} // namespace

// With noise 10 at sensitivity 50 the threshold is max(31, 33) = 33.
BackgroundModel::BackgroundModel(QRgb colour, double noise, int sensitivity)
    : m_colour(colour)
    , m_noise(noise)
    // Three typical deviations keep the noise out whatever the sensitivity.
    , m_threshold(std::max(BaseThreshold(sensitivity), int(std::ceil(3 * noise)) + 3))
{
}

// Runs from 56 at sensitivity 0 down to 6 at 100, so a higher sensitivity counts fainter
// differences as content.
int BackgroundModel::BaseThreshold(int sensitivity)
{
    const int s = std::clamp(sensitivity, 0, 100);
    return 6 + (100 - s) / 2;
}

BackgroundModel BackgroundModel::FromPixels(const std::vector<QRgb>& pixels, int sensitivity)
{
    // Without pixels the model is white and noiseless, and its plain share keeps the default 1, so
    // IsPlain() holds.
    if (pixels.empty())
        return BackgroundModel(qRgb(255, 255, 255), 0, sensitivity);
    std::array<long long, 256> r {}, g {}, b {}, d {};
    for (QRgb p : pixels) {
        ++r[size_t(qRed(p))];
        ++g[size_t(qGreen(p))];
        ++b[size_t(qBlue(p))];
    }
    const long long n = (long long)pixels.size();
    const QRgb colour = qRgb(medianOf(r, n), medianOf(g, n), medianOf(b, n));
    // Distances need the finished median, hence a second pass.
    for (QRgb p : pixels)
        ++d[size_t(Distance(p, colour))];
    BackgroundModel model(colour, medianOf(d, n), sensitivity);
    long long plain = 0;
    for (int v = 0; v <= model.m_threshold && v < 256; ++v)
        plain += d[size_t(v)];
    model.m_plainShare = double(plain) / double(n);
    return model;
}

BackgroundModel BackgroundModel::FromBorder(const QImage& picture, int sensitivity)
{
    const int w = picture.width(), h = picture.height();
    const int band = std::max(2, std::min(w, h) / 50);
    std::vector<QRgb> frame;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        if (y < band || y >= h - band) {
            frame.insert(frame.end(), line, line + w);
            continue;
        }
        for (int x = 0; x < std::min(band, w); ++x)
            frame.push_back(line[x]);
        // Starting no earlier than band keeps columns of a very narrow picture from being counted
        // twice.
        for (int x = std::max(band, w - band); x < w; ++x)
            frame.push_back(line[x]);
    }
    return FromPixels(frame, sensitivity);
}

std::vector<uint8_t> BackgroundModel::ContentMask(const QImage& picture) const
{
    const int w = picture.width(), h = picture.height();
    std::vector<uint8_t> mask(size_t(w) * h);
    // The largest channel difference is above the threshold when any one
    // is: a table per channel says which values are.
    uint8_t far[3][256];
    const int colour[3] = { qRed(m_colour), qGreen(m_colour), qBlue(m_colour) };
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            far[c][v] = std::abs(v - colour[c]) > m_threshold ? 1 : 0;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uint8_t* out = &mask[size_t(y) * w];
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            out[x] = far[0][qRed(p)] | far[1][qGreen(p)] | far[2][qBlue(p)];
        }
    }
    return mask;
}
