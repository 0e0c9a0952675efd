/*
 * Asks for the export settings, turns the layers into one list of output files and writes them
 * through a CutJob, then reports the outcome through the ui. Run is the spine: MakeFullDepth and
 * TrimLayers change m_layers in place, Files and Names then describe the output, and Write or
 * WriteFromStrip carries it out. m_files, m_names and m_fileWritten are indexed by file, while
 * m_layers, m_trims and the layout are indexed by layer; File::layer leads from one to the other.
 * Trimming has to come before Files, which measures the pixels that are left. AddWritten and
 * TrimmedAwayNote work from what the last write recorded.
 */
#include "doc/ExportRun.h"

#include "pieces/ExportNaming.h"
#include "image/TrimBounds.h"
#include "pieces/Manifest.h"
#include "doc/SaveFolders.h"
#include "codec/PictureHeader.h"
#include "codec/PictureMetadata.h"
#include "pieces/CutJob.h"
#include "pieces/LosslessCheck.h"
#include "pieces/StripCut.h"
#include "base/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <climits>
#include <new>

namespace {

// Shared by FailureList and TrimmedAwayNote: names beyond this many are only counted, which keeps
// the message box readable.
constexpr int kListedFailures = 10;

} // namespace

// The ui is held by reference and must outlive this object.
ExportRun::ExportRun(std::vector<Picture> layers, ExportUi& ui)
    : m_layers(std::move(layers))
    , m_ui(ui)
{
}

QString ExportRun::Resolve(const QString& path, const QString& baseFolder)
{
    if (baseFolder.isEmpty())
        return ResolveFromStartFolder(path);
    // An empty path stays empty instead of turning into the base folder itself, and an absolute
    // path ignores the base folder.
    if (path.isEmpty() || !QDir::isRelativePath(path))
        return path;
    return baseFolder.endsWith(QLatin1Char('/')) ? baseFolder + path : baseFolder + QLatin1Char('/') + path;
}

// Goes through the files of the last run and lists those Tally marked as written. Run clears
// m_files at its start but not m_names or m_fileWritten, so the bound on m_files keeps an earlier
// run's names out after a run that returned early.
void ExportRun::AddWritten(Manifest& manifest) const
{
    manifest.AddPicture(m_layout.picture, m_layout.width, m_layout.height);
    const QRect picture(0, 0, m_layout.width, m_layout.height);
    for (size_t k = 0; k < m_names.size() && k < m_fileWritten.size() && k < m_files.size(); ++k) {
        if (!m_fileWritten[k])
            continue;
        const size_t i = m_files[k].layer;
        Manifest::File file;
        file.path = Resolve(m_names[k]);
        // An empty size means the file was not reduced. The layer's own size is then used, which
        // after trimming is already that of the cut picture.
        file.size = m_files[k].size.isEmpty() ? QSize(m_layers[i].GetWidth(), m_layers[i].GetHeight()) : m_files[k].size;
        file.scale = m_files[k].scale;
        if (i < m_layout.layers.size()) {
            // The part of the picture the layer's pixels were cut from.
            const Rect& rect = m_layout.layers[i].rect;
            // Without a layout the picture is empty, and intersecting with it would wipe out the
            // rectangle, so it is then taken as it is.
            file.rect = picture.isEmpty() ? rect : Rect::fromQRect(rect.toQRect() & picture);
        }
        if (i < m_layout.adjustments.size())
            file.adjustments = m_layout.adjustments[i];
        // Trimmed: a plain crop names its part of the picture, with the
        // rectangle it had before; an adjusted layer gets the crop of its
        // adjusted pixels after its adjustments.
        if (i < m_trims.size() && m_trims[i] && !m_trims[i]->IsRectEmpty()) {
            // kept is measured from the layer's own top left corner, not the picture's. With
            // file.rect at left 100, top 50 and kept (10, 20, 150, 180), the file's rectangle
            // becomes (110, 70, 250, 230).
            const Rect& kept = *m_trims[i];
            if (file.adjustments.empty()) {
                file.untrimmed = file.rect;
                file.rect = Rect(file.rect.left + kept.left, file.rect.top + kept.top, file.rect.left + kept.right,
                    file.rect.top + kept.bottom);
            } else {
                file.adjustments.push_back(LayerAdjustment::MakeCrop(kept));
            }
        }
        if (i < m_layout.layers.size())
            file.layer = m_layout.layers[i].name;
        manifest.AddFile(file);
    }
}

