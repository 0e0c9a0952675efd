#pragma once

#include "codec/PieceFormat.h"

#include <QRgb>
#include <QSize>
#include <QString>

// What a pyramid is asked to be and the levels it gets, apart from Pyramid,
// which writes it, so what only describes a pyramid (its viewer page) needs
// nothing of the writer. Pyramid calls them Layout, Settings and Level.
enum class PyramidLayout { DeepZoom, Iiif, Xyz };

struct PyramidSettings {
    PyramidLayout layout = PyramidLayout::DeepZoom;
    int tileSize = 254;
    int overlap = 1; // DeepZoom only
    PieceFormat format;
    QRgb background = 0xffffffff; // Xyz: past the picture
    QString folder; // written into
    QString name; // DeepZoom: NAME.dzi, NAME_files; all: NAME.html
    QString id; // Iiif: the service's id (default: the folder's name)
    bool replace = false; // may replace what holds the names
};
struct PyramidLevel {
    int number = 0; // as named on disk
    QSize size;
    int columns = 0;
    int rows = 0;
};
