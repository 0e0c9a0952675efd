#pragma once

#include "base/Rect.h"

#include <QImage>
#include <QSize>

// Turning a picture by a free angle (degrees, positive = clockwise):
// bilinear, bounding-box result, white where the picture does not reach,
// or transparent where the picture has alpha.
class FreeRotation {
public:
    // The turned picture, same format as the source (the 16-bit layouts
    // turned at their depth, see TurnDeepPart; other colour pictures than
    // RGB32/ARGB32/Grayscale8 come back as RGB32). When the turned
    // bottom-right corner lands within a quarter pixel of where an exact
    // 0, 90, 180 or -90 degree turn puts it, that exact turn is done
    // instead, losslessly. A null result means the source was null or the
    // result could not be allocated.
    static QImage Rotate(const QImage& source, float angle);

    // The bounding box of a width x height picture turned by angle:
    // floor(W|cos| + H|sin| + 0.5) x floor(W|sin| + H|cos| + 0.5).
    static QSize BoundingSize(int width, int height, float angle);

    // Which exact turn stands in for angle on a width x height picture:
    // 0, 90, 180 or -90, or -1 when the angle needs resampling.
    static int RightAngleFor(int width, int height, float angle);

    // Where one pixel of Rotate's result comes from, for previews that work
    // out only the pixels a view shows. Pixel (dx, dy) of a source of size
    // source turned into a result of size turned (BoundingSize) is either
    // Background() or the blend of source pixels (x, y), (x+1, y),
    // (x, y+1), (x+1, y+1) with weights wx, wy (0..255), any of them
    // Beyond() its nearest pixel where it lies outside the source: exactly
    // what Rotate computes there, when it resamples (RightAngleFor gives -1).
    struct Tap {
        bool background = true;
        int x = 0, y = 0;
        quint32 wx = 0, wy = 0;
        // The same weights to 16 bits (0..65535), for 16-bit pictures.
        quint32 fineX = 0, fineY = 0;
    };
    static Tap TapAt(QSize source, QSize turned, float angle, int dx, int dy);
    // TapAt for the many pixels of one turn, its sine and cosine worked out
    // once: a preview asks for a million taps per paint.
    class Taps {
    public:
        Taps() = default;
        Taps(QSize source, QSize turned, float angle);
        Tap At(int dx, int dy) const;

    private:
        QSize m_source, m_turned;
        double m_cos = 1, m_sin = 0;
        int m_stepX = 0, m_stepY = 0;
    };
    // A turn of a 16-bit picture (Grayscale16, RGBX64, RGBA64) at its own
    // depth: the samples Rotate takes (TapAt), blended with 16-bit
    // weights, white or transparent where the picture does not reach, as
    // Rotate does. Only want, a part of the turned picture (BoundingSize),
    // is made; part holds the source's pixels in its rectangle at, which
    // must take in DeepPartFor(source, angle, want). Resampled whatever the
    // angle. Null for another layout or when memory runs out.
    static QImage TurnDeepPart(const QImage& part, const Rect& at, QSize source, float angle, const Rect& want);
    // The part of a source of size source that TurnDeepPart reads to make
    // want: clipped to the source, never empty for a source that is not.
    static Rect DeepPartFor(QSize source, float angle, const Rect& want);

    // What a turn puts where the picture does not reach: white, or with
    // alpha transparent (white in its colour, for whatever ignores alpha).
    static quint32 Background(bool alpha);
    // A neighbour just outside the picture's edge, blended into the edge's
    // pixels: white, or with alpha the nearest pixel inside made
    // transparent, so the edge fades out in its own colour, not to white.
    static quint32 Beyond(quint32 nearest, bool alpha);
    static quint32 Blend(quint32 tl, quint32 tr, quint32 bl, quint32 br, quint32 wx, quint32 wy);
    static uchar BlendGray(uchar tl, uchar tr, uchar bl, uchar br, quint32 wx, quint32 wy);

    // A writable picture for a result that is written from end to end.
    // Large ones are placed on huge pages where the system offers them:
    // first touching hundreds of megabytes page by page can cost more than
    // the pixel work itself. The pixels are uninitialised.
    static QImage AllocateResult(QSize size, QImage::Format format);
};