bool ExportRun::SaveManifest(
    const Manifest& manifest, const SaveSettings& settings, const QString& baseFolder, QString* error)
{
    // The folder is resolved as the layer files' paths are, so given the run's own base folder the
    // manifest lands beside them.
    const QString folder = Resolve(settings.m_strPath, baseFolder);
    const QString path = folder.isEmpty() ? QStringLiteral("manifest.json")
                                          : QDir(folder).filePath(QStringLiteral("manifest.json"));
    return manifest.Save(path, error);
}

bool ExportRun::FileExists(const QString& path)
{
    return RegularFile::IsReadable(path);
}

QString ExportRun::FailureList(const std::vector<Failure>& failures)
{
    QString text = QCoreApplication::translate("ExportRun", "%n 个文件保存失败：", nullptr, int(failures.size()));
    // With 12 failures the first line gives 12, ten files are listed with their reasons, and the
    // last line says 2 more.
    const int listed = std::min<int>(kListedFailures, int(failures.size()));
    for (int i = 0; i < listed; ++i)
        text += QLatin1Char('\n') + failures[size_t(i)].file + QCoreApplication::translate("ExportRun", "：")
            + failures[size_t(i)].reason;
    if (int(failures.size()) > listed)
        text += QCoreApplication::translate("ExportRun", "\n……另有 %1 个").arg(int(failures.size()) - listed);
    return text;
}

QString ExportRun::StoppedMessage(int written, const std::vector<Failure>& failures)
{
    const QString done = QCoreApplication::translate("ExportRun", "已取消。已保存 %n 个文件，没有留下不完整的文件。", nullptr, written);
    return failures.empty() ? done : done + QLatin1Char('\n') + FailureList(failures);
}

QString ExportRun::ReplaceQuestion(const QString& path)
{
    return QCoreApplication::translate("ExportRun", "文件%1已存在,是否替换？").arg(ExportNaming::ShownPart(path));
}

// Layer i takes number start + i, so 3 layers from 2147483646 would need 2147483648, one above
// INT_MAX. translate fills %n from count; the two arg calls then fill %1 and %2 in that order.
QString ExportRun::NumbersMessage(int start, int count)
{
    return QCoreApplication::translate("ExportRun", "起始数字 %1 加上 %n 个图层超出了最大序号 %2。\n没有保存任何文件。", nullptr, count)
        .arg(start)
        .arg(INT_MAX);
}

QString ExportRun::ClosingMessage(const std::vector<Failure>& failures)
{
    const QString done = QCoreApplication::translate("ExportRun", "保存完毕");
    return failures.empty() ? done : done + QLatin1Char('\n') + FailureList(failures);
}

