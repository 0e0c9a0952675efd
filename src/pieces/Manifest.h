#pragma once

#include "image/LayerAdjustment.h"
#include "base/Rect.h"

#include <QByteArray>
#include <QJsonArray>
#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

// manifest.json: what an export or a korvel-cut run wrote, for checking
// and for the tools that come after. The window and korvel-cut write the
// same format:
//   {"pictures": [{"source": {"name": "a.jpg", "width": 4000, "height": 3000},
//                  "files": [{"name": "a_0.jpg", "rect": [x, y, w, h],
//                             "size": [w, h], "row": 1, "column": 1,
//                             "overlap": [x, y], "frame": [x, y, w, h],
//                             "adjustments": [...],
//                             "sha256": "...", "layer": "sky"}]}]}
// ("layer", the layer's own name, only for a layer that has one; a piece
// trimmed to its content has "untrimmed": [x, y, w, h], the rectangle it
// had before, and "offset": [x, y], where the file's top-left lies in it,
// as sprite-sheet tools record a trimmed sprite; "copied", true or false,
// for a pyramid's deepest tiles when blocks were to be copied; beside
// "files", "left": [[x, y, w, h], ...], the parts left out on purpose)
// A file's name is its path from the manifest's folder; its rectangle is
// the part of the source it was cut from; its SHA-256 is read back from
// the file on disk when the manifest is written.
class Manifest {
public:
    struct File {
        QString path;
        Rect rect;
        QSize size;
        std::vector<LayerAdjustment> adjustments;
        int row = 0; // from 1; 0: not told
        int column = 0;
        std::optional<QPoint> overlap {}; // a grid's or tiles' piece: pixels shared with the left and upper neighbour
        int level = -1; // a pyramid's tile: its level as named on disk
        double scale = 0; // a reduced copy: its factor of the full size
        std::vector<Rect> pages {}; // a PDF of printed sheets: each sheet's part of the picture
        Rect frame {}; // padded past the picture: the whole piece in picture pixels (rect is the part cut)
        QString layer {}; // the layer's own name, if any
        // Trimmed to its content: the piece's rectangle before (in picture
        // pixels); the file shows the part at frame (or rect) of it, its
        // offset inside it written beside.
        Rect untrimmed {};
        std::optional<bool> copied {}; // a lossless run's tile: copied from the source's blocks or encoded
    };

    // A new source picture; the files added after it were cut from it.
    void AddPicture(const QString& path, int width, int height);
    void AddFile(const File& file);
    // A part of the current picture left out on purpose (a blank tile
    // skipped, a piece trimmed to nothing), so a check of the tiling does
    // not take it for a gap.
    void AddLeftOut(const Rect& rect);
    bool IsEmpty() const { return m_pictures.isEmpty(); }

    // The manifest as JSON, names taken from folder.
    QByteArray ToJson(const QString& folder, QString* error) const;
    // Written whole or not at all at path; false with *error in words (also
    // when a listed file could not be read back).
    bool Save(const QString& path, QString* error) const;

    static QJsonArray AdjustmentsJson(const std::vector<LayerAdjustment>& adjustments);
    // Lower-case hex SHA-256 of the file's bytes; empty with *error when it
    // cannot be read.
    static QString Sha256(const QString& path, QString* error);

private:
    struct Source {
        QString path;
        int width = 0;
        int height = 0;
        std::vector<File> files;
        std::vector<Rect> leftOut;
    };
    QList<Source> m_pictures;
};
