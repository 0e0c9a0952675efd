#pragma once

#include "cut/CutLayout.h"
#include "detect/DetectSettings.h"
#include "codec/PieceFormat.h"
#include "image/PictureStrip.h"
#include "pieces/tiles/PrintTiles.h"
#include "pieces/tiles/Pyramid.h"

#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

// Everything a korvel-cut run is told on its command line (and in its
// layers file), checked and ready for CutRunner.
struct CutOptions {
    enum class Existing { Refuse, Overwrite, Skip };
    enum class Outcome { Run, Help, Version, UsageError };

    QStringList pictures;
    CutLayout layout;
    // --detect: each picture's pieces are found in it (then layout is
    // empty), with these settings.
    bool detect = false;
    DetectSettings detectSettings;
    // --skip-blank: pieces of one colour (every pixel within blankTolerance
    // of the piece's first, per channel) are not written; their numbers
    // stay used unless blankRenumber.
    bool skipBlank = false;
    int blankTolerance = 8;
    bool blankRenumber = false;
    // --pyramid: each picture becomes a zoomable pyramid (folder, name and
    // format there; --tile and --overlap give its tiles) instead of pieces.
    bool pyramid = false;
    Pyramid::Settings pyramidSettings;
    // --scale: every piece written once at each of these sizes (factors of
    // its full size, at most 1), reduced from the full-size piece;
    // --max-size: once, reduced to fit (never enlarged).
    std::vector<double> scales;
    QSize maxSize;
    // --pages: each picture printed over sheets of paper, one PDF.
    bool pages = false;
    PrintTiles::Settings pageSettings;
    // --trim: each piece shrinks to its content (what is not fully
    // transparent, or for a piece without transparent pixels what lies
    // further than trimTolerance from background), with trimPad pixels
    // kept around it inside the piece.
    bool trim = false;
    int trimPad = 0;
    int trimTolerance = 8;
    // --background: fills tiles padded past the picture's edge (--edge
    // pad) and the sides of narrower pictures in a --join strip, lies under
    // transparent pixels in JPEG pieces, and is what --trim trims from a
    // picture without transparency.
    QRgb background = 0xffffffff;
    // The export's naming: folder, base name ({stem} stands for each
    // picture's name without its extension), first number, digits.
    // Defaults as the window's settings dialog opens (current folder, empty
    // name, 0) except the digits: as many as the largest number has.
    QString outDir = QStringLiteral(".");
    QString name;
    int start = 0;
    int digits = 1; // 0 with --detect or --tile: as many as the largest number found has
    Existing existing = Existing::Refuse;
    // Print the plan as JSON on stdout and write nothing.
    bool dryRun = false;
    // Where to write the manifest of the run; empty: none.
    QString manifest;
    // --format, --quality, --lossless, --exif: how the pieces are written.
    PieceFormat format;
    bool quiet = false;
    int threads = 0; // 0: as many as the machine has cores
    int page = 0; // the page of a TIFF with several, from 0
    // --join: the pictures, in the order given, are cut as one long picture
    // (strip); pictures holds them, folders and list files expanded.
    bool join = false;
    PictureStrip::Settings strip;
    // --verify MANIFEST: check the files a run wrote, cut nothing.
    QString verify;
    // --rejoin MANIFEST PICTURE: put the files back together into rejoinOut.
    QString rejoin;
    QString rejoinOut;

    // Layouts of more layers than this are refused: every file name of the
    // run is built and checked before anything is written.
    static constexpr long long MaxLayers = 1000000;

    // arguments[0] is the program. Run: *options is filled. Help/Version:
    // *message is the text to print on stdout. UsageError: *message says
    // what is wrong, in one line.
    static Outcome Parse(const QStringList& arguments, CutOptions* options, QString* message);
    static QString HelpText();
    static QString VersionText();
};
