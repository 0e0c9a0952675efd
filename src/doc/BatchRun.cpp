/*
 * Cuts the same rectangles from several pictures in one run. Run asks for the settings once, with
 * the first picture as the preview. Plan then names the files of all pictures and turns down
 * clashes before anything is written, Cut works through the plans one after another, and Summary
 * turns the results into the closing message. m_plans, m_headers and m_headerErrors run in step
 * with m_pictures, index for index. m_cancelled ends the run between pictures, and m_replaceAll
 * carries an "all" answer over to later ones.
 */
#include "doc/BatchRun.h"

#include "image/TrimBounds.h"

#include "pieces/ExportNaming.h"
#include "pieces/Manifest.h"
#include "pieces/NameTemplate.h"
#include "pieces/CutJob.h"
#include "pieces/LosslessCheck.h"
#include "codec/PictureMetadata.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

namespace {

// Limits for the closing message: how many pictures get a line of their own, and how many failures
// are spelled out within such a line. The rest are given as a number.
constexpr int kListedPictures = 30;
constexpr int kListedFailures = 3;

// Per piece of preview (the picture header describes): whether the lossless
// export would copy it from the file's blocks. The header is all that is
// read, so the list shows it before the settings are chosen.
std::vector<bool> copiedPieces(const PictureHeader& header, const ExportPreview& preview)
{
    std::vector<bool> copies(preview.layers.size(), false);
    if (preview.layers.empty() || !header.metadata)
        return copies;
    // Only the cut rectangles of this plan are looked at, so an empty naming will do.
    const ExportPlan plan = ExportPlan::Make({}, preview.width, preview.height, preview.layers);
    for (size_t i = 0; i < copies.size() && i < plan.pieces.size(); ++i)
        copies[i] = LosslessCheck::CanCopy(*header.metadata, plan.pieces[i].cut);
    return copies;
}

} // namespace

BatchRun::BatchRun(QStringList pictures, std::vector<Rect> rects, ExportUi& ui)
    : m_pictures(std::move(pictures))
    , m_rects(std::move(rects))
    , m_ui(ui)
{
}

// Names and outputs belong to the rectangles by index, and either list may be shorter: Layers
// leaves the defaults for the rest. Call this before Run, which reads them for the preview and
// again for the plans.
void BatchRun::SetLayerDetails(std::vector<QString> names, std::vector<LayerOutput> outputs)
{
    m_names = std::move(names);
    m_outputs = std::move(outputs);
}

std::vector<ExportPlan::Layer> BatchRun::Layers() const
{
    std::vector<ExportPlan::Layer> layers;
    for (size_t i = 0; i < m_rects.size(); ++i) {
        ExportPlan::Layer layer { m_rects[i], QSize(), 0 };
        if (i < m_names.size())
            layer.name = m_names[i];
        if (i < m_outputs.size())
            layer.output = m_outputs[i];
        layers.push_back(layer);
    }
    return layers;
}

int BatchRun::WrittenCount() const
{
    int written = 0;
    for (const Result& r : m_results)
        written += r.written;
    return written;
}

void BatchRun::Run()
{
    // Everything an earlier run left is cleared before the first return, so a run that ends early
    // does not show old results.
    m_plans.clear();
    m_headers.clear();
    m_headerErrors.clear();
    m_results.clear();
    m_replaceAll = false;
    m_manifest = Manifest();
    m_manifestError.clear();
    m_stopped = false;
    m_cancelled = false;
    if (m_rects.empty()) {
        m_ui.ShowMessage(tr("请选择您要切割的区域！"));
        return;
    }
    if (m_pictures.isEmpty())
        return;

    // The settings dialog lists the first picture's files; its header is
    // kept for the plan.
    ExportPreview preview;
    preview.stem = ExportNaming::Stem(m_pictures.front());
    PictureHeader first;
    QString firstError;
    // An unreadable first picture does not end the run. The preview goes without size and layers,
    // and the error is kept to be reported for that picture.
    if (PictureHeader::Read(m_pictures.front(), &first, &firstError)) {
        preview.width = first.Width();
        preview.height = first.Height();
        preview.layers = Layers();
    }
    preview.copiesBlocks = copiedPieces(first, preview);
    preview.batchPictures = m_pictures;
    m_ui.SetPreview(preview);

    SaveSettings settings;
    settings.m_strName = QStringLiteral("{stem}_");
    if (!m_ui.AskSettings(settings))
        return;
    const int count = int(m_rects.size());
    // Each picture starts again at m_nStart, so the number of rectangles is what counts, not that
    // number times the pictures: 5 rectangles in 20 pictures are checked as 5.
    if (!ExportNaming::NumbersFit(settings.m_nStart, count)) {
        m_ui.ShowMessage(ExportRun::NumbersMessage(settings.m_nStart, count));
        return;
    }
    m_headers.push_back(first);
    m_headerErrors.push_back(firstError);
    if (!Plan(settings))
        return;
    Cut(settings);
    // Of a run stopped early there is no manifest: it would list a part.
    if (settings.m_bManifest && !m_cancelled && WrittenCount() > 0) {
        QString error;
        // A manifest that cannot be saved leaves the cut files as they are; the reason goes into
        // the summary.
        if (!ExportRun::SaveManifest(m_manifest, settings, m_baseFolder, &error))
            m_manifestError = error;
    }
    m_ui.EndProgress();
    m_ui.ShowMessage(Summary());
}

