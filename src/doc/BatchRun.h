#pragma once

#include "pieces/ExportPlan.h"
#include "doc/ExportRun.h"
#include "pieces/Manifest.h"
#include "base/Rect.h"
#include "codec/PictureHeader.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <vector>

class ExportUi;

// 批量切割: one layout cut from many pictures, each picture cut by the
// CutJob that korvel-cut uses, so the files are the ones korvel-cut
// writes with that layout and those settings. The settings are asked
// once, the base name offered as "{stem}_" so every picture gets names of
// its own. Every name of the run is made before anything is written; two
// pieces of one name stop the run with nothing written. A picture that
// cannot be read, or a piece that cannot be written, is reported and the
// others go on; the closing message lists per picture what was written.
// Existing files are asked about, in order, before each picture is cut;
// "全部" holds for the rest of the run.
// The progress counts the files of the whole run; 取消 stops it with only
// whole files left and says how many were written. With the manifest
// chosen, one manifest.json lists every picture of a run that was not
// stopped.
class BatchRun {
    Q_DECLARE_TR_FUNCTIONS(BatchRun)

public:
    struct Result {
        QString picture;
        int written = 0;
        int outside = 0; // layers wholly outside this picture: not written
        int trimmedAway = 0; // layers with nothing left once trimmed: not written
        QString error; // the picture could not be read (nothing written)
        std::vector<ExportRun::Failure> failures;
    };

    // rects: the layout, image pixels, in order (not clipped).
    BatchRun(QStringList pictures, std::vector<Rect> rects, ExportUi& ui);
    // The layers' own names and output settings, in the layout's order.
    void SetLayerDetails(std::vector<QString> names, std::vector<LayerOutput> outputs);

    void SetBaseFolder(const QString& folder) { m_baseFolder = folder; }
    // Encoding threads besides the calling one (default: a thread per core in all).
    void SetWorkerCount(int count) { m_workers = count; }

    void Run();

    const std::vector<Result>& Results() const { return m_results; }
    int WrittenCount() const;
    bool Stopped() const { return m_stopped; }
    bool Cancelled() const { return m_cancelled; }

    // The closing message: totals, then a line per picture.
    QString Summary() const;

private:
    // The layout as the plans take it.
    std::vector<ExportPlan::Layer> Layers() const;
    bool Plan(const SaveSettings& settings);
    void Cut(const SaveSettings& settings);
    // One picture's pieces, base of total files being done before it.
    void CutPicture(const SaveSettings& settings, const PictureHeader& header, const ExportPlan& plan, int base,
        int total, Result* result);

    QStringList m_pictures;
    std::vector<Rect> m_rects;
    std::vector<QString> m_names;
    std::vector<LayerOutput> m_outputs;
    ExportUi& m_ui;
    QString m_baseFolder;
    int m_workers = -1;

    std::vector<ExportPlan> m_plans;
    std::vector<PictureHeader> m_headers; // per picture, read once
    std::vector<QString> m_headerErrors;
    std::vector<Result> m_results;
    Manifest m_manifest;
    QString m_manifestError;
    bool m_stopped = false;
    bool m_cancelled = false;
    bool m_replaceAll = false;
};
