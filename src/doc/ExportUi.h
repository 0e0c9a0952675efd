#pragma once

#include "pieces/ExportPlan.h"
#include "image/LayerAdjustment.h"
#include "codec/PieceFormat.h"

#include <QString>
#include <QStringList>

#include <vector>

// Answers of the replace question, in the order of its buttons' meaning.
enum {
    SVTIP_YES = 0, // replace this file, ask again at the next existing one
    SVTIP_ALL = 1, // replace this and every later file without asking
    SVTIP_NO = 2, // leave this file, go on with the next layer
    SVTIP_CANCEL = 3, // stop the export here
};

// What the batch-save settings dialog hands to the export.
struct SaveSettings {
    QString m_strPath; // save folder as typed; relative names mean the start folder
    QString m_strName; // base name, used as typed (may be empty)
    int m_nDigits = 0; // 0..3: numbers zero-filled to 1..4 digits
    int m_nStart = 0; // number of the first layer
    PieceFormat m_format; // how the files are written (default: the program's JPEG)
    bool m_bManifest = false; // also write manifest.json beside the files
    // Each layer shrinks to its content (transparent edges, or on an
    // opaque picture the background colour), m_nTrimPad pixels kept around it.
    bool m_bTrim = false;
    int m_nTrimPad = 0;
    // Each layer also (or only) at these scales, named by {scale}; none:
    // every layer once at full size.
    PieceScales m_scales;
};

// What an export will cut, so the files can be listed before they are
// written: the picture's size and name and every layer as laid out.
struct ExportPreview {
    int width = 0;
    int height = 0;
    QString stem; // the picture's file name without its extension
    std::vector<ExportPlan::Layer> layers;
    QString picture; // the picture's path, for the manifest
    // Each layer's own adjustments, in order (none given: none made).
    std::vector<std::vector<LayerAdjustment>> adjustments;
    // Per layer: its piece would be a copy of the source JPEG's blocks when
    // the chosen format copies them (LosslessCheck).
    std::vector<bool> copiesBlocks;
    // The picture has an alpha channel: the dialog then offers PNG, which
    // keeps it, unless the picture's own settings were kept.
    bool transparent = false;
    // A batch: every picture it will cut, in order (the preview is the
    // first one's). Empty for the export of the open picture.
    QStringList batchPictures;
};

// Every modal question of the export goes through here, so the run works
// the same with the real dialogs and with scripted answers.
class ExportUi {
public:
    virtual ~ExportUi() = default;
    // What the next AskSettings exports (the settings dialog lists it).
    virtual void SetPreview(const ExportPreview& preview) { (void)preview; }
    // Runs the settings dialog, the base name offered as out holds it;
    // false when it was cancelled.
    virtual bool AskSettings(SaveSettings& out) = 0;
    // Asks whether to replace an existing file; returns one of SVTIP_*.
    virtual int AskReplace(const QString& text) = 0;
    // A plain "Korvel" message box.
    virtual void ShowMessage(const QString& text) = 0;
    // How far the writing is (done of total files), told on the calling
    // thread as layers are handed over and finish; false asks the run to
    // stop (the progress dialog's 取消). Without a progress display the run
    // goes on.
    virtual bool Progress(int done, int total)
    {
        (void)done;
        (void)total;
        return true;
    }
    // The writing is over, finished or stopped.
    virtual void EndProgress() { }
};