// A picture whose header cannot be read gets a plan holding just its error, and the others go on.
// False means that the user has been told why and that nothing was written.
bool BatchRun::Plan(const SaveSettings& settings)
{
    const std::vector<ExportPlan::Layer> layers = Layers();
    for (const QString& path : m_pictures) {
        ExportPlan plan;
        const size_t k = m_plans.size();
        // Run has already stored the first header, so at k = 0 the list holds one entry and
        // nothing is read. At k = 1 the sizes match and the second picture is read, and so on.
        if (k == m_headers.size()) {
            m_headers.emplace_back();
            m_headerErrors.emplace_back();
            PictureHeader::Read(path, &m_headers[k], &m_headerErrors[k]);
        }
        const PictureHeader& header = m_headers[k];
        const QString& why = m_headerErrors[k];
        const int width = header.Width(), height = header.Height();
        if (header.IsValid()) {
            ExportPlan::Naming naming;
            naming.folder = settings.m_strPath;
            naming.name = settings.m_scales.Name(settings.m_strName);
            naming.digitsIndex = settings.m_nDigits;
            naming.start = settings.m_nStart;
            naming.stem = ExportNaming::Stem(path);
            naming.extension = settings.m_format.Extension();
            plan = ExportPlan::Make(naming, width, height,
                settings.m_scales.Apply(layers, width, height));
        } else {
            plan.error = why;
        }
        plan.picture = path;
        m_plans.push_back(std::move(plan));
    }
    QStringList clashes;
    // A layer name that would lead out of the folder stops the run too.
    if (!m_plans.empty()) {
        const QString unsafe = m_plans.front().UnsafeName();
        if (!unsafe.isEmpty()) {
            m_ui.ShowMessage(unsafe);
            return false;
        }
    }
    if (ExportPlan::MarkDuplicates(m_plans, &clashes) == 0)
        return true;
    QString text = tr("有的文件会得到相同的名称，没有保存任何文件：");
    for (const QString& c : clashes)
        text += QLatin1Char('\n') + c;
    // With {stem} already in the name the clash has another cause, such as two folders each
    // holding an a.jpg, and the hint would not help.
    if (!NameTemplate::Uses(settings.m_strName, "stem"))
        text += QLatin1Char('\n') + tr("请在保存名称中用 {stem}（图片的文件名）区分各张图片，例如 {stem}_");
    m_ui.ShowMessage(text);
    return false;
}

void BatchRun::Cut(const SaveSettings& settings)
{
    // Pieces that are skipped later are counted too, so the end of the progress bar stays fixed.
    // With 4, 0 and 4 pieces the total is 8 and the pictures start at 0, 4 and 4.
    int total = 0;
    for (const ExportPlan& plan : m_plans)
        total += int(plan.pieces.size());
    int base = 0;
    for (size_t p = 0; p < m_plans.size(); ++p) {
        const ExportPlan& plan = m_plans[p];
        Result result;
        result.picture = plan.picture;
        // A picture not yet begun gets no result, so the summary counts only those that were.
        if (!m_ui.Progress(base, total)) {
            m_stopped = m_cancelled = true;
            break;
        }
        if (!plan.error.isEmpty()) {
            result.error = plan.error;
            m_results.push_back(result);
            continue;
        }
        try {
            CutPicture(settings, m_headers[p], plan, base, total, &result);
        } catch (const std::bad_alloc&) {
            // An exception that leaves CutPicture costs this picture alone and the next is tried.
            // When the cutter itself reports a lack of memory, CutPicture ends the run.
            result.error = tr("内存不足");
        }
        // Stored before the test for cancelling, so files written before a stop are still counted.
        m_results.push_back(result);
        base += int(plan.pieces.size());
        if (m_cancelled)
            break;
    }
    if (!m_cancelled)
        m_ui.Progress(total, total);
}

