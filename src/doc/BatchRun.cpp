#include "doc/BatchRun.h"

#include "doc/ExportNaming.h"
#include "doc/Manifest.h"
#include "doc/NameTemplate.h"
#include "image/BandCutter.h"
#include "image/FileCutter.h"
#include "image/JpegDecoder.h"
#include "image/LosslessCheck.h"
#include "image/PictureFormat.h"
#include "image/PictureMetadata.h"
#include "image/Picture.h"

#include <QFileInfo>

#include <chrono>
#include <future>
#include <thread>
#include <new>
#include <system_error>

namespace {

constexpr int kListedPictures = 30;
constexpr int kListedFailures = 3;

// Reads path on another thread, telling keepUp() every few hundredths of a
// second meanwhile (the window repaints and 取消 is heard); on the calling
// thread when no thread can be had.
bool loadPicture(const QString& path, Picture* picture, const std::function<void()>& keepUp)
{
    std::future<bool> loading;
    try {
        loading = std::async(std::launch::async, [path, picture] { return picture->Load(path); });
    } catch (const std::system_error&) {
        return picture->Load(path);
    }
    while (loading.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready)
        keepUp();
    return loading.get();
}

// Per piece of preview (the picture at path): whether the lossless export
// would copy it from the file's blocks. Its header is all that is read, so
// the list shows it before the settings are chosen.
std::vector<bool> copiedPieces(const QString& path, const ExportPreview& preview)
{
    std::vector<bool> copies(preview.layers.size(), false);
    JpegDecoder decoder;
    if (preview.layers.empty() || PictureFormat::OfFile(path) != PictureFormat::Jpeg || !decoder.OpenFile(path))
        return copies;
    const ExportPlan plan = ExportPlan::Make({}, preview.width, preview.height, preview.layers);
    for (size_t i = 0; i < copies.size() && i < plan.pieces.size(); ++i)
        copies[i] = LosslessCheck::CanCopy(decoder.Metadata(), plan.pieces[i].cut);
    return copies;
}

} // namespace

// The run's ui as each picture's ExportRun sees it: progress counted over
// the whole run, "全部" kept for the later pictures, the rest passed on.
class BatchRun::Forwarding : public ExportUi {
public:
    Forwarding(ExportUi& ui, int total, bool* all)
        : m_ui(ui)
        , m_total(total)
        , m_all(*all)
    {
    }
    void SetBase(int base) { m_base = base; }
    bool AskSettings(SaveSettings&) override { return false; }
    int AskReplace(const QString& text) override
    {
        if (m_all)
            return SVTIP_ALL;
        const int answer = m_ui.AskReplace(text);
        m_all = answer == SVTIP_ALL;
        return answer;
    }
    void ShowMessage(const QString& text) override { m_ui.ShowMessage(text); }
    bool Progress(int done, int) override { return m_ui.Progress(m_base + done, m_total); }
    void EndProgress() override { }

private:
    ExportUi& m_ui;
    int m_total = 0;
    int m_base = 0;
    bool& m_all; // "全部" answered: shared by every picture of the run
};

BatchRun::BatchRun(QStringList pictures, std::vector<Rect> rects, ExportUi& ui)
    : m_pictures(std::move(pictures))
    , m_rects(std::move(rects))
    , m_ui(ui)
{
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
    m_plans.clear();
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

    // The settings dialog lists the first picture's files.
    ExportPreview preview;
    preview.stem = QFileInfo(m_pictures.front()).completeBaseName();
    QString why;
    if (FileCutter::ReadSize(m_pictures.front(), &preview.width, &preview.height, &why))
        for (const Rect& r : m_rects)
            preview.layers.push_back(ExportPlan::Layer { r, QSize(), 0 });
    preview.copiesBlocks = copiedPieces(m_pictures.front(), preview);
    m_ui.SetPreview(preview);

    SaveSettings settings;
    settings.m_strName = QStringLiteral("{stem}_");
    if (!m_ui.AskSettings(settings))
        return;
    const int count = int(m_rects.size());
    if (!ExportNaming::NumbersFit(settings.m_nStart, count)) {
        m_ui.ShowMessage(ExportRun::NumbersMessage(settings.m_nStart, count));
        return;
    }
    if (!Plan(settings))
        return;
    Cut(settings);
    // Of a run stopped early there is no manifest: it would list a part.
    if (settings.m_bManifest && !m_cancelled && WrittenCount() > 0) {
        QString error;
        if (!ExportRun::SaveManifest(m_manifest, settings, m_baseFolder, &error))
            m_manifestError = error;
    }
    m_ui.EndProgress();
    m_ui.ShowMessage(Summary());
}

