#pragma once

#include "base/Rect.h"
#include "pieces/LayerOutput.h"

#include <QJsonObject>
#include <QPoint>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

// One file an export or a korvel-cut run will write, known before anything
// is written.
struct PlannedPiece {
    QString path; // folder, '/', file name
    Rect rect; // where the piece lies in the picture, as laid out (may reach past its edges)
    Rect cut; // the part of rect inside the picture: what is cut (empty: nothing is)
    Rect frame; // what the file shows: cut, or all of rect for a piece padded past the picture's edge
    QSize size; // of the picture written
    float turn = 0; // degrees the piece is turned after it is cut (found tilted photos)
    Rect keep; // the part of the turned piece written (empty: all of it)
    long long number = 0; // its number ({n}): the first piece's number plus its place
    int row = 1; // 1 at the top, counting the different tops of all pieces
    int column = 1; // 1 at the left, counting the different lefts
    QPoint overlap; // pixels shared with the left and the upper neighbour of a grid or tiles
    bool tiled = false; // a piece of a grid or of tiles (its row, column and overlap come from it)
    double scale = 0; // a reduced copy: its factor of the full size; 0: full size
    bool clipped = false; // rect reaches past the picture's edge
    bool overlaps = false; // shares pixels with another piece of the picture
    bool exists = false; // something holds the name already
    bool duplicate = false; // another piece of the run would get the same name
    bool blank = false; // one colour only, left out (then skip too)
    bool skip = false; // not written: kept as it is (skip existing) or outside the picture
    QString refused; // why the chosen format cannot hold it (not written either)
    QString name; // the layer's own name (may be empty)
    LayerOutput output; // what the layer asks of its file beyond the run's format
    // Trimmed to its content: what the piece showed before (its frame, in
    // picture pixels); empty when it was not trimmed. Nothing but
    // transparency or background: trimmedAway (then skip too).
    Rect untrimmed {};
    bool trimmedAway = false;
};

// What an export of one picture's layers, or korvel-cut's cut of one
// picture, will write: each piece's name, place and size, and what is
// worth a look before writing (clipped by the picture's edge, overlapping
// another piece, a file already there, two pieces of one name).
class ExportPlan {
public:
    struct Naming {
        QString folder; // used as given in the names
        QString name; // base name, may hold NameTemplate fields
        int digitsIndex = 0; // 0..3: numbers of 1..4 digits
        long long start = 0; // number of the first piece
        QString stem; // {stem}
        QString extension = QStringLiteral("jpg");
    };
    struct Layer {
        Rect rect; // as laid out in the picture
        QSize size; // of the picture written; empty: the part inside the picture
        float turn = 0;
        // Grid and tiles: the piece's place (row and column from 0) and
        // overlap; -1: counted from the different tops and lefts.
        int row = -1;
        int column = -1;
        QPoint overlap {};
        // The whole rect is written, the part past the picture in the
        // plan's background.
        bool pad = false;
        QString name {}; // {name}; empty: the number
        LayerOutput output {}; // its own format: its file's extension follows
        // A scaled copy (size is then the reduced size): its factor of the
        // full size and its {scale}; index gives its number (start + index)
        // when the copies of one layer share it; -1: its place in the list.
        double scale = 0;
        QString scaleName {};
        long long index = -1;
    };

    QString picture; // the source's path
    int page = 0; // which page of a TIFF with several
    int width = 0;
    int height = 0;
    QString error; // why the picture cannot be cut (then no pieces)
    QRgb background = 0xffffffff; // fills padded pieces past the picture's edge
    std::vector<PlannedPiece> pieces;
    // Parts of the picture left out before the pieces were planned (blank
    // tiles whose numbers closed up), for the manifest.
    std::vector<Rect> leftOut;

    // The pieces of layers on a width x height picture, named in order.
    static ExportPlan Make(const Naming& naming, int width, int height, const std::vector<Layer>& layers);
    // Marks pieces whose name something already holds: a file, a folder,
    // a link even when it leads nowhere. folder is where the names' folder
    // lies when they are relative (empty: as they stand).
    void MarkExisting(const QString& folder = QString());
    // Marks every piece that shares its name with another piece of any of
    // plans, or would write over one of their pictures; returns how many
    // clashes there are. *messages (if given) says which pieces clash, for
    // the first ten.
    static int MarkDuplicates(std::vector<ExportPlan>& plans, QStringList* messages = nullptr);

    // {"picture": ..., "width": ..., "height": ..., "pieces": [{"file": ...,
    //  "rect": [x, y, w, h], "size": [w, h], "clipped": ..., "overlaps": ...,
    //  "exists": ..., "duplicate": ...}]}; "error" instead of the pieces
    // for a picture that cannot be cut; "outside": true for a piece wholly
    // outside the picture, "refused": why for one the format cannot hold.
    QJsonObject ToJson() const;

    // Why the pieces cannot be written under these names, before anything
    // is: a layer name that could lead out of the folder, or two pieces of
    // one name (the first few named). Empty when they can.
    QString NameRefusal() const;
    // The layer-name half of it alone.
    QString UnsafeName() const;

    // Shrinks piece i to content (its content's bounds, inside its frame),
    // grown by pad on every side but never past the frame; a scaled copy
    // keeps its factor. A piece with empty content is left out (trimmedAway,
    // skip); a turned piece is left as it is.
    void TrimPiece(size_t i, const Rect& content, int pad);

    // Where path lies when it is taken inside folder (relative paths only).
    static QString Resolved(const QString& path, const QString& folder);
};

// Copies of every piece at several scales, or each reduced to fit a size:
// what korvel-cut's --scale and --max-size and the save dialog's scales
// ask. Every copy is made from the piece at full resolution.
struct PieceScales {
    std::vector<double> factors; // each above 0, at most 1, as given; empty: none
    QSize maxSize; // invalid: none

    bool IsEmpty() const { return factors.empty() && !maxSize.isValid(); }
    // The base name of the copies: {scale} goes at its end when there are
    // several scales and the name does not place it.
    QString Name(const QString& name) const;
    // Each layer once per scale, all copies of a layer sharing its number,
    // each sized from the layer's size (or its part inside a width x
    // height picture) and named by its scale ("@2x" against the smallest);
    // a layer with a scale of its own (LayerOutput) once, at that scale.
    // Nothing asked by the run or a layer: the layers as they are.
    std::vector<ExportPlan::Layer> Apply(const std::vector<ExportPlan::Layer>& layers, int width, int height) const;
    // The factor a copy at scale takes of a piece shown at size: scale, or
    // with maxSize, the factor that fits it (never above 1).
    double Factor(double scale, const QSize& shown) const;
    // shown reduced by factor, at least a pixel a side.
    static QSize Reduced(const QSize& shown, double factor);

    // "1,0.5": each above 0 and at most 1, repeats dropped; false when the
    // text is not such a list.
    static bool ParseFactors(const QString& text, std::vector<double>* factors);
    // "800x600" (either side 1 to 65535); false when it is not.
    static bool ParseSize(const QString& text, QSize* size);
    // The factors and the size as those read them ("" for none).
    QString FactorsText() const;
    QString MaxSizeText() const;

    friend bool operator==(const PieceScales&, const PieceScales&) = default;
};
