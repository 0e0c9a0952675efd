#pragma once

#include "codec/ExifOrientation.h"
#include "codec/PictureFormat.h"
#include "codec/PictureMetadata.h"

#include <QSize>
#include <QString>

#include <memory>

// What a picture file's header says, read once and carried from the plan to
// the cut: its format, its size as stored and as shown (upright), its EXIF
// orientation and, for JPEG files, what pieces carry besides pixels and the
// block grid lossless cuts follow. Nothing here decodes a pixel.
struct PictureHeader {
    QString path;
    int page = 0; // a TIFF's page (0: the first)
    PictureFormat::Kind format = PictureFormat::Unknown;
    QSize stored; // as the pixels lie in the file
    int orientation = 1; // EXIF, 1..8
    // What pieces carry besides pixels: ICC profile, density, EXIF, and
    // for JPEG files the quality, the block grid and which file it was (so
    // a later cut can tell it changed). Null for BMP files.
    std::shared_ptr<const PictureMetadata> metadata;

    bool IsValid() const { return format != PictureFormat::Unknown && !stored.isEmpty(); }
    // The size as shown, which every plan and layer is in.
    QSize Upright() const { return UprightSize(stored, orientation); }
    int Width() const { return Upright().width(); }
    int Height() const { return Upright().height(); }
    // A JPEG that needs no turning: the engine streams it in bands and may
    // copy its blocks.
    bool IsUprightJpeg() const { return format == PictureFormat::Jpeg && orientation == 1; }

    // Orientations 5 to 8 stand the stored picture on its side.
    static bool Exchanges(int orientation) { return ExifOrientation::Exchanges(orientation); }
    static QSize UprightSize(const QSize& stored, int orientation)
    {
        return Exchanges(orientation) ? stored.transposed() : stored;
    }

    // Reads the header of the file at path (a JPEG file is opened once);
    // page picks a TIFF's page. False with *error in words when the file
    // is missing, empty, not a picture we read, or its header is damaged.
    static bool Read(const QString& path, PictureHeader* header, QString* error, int page = 0);
};
