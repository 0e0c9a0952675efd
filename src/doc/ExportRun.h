#pragma once

#include "doc/ExportUi.h"
#include "image/Picture.h"
#include "image/PictureStrip.h"
#include "pieces/CutJob.h"
#include "pieces/FullDepthParts.h"

#include "base/Rect.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class Manifest;
class QIODevice;

// The batch export: asks for the settings, then writes every layer's
// picture, in list order, as its own numbered file. Layer i gets number
// start + i whether it is written, skipped or fails. An existing target is
// replaced only after the replace question; "全部" stops further questions,
// "取消" ends the run with no closing message.
//
// The writing is the CutJob's, the engine korvel-cut and the batch use:
// every layer's own pixels go in as ready pixels (in the layer's format
// where it asks for one), encoded a few layers ahead of the questions, each
// straight into an unnamed file in the save folder; with lossless JPEG
// chosen, the layers still as loaded are copied block for block from the
// source file, read once, into unnamed files too. Files are put in place in
// list order. The questions and the existence tests stay here, on the
// calling thread, each asked as its layer's turn comes: before any question
// every earlier layer the run decided to write is in place, so an
// interrupted run never loses files it had already been told to write. A
// layer whose target did not exist is put in place only if the name is
// still free at that moment: a file that appeared meanwhile is reported,
// not replaced. A file that could not be written is named in the closing
// message.
//
// The ui is told the progress in layers (during a lossless copy, the
// layers copied); when it asks to stop, layers not yet decided are dropped
// (their unnamed files vanish), the ones decided are put in place, and the
// closing message says how many files were written. A stop during the
// lossless copy leaves no file: nothing is in place before a layer's turn.
class ExportRun {
public:
    struct Failure {
        QString file; // the file name alone, "pic7.jpg"
        QString reason;
    };
    // Writes one layer's picture to file; false with *reason on failure.
    using Encoding = std::function<bool(const Picture& picture, QIODevice& file, QString* reason)>;

    // layers: the pictures of the layers in list order (shallow copies; the
    // caller's layers must not change while Run() runs).
    ExportRun(std::vector<Picture> layers, ExportUi& ui);

    // Relative save folders are taken inside this folder (default: the start
    // folder, see SaveFolders.h).
    void SetBaseFolder(const QString& folder) { m_baseFolder = folder; }
    // Encoding threads (default 2; 0 encodes on the calling thread).
    void SetWorkerCount(int count) { m_workers = count < 0 ? 0 : count; }
    // How each layer is written, replacing the format the settings chose.
    void SetEncoding(Encoding encoding) { m_encoding = std::move(encoding); }
    // Where the layers lie and what the picture is called, so the base name
    // may hold name fields ({stem}, {n}, {x} ...); without it the base name
    // is used as typed.
    void SetLayout(const ExportPreview& layout) { m_layout = layout; }
    // A joined picture: the layers whose pixels are a plain crop of it are
    // cut from its page files (StripCut: a JPEG page's blocks copied where
    // the format copies them), the others written from their own pixels.
    // The replace questions are then all asked, in list order, before the
    // cut; a "取消" among them leaves the layers after it unwritten.
    struct Strip {
        QStringList pages;
        PictureStrip::Settings settings;
        // Per layer: where its pixels lie in the strip; none: written from
        // its own pixels (an adjusted layer).
        std::vector<std::optional<Rect>> rects;
    };
    void SetStrip(Strip strip) { m_strip = std::move(strip); }
    // Layers to be made again from the picture's file at its own depth
    // (a 16-bit PNG or TIFF the window shows at 8 bits): per layer, what
    // makes it (FullDepthParts), or none to write its pixels as given.
    // They are made once the settings are chosen, before anything is
    // written; where that fails, the pixels given are written and the
    // closing message says why.
    struct FullDepth {
        QString path;
        QSize size; // the picture as opened
        std::shared_ptr<const PictureMetadata> metadata;
        std::vector<std::optional<FullDepthParts::Part>> layers;
    };
    void SetFullDepth(FullDepth source) { m_fullDepth = std::move(source); }

    // The files' names under settings, one per layer (with scales chosen,
    // one per layer and scale): folder, '/', name.
    std::vector<QString> Names(const SaveSettings& settings) const;
    void Run();
    // The settings the last run was given, or null when none were (no
    // layers, or the settings dialog was cancelled).
    const SaveSettings* ChosenSettings() const { return m_chosen ? &*m_chosen : nullptr; }

