#pragma once

#include "image/DetailSource.h"

#include "detect/DetectSettings.h"
#include "image/PictureStrip.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>


// Finds the pieces of a picture: photos on a scanned page, the panels of a
// long strip, objects on a plain background (see DetectSettings). The search
// runs on a reduced copy of the picture and goes back to full resolution
// only along the edges it found, so a 150-megapixel JPEG is never decoded
// whole: FindInFile reads it once at 1/4 (libjpeg's DCT scaling), in bands
// on the cores it may use, searches a 1/8 copy halved from it as the rows
// come in, and places the edges on the 1/4 copy.
class PieceDetector {
public:
    // A picture in memory (RGB32, ARGB32 or Grayscale8).
    static DetectResult FindInImage(const QImage& picture, const DetectSettings& settings);
    // A JPEG or BMP file, upright as the loader shows it. A BMP is loaded
    // whole (it has no reduced decoding).
    static DetectResult FindInFile(const QString& path, const DetectSettings& settings);
    // A reduced copy the caller already has (any size up to the picture's;
    // each of its pixels stands for a block of the picture) and the picture's
    // full-resolution pixels behind it. For a live preview: reduce once,
    // search many times.
    static DetectResult Find(const QImage& reduced, const DetailSource& detail, const DetectSettings& settings);
    // Several pictures read as one strip (PictureStrip): each is reduced on
    // its own and the copies laid out as the strip lays out the pictures;
    // full-resolution rows come from the pictures they fall in.
    static DetectResult FindInStrip(const QStringList& paths, const PictureStrip::Settings& strip, const DetectSettings& settings);

    // The reduction FindInImage and FindInFile use by default for a picture
    // of this size: the largest of 1, 2, 4 and 8 that keeps at least a
    // megapixel (smaller pictures are searched as they are).
    static int AutoReduction(QSize pictureSize);
    // A copy of picture reduced by denominator, each pixel the average of
    // its block; RGB32.
    static QImage Reduce(const QImage& picture, int denominator);
    // The same, showing opacity (clear white, opaque black) when seeThrough,
    // what SeeThrough(picture) says, asked once by the caller.
    static QImage Reduce(const QImage& picture, int denominator, bool seeThrough);
    // True when some pixel of picture is not wholly opaque: its pieces are
    // then found by opacity (sprites on a transparent sheet).
    static bool SeeThrough(const QImage& picture);
    // What the finders look at: picture itself at denominator 1, unless it
    // has transparency (then its opacity), else Reduce.
    static QImage Reduced(const QImage& picture, int denominator, bool seeThrough);
    // The finders' closer look at picture's full-resolution pixels, shown as
    // the reduced copy shows them: by opacity when seeThrough.
    static DetailSource DetailOf(const QImage& picture, bool seeThrough);
};