bool BatchRun::Plan(const SaveSettings& settings)
{
    std::vector<ExportPlan::Layer> layers;
    for (const Rect& r : m_rects)
        layers.push_back(ExportPlan::Layer { r, QSize(), 0 });
    for (const QString& path : m_pictures) {
        ExportPlan plan;
        int width = 0, height = 0;
        QString why;
        if (FileCutter::ReadSize(path, &width, &height, &why)) {
            ExportPlan::Naming naming;
            naming.folder = settings.m_strPath;
            naming.name = settings.m_strName;
            naming.digitsIndex = settings.m_nDigits;
            naming.start = settings.m_nStart;
            naming.stem = QFileInfo(path).completeBaseName();
            naming.extension = settings.m_format.Extension();
            plan = ExportPlan::Make(naming, width, height, layers);
        } else {
            plan.error = why;
        }
        plan.picture = path;
        m_plans.push_back(std::move(plan));
    }
    QStringList clashes;
    if (ExportPlan::MarkDuplicates(m_plans, &clashes) == 0)
        return true;
    QString text = tr("有的文件会得到相同的名称，没有保存任何文件：");
    for (const QString& c : clashes)
        text += QLatin1Char('\n') + c;
    if (!NameTemplate::Uses(settings.m_strName, "stem"))
        text += QLatin1Char('\n') + tr("请在保存名称中用 {stem}（图片的文件名）区分各张图片，例如 {stem}_");
    m_ui.ShowMessage(text);
    return false;
}

void BatchRun::Cut(const SaveSettings& settings)
{
    int total = 0;
    for (const ExportPlan& plan : m_plans)
        total += int(plan.pieces.size());
    Forwarding forwarding(m_ui, total, &m_replaceAll);
    int base = 0;
    for (size_t p = 0; p < m_plans.size(); ++p) {
        const ExportPlan& plan = m_plans[p];
        Result result;
        result.picture = plan.picture;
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
            const bool streamed = !settings.m_format.CopiesBlocks() && CutStreamed(settings, plan, base, total, &result);
            if (!streamed && !m_cancelled)
                CutInMemory(settings, plan, base, total, forwarding, &result);
        } catch (const std::bad_alloc&) {
            result.error = tr("内存不足");
        }
        m_results.push_back(result);
        base += int(plan.pieces.size());
        if (m_cancelled)
            break;
    }
}