// The checks run from cheap to costly, and each refusal returns before a file is touched. A
// cancelled settings dialog returns silently and leaves m_chosen empty, which is how
// ChosenSettings comes to return null.
void ExportRun::Run()
{
    m_written = 0;
    m_files.clear();
    m_failures.clear();
    m_cancelled = false;
    m_stopped = false;
    m_told = 0;
    m_chosen.reset();

    if (m_layers.empty()) {
        m_ui.ShowMessage(QCoreApplication::translate("ExportRun", "请选择您要切割的区域！"));
        return;
    }
    SaveSettings settings;
    if (!m_ui.AskSettings(settings))
        return;
    // Kept before the checks below, so the caller can still read the chosen settings when the run
    // is refused.
    m_chosen = settings;

    const int count = int(m_layers.size());
    if (!ExportNaming::NumbersFit(settings.m_nStart, count)) {
        m_ui.ShowMessage(NumbersMessage(settings.m_nStart, count));
        return;
    }
    // Layer names that would lead out of the folder, or two files of one
    // name, stop the run before anything is written.
    if (m_layout.layers.size() == m_layers.size()) {
        // A plan exists only when the layout has one entry per layer; otherwise Names uses the
        // base name as typed and there is nothing to check here.
        const QString refusal = Plan(settings).NameRefusal();
        if (!refusal.isEmpty()) {
            m_ui.ShowMessage(refusal);
            return;
        }
    }
    QString depthNote;
    // False means only that the user stopped. A failure to make the layers leaves its reason in
    // depthNote, and the run goes on with the pixels it was given.
    if (m_fullDepth && !MakeFullDepth(&depthNote)) {
        m_ui.EndProgress();
        m_ui.ShowMessage(StoppedMessage(0, {}));
        return;
    }
    // Cleared even when this run does not trim, or AddWritten and TrimmedAwayNote would apply an
    // earlier run's rectangles.
    m_trims.clear();
    if (settings.m_bTrim)
        TrimLayers(settings);
    m_files = Files(settings);
    bool complete = false;
    try {
        complete = Write(settings, Names(settings));
        // The manifest is written last and only for a run that went through uncancelled with at
        // least one file in place. If saving it fails, it joins the failures under its own name,
        // and the layer files stay.
        if (complete && settings.m_bManifest && !m_cancelled && m_written > 0) {
            Manifest manifest;
            AddWritten(manifest);
            QString error;
            if (!SaveManifest(manifest, settings, m_baseFolder, &error))
                m_failures.push_back({ QStringLiteral("manifest.json"), error });
        }
    } catch (const std::bad_alloc&) {
        complete = false;
    }
    if (!complete) {
        m_ui.EndProgress();
        // Whatever was put in place stays; the rest is not half-written.
        m_ui.ShowMessage(QCoreApplication::translate("ExportRun", "内存不足，导出没有完成。\n已保存 %n 个文件。", nullptr, m_written));
        return;
    }
    m_ui.EndProgress();

    // Tested before m_cancelled because a stop from the progress display sets both flags, and only
    // the stop reports how many files were saved.
    if (m_stopped) {
        m_ui.ShowMessage(StoppedMessage(m_written, m_failures));
        return;
    }
    if (m_cancelled) {
        // Stopping is the user's choice and needs no message, but files that
        // failed before it are still worth knowing about.
        if (!m_failures.empty())
            m_ui.ShowMessage(FailureList(m_failures));
        return;
    }
    // Has to be its own statement before ClosingMessage: it removes the trimmed-away files from
    // m_failures, and the operands of + have no fixed order of evaluation.
    const QString trimmed = TrimmedAwayNote();
    m_ui.ShowMessage(ClosingMessage(m_failures) + trimmed + depthNote);
}

// parts and which grow together, so made[k] belongs to layer which[k]. Layers without a part, or
// without valid pixels, are passed over and keep what they have.
bool ExportRun::MakeFullDepth(QString* note)
{
    std::vector<FullDepthParts::Part> parts;
    std::vector<size_t> which;
    for (size_t i = 0; i < m_layers.size() && i < m_fullDepth->layers.size(); ++i) {
        if (m_fullDepth->layers[i] && m_layers[i].IsValid()) {
            parts.push_back(*m_fullDepth->layers[i]);
            which.push_back(i);
        }
    }
    if (parts.empty())
        return true;
    std::vector<Picture> made;
    QString error;
    bool stopped = false;
    const int files = int(m_layers.size());
    const bool ok = FullDepthParts::Make(m_fullDepth->path, m_fullDepth->size, m_fullDepth->metadata, parts, &made,
        &error, [&](int, int) {
            stopped = !m_ui.Progress(0, files);
            return !stopped;
        });
    // Checked before ok, so that a stop by the user is not reported as a failure to read the file.
    if (stopped) {
        m_stopped = true;
        m_cancelled = true;
        return false;
    }
    if (!ok) {
        *note = QCoreApplication::translate("ExportRun", "\n图层按 8 位写出：%1").arg(error);
        return true;
    }
    for (size_t k = 0; k < which.size(); ++k) {
        Picture& layer = m_layers[which[k]];
        // Only in place of pixels of the same size: the names and the
        // plan were made from those.
        if (made[k].IsValid() && made[k].GetWidth() == layer.GetWidth() && made[k].GetHeight() == layer.GetHeight())
            layer = std::move(made[k]);
    }
    return true;
}

