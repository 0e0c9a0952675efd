#pragma once

#include "codec/jpeg/JpegBlockGrid.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <mutex>

// What a picture file says about its pixels beyond the pixels themselves,
// kept so that every piece cut from it says the same: its colour profile,
// its pixel density, the rest of its EXIF block, and for JPEG files the
// quality it was saved with and the block grid lossless cuts follow.
struct PictureMetadata {
    // Density units as JFIF counts them.
    enum DensityUnit { AspectOnly = 0, PerInch = 1, PerCentimetre = 2 };

    QByteArray iccProfile; // the ICC profile, empty when the file has none
    bool hasDensity = false;
    int densityUnit = AspectOnly;
    int xDensity = 1;
    int yDensity = 1;
    // The EXIF block (APP1 body, "Exif\0\0" first) as the file holds it.
    // Empty when the file has none.
    QByteArray exif;
    // exif made fit for pieces (orientation 1, no thumbnail; nothing when it
    // cannot be trusted), worked out the first time a piece keeps it, so a
    // run that drops the EXIF never edits it. Shared by copies: set exif
    // before the first call.
    QByteArray ExifForPieces() const;
    int sourceQuality = 0; // JPEG quality estimated from its tables, 1..100; 0 when unknown
    // A PNG's gamma (gAMA, times 100000; 0: none) and sRGB rendering intent
    // (0..3; -1: none), kept for PNG pieces.
    int pngGamma = 0;
    int srgbIntent = -1;

    // Where the picture came from, so a later lossless cut can tell that
    // the file is still the one that was opened.
    QString sourcePath;
    qint64 sourceSize = -1;
    QDateTime sourceModified;
    JpegBlockGrid grid; // valid only for JPEG files
    // Bits per sample in the file (16 for a 16-bit PNG or TIFF), whatever
    // depth the pixels that carry this are held at.
    int sourceDepth = 8;

    // Density as PNG's pHYs states it: pixels per metre when metric,
    // otherwise only the aspect ratio. False when there is no density.
    bool PixelsPerMetre(quint32* x, quint32* y, bool* metric) const;
    // True when the file at sourcePath still has the size and time it had.
    bool SourceUnchanged() const;

private:
    struct EditedExif {
        std::once_flag once;
        QByteArray block;
    };
    std::shared_ptr<EditedExif> m_forPieces = std::make_shared<EditedExif>();
};