// Settles the questions about existing files, trims if asked, cuts, and sorts the outcome of each
// piece into result. It works on its own copy of the plan, since paths, skip marks and trimmed
// cuts change on the way. Cut stores the result, whichever way this returns.
void BatchRun::CutPicture(const SaveSettings& settings, const PictureHeader& header, const ExportPlan& planned,
    int base, int total, Result* result)
{
    // Existing files are asked about first, in order, as the export asks;
    // a file kept ("否") is marked skip, one to be replaced exists. A file
    // that appears after its name was looked at is kept and the piece
    // reported, since nobody agreed to replace it.
    ExportPlan plan = planned;
    for (PlannedPiece& piece : plan.pieces) {
        if (piece.cut.IsRectEmpty())
            continue;
        // The question shows the path as planned, while the piece goes on with the path resolved
        // against m_baseFolder.
        const QString asked = piece.path;
        piece.path = ExportRun::Resolve(piece.path, m_baseFolder);
        if (!ExportRun::FileExists(piece.path))
            continue;
        const int answer = m_replaceAll ? int(SVTIP_ALL) : m_ui.AskReplace(ExportRun::ReplaceQuestion(asked));
        if (answer == SVTIP_NO) {
            piece.skip = true;
            continue;
        }
        // Any other answer cancels the whole run. Nothing of this picture has been written yet,
        // and the files of earlier pictures stay.
        if (answer != SVTIP_YES && answer != SVTIP_ALL) {
            m_cancelled = true;
            return;
        }
        // Cannot fall back to false: once it is set, the answer above is SVTIP_ALL without asking.
        m_replaceAll = answer == SVTIP_ALL;
        piece.exists = true;
    }

    // Trimmed: each piece's content found in one read of the picture.
    if (settings.m_bTrim) {
        std::vector<Rect> rects;
        // Skipped and turned pieces get an empty rectangle instead of being left out, so that
        // content keeps the same indexes as plan.pieces. The loop below passes over them.
        for (const PlannedPiece& piece : plan.pieces)
            rects.push_back(piece.skip || piece.turn != 0 ? Rect() : piece.cut);
        TrimRule rule;
        // The export's background colour is what gets trimmed, with its alpha byte set to full.
        rule.background = settings.m_format.background | 0xff000000;
        std::vector<Rect> content;
        QString why;
        if (!TrimBounds::FindInFile(plan.picture, plan.page, rects, rule, &content, &why)) {
            result->error = why;
            return;
        }
        for (size_t i = 0; i < plan.pieces.size(); ++i)
            if (!rects[i].IsRectEmpty()) {
                plan.TrimPiece(i, content[i], settings.m_nTrimPad);
                result->trimmedAway += plan.pieces[i].trimmedAway ? 1 : 0;
            }
    }

    // The ui hears the progress on this thread only (pieces finished on
    // other threads wait for the next report), never going back.
    std::atomic<bool> stop { false };
    const std::thread::id caller = std::this_thread::get_id();
    const int count = int(plan.pieces.size());
    int told = base;
    // CutJob gets 0 only when m_workers is negative. Otherwise 0 becomes 1 and 3 becomes 4, so the
    // two cases stay apart.
    CutJob cutter(m_workers < 0 ? 0 : m_workers + 1);
    cutter.SetFormat(settings.m_format);
    cutter.SetPublish(AtomicFile::Publish::NoReplace);
    cutter.SetCancel(&stop);
    cutter.SetProgress([&](long long done, long long all) {
        if (std::this_thread::get_id() != caller || all <= 0)
            return;
        // The cutter's own measure is scaled to pieces: with base 4, 4 pieces and 50 of 200 done,
        // the bar stands at 5. The max holds it there if a later report is lower.
        told = std::max(told, base + int(done * count / all));
        if (!m_ui.Progress(told, total))
            stop = true;
    });
    // Repeats the last position, so the user can still stop the run while no progress comes in.
    cutter.SetWaiting([&] {
        if (!m_ui.Progress(told, total))
            stop = true;
    });
    const CutJob::Result cut = cutter.Cut(header, plan);
    // A stop is looked at first, so that it is not reported as an error of the picture. A read
    // error returns before the loop that reads cut.pieces; after a stop or a lack of memory the
    // loop still runs, to count the files already written.
    if (stop) {
        m_stopped = m_cancelled = true;
    } else if (!cut.readError.isEmpty()) {
        result->error = cut.readError;
        return;
    } else if (cut.outOfMemory) {
        // Whole files stay; the rest of the run would fare no better.
        result->error = tr("内存不足");
        m_cancelled = true;
    }
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const PieceResult& piece = cut.pieces[i];
        const QString file = QFileInfo(plan.pieces[i].path).fileName();
        // Pieces that failed because of a stop or a lack of memory are not listed one by one,
        // since the run's own message covers them. A refused piece is listed even then. A failed
        // piece without a reason of its own takes the picture's.
        if (piece.state == PieceResult::Outside)
            ++result->outside;
        else if (piece.state == PieceResult::Written)
            ++result->written;
        else if (piece.state == PieceResult::Refused)
            result->failures.push_back({ file, piece.error });
        else if (piece.state == PieceResult::Failed && !stop && !cut.outOfMemory)
            result->failures.push_back({ file, piece.error.isEmpty() ? cut.pictureError : piece.error });
    }
    if (settings.m_bManifest && !stop)
        CutJob::AddToManifest(m_manifest, plan, cut, false);
}