void ExportRun::TrimLayers(const SaveSettings& settings)
{
    m_trims.assign(m_layers.size(), std::nullopt);
    TrimRule rule;
    // Forces the alpha byte to opaque, so 0x00ffffff becomes 0xffffffff and can match opaque
    // pixels.
    rule.background = settings.m_format.background | 0xff000000;
    // A joined picture's layers are laid on its background: never clear.
    rule.transparent = std::any_of(m_layers.begin(), m_layers.end(),
        [](const Picture& p) { return p.IsValid() && !p.Paged() && TrimBounds::HasClear(p.Image()); });
    for (size_t i = 0; i < m_layers.size(); ++i) {
        Picture& layer = m_layers[i];
        // A layer skipped here, or one that cannot be read below, keeps an empty entry in m_trims
        // and is written untrimmed.
        if (!layer.IsValid())
            continue;
        const Rect whole(0, 0, layer.GetWidth(), layer.GetHeight());
        // A layer not in memory is read for the look and let go after it:
        // what is written is its part of the picture.
        Picture read = layer;
        if (!read.Realise())
            continue;
        const Rect kept = TrimBounds::Padded(TrimBounds::Of(read.Image(), whole, rule), settings.m_nTrimPad, whole);
        m_trims[i] = kept;
        // The layer keeps its place in the list, so the numbers of the layers after it do not
        // shift. Its file ends up among the failures if it was approved, and TrimmedAwayNote moves
        // it from there to its own note.
        if (kept.IsRectEmpty())
            layer = Picture(); // not written: named at the end
        else if (kept != whole) {
            Picture cut;
            // m_trims must describe the pixels now in m_layers: AddWritten and WriteFromStrip both
            // work out positions from it. That is why a failed crop resets the entry to the whole
            // layer.
            if (layer.Crop(kept, &cut))
                layer = cut;
            else
                m_trims[i] = whole; // no memory for the copy: written whole
        }
    }
}

QString ExportRun::TrimmedAwayNote()
{
    QStringList names;
    for (size_t k = 0; k < m_files.size() && k < m_names.size(); ++k) {
        const size_t i = m_files[k].layer;
        if (i < m_trims.size() && m_trims[i] && m_trims[i]->IsRectEmpty()) {
            const QString file = QFileInfo(m_names[k]).fileName();
            // Matches on the bare file name, the form in which Tally stores failures. A file the
            // user chose to leave has no failure to erase but is still named in the note.
            std::erase_if(m_failures, [&](const Failure& f) { return f.file == file; });
            names << file;
        }
    }
    if (names.isEmpty())
        return {};
    QString text = QCoreApplication::translate("ExportRun", "\n%n 个图层裁剪后什么也不剩，没有写出：", nullptr, int(names.size()));
    const int listed = std::min<int>(kListedFailures, int(names.size()));
    text += QLatin1Char('\n') + names.mid(0, listed).join(QStringLiteral("、"));
    if (names.size() > listed)
        text += QCoreApplication::translate("ExportRun", "\n……另有 %1 个").arg(int(names.size()) - listed);
    return text;
}