    // The picture (SetLayout) and the files of the last run that were
    // written, as a manifest lists them.
    void AddWritten(Manifest& manifest) const;
    // Writes manifest as manifest.json in the settings' folder (relative
    // folders taken inside baseFolder, or the start folder when it is
    // empty); false with *error in words.
    static bool SaveManifest(
        const Manifest& manifest, const SaveSettings& settings, const QString& baseFolder, QString* error);
    // path as the run opens it: relative paths inside baseFolder (the start
    // folder when it is empty).
    static QString Resolve(const QString& path, const QString& baseFolder);

    // What the last Run did.
    int WrittenCount() const { return m_written; }
    // Files the last run was to write: one per layer, or per layer and scale.
    int FileCount() const { return int(m_files.size()); }
    const std::vector<Failure>& Failures() const { return m_failures; }
    bool Cancelled() const { return m_cancelled; }
    // Stopped from the progress display (a kind of Cancelled()).
    bool Stopped() const { return m_stopped; }

    // True when path can be opened for reading as a regular file: a file the
    // user may not read counts as absent, as do a folder, a FIFO or a
    // device (and opening never waits on them).
    static bool FileExists(const QString& path);
    // "保存完毕", followed by how many and which files failed, if any.
    static QString ClosingMessage(const std::vector<Failure>& failures);
    // The list of failed files alone (for a run stopped with "取消").
    static QString FailureList(const std::vector<Failure>& failures);
    // The replace question for the file at path.
    static QString ReplaceQuestion(const QString& path);
    // Why count layers from number start cannot be numbered (nothing saved).
    static QString NumbersMessage(int start, int count);
    // What a run stopped from the progress display wrote.
    static QString StoppedMessage(int written, const std::vector<Failure>& failures);

private:
    // Of the last run, per file: the layer it shows, at what factor of its
    // size (0: the layer as it is) and reduced to what size (empty: none).
    struct File {
        size_t layer;
        double scale;
        QSize size;
    };
    QString Resolve(const QString& path) const { return Resolve(path, m_baseFolder); }
    // False when memory ran out (the run stopped, whole files only).
    bool Write(const SaveSettings& settings, const std::vector<QString>& names);
    // The same for a joined picture (SetStrip).
    bool WriteFromStrip(const SaveSettings& settings, const std::vector<QString>& names);
    // File k's order as both routes start it: size, background, path and
    // the layer's own format.
    PieceOrder OrderFor(const SaveSettings& settings, const std::vector<QString>& names, int k) const;
    // The replace question for a file at path, when one is there and no
    // replace-all answer came before; settle, when given, runs before asking.
    CutJob::Decision Decide(const QString& path, const QString& name, int* answer, const std::function<void()>& settle);
    // Counts the approved files put in place and names the others with why.
    void Tally(const CutJob::Result& result, const std::vector<char>& decided, const std::vector<QString>& names);
    // Tells the ui how many files are done (never fewer than told before);
    // false when it asks to stop.
    bool Tell(int done);
    // The files of the layers under settings: one per layer, or one per
    // layer and scale.
    std::vector<File> Files(const SaveSettings& settings) const;
    // The names and places of the layers under settings (SetLayout).
    ExportPlan Plan(const SaveSettings& settings) const;
    // With trimming chosen: every layer's picture shrinks to its content
    // (one rule for all the layers: transparency if any of them has a
    // transparent pixel, else the background colour), its margin kept;
    // a layer with nothing left is not written and is named at the end.
    void TrimLayers(const SaveSettings& settings);
    // The layers SetFullDepth names, made again at the file's depth; false
    // when the user stopped meanwhile. *note says why the layers' own
    // pixels are written, when they are.
    bool MakeFullDepth(QString* note);
    // Takes the layers trimmed to nothing out of the failures of the last
    // run; the text that names them (empty when there are none).
    QString TrimmedAwayNote();
    // The format layer is written in: the settings', with what the layer
    // asks for itself on top.
    PieceFormat LayerFormat(const SaveSettings& settings, size_t layer) const;

    std::vector<Picture> m_layers;
    ExportUi& m_ui;
    QString m_baseFolder;
    int m_workers = 2;
    Encoding m_encoding;
    ExportPreview m_layout;
    std::optional<Strip> m_strip;
    std::optional<FullDepth> m_fullDepth;

    int m_written = 0;
    std::vector<File> m_files; // of the last run
    std::vector<QString> m_names; // of the last run, per file
    std::vector<char> m_fileWritten; // of the last run, per file
    std::vector<Failure> m_failures;
    bool m_cancelled = false;
    bool m_stopped = false;
    int m_told = 0;
    std::optional<SaveSettings> m_chosen;
    // Per layer of the last run, when it trimmed: the part of the layer's
    // picture written (empty: nothing was left), or none when untrimmed.
    std::vector<std::optional<Rect>> m_trims;
};