bool BatchRun::CutStreamed(const SaveSettings& settings, const ExportPlan& plan, int base, int total, Result* result)
{
    // An upright JPEG is cut as korvel-cut cuts it, in bands straight from
    // the file; anything else is read whole (CutInMemory says why not).
    if (PictureFormat::OfFile(plan.picture) != PictureFormat::Jpeg)
        return false;
    JpegDecoder decoder;
    if (!decoder.OpenFile(plan.picture) || decoder.ExifOrientation() != 1 || decoder.Width() != plan.width
        || decoder.Height() != plan.height)
        return false;

    // Existing files are asked about first, in order, as the export asks.
    std::vector<CutPiece> pieces;
    bool replace = false;
    for (const PlannedPiece& piece : plan.pieces) {
        if (piece.cut.IsRectEmpty()) {
            ++result->outside;
            continue;
        }
        const QString path = ExportRun::Resolve(piece.path, m_baseFolder);
        if (ExportRun::FileExists(path)) {
            const int answer = m_replaceAll ? int(SVTIP_ALL) : m_ui.AskReplace(ExportRun::ReplaceQuestion(piece.path));
            if (answer == SVTIP_NO)
                continue;
            if (answer != SVTIP_YES && answer != SVTIP_ALL) {
                m_cancelled = true;
                return true;
            }
            m_replaceAll = answer == SVTIP_ALL;
            replace = true;
        }
        const QString why = settings.m_format.SizeRefusal(piece.cut.Width(), piece.cut.Height());
        if (!why.isEmpty()) {
            result->failures.push_back({ QFileInfo(path).fileName(), why });
            continue;
        }
        pieces.push_back(CutPiece { piece.cut, path });
    }

    std::atomic<bool> stop { false };
    const std::thread::id caller = std::this_thread::get_id();
    const int count = int(plan.pieces.size());
    BandCutter cutter; // a thread per core, as korvel-cut
    cutter.SetPublish(replace ? AtomicFile::Publish::Replace : AtomicFile::Publish::NoReplace);
    cutter.SetCancel(&stop);
    cutter.SetFormat(settings.m_format, std::make_shared<const PictureMetadata>(decoder.Metadata()));
    cutter.SetProgress([&](long long done, long long all) {
        // The bands are told on this thread; pieces finished elsewhere wait for the next band.
        if (std::this_thread::get_id() != caller || all <= 0)
            return;
        if (!m_ui.Progress(base + int(done * count / all), total))
            stop = true;
    });
    std::vector<PieceOutcome> outcomes;
    if (!pieces.empty())
        cutter.CutJpeg(plan.picture, pieces, &outcomes);
    outcomes.resize(pieces.size());
    if (settings.m_bManifest)
        m_manifest.AddPicture(plan.picture, plan.width, plan.height);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (outcomes[i].written) {
            ++result->written;
            if (settings.m_bManifest)
                m_manifest.AddFile(Manifest::File { pieces[i].path, pieces[i].rect,
                    QSize(pieces[i].rect.Width(), pieces[i].rect.Height()), {} });
        } else if (!stop) {
            result->failures.push_back({ QFileInfo(pieces[i].path).fileName(),
                outcomes[i].error.isEmpty() ? cutter.PictureError() : outcomes[i].error });
        }
    }
    if (stop)
        m_stopped = m_cancelled = true;
    return true;
}

void BatchRun::CutInMemory(const SaveSettings& settings, const ExportPlan& plan, int base, int total,
    Forwarding& forwarding, Result* result)
{
        Picture picture;
        bool asked = false;
        const bool loaded = loadPicture(plan.picture, &picture, [&] {
            asked = !m_ui.Progress(base, total) || asked;
        });
        if (asked) {
            m_stopped = m_cancelled = true;
            return;
        }
        if (!loaded) {
            result->error = picture.LastError();
        } else if (picture.GetWidth() != plan.width || picture.GetHeight() != plan.height) {
            // Changed since its size was read: its names may no longer be its own.
            result->error = tr("图片在切割前被改动了（%1 × %2 像素，先前是 %3 × %4）")
                               .arg(picture.GetWidth())
                               .arg(picture.GetHeight())
                               .arg(plan.width)
                               .arg(plan.height);
        } else {
            std::vector<Picture> pieces;
            std::vector<QString> names;
            ExportPreview layout;
            layout.picture = plan.picture;
            layout.width = plan.width;
            layout.height = plan.height;
            for (const PlannedPiece& piece : plan.pieces) {
                if (piece.cut.IsRectEmpty()) {
                    ++result->outside;
                    continue;
                }
                Picture layer;
                picture.Crop(piece.rect, &layer);
                pieces.push_back(std::move(layer));
                names.push_back(piece.path);
                layout.layers.push_back(ExportPlan::Layer { piece.rect, piece.size, 0 });
            }
            picture.Destroy();
            ExportRun run(std::move(pieces), forwarding);
            run.SetBaseFolder(m_baseFolder);
            run.SetWorkerCount(m_workers);
            forwarding.SetBase(base + result->outside);
            run.SetLayout(layout);
            run.WriteNamed(settings, names);
            if (settings.m_bManifest)
                run.AddWritten(m_manifest);
            result->written = run.WrittenCount();
            result->failures = run.Failures();
            m_stopped = run.Stopped();
            m_cancelled = run.Cancelled();
        }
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
            for (size_t i = 0; i < r.failures.size() && i < size_t(kListedFailures); ++i)
                line += tr("；%1 失败：%2").arg(r.failures[i].file, r.failures[i].reason);
            if (r.failures.size() > size_t(kListedFailures))
                line += tr("；另有 %1 个失败").arg(r.failures.size() - kListedFailures);
        }
        text += QLatin1Char('\n') + line;
    }
    return text;
}