// Reports the highest count so far: after Tell(3), a late Tell(2) still shows 3. Before Files has
// run, the total falls back to the number of layers.
bool ExportRun::Tell(int done)
{
    m_told = std::max(m_told, done);
    return m_ui.Progress(m_told, m_files.empty() ? int(m_layers.size()) : int(m_files.size()));
}

// Built from the layout alone, not from the pixels, so Run can check the names before any layer is
// made again or trimmed.
ExportPlan ExportRun::Plan(const SaveSettings& settings) const
{
    ExportPlan::Naming naming;
    naming.folder = settings.m_strPath;
    naming.name = settings.m_scales.Name(settings.m_strName);
    naming.digitsIndex = settings.m_nDigits;
    naming.start = settings.m_nStart;
    naming.stem = m_layout.stem;
    naming.extension = settings.m_format.Extension();
    return ExportPlan::Make(naming, m_layout.width, m_layout.height,
        settings.m_scales.Apply(m_layout.layers, m_layout.width, m_layout.height));
}

// Entry k here and entry k of Names must describe the same file, as the writing pairs them by
// index. Three layers at two scales, one of them with its own scale, give 2 + 1 + 2 = 5 files.
std::vector<ExportRun::File> ExportRun::Files(const SaveSettings& settings) const
{
    std::vector<File> files;
    const bool laidOut = m_layout.layers.size() == m_layers.size();
    std::vector<double> scales = settings.m_scales.factors;
    // Scaling can be in force with no factors listed; each layer then gives one file, whose factor
    // comes from passing 1 through Factor.
    if (scales.empty())
        scales.push_back(1);
    for (size_t i = 0; i < m_layers.size(); ++i) {
        // Sized from the pixels written (a trimmed layer's are fewer).
        const QSize shown(m_layers[i].GetWidth(), m_layers[i].GetHeight());
        const std::optional<double> own = laidOut ? m_layout.layers[i].output.scale : std::nullopt;
        if (own) {
            // The layer's own scale, in place of the run's.
            const QSize size = shown.isEmpty() ? QSize() : PieceScales::Reduced(shown, *own);
            // A reduced size equal to the present one is stored as empty, the mark for pixels
            // written without resizing.
            files.push_back({ i, *own, size == shown ? QSize() : size });
            continue;
        }
        if (!laidOut || settings.m_scales.IsEmpty()) {
            // Factor 0 with an empty size marks a layer written as it is.
            files.push_back({ i, 0, {} });
            continue;
        }
        for (const double scale : scales) {
            const double factor = settings.m_scales.Factor(scale, shown);
            const QSize size = shown.isEmpty() ? QSize() : PieceScales::Reduced(shown, factor);
            files.push_back({ i, factor, size == shown ? QSize() : size });
        }
    }
    return files;
}

// With a full layout the plan decides both the names and how many there are. Otherwise there is
// one name per layer, numbered in list order.
std::vector<QString> ExportRun::Names(const SaveSettings& settings) const
{
    const int count = int(m_layers.size());
    std::vector<QString> names(static_cast<size_t>(count));
    if (m_layout.layers.size() == m_layers.size()) {
        const ExportPlan plan = Plan(settings);
        names.resize(plan.pieces.size());
        for (size_t k = 0; k < plan.pieces.size(); ++k)
            names[k] = plan.pieces[k].path;
        return names;
    }
    // The start is widened to long long before i is added, so the sum cannot overflow an int even
    // when a caller has not checked the range. A start of 5 numbers three layers 5, 6 and 7.
    for (int i = 0; i < count; ++i)
        names[size_t(i)] = ExportNaming::FileName(settings.m_strPath, settings.m_strName, settings.m_nDigits,
            static_cast<long long>(settings.m_nStart) + i, settings.m_format.Extension());
    return names;
}

PieceFormat ExportRun::LayerFormat(const SaveSettings& settings, size_t layer) const
{
    return layer < m_layout.layers.size() ? m_layout.layers[layer].output.Applied(settings.m_format) : settings.m_format;
}