QString BatchRun::Summary() const
{
    int failedPictures = 0;
    std::vector<ExportRun::Failure> failures;
    for (const Result& r : m_results) {
        failedPictures += r.error.isEmpty() ? 0 : 1;
        failures.insert(failures.end(), r.failures.begin(), r.failures.end());
    }
    QString text;
    // Also true after a dismissed question or a lack of memory, not just after a stop from the
    // progress display.
    if (m_cancelled)
        text = ExportRun::StoppedMessage(WrittenCount(), {});
    else
        text = tr("批量切割完毕：%1，已保存 %2。")
                   .arg(tr("%n 张图片", nullptr, int(m_results.size())), tr("%n 个文件", nullptr, WrittenCount()));
    if (failedPictures)
        text += QLatin1Char('\n') + tr("%n 张图片无法读取。", nullptr, failedPictures);
    if (!failures.empty())
        text += QLatin1Char('\n') + tr("%n 个文件保存失败。", nullptr, int(failures.size()));
    if (!m_manifestError.isEmpty())
        text += QLatin1Char('\n') + tr("清单 manifest.json 没有写出：%1").arg(m_manifestError);
    int listed = 0;
    for (const Result& r : m_results) {
        // Tested before the count goes up: with 32 results the 31st finds 30 here and the line
        // speaks of 2 more. Exactly 30 results are listed in full.
        if (listed++ == kListedPictures) {
            text += QLatin1Char('\n') + tr("……另有 %n 张图片", nullptr, int(m_results.size()) - kListedPictures);
            break;
        }
        const QString name = QFileInfo(r.picture).fileName();
        QString line;
        if (!r.error.isEmpty()) {
            line = tr("%1：无法读取，没有保存：%2").arg(name, r.error);
        } else {
            line = tr("%1：已保存 %n 个文件", nullptr, r.written).arg(name);
            if (r.outside)
                line += tr("，%n 个图层在图片之外", nullptr, r.outside);
            if (r.trimmedAway)
                line += tr("，%n 个图层裁剪后什么也不剩", nullptr, r.trimmedAway);
            for (size_t i = 0; i < r.failures.size() && i < size_t(kListedFailures); ++i)
                line += tr("；%1 失败：%2").arg(r.failures[i].file, r.failures[i].reason);
            // With 5 failures three are spelled out above and this adds the remaining 2 as a
            // number.
            if (r.failures.size() > size_t(kListedFailures))
                line += tr("；另有 %1 个失败").arg(r.failures.size() - kListedFailures);
        }
        text += QLatin1Char('\n') + line;
    }
    return text;
}
