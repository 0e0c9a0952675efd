#pragma once

#include "base/Rect.h"

#include <QSize>
#include <QString>

#include <vector>

// Reads a manifest.json back and checks it against the files beside it:
// every listed file is there with the SHA-256 the run recorded, and the
// pieces of each source tile it, with no gap and no overlap beyond the
// overlap a piece declares. What the rejoin and korvel-cut --verify stand on.
class ManifestCheck {
public:
    struct Piece {
        QString name; // as listed: relative to the manifest's folder
        QString path; // resolved
        Rect rect; // in the source
        Rect covers; // the part of the source it stands for: before a trim, else rect
        QSize size; // as written
        bool adjusted = false; // turned, mirrored or lightened: not a plain crop
        int overlap = 0; // pixels it may share with a neighbour, as declared
        QString sha256;
    };
    struct Source {
        QString name;
        int width = 0;
        int height = 0;
        std::vector<Piece> pieces;
        std::vector<Rect> leftOut; // left out on purpose: blank, or trimmed to nothing
    };
    struct Fault {
        QString file; // the piece's name, or the source's for a tiling fault
        QString text;
    };

    // Parses the manifest at path; false with *error when it cannot be read
    // or is not a manifest (a size cap keeps a hostile file from filling memory).
    static bool Read(const QString& path, std::vector<Source>* sources, QString* error);

    // Every file's presence and SHA-256; then each source's tiling.
    static std::vector<Fault> CheckFiles(const std::vector<Source>& sources);
    static std::vector<Fault> CheckTiling(const Source& source);

    // A manifest lists at most this many bytes of JSON.
    static constexpr qint64 MaxBytes = 256ll << 20;
};