namespace {

// The header of the JPEG file a layer's pixels were loaded from, as the
// document knows it (nothing is read).
PictureHeader headerOf(const std::shared_ptr<const PictureMetadata>& source)
{
    // source is dereferenced unchecked and must not be null; Write passes the metadata of a layer
    // that WouldCopy has accepted.
    PictureHeader header;
    header.path = source->sourcePath;
    header.format = PictureFormat::Jpeg;
    header.stored = source->grid.StoredSize();
    header.orientation = source->grid.Orientation();
    header.metadata = source;
    return header;
}

} // namespace

bool ExportRun::Write(const SaveSettings& settings, const std::vector<QString>& names)
{
    if (m_strip)
        return WriteFromStrip(settings, names);
    // The shorter of the two lists, so that every k below is valid in both.
    const int count = int(std::min(names.size(), m_files.size()));
    m_names = names;
    m_fileWritten.assign(size_t(count), 0);

    // Every layer's own pixels (once per scale, reduced where it asks),
    // each in its own format where it asks for one; the layers still as
    // loaded from a JPEG, on its block grid, are copied from the file when
    // the format copies blocks.
    std::vector<PieceOrder> orders(static_cast<size_t>(count));
    // The job takes a single source file. The first layer that can be copied supplies its header,
    // and it stays empty when no layer qualifies.
    PictureHeader source;
    for (int k = 0; k < count; ++k) {
        PieceOrder& o = orders[size_t(k)];
        o = OrderFor(settings, names, k);
        o.ready = m_layers[m_files[size_t(k)].layer];
        if (!source.metadata && LosslessCheck::WouldCopy(*o.ready, o.format.value_or(settings.m_format)))
            source = headerOf(o.ready->Metadata());
    }

    // The job counts rows of layers; the ui hears whole layers.
    std::vector<long long> ends(static_cast<size_t>(count));
    // A running total of heights: layers of 100, 50 and 200 rows end at 100, 150 and 350. At 149
    // rows done upper_bound finds one whole layer, at 150 it finds two.
    long long rows = 0;
    for (int k = 0; k < count; ++k)
        ends[size_t(k)] = rows += orders[size_t(k)].ready->GetHeight();
    // Declared before the job, which is given its address, so it outlives the job.
    std::atomic<bool> stop { false };
    bool allDecided = false; // then the last files are finished whatever the ui says
    // The calling thread is counted too: the default of 2 workers gives 3, and 0 gives 1.
    CutJob job(m_workers + 1);
    job.SetFormat(settings.m_format);
    job.SetCancel(&stop);
    if (m_encoding)
        job.SetEncoding(m_encoding);
    job.SetProgress([&](long long done, long long) {
        const int layers = int(std::upper_bound(ends.begin(), ends.end(), done) - ends.begin());
        // Tell comes first so that the ui still hears progress when a stop no longer counts. The
        // test of stop makes the first request the only one acted on.
        if (!Tell(layers) && !allDecided && !stop) {
            m_stopped = true;
            m_cancelled = true;
            stop = true;
        }
    });
    // The replace question, in list order, each when its layer's turn
    // comes: everything approved before is in place by then.
    std::vector<char> decided(static_cast<size_t>(count), 0);
    int answer = SVTIP_YES;
    job.SetDecide([&](size_t i, const std::function<void()>& settle) {
        // answer lives outside the callback, so a replace-all given for one file carries over to
        // the files after it.
        const CutJob::Decision decision = Decide(orders[i].path, names[i], &answer, settle);
        if (decision != CutJob::Decision::Stop)
            allDecided = int(i) + 1 == count;
        // Marks only the files approved for writing. Those the user left alone, or that were never
        // reached, must not appear as failures in Tally.
        if (decision == CutJob::Decision::Write || decision == CutJob::Decision::Replace)
            decided[i] = 1;
        return decision;
    });
    const CutJob::Result result = job.Run(source, orders);
    // A run that went to its end says so, however its last files finished.
    if (!m_stopped && !m_cancelled && !result.outOfMemory)
        Tell(count);

    // Runs even when memory ran out, since the message Run then shows gives the number of files
    // already in place.
    Tally(result, decided, names);
    return !result.outOfMemory;
}

