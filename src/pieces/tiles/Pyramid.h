#pragma once

#include "base/Rect.h"
#include "codec/PieceFormat.h"
#include "pieces/tiles/PyramidShape.h"

#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

struct PictureHeader;

// A zoomable pyramid of one picture: the picture at full size cut into
// square tiles, then halved again and again (each pixel the mean of a 2 x 2
// square) down to the smallest level, every level tiled the same way.
//
//   DeepZoom: NAME.dzi and NAME_files/LEVEL/COLUMN_ROW.EXT, levels 0 (1 x 1)
//             to ceil(log2(longest side)); tiles share Overlap pixels with
//             each neighbour.
//   Iiif:     info.json (IIIF Image API 3, level 0) and static tiles at
//             X,Y,W,H/SW,SH/0/default.EXT for scale factors 1, 2, 4, ...
//             until one tile holds the picture.
//   Xyz:      Z/X/Y.EXT, zoom 0 one tile, every tile whole (filled with the
//             background past the picture).
//
// The picture is read once, from top to bottom in bands, and every level is
// made in that one pass: each level keeps one row of tiles (and its
// overlap), so memory depends on the picture's width, never its height.
// Tiles are encoded on a few threads and each written whole or not at all;
// the descriptor (.dzi, info.json) is written last, so one that exists
// stands for a whole pyramid. A small HTML page beside it shows the pyramid
// from the folder itself, with no server.
//
// With a JPEG format that copies blocks (lossless Auto or Require) and a
// JPEG source, the deepest level's tiles are copied block for block from
// the file before the pass, when every one of them lies on its block grid
// (LosslessCheck: an upright JPEG, tiles a multiple of the block size
// apart, no overlap); the smaller levels are encoded from the one pass as
// ever. A level is copied whole or encoded whole, so no seams of two
// qualities show. Require refuses, before anything is written, a pyramid
// whose deepest level cannot be copied.
class Pyramid {
public:
    using Layout = PyramidLayout;
    using Settings = PyramidSettings;
    using Level = PyramidLevel;
    // One tile: its file, the part of the level it shows (level pixels),
    // the same part of the full picture, and the size of its file.
    struct Tile {
        QString path;
        int level = 0; // as named on disk
        int column = 0;
        int row = 0;
        Rect area;
        Rect rect;
        QSize size;
    };
    // Which tiles of the deepest level are copied from the source's blocks.
    struct CopyPlan {
        std::vector<char> copied; // per tile, row by row; empty: none
        long long count = 0; // tiles copied
        QString why; // why some (or all) tiles are encoded; empty: none is
    };
    struct Result {
        bool ok = false;
        QString error;
        long long tiles = 0;
        std::vector<Level> levels;
        // The deepest level's tiles copied (per tile, row by row; empty
        // when none was), and why the others were encoded.
        std::vector<char> copied;
        long long copiedCount = 0;
        QString notCopied;
    };
    // Work done of the total: picture rows read of its height.
    using Progress = std::function<void(long long done, long long total)>;

    explicit Pyramid(int threads = 0);
    void SetCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    void SetProgress(Progress progress) { m_progress = std::move(progress); }

    // The levels a width x height picture gets, smallest first.
    static std::vector<Level> Levels(const Settings& settings, int width, int height);
    // The names the run will take (descriptor, tile folder, page), to
    // check before anything is written.
    static QStringList Targets(const Settings& settings);
    // Tile column, row of levels[index] (Levels' order).
    static Tile TileAt(const Settings& settings, const std::vector<Level>& levels, size_t index, int column, int row);
    // Every tile, smallest level first, row by row.
    static std::vector<Tile> TilesOf(const Settings& settings, const std::vector<Level>& levels);

    // What a run in settings' format copies of the picture header
    // describes (levels: Levels() of it).
    static CopyPlan PlanCopies(const Settings& settings, const PictureHeader& header, const std::vector<Level>& levels);

    Result Write(const QString& picture, const Settings& settings);

private:
    int m_threads = 0;
    const std::atomic<bool>* m_cancel = nullptr;
    Progress m_progress;
};
