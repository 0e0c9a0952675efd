#pragma once

#include "cut/CutOptions.h"
#include "image/PictureStrip.h"
#include "pieces/ExportPlan.h"
#include "pieces/Manifest.h"
#include "pieces/CutJob.h"
#include "base/AtomicFile.h"
#include "codec/PictureHeader.h"
#include "detect/DetectSettings.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <atomic>
#include <functional>
#include <limits>
#include <vector>

// One korvel-cut run over parsed options: plans every file (reading each
// picture's size from its header), refuses the run before writing anything
// when two layers would share a file or (by default) a file exists, then
// cuts each picture in turn. With --dry-run the plan is printed instead. Without
// --overwrite a file that appears while the run goes on is kept and
// reported. An output folder the run made stays only if something was
// written into it. Messages go to err as "korvel-cut: ..." lines; Run()
// returns the exit status.
class CutRunner {
public:
    enum Status { AllWritten = 0, SomeFailed = 1, UsageError = 2, Interrupted = 3 };

    CutRunner(const CutOptions& options, QTextStream& err);

    // Where --dry-run prints its plan (nowhere when not set).
    void SetOutput(QTextStream* out) { m_out = out; }
    // A progress line that rewrites itself, for a terminal.
    void SetProgressShown(bool shown) { m_progressShown = shown; }
    // Once true (a signal asked to stop), the run stops between bands and
    // pieces, leaving only complete files, and Run() returns Interrupted.
    void SetCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }

    int Run();

    // Files written and failures of the last run.
    int Written() const { return m_written; }
    int Failures() const { return m_failures; }

private:
    // --join: the pictures cut as one strip, by a runner that sees the strip
    // as its one picture.
    int RunJoined();
    // --detect: finds the pieces of every picture before anything is named.
    void DetectAll();
    // --tile: how many tiles each picture gives, from its size.
    void MeasureAll();
    // The pieces picture gives before blank ones are left out and scales
    // multiply them: what --detect found, --tile's count, or the layers'.
    long long PieceCount(int picture) const;
    // The header of picture p, read once in the run; null with *error when
    // it cannot be read.
    const PictureHeader* Header(int picture, QString* error);
    // Names and places every piece of every picture; a picture that cannot
    // be read is reported and left out.
    void PlanAll(int digits);
    // The plan of one picture; one that cannot be cut carries its error.
    ExportPlan PlanPicture(int picture, int digits);
    // The layers the options give a width x height picture: what --detect
    // found in it, the cells of --grid or --tile, or the rectangles given.
    std::vector<ExportPlan::Layer> LayersOf(int picture, long long count, int width, int height) const;
    // --skip-blank: which of layers are blank on the picture; false (said)
    // when it cannot be read.
    bool FindBlank(const QString& path, int width, int height, const std::vector<ExportPlan::Layer>& layers,
        std::vector<bool>* blank, QString* error);
    // --trim: the pieces of plan (of picture) shrink to their content,
    // found in one read of the picture; false (said) when it cannot be read.
    bool TrimPieces(int picture, ExportPlan* plan);
    // --scale, --max-size: each layer once per scale, reduced.
    std::vector<ExportPlan::Layer> ScaledCopies(const std::vector<ExportPlan::Layer>& layers, int width, int height) const;
    // --dry-run: every plan as JSON on the output.
    void PrintPlan();
    // Two pieces that would get one name refuse the run (said, with a hint
    // at {stem} when several pictures share a name).
    bool CheckCollisions();
    // --lossless require: every piece must be a copy of its source's blocks.
    bool CheckLossless();
    // Files already at the pieces' names: refused, or with --skip-existing
    // kept and their pieces skipped (never a link); --overwrite replaces.
    bool CheckExisting();
    // Makes the save folder (one level); a dry run only looks whether the
    // run could.
    bool MakeOutDir();
    // Every name the run would write fits the file system (255 bytes a name).
    bool CheckNameLengths();
    // Hidden files an interrupted run left in the pieces' folders go.
    void RemoveStaleTemporaries();
    // The folder is still there before a picture is decoded for it.
    bool OutDirStillThere();
    // Says why p of plan is not written (Outside or Refused) and counts it.
    void ReportUnwritable(const ExportPlan& plan, const PlannedPiece& p, PieceResult::State state, const QString& why);
    bool Cancelled() const { return m_cancel && m_cancel->load(); }
    // Writes the pieces of picture index's plan through a CutJob (over the
    // strip with --join) and adds them to the manifest.
    void CutPicture(int index);
    // What a run that writes each picture's files whole, in one call (a
    // pyramid, a PDF), tells the part all such runs share: the dry run's
    // list, the refusal of files in the way, the manifest and the ending.
    struct WholeFiles {
        QString listName; // the dry run's list of pictures
        QStringList taken; // files in the way: nothing is written
        // Adds to picture's entry in the dry run's list; header is null
        // (and the entry says why) when the picture cannot be read.
        std::function<void(int picture, const PictureHeader* header, QJsonObject* entry)> describe;
        // Before anything is written: false (said) refuses the run.
        std::function<bool()> check;
        // Writes picture's files and counts them; false (said) when it fails.
        std::function<bool(int picture)> write;
    };
    int RunWholeFiles(const WholeFiles& run);
    // How every run ends: the progress line goes, a folder made for the run
    // and left empty goes again, it says what was written or that it was
    // stopped, and gives the exit status.
    int End();
    // --pyramid: every picture becomes a pyramid.
    int RunPyramids();
    // --pyramid with --lossless require: every picture's deepest level can
    // be copied from its blocks (else nothing is written, and it says why).
    bool CheckPyramidCopies(const std::vector<Pyramid::Settings>& runs);
    // --pages: every picture becomes a PDF of printed sheets.
    int RunPages();
    AtomicFile::Publish PublishMode() const;
    void Error(const QString& text);
    // The lines under an Error() (at most `most` of them, then how many more).
    void List(const QStringList& items, qsizetype most = std::numeric_limits<qsizetype>::max());
    void ShowProgress(int picture, long long done, long long total);
    void ClearProgress();

    const CutOptions& m_options;
    QTextStream& m_err;
    QTextStream* m_out = nullptr;
    bool m_progressShown = false;
    const std::atomic<bool>* m_cancel = nullptr;
    bool m_madeOutDir = false;
    bool m_progressOnScreen = false;
    int m_lastPercent = -1;
    std::vector<ExportPlan> m_plans; // per picture
    std::vector<PictureHeader> m_headers; // per picture, once read
    std::vector<QString> m_headerErrors; // per picture, once read
    std::vector<char> m_headerRead;
    bool m_outOfMemory = false;
    Manifest m_manifest;
    std::vector<std::vector<DetectedPiece>> m_found; // per picture, with --detect
    std::vector<long long> m_tileCounts; // per picture, with --tile
    int m_written = 0;
    int m_failures = 0;
    // --join: the strip the run cuts in place of its one picture, and the
    // pictures it is made of.
    PictureStrip* m_strip = nullptr;
    QStringList m_stripPages;
};