PieceOrder ExportRun::OrderFor(const SaveSettings& settings, const std::vector<QString>& names, int k) const
{
    PieceOrder o;
    o.size = m_files[size_t(k)].size;
    o.background = settings.m_format.background | 0xff000000;
    o.path = Resolve(names[size_t(k)]);
    const PieceFormat format = LayerFormat(settings, m_files[size_t(k)].layer);
    // The order's format stays unset when it equals the run's; users of the order fall back to the
    // settings' format.
    if (!(format == settings.m_format))
        o.format = format;
    return o;
}

// Write means no file was found at path; Replace means the user agreed to overwrite. The two stay
// apart because a file that turns up after a Write decision must not be replaced.
CutJob::Decision ExportRun::Decide(
    const QString& path, const QString& name, int* answer, const std::function<void()>& settle)
{
    // After a replace-all, neither the existence test nor a question is needed, so Replace is
    // returned even where no file exists.
    if (*answer == SVTIP_ALL)
        return CutJob::Decision::Replace;
    if (!FileExists(path))
        return CutJob::Decision::Write;
    // Lets the job put the files approved earlier in place before the question blocks the run.
    if (settle)
        settle();
    *answer = m_ui.AskReplace(ReplaceQuestion(name));
    if (*answer == SVTIP_NO)
        return CutJob::Decision::Leave;
    if (*answer == SVTIP_YES || *answer == SVTIP_ALL)
        return CutJob::Decision::Replace;
    // Any other answer, not just an explicit cancel, ends the run. m_stopped stays false, so Run
    // shows nothing unless files have failed.
    m_cancelled = true;
    return CutJob::Decision::Stop;
}

void ExportRun::Tally(const CutJob::Result& result, const std::vector<char>& decided, const std::vector<QString>& names)
{
    for (size_t k = 0; k < decided.size() && k < result.pieces.size(); ++k) {
        if (!decided[k])
            continue;
        const PieceResult& outcome = result.pieces[k];
        if (outcome.IsWritten()) {
            ++m_written;
            m_fileWritten[k] = 1;
        } else {
            // A file without an error of its own takes the error from reading the source, which
            // can apply to many files at once.
            m_failures.push_back(
                { QFileInfo(names[k]).fileName(), outcome.error.isEmpty() ? result.readError : outcome.error });
        }
    }
}

