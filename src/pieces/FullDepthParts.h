#pragma once

#include "base/Rect.h"
#include "image/LayerAdjustment.h"
#include "image/Picture.h"

#include <QCoreApplication>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct PictureMetadata;

// Parts of a picture made again from its file at the file's own depth.
// The window holds a 16-bit PNG or TIFF at 8 bits; its export asks for
// each layer's pixels from here, so the pieces keep the 16 bits (PNG) or
// are rounded to 8 once, from the adjusted 16-bit pixels (JPEG, WebP).
//
// A part is what a layer is: a rectangle cut from the picture as the
// adjustments of the whole picture left it, then adjusted on its own. Only
// the part of the file each part needs is read (LayerAdjustment::Needs,
// through every adjustment back to the file's rows), all of them in one
// pass over the file; the file's orientation tag counts as the first
// adjustments.
class FullDepthParts {
    Q_DECLARE_TR_FUNCTIONS(FullDepthParts)

public:
    struct Part {
        // What was done to the whole picture since it was opened, in order.
        std::vector<LayerAdjustment> picture;
        // Cut from the picture so adjusted (clipped to it).
        Rect rect;
        // Then done to the part itself, in order.
        std::vector<LayerAdjustment> own;
    };

    // Whether the file metadata says the pixels came from holds samples
    // of more than 8 bits (the window's loader notes it).
    static bool IsDeep(const PictureMetadata& metadata);

    // The parts from the file at path, first page; upright is the size the
    // picture was opened at (the file must still be that picture, and
    // unchanged since, when metadata says where it came from). out gets
    // one picture per part, carrying metadata; a part with no pixels (its
    // rectangle off the picture) or whose adjustment failed gets none.
    // going(rows read, rows) is asked between bands; false stops the
    // reading (then false with an empty *error). False with *error when the
    // file cannot be read as it was or the parts do not fit in memory.
    static bool Make(const QString& path, QSize upright, const std::shared_ptr<const PictureMetadata>& metadata,
        const std::vector<Part>& parts, std::vector<Picture>* out, QString* error,
        const std::function<bool(int done, int total)>& going = {});

    // The adjustments that stand a file's rows upright for its
    // orientation tag (EXIF's numbering).
    static std::vector<LayerAdjustment> Upright(int orientation);
};