// Returns false only when memory ran out. Pages that cannot be opened count as failures of the
// approved files, and the result is still true.
bool ExportRun::WriteFromStrip(const SaveSettings& settings, const std::vector<QString>& names)
{
    const int count = int(std::min(names.size(), m_files.size()));
    m_names = names;
    m_fileWritten.assign(size_t(count), 0);

    // The strip's pages cut the pieces in their own order, not the list's:
    // every question is asked first, in list order, as the run would ask
    // it, and each answer is carried by its order.
    std::vector<PieceOrder> orders(static_cast<size_t>(count));
    std::vector<char> decided(static_cast<size_t>(count), 0);
    int answer = SVTIP_YES;
    for (int k = 0; k < count; ++k) {
        const size_t i = m_files[size_t(k)].layer;
        PieceOrder& o = orders[size_t(k)];
        o = OrderFor(settings, names, k);
        const std::optional<Rect> at = i < m_strip->rects.size() ? m_strip->rects[i] : std::nullopt;
        // A layer trimmed to nothing is no longer valid here, so it goes the other way with its
        // empty picture instead of being cut from the strip.
        if (at && m_layers[i].IsValid()) {
            o.rect = *at;
            // Trimmed: the part of the layer that is kept.
            if (i < m_trims.size() && m_trims[i]) {
                const Rect& kept = *m_trims[i];
                // The strip's rectangles still describe the untrimmed layer, so the trim is added
                // as an offset. A layer at left 200, top 1000 with kept (5, 10, 95, 60) is cut at
                // (205, 1010, 295, 1060).
                o.rect = Rect(at->left + kept.left, at->top + kept.top, at->left + kept.right, at->top + kept.bottom);
            }
        } else {
            o.ready = m_layers[i];
        }
        // After a cancel the remaining orders are still filled in, to keep the indexes in step,
        // but they are skipped without a question.
        if (m_cancelled) {
            o.skip = true;
            continue;
        }
        // There is nothing to settle: no file is written until every question has been answered.
        const CutJob::Decision decision = Decide(o.path, names[size_t(k)], &answer, nullptr);
        o.replace = decision == CutJob::Decision::Replace;
        o.skip = decision == CutJob::Decision::Leave || decision == CutJob::Decision::Stop;
        decided[size_t(k)] = !o.skip;
    }
    // With nothing approved, the pages are not opened at all.
    if (std::none_of(decided.begin(), decided.end(), [](char d) { return d != 0; }))
        return true;

    PictureStrip strip;
    QString error;
    // The rectangles hold only for a strip of the size that was laid out. When opening succeeds
    // but the size differs, error is still empty and the text below fills it.
    if (!strip.Open(m_strip->pages, m_strip->settings, &error) || strip.Size() != QSize(m_layout.width, m_layout.height)) {
        if (error.isEmpty())
            error = QCoreApplication::translate("ExportRun", "拼接的图片在打开后改变了");
        for (int k = 0; k < count; ++k)
            if (decided[size_t(k)])
                m_failures.push_back({ QFileInfo(names[size_t(k)]).fileName(), error });
        return true;
    }
    std::atomic<bool> stop { false };
    CutJob job(m_workers + 1);
    job.SetFormat(settings.m_format);
    job.SetCancel(&stop);
    if (m_encoding)
        job.SetEncoding(m_encoding);
    const QStringList pages = m_strip->pages;
    const PictureStrip::Settings stripSettings = m_strip->settings;
    // Opens a separate reader over the same pages on request. It captures copies of the page list
    // and settings, so it does not depend on m_strip.
    const CutJob::OpenSource again = [pages, stripSettings](QString* why) -> std::unique_ptr<RowSource> {
        auto fresh = std::make_unique<PictureStrip>();
        if (!fresh->Open(pages, stripSettings, why))
            return nullptr;
        return fresh;
    };
    // The ui hears files in proportion to the rows of pieces done.
    const auto progress = [&](long long done, long long total) {
        // Rounds down: 250 of 1000 rows with 10 files reports 2. A total of 0 reports none and
        // avoids dividing by zero.
        const int files = total > 0 ? int(std::min<long long>(count, done * count / total)) : 0;
        // Unlike in Write, a stop is accepted until the end, because all the questions were
        // answered before the cut began.
        if (!Tell(files) && !stop) {
            m_stopped = true;
            m_cancelled = true;
            stop = true;
        }
    };
    const StripCut cut(strip);
    // Publishing does not replace by default; the user's consent to overwrite travels in each
    // order's replace flag.
    const CutJob::Result result
        = cut.Run(job, strip, orders, settings.m_format, again, progress, AtomicFile::Publish::NoReplace, &stop);
    if (!m_stopped && !result.outOfMemory)
        Tell(count);

    // Every answer was given before the cut: a stop leaves the files it
    // reached unwritten, as if their turn had not come.
    if (m_stopped)
        for (int k = 0; k < count; ++k)
            if (!result.pieces[size_t(k)].IsWritten())
                decided[size_t(k)] = 0;
    // Comes after the clearing above, so files dropped by a stop are neither counted nor listed as
    // failures.
    Tally(result, decided, names);
    return !result.outOfMemory;
}
