/*
 * Turns checked options into files on disk and an exit code. An ordinary cut goes in stages: find
 * or count the pieces of each picture, plan every output file, check the whole plan, make the
 * folder, then cut picture by picture. The stages share vectors indexed by picture (headers, found
 * pieces, tile counts, plans), so each must keep one entry per picture, even for one that failed.
 * Pyramids and PDFs share a shorter frame driven by callbacks, and a joined strip runs through a
 * second runner that sees it as a single picture. Failures are counted as they are reported, and
 * the count decides the exit code.
 */
#include "cut/CutRunner.h"
#include "cut/ManifestRun.h"

#include "pieces/BlankTiles.h"
#include "pieces/ExportNaming.h"
#include "pieces/CutJob.h"
#include "doc/SaveFolders.h"
#include "pieces/LosslessCheck.h"
#include "pieces/StripCut.h"
#include "codec/PictureMetadata.h"
#include "detect/PieceDetector.h"
#include "image/TrimBounds.h"
#include "base/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <climits>
#include <map>
#include <new>
#include <set>
#include <tuple>

#include <cerrno>
#include <climits>
#include <sys/stat.h>

namespace {

// Why what holds path is not a file a run could have written (a link, a
// folder, a pipe); empty for a regular file or nothing.
QString NotAPiece(const QString& path)
{
    // lstat looks at the name itself and does not follow a link, so a link to a regular file is
    // still told apart from a file. When lstat fails, for instance because nothing is there, the
    // answer is empty as well.
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    if (S_ISLNK(st.st_mode)) {
        const QString target = QFileInfo(path).symLinkTarget();
        struct stat to { };
        // Unlike lstat above, stat follows the link, so failing here while lstat succeeded means
        // that the link cannot be followed to anything.
        if (::stat(QFile::encodeName(path).constData(), &to) != 0)
            return QCoreApplication::translate("CutRunner", "是指向不存在的 %1 的链接").arg(target);
        return QCoreApplication::translate("CutRunner", "是指向 %1 的链接").arg(target);
    }
    if (S_ISDIR(st.st_mode))
        return QCoreApplication::translate("CutRunner", "是文件夹");
    return QCoreApplication::translate("CutRunner", "是管道、设备或套接字");
}

// The longest name a file system takes, in bytes, and the longest path.
constexpr qsizetype kMaxNameBytes = 255;
// PATH_MAX counts the terminating null byte, hence the one less: where it is 4096, a path may have
// 4095 bytes.
constexpr qsizetype kMaxPathBytes = PATH_MAX - 1;
// A long list under a message shows its first ten and how many more.
constexpr qsizetype kListed = 10;

// Gives position and size, not two corners, so the third and fourth numbers are width and height.
QString rectText(const Rect& r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.left).arg(r.top).arg(r.Width()).arg(r.Height());
}

} // namespace

CutRunner::CutRunner(const CutOptions& options, QTextStream& err)
    : m_options(options)
    , m_err(err)
{
}

// Picks the kind of run first: verify, rejoin, join, pyramids, pages, and only then the ordinary
// cut. The order matters, since each kind returns before the state or checks of the later ones are
// touched.
int CutRunner::Run()
{
    // Runs that read a manifest instead of cutting.
    if (!m_options.verify.isEmpty()) {
        // Verify takes a stream by reference, so without an output stream its text goes into a
        // string that is dropped on return.
        QString unheard;
        QTextStream none(&unheard);
        return ManifestRun::Verify(m_options, m_out ? *m_out : none, m_err);
    }
    if (!m_options.rejoin.isEmpty()) {
        const int status = ManifestRun::Rejoin(m_options, m_err, m_cancel);
        // A cancelled rejoin ends as Interrupted whatever status it came back with.
        return Cancelled() ? Interrupted : status;
    }
    // m_strip is set only on the inner runner that RunJoined makes. Testing it here lets that
    // runner go on to the ordinary cut although its options still say join; without the test it
    // would call RunJoined again without end.
    if (m_options.join && !m_strip)
        return RunJoined();
    // Everything a former Run left is reset here, and the header cache gets one unread slot per
    // picture. m_found and m_tileCounts are reset by DetectAll and MeasureAll themselves.
    m_written = 0;
    m_failures = 0;
    m_madeOutDir = false;
    m_outOfMemory = false;
    m_plans.clear();
    m_headers.assign(size_t(m_options.pictures.size()), PictureHeader());
    m_headerErrors.assign(size_t(m_options.pictures.size()), QString());
    m_headerRead.assign(size_t(m_options.pictures.size()), 0);
    m_manifest = Manifest();
    if (m_options.pyramid)
        return RunPyramids();
    if (m_options.pages)
        return RunPages();
    try {
        // DetectAll and MeasureAll must both come before the first PieceCount, which reads the
        // vectors they fill.
        DetectAll();
        MeasureAll();
        long long most = 0;
        for (int p = 0; p < m_options.pictures.size(); ++p)
            most = std::max(most, PieceCount(p));
        // All pictures share one digit count, taken from the one with the most pieces. With start
        // 1 and pictures of 8 and 12 pieces, the largest number is 1 + 12 - 1 = 12, and the digits
        // are made to fit that. If no picture has a piece, the inner max keeps the value at start
        // and not one below it.
        const int digits = m_options.digits ? m_options.digits
                                            : ExportNaming::DigitsToFit(m_options.start + std::max(most - 1, 0LL));
        PlanAll(digits);
        // A dry run prints the plan and ends with the exit code the real run
        // would give before writing anything.
        if (m_options.dryRun)
            PrintPlan();
        // All checks on the plan come before MakeOutDir, so a refused run leaves no new folder and
        // no piece behind. CheckExisting also marks pieces as skip, which the dry run and
        // RemoveStaleTemporaries below depend on.
        if (!CheckCollisions())
            return UsageError;
        if (!CheckLossless())
            return SomeFailed;
        if (!CheckNameLengths())
            return UsageError;
        if (!CheckExisting())
            return SomeFailed;
        if (!MakeOutDir())
            return SomeFailed;
        if (m_options.dryRun) {
            // What the run would say of pieces it cannot write, in its words.
            for (const ExportPlan& plan : m_plans)
                for (const PlannedPiece& p : plan.pieces) {
                    QString why;
                    // Foresee answers Kept where it has nothing to object to, so any other state
                    // is reported. A piece that is skipped anyway is not reported as Refused,
                    // because the run would not try to write it.
                    const PieceResult::State state = CutJob::Foresee(p, m_options.format, &why);
                    if (state != PieceResult::Kept && !(p.skip && state == PieceResult::Refused))
                        ReportUnwritable(plan, p, state, why);
                }
            // m_failures also holds what detection, measuring and planning counted, so a dry run
            // can fail although this loop reported nothing.
            return m_failures ? SomeFailed : AllWritten;
        }
        RemoveStaleTemporaries();
        // OutDirStillThere stands last on purpose: it prints an error and counts a failure, so it
        // may only be asked when there is a picture left to cut and the run has not already
        // stopped for another reason.
        for (int i = 0; i < m_options.pictures.size() && !Cancelled() && !m_outOfMemory && OutDirStillThere(); ++i)
            CutPicture(i);
        if (m_outOfMemory) {
            Error(QCoreApplication::translate("CutRunner", "内存不足，已停止（写出的文件都是完整的）"));
            ++m_failures;
        }
        // The manifest is saved even when some pieces failed, but not after a cancel or a stop for
        // lack of memory. RunWholeFiles is stricter and saves it only when nothing failed.
        if (!m_options.manifest.isEmpty() && !Cancelled() && !m_outOfMemory) {
            QString error;
            if (!m_manifest.Save(m_options.manifest, &error)) {
                Error(error);
                ++m_failures;
            }
        }
    } catch (const std::bad_alloc&) {
        // Catches memory running out in the stages themselves, such as planning a very large
        // layout. When CutJob reports it in its result instead, m_outOfMemory carries it to the
        // message above. Both ways count one failure and go on to End.
        Error(QCoreApplication::translate("CutRunner", "内存不足，已停止（写出的文件都是完整的）"));
        ++m_failures;
    }
    return End();
}

// The common end of cutting and whole-file runs: tidies the terminal and the folder, then turns
// the counters into the exit code. A cancel wins over failures, so an interrupted run returns
// Interrupted even if pieces had failed before it.
int CutRunner::End()
{
    ClearProgress();
    // A folder made for this run and left empty goes again.
    if (m_madeOutDir && m_written == 0)
        QDir().rmdir(m_options.outDir);
    if (Cancelled()) {
        Error(QCoreApplication::translate("CutRunner", "已中断：写出 %n 个文件，未完成的没有留下", nullptr, m_written));
        return Interrupted;
    }
    // The closing summary belongs to the progress display. Without it only the exit code and
    // earlier messages tell how the run went.
    if (m_progressShown) {
        m_err << QCoreApplication::translate("CutRunner", "korvel-cut: 写出 %n 个文件", nullptr, m_written);
        if (m_failures)
            m_err << QCoreApplication::translate("CutRunner", "，%n 处失败", nullptr, m_failures);
        m_err << '\n' << Qt::flush;
    }
    return m_failures ? SomeFailed : AllWritten;
}

// The frame shared by runs that write whole files per picture. The caller works out the targets,
// lists those already present in run.taken, and supplies describe, an optional check and write.
// The plan is printed before the refusals, so a dry run shows it and still returns the exit code
// of a refusal.
int CutRunner::RunWholeFiles(const WholeFiles& run)
{
    if (m_options.dryRun && m_out) {
        QJsonArray list;
        for (int p = 0; p < m_options.pictures.size(); ++p) {
            QString why;
            QJsonObject entry { { QStringLiteral("picture"), m_options.pictures[p] } };
            const PictureHeader* header = Header(p, &why);
            if (!header)
                entry.insert(QStringLiteral("error"), why);
            // describe is called for an unreadable picture too, with a null header, so every
            // callback given here must cope with null.
            run.describe(p, header, &entry);
            list.append(entry);
        }
        *m_out << QString::fromUtf8(QJsonDocument(QJsonObject { { run.listName, list } }).toJson()) << Qt::flush;
    }
    if (!run.taken.isEmpty()) {
        Error(QCoreApplication::translate("CutRunner", "%n 个文件已存在，没有写任何文件（--overwrite 替换它们）：", nullptr, int(run.taken.size())));
        List(run.taken);
        return SomeFailed;
    }
    if (run.check && !run.check())
        return SomeFailed;
    // The dry run leaves before MakeOutDir, so here the output folder is not looked at.
    if (m_options.dryRun)
        return AllWritten;
    if (!MakeOutDir())
        return SomeFailed;
    // One failed picture does not stop the next. write reports its own error and returns false,
    // and the failure is counted here, once per picture, so the callbacks must not count it
    // themselves.
    for (int p = 0; p < m_options.pictures.size() && !Cancelled(); ++p)
        if (!run.write(p))
            ++m_failures;
    ClearProgress();
    if (!m_options.manifest.isEmpty() && !Cancelled() && m_failures == 0) {
        QString error;
        if (!m_manifest.Save(m_options.manifest, &error)) {
            Error(error);
            ++m_failures;
        }
    }
    return End();
}

// Opens the strip and hands a copy of the options to a second runner, which cuts it as an ordinary
// picture. The strip lives in this function and inner holds only a pointer to it, so inner must
// not outlive the call.
int CutRunner::RunJoined()
{
    PictureStrip strip;
    QString error;
    if (!strip.Open(m_options.pictures, m_options.strip, &error)) {
        Error(error);
        return SomeFailed;
    }
    // The strip is cut as one picture, named after the first of them.
    CutOptions joined = m_options;
    // With one entry in pictures, every per-picture vector and loop of the inner runner has
    // exactly one element, which stands for the whole strip.
    joined.pictures = QStringList { m_options.pictures.constFirst() };
    CutRunner inner(joined, m_err);
    inner.SetOutput(m_out);
    inner.SetProgressShown(m_progressShown);
    inner.SetCancel(m_cancel);
    inner.m_strip = &strip;
    // The full list is kept apart from pictures because detection, trimming and cutting open the
    // strip again from its pages.
    inner.m_stripPages = m_options.pictures;
    const int status = inner.Run();
    // The counters are copied back so that this runner reports the same totals as the inner one
    // that did the work.
    m_written = inner.m_written;
    m_failures = inner.m_failures;
    return status;
}

// Fills m_found with one list of pieces per picture. A picture that fails still gets an entry, and
// PieceCount then answers 0 where that list is empty, so PlanPicture passes over it without
// reporting it again.
void CutRunner::DetectAll()
{
    m_found.clear();
    if (!m_options.detect)
        return;
    for (int p = 0; p < m_options.pictures.size() && !Cancelled(); ++p) {
        const QString& path = m_options.pictures[p];
        DetectResult result = m_strip ? PieceDetector::FindInStrip(m_stripPages, m_options.strip, m_options.detectSettings)
                                      : PieceDetector::FindInFile(path, m_options.detectSettings);
        for (const QString& warning : result.warnings)
            Error(QCoreApplication::translate("CutRunner", "警告：%1：%2").arg(path, warning));
        if (!result.ok) {
            Error(QCoreApplication::translate("CutRunner", "无法读取图片 %1：%2").arg(path, result.error));
            ++m_failures;
        } else if (result.pieces.empty()) {
            Error(QCoreApplication::translate("CutRunner", "%1 中没有找到可切的图层，没有写它的文件").arg(path));
            ++m_failures;
        } else if (!ExportNaming::NumbersFit(m_options.start, (long long)result.pieces.size())) {
            Error(QCoreApplication::translate("CutRunner", "%1：起始序号 %2 加上 %n 个图层超出序号范围，没有写它的文件",
                      nullptr, int(result.pieces.size()))
                      .arg(path)
                      .arg(m_options.start));
            ++m_failures;
            // Emptying the list is what keeps this picture from being planned: its count becomes
            // 0.
            result.pieces.clear();
        } else if (m_progressShown) {
            Error(QCoreApplication::translate("CutRunner", "%1：找到 %n 个图层", nullptr, int(result.pieces.size())).arg(path));
        }
        // Pushed in every case, failed or not, since m_found is indexed by picture and a missing
        // entry would shift all later ones.
        m_found.push_back(std::move(result.pieces));
    }
    // After a cancel the loop has stopped early. This adds empty lists for the pictures not
    // reached, so that indexing by picture stays valid in PieceCount.
    m_found.resize(size_t(m_options.pictures.size()));
}

// Valid only after DetectAll and MeasureAll have run. For tiled and detected pieces, 0 also stands
// for a picture that was refused or not reached, not just for one without pieces.
long long CutRunner::PieceCount(int picture) const
{
    if (m_options.layout.IsTiled())
        return m_tileCounts[size_t(picture)];
    return m_options.detect ? (long long)m_found[size_t(picture)].size() : m_options.layout.Count();
}

// Reads each picture's header at most once per run and remembers failures as well, so a later call
// returns the same error without opening the file again. *error is written only when null is
// returned, and MeasureAll relies on that. The pointer leads into m_headers and is good until Run
// resets that vector.
const PictureHeader* CutRunner::Header(int picture, QString* error)
{
    const size_t p = size_t(picture);
    // Marking the strip's slot as read keeps the block below from opening the first page's file
    // and taking its size for that of the strip.
    if (!m_headerRead[p] && m_strip) {
        // A joined strip has no file of its own: its size is the header.
        m_headerRead[p] = 1;
        m_headers[p].path = m_options.pictures[picture];
        m_headers[p].format = PictureFormat::Png;
        m_headers[p].stored = m_strip->Size();
    }
    if (!m_headerRead[p]) {
        m_headerRead[p] = 1;
        PictureHeader::Read(m_options.pictures[picture], &m_headers[p], &m_headerErrors[p], m_options.page);
    }
    if (m_headers[p].IsValid())
        return &m_headers[p];
    *error = m_headerErrors[p];
    return nullptr;
}

// Adds a plan for every picture, including those that could not be planned, so that m_plans[i]
// belongs to pictures[i] when CutPicture looks it up.
void CutRunner::PlanAll(int digits)
{
    for (int p = 0; p < m_options.pictures.size(); ++p) {
        ExportPlan plan = PlanPicture(p, digits);
        plan.picture = m_options.pictures[p];
        m_plans.push_back(std::move(plan));
    }
}

// Ends in one of three ways: a plan with pieces, a plan whose error is set and whose failure has
// been counted, or an empty plan for a picture with no pieces to cut. CutPicture leaves the last
// two alone.
ExportPlan CutRunner::PlanPicture(int p, int digits)
{
    const QString& path = m_options.pictures[p];
    const long long count = PieceCount(p);
    ExportPlan plan;
    int width = 0, height = 0;
    QString why;
    // With a count of 0 the header is not asked for, so a picture already reported by DetectAll or
    // MeasureAll does not get a second message and a second failure.
    const PictureHeader* header = count == 0 ? nullptr : Header(p, &why);
    if (header) {
        width = header->Width();
        height = header->Height();
    }
    if (count == 0) {
        // Nothing found in it (already said).
    } else if (!header) {
        Error(QCoreApplication::translate("CutRunner", "无法读取图片 %1：%2").arg(path, why));
        ++m_failures;
        plan.error = why;
    } else if (m_options.layout.IsGrid()
        && (width < m_options.layout.Columns() || height < m_options.layout.Rows())) {
        // Every column and row needs at least one pixel: a picture 3 pixels wide cannot be cut
        // into 4 columns.
        plan.error = QCoreApplication::translate("CutRunner", "%1 只有 %2 × %3 像素，切不成 %4x%5 块，没有写它的文件")
                         .arg(path)
                         .arg(width)
                         .arg(height)
                         .arg(m_options.layout.Columns())
                         .arg(m_options.layout.Rows());
        Error(plan.error);
        ++m_failures;
    } else if (const QString refusal = m_options.layout.Refusal(width, height); !refusal.isEmpty()) {
        plan.error = QCoreApplication::translate("CutRunner", "%1（%2 × %3 像素）：%4，没有写它的文件")
                         .arg(path)
                         .arg(width)
                         .arg(height)
                         .arg(refusal);
        Error(plan.error);
        ++m_failures;
    } else {
        std::vector<ExportPlan::Layer> layers = LayersOf(p, count, width, height);
        std::vector<bool> blank;
        std::vector<Rect> leftOut;
        if (m_options.skipBlank && !FindBlank(path, width, height, layers, &blank, &plan.error)) {
            return plan;
        }
        // Blank layers are taken out before anything is numbered, so the numbers close up: of four
        // layers with the second blank, start 0 gives 0, 1, 2 instead of 0, 2, 3. Their clipped
        // rectangles are remembered in leftOut. blank is cleared because its indexes belong to the
        // old list.
        if (m_options.blankRenumber && !blank.empty()) {
            std::vector<ExportPlan::Layer> kept;
            for (size_t i = 0; i < layers.size(); ++i)
                if (!blank[i])
                    kept.push_back(layers[i]);
                else
                    leftOut.push_back(CutLayout::Clip(layers[i].rect, width, height));
            layers = std::move(kept);
            blank.clear();
        }
        // The run's scales, and any layer's own.
        layers = ScaledCopies(layers, width, height);
        ExportPlan::Naming naming;
        naming.folder = m_options.outDir;
        naming.name = m_options.name;
        // The index counts from 0, so three digits are index 2.
        naming.digitsIndex = digits - 1;
        naming.start = m_options.start;
        naming.stem = ExportNaming::Stem(path);
        naming.extension = m_options.format.Extension();
        // Make replaces the whole plan. Whatever has to survive, like leftOut, is kept in a local
        // until now and set afterwards.
        plan = ExportPlan::Make(naming, width, height, layers);
        plan.leftOut = std::move(leftOut);
        for (PlannedPiece& piece : plan.pieces)
            CutJob::Foresee(piece, m_options.format, &piece.refused);
        // A straightened photo is written without the corners its turn opened.
        for (long long i = 0; m_options.detect && i < count; ++i)
            if (plan.pieces[size_t(i)].turn != 0)
                plan.pieces[size_t(i)].keep = m_found[size_t(p)][size_t(i)].straight;
        plan.background = m_options.background;
        for (size_t i = 0; i < blank.size(); ++i)
            if (blank[i])
                plan.pieces[i].skip = plan.pieces[i].blank = true;
        // Trimming comes after the blank pieces are marked, because TrimPieces passes over skipped
        // ones. When it fails, it has already set the error and counted the failure; the pieces
        // are cleared so that later checks do not act on them.
        if (m_options.trim && !TrimPieces(p, &plan)) {
            plan.pieces.clear();
            return plan;
        }
        plan.MarkExisting();
    }
    plan.page = m_options.page;
    return plan;
}

// Builds the layers in number order from whichever source the run uses: detected pieces, grid or
// tile cells, or the layout's own rectangles. The rectangles are not clipped to the picture here;
// the callers that need that do it themselves.
std::vector<ExportPlan::Layer> CutRunner::LayersOf(int picture, long long count, int width, int height) const
{
    std::vector<ExportPlan::Layer> layers(static_cast<size_t>(count));
    for (long long i = 0; i < count; ++i) {
        ExportPlan::Layer& layer = layers[size_t(i)];
        if (m_options.detect) {
            const DetectedPiece& found = m_found[size_t(picture)][size_t(i)];
            layer.rect = found.rect;
            // A turned piece has a bounding rectangle in the picture that differs from its upright
            // size, so its output size is taken from the straightened rectangle. For unturned
            // pieces size stays at its default.
            layer.turn = found.Turn();
            if (layer.turn != 0)
                layer.size = QSize(found.straight.Width(), found.straight.Height());
        } else if (m_options.layout.IsGrid() || m_options.layout.IsTiled()) {
            const GridDivision::Cell cell = m_options.layout.LayerCell(i, width, height);
            layer.rect = cell.rect;
            layer.row = cell.row;
            layer.column = cell.column;
            layer.overlap = QPoint(cell.overlapX, cell.overlapY);
            layer.pad = m_options.layout.Edge() == GridDivision::Edge::Pad;
        } else {
            layer.rect = m_options.layout.LayerRect(i, width, height);
            layer.name = m_options.layout.NameAt(i);
            layer.output = m_options.layout.OutputAt(i);
        }
    }
    return layers;
}

std::vector<ExportPlan::Layer> CutRunner::ScaledCopies(
    const std::vector<ExportPlan::Layer>& layers, int width, int height) const
{
    return PieceScales { m_options.scales, m_options.maxSize }.Apply(layers, width, height);
}

// Collects the different cut rectangles, finds the content of all of them in one call, then
// shrinks each piece through its slot. Returns true when there is nothing to trim. On a read
// failure it sets plan->error, counts the failure and returns false.
bool CutRunner::TrimPieces(int picture, ExportPlan* plan)
{
    const QString& path = m_options.pictures[picture];
    // Each different rectangle is looked at once (scaled copies share theirs).
    std::vector<Rect> rects;
    // slot[i] is the index in rects for piece i, or -1 if the piece is not trimmed. Pieces cut at
    // A, A, B give rects {A, B} and slots 0, 0, 1.
    std::vector<long long> slot(plan->pieces.size(), -1);
    std::map<std::tuple<int, int, int, int>, long long> seen;
    for (size_t i = 0; i < plan->pieces.size(); ++i) {
        const PlannedPiece& p = plan->pieces[i];
        // Skipped pieces are not written, and turned or empty ones have no upright rectangle of
        // pixels to search, so they keep slot -1 and stay as planned.
        if (p.skip || p.turn != 0 || p.cut.IsRectEmpty())
            continue;
        const auto key = std::make_tuple(p.cut.left, p.cut.top, p.cut.right, p.cut.bottom);
        // rects.size() is the index the new rectangle is about to take, since it is pushed just
        // below. If the key is known, emplace changes nothing and returns the entry with the
        // earlier index.
        const auto [it, added] = seen.emplace(key, (long long)rects.size());
        if (added)
            rects.push_back(p.cut);
        slot[i] = it->second;
    }
    if (rects.empty())
        return true;
    TrimRule rule;
    // The rule needs an opaque colour. A fully transparent background counts as white, and any
    // other gets full alpha: 0x80ff0000 becomes 0xffff0000.
    rule.background = qAlpha(m_options.background) == 0 ? 0xffffffff : (m_options.background | 0xff000000);
    rule.tolerance = m_options.trimTolerance;
    std::vector<Rect> content;
    QString error;
    bool read = false;
    if (m_strip) {
        // A strip of its own is opened for this pass, so the shared m_strip is not read from here.
        // Open reports through error, while a failing Start leaves it empty; the reason is then
        // taken from LastError.
        PictureStrip strip;
        read = strip.Open(m_stripPages, m_options.strip, &error) && strip.Start()
            && TrimBounds::FindInRows(strip, rects, rule, &content, &error, m_cancel);
        if (error.isEmpty() && !read)
            error = strip.LastError();
    } else {
        read = TrimBounds::FindInFile(path, m_options.page, rects, rule, &content, &error, m_cancel);
    }
    if (!read) {
        Error(QCoreApplication::translate("CutRunner", "无法读取图片 %1：%2").arg(path, error));
        ++m_failures;
        plan->error = error;
        return false;
    }
    QStringList empty;
    for (size_t i = 0; i < plan->pieces.size(); ++i) {
        if (slot[i] < 0)
            continue;
        PlannedPiece& p = plan->pieces[i];
        plan->TrimPiece(i, content[size_t(slot[i])], m_options.trimPad);
        // The earlier verdict was given for the untrimmed piece. It is cleared and asked for
        // again, because the size to be written has changed.
        p.refused.clear();
        CutJob::Foresee(p, m_options.format, &p.refused);
        if (p.trimmedAway)
            empty << QCoreApplication::translate("CutRunner", "%1（%2）").arg(p.path, rectText(p.untrimmed));
    }
    // Said, not counted as failures: an empty cell of a sprite sheet is
    // not a fault of the run.
    if (!empty.isEmpty()) {
        Error(QCoreApplication::translate("CutRunner", "%1：%n 个图层裁剪后什么也不剩（全透明或全是底色），没有写出：", nullptr,
            int(empty.size()))
                  .arg(path));
        List(empty, kListed);
    }
    return true;
}

// Fills blank with one flag per layer. If the picture cannot be read it reports and counts the
// failure, puts the reason in *error and returns false with blank empty.
bool CutRunner::FindBlank(const QString& path, int width, int height, const std::vector<ExportPlan::Layer>& layers,
    std::vector<bool>* blank, QString* error)
{
    // Each layer gets an entry, so that blank[i] answers for layers[i]. A turned layer is given an
    // empty rectangle as placeholder: its bounding box also holds pixels that are not part of the
    // piece.
    std::vector<Rect> cuts;
    cuts.reserve(layers.size());
    for (const ExportPlan::Layer& l : layers)
        cuts.push_back(l.turn != 0 ? Rect() : CutLayout::Clip(l.rect, width, height));
    if (!BlankTiles::Find(path, cuts, m_options.blankTolerance, blank, error, m_cancel)) {
        Error(QCoreApplication::translate("CutRunner", "无法读取图片 %1：%2").arg(path, *error));
        ++m_failures;
        blank->clear();
        return false;
    }
    const long long found = std::count(blank->begin(), blank->end(), true);
    if (found && m_progressShown)
        Error(QCoreApplication::translate("CutRunner", "%1：跳过 %n 个空白块", nullptr, int(found)).arg(path));
    return true;
}

void CutRunner::PrintPlan()
{
    if (!m_out)
        return;
    QJsonArray pictures;
    for (const ExportPlan& plan : m_plans)
        pictures.append(plan.ToJson());
    *m_out << QString::fromUtf8(QJsonDocument(QJsonObject { { QLatin1String("pictures"), pictures } })
                                    .toJson(QJsonDocument::Indented))
           << Qt::flush;
}

// How many tiles a tiled layout gives depends on the size of each picture, so they are counted per
// picture, from headers alone. Other layouts need no measuring, and their counts stay 0 and
// unread.
void CutRunner::MeasureAll()
{
    m_tileCounts.assign(size_t(m_options.pictures.size()), 0);
    if (!m_options.layout.IsTiled())
        return;
    for (int p = 0; p < m_options.pictures.size() && !Cancelled(); ++p) {
        const QString& path = m_options.pictures[p];
        // The header tells the size (upright).
        QSize size;
        QString error;
        if (const PictureHeader* header = Header(p, &error))
            size = header->Upright();
        // For an unreadable picture size is still the default of -1 by -1. The count made from it
        // is not used, because the error is tested first.
        const long long count = m_options.layout.CountFor(size.width(), size.height());
        if (!error.isEmpty()) {
            Error(QCoreApplication::translate("CutRunner", "无法读取图片 %1：%2").arg(path, error));
            ++m_failures;
        } else if (count > CutOptions::MaxLayers || !ExportNaming::NumbersFit(m_options.start, count)) {
            const int form = int(std::min<long long>(count, INT_MAX)); // picks the English form only
            Error(QCoreApplication::translate("CutRunner", "%1：%2 个块太多（最多 %3 个，序号须在范围内），没有写它的文件",
                      nullptr, form)
                      .arg(path)
                      .arg(count)
                      .arg(CutOptions::MaxLayers));
            ++m_failures;
        } else {
            // Only this branch sets a count. Refused and unreadable pictures keep the 0 from
            // assign, which PlanPicture takes as already reported.
            m_tileCounts[size_t(p)] = count;
        }
    }
}

// Refuses the run when two of its own pieces would get the same file name. Files already on disk
// are the concern of CheckExisting.
bool CutRunner::CheckCollisions()
{
    QStringList messages;
    if (ExportPlan::MarkDuplicates(m_plans, &messages) == 0)
        return true;
    for (const QString& m : messages)
        Error(m);
    QString hint = QCoreApplication::translate("CutRunner", "没有写任何文件");
    // Each picture's numbers begin at the same start, so without {stem} in the name the first
    // piece of every picture can get the same file name. The hint is given only when that can be
    // the cause.
    if (m_options.pictures.size() > 1 && !m_options.name.contains(QLatin1String("{stem}")))
        hint += QCoreApplication::translate("CutRunner", "；几张图片一起切时，请在 --name 中用 {stem} 区分，例如 --name '{stem}_'");
    Error(hint);
    return false;
}

// Matters only when lossless cutting is required: a single piece that cannot be copied block by
// block stops the whole run before anything is written. All refusals are collected first, so one
// run shows how many there are.
bool CutRunner::CheckLossless()
{
    if (m_options.format.lossless != PieceFormat::Lossless::Require)
        return true;
    QStringList refusals;
    if (m_strip) {
        // A joined strip: each piece from the page that holds it.
        const StripCut stripCut(*m_strip);
        // The inner runner of a joined run has exactly one picture, so the front plan is the whole
        // strip.
        for (const PlannedPiece& piece : m_plans.front().pieces) {
            if (!piece.output.Applied(m_options.format).CopiesBlocks())
                continue;
            // A turned or empty piece is not looked up in any page, so it is judged with empty
            // metadata. The others are asked of StripCut, which knows the pages.
            const QString why = piece.turn != 0 || piece.cut.IsRectEmpty()
                ? LosslessCheck::PieceRefusal(PictureMetadata(), piece.cut, piece.turn)
                : stripCut.CopyRefusal(piece.cut);
            if (!why.isEmpty())
                refusals << QCoreApplication::translate("CutRunner", "%1 的图层 %2（%3）：%4")
                                .arg(m_options.pictures.constFirst())
                                .arg(piece.number)
                                .arg(rectText(piece.rect), why);
        }
    }
    for (int p = 0; p < m_options.pictures.size() && !m_strip; ++p) {
        const QString& path = m_options.pictures[p];
        QString error;
        const PictureHeader* header = Header(p, &error);
        // Block copying needs a JPEG with its metadata. Anything else gives one refusal for the
        // picture, not one for each of its pieces.
        if (!header || header->format != PictureFormat::Jpeg || !header->metadata) {
            refusals << QCoreApplication::translate("CutRunner", "%1：不是可读的 JPEG 图片").arg(path);
            continue;
        }
        const std::vector<PlannedPiece>& pieces = m_plans[size_t(p)].pieces;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const PlannedPiece& piece = pieces[i];
            if (!piece.output.Applied(m_options.format).CopiesBlocks())
                continue; // a layer written in a format of its own
            const QString why = LosslessCheck::PieceRefusal(*header->metadata, piece.cut, piece.turn);
            if (!why.isEmpty())
                refusals << QCoreApplication::translate("CutRunner", "%1 的图层 %2（%3）：%4")
                                .arg(path)
                                .arg(piece.number)
                                .arg(rectText(piece.rect), why);
        }
    }
    if (refusals.isEmpty())
        return true;
    Error(QCoreApplication::translate("CutRunner", "--lossless require：%n 个图层不能无损切割，没有写任何文件"
                                        "（--lossless auto 让这些图层重新编码）：",
        nullptr, int(refusals.size())));
    List(refusals, kListed);
    return false;
}

// Refuse and Skip both publish without replacing. CheckExisting looks only once, before cutting,
// so this protects a file that appears at a piece's name after that look.
AtomicFile::Publish CutRunner::PublishMode() const
{
    return m_options.existing == CutOptions::Existing::Overwrite ? AtomicFile::Publish::Replace
                                                                  : AtomicFile::Publish::NoReplace;
}

// Without --overwrite, every piece whose file exists is marked skip. Skip then goes on with the
// rest, unless a link is among them, and Refuse stops the run. Pieces trimmed away are passed
// over, since they write no file that could conflict.
bool CutRunner::CheckExisting()
{
    if (m_options.existing == CutOptions::Existing::Overwrite)
        return true;
    QStringList conflicts;
    QStringList notPieces; // names an earlier run cannot have left
    for (ExportPlan& plan : m_plans)
        for (PlannedPiece& p : plan.pieces)
            if (p.exists && !p.trimmedAway) {
                p.skip = true;
                conflicts << p.path;
                const QString why = NotAPiece(p.path);
                if (QFileInfo(p.path).isSymLink())
                    notPieces << QStringLiteral("%1（%2）").arg(p.path, why);
            }
    // A link at a piece's name is never kept as a piece, nor listed in the
    // manifest with the sum of what it leads to.
    if (m_options.existing == CutOptions::Existing::Skip && !notPieces.isEmpty()) {
        Error(QCoreApplication::translate("CutRunner",
            "%n 个图层的文件名是链接，不能当作以前写出的文件保留，没有写任何文件（--overwrite 替换链接本身）：",
            nullptr, int(notPieces.size())));
        List(notPieces);
        return false;
    }
    if (conflicts.isEmpty() || m_options.existing == CutOptions::Existing::Skip)
        return true;
    // The entries are rewritten in place, adding the reason to names held by a link, a folder or
    // the like. Regular files are listed by path alone.
    for (QString& c : conflicts) {
        const QString why = NotAPiece(c);
        if (!why.isEmpty())
            c = QStringLiteral("%1（%2）").arg(c, why);
    }
    Error(
        QCoreApplication::translate("CutRunner", "%n 个文件已存在，没有写任何文件（--overwrite 替换它们，--skip-existing 保留它们）：",
            nullptr, int(conflicts.size())));
    List(conflicts);
    return false;
}

// Limits are in bytes, not characters. In UTF-8 most Chinese characters take three bytes, so a
// name of 100 of them has 300 bytes and is refused at 255.
bool CutRunner::CheckNameLengths()
{
    QStringList tooLong;
    for (const ExportPlan& plan : m_plans)
        for (const PlannedPiece& p : plan.pieces) {
            const QByteArray path = QFile::encodeName(p.path);
            // Without a slash lastIndexOf gives -1, so mid starts at 0 and the whole path counts
            // as the name.
            const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
            if (name.size() > kMaxNameBytes || path.size() > kMaxPathBytes)
                tooLong << QCoreApplication::translate("CutRunner", "%1（文件名 %2 字节，路径 %3 字节）")
                               .arg(p.path)
                               .arg(name.size())
                               .arg(path.size());
        }
    if (tooLong.isEmpty())
        return true;
    Error(QCoreApplication::translate("CutRunner",
        "%n 个文件名太长（文件名最多 %1 字节，路径最多 %2 字节），没有写任何文件：", nullptr, int(tooLong.size()))
              .arg(kMaxNameBytes)
              .arg(kMaxPathBytes));
    List(tooLong, kListed);
    return false;
}

// Looks in every folder that will receive a piece, each one once, because the pieces' paths are
// not assumed to share one folder. Folders where all pieces are skipped are left alone.
void CutRunner::RemoveStaleTemporaries()
{
    std::set<QString> folders;
    for (const ExportPlan& plan : m_plans)
        for (const PlannedPiece& p : plan.pieces)
            if (!p.skip)
                folders.insert(QFileInfo(p.path).path());
    int removed = 0;
    for (const QString& folder : folders)
        removed += AtomicFile::RemoveStale(folder);
    if (removed > 0 && !m_options.quiet)
        Error(QCoreApplication::translate("CutRunner", "删除了 %n 个中断的运行留下的临时文件", nullptr, removed));
}

// Asked before each picture, so that a folder lost during the run stops it with one message and
// one failure.
bool CutRunner::OutDirStillThere()
{
    if (QFileInfo(m_options.outDir).isDir())
        return true;
    Error(QCoreApplication::translate("CutRunner", "保存文件夹 %1 已不存在（运行中被删除了？），停止：其余图片没有切割")
              .arg(m_options.outDir));
    ++m_failures;
    return false;
}

// Used by the dry run and by CutPicture alike, so both word the problem the same way. It counts
// the failure itself; callers must not count it again.
void CutRunner::ReportUnwritable(
    const ExportPlan& plan, const PlannedPiece& p, PieceResult::State state, const QString& why)
{
    // The layer goes by the number its file gets, as the window numbers it.
    if (state == PieceResult::Outside)
        Error(QCoreApplication::translate("CutRunner", "%1 的图层 %2（%3）完全在图片（%4 × %5）之外，没有写 %6")
                  .arg(plan.picture)
                  .arg(p.number)
                  .arg(rectText(p.rect))
                  .arg(plan.width)
                  .arg(plan.height)
                  .arg(p.path));
    else
        Error(QCoreApplication::translate("CutRunner", "没有写出 %1：%2").arg(p.path, why));
    ++m_failures;
}

// Makes sure the folder exists and takes files, and reports the reason when it returns false.
// m_madeOutDir records whether it was made here, which End needs to remove it again if nothing was
// written.
bool CutRunner::MakeOutDir()
{
    const QFileInfo info(m_options.outDir);
    if (!info.isDir() && info.exists()) {
        Error(QCoreApplication::translate("CutRunner", "保存文件夹 %1 不是文件夹，没有写任何文件").arg(m_options.outDir));
        return false;
    }
    // A dry run makes nothing; a folder the run could not make fails it.
    if (m_options.dryRun) {
        // Passes when the folder is there or could be made as a single level: for a/b, the folder
        // a must exist.
        if (!m_options.outDir.isEmpty() && (info.isDir() || QFileInfo(info.absolutePath()).isDir()))
            return true;
        Error(QCoreApplication::translate("CutRunner", "创建文件夹%1失败（只创建一级，上级文件夹须已存在），没有写任何文件")
                  .arg(m_options.outDir));
        return false;
    }
    // One level, as the window's export creates it: the parent must exist.
    if (!EnsureSaveFolder(m_options.outDir, &m_madeOutDir)) {
        // Say why: a missing parent is the usual case, a read-only disk or
        // a folder without write permission the others.
        const QString parent = QFileInfo(QDir::cleanPath(QFileInfo(m_options.outDir).absoluteFilePath())).path();
        // EnsureSaveFolder does not say why it failed, so the folder is tried once more to read
        // errno. With a missing parent that attempt is pointless, and ENOENT is taken at once.
        // cleanPath removes a trailing slash, without which path() would give the folder itself
        // and not its parent.
        const int e = QFileInfo(parent).isDir() && ::mkdir(QFile::encodeName(m_options.outDir).constData(), 0777) != 0
            ? errno
            : ENOENT;
        if (e == ENOENT)
            Error(QCoreApplication::translate("CutRunner", "创建文件夹%1失败（只创建一级，上级文件夹须已存在），没有写任何文件")
                      .arg(m_options.outDir));
        else
            Error(QCoreApplication::translate("CutRunner", "创建文件夹%1失败：%2，没有写任何文件")
                      .arg(m_options.outDir, AtomicFile::ReasonFor(e)));
        return false;
    }
    // A folder that takes no new file (read-only disk, no permission) is
    // found now, once, before any picture is decoded for it.
    AtomicFile probe(QDir(m_options.outDir).filePath(QStringLiteral(".korvel-cut-probe")));
    if (!probe.Open()) {
        Error(QCoreApplication::translate("CutRunner", "无法在保存文件夹 %1 中写入文件：%2，没有写任何文件")
                  .arg(m_options.outDir, probe.Reason()));
        return false;
    }
    // The probe was opened only to see whether that works. It gets no contents and is not
    // published.
    probe.Discard();
    return true;
}

// Cuts one planned picture and sorts the result of each piece into written, kept or failed.
// Problems of the picture as a whole end the method early with one failure; otherwise each piece
// is counted by itself and the manifest is filled at the end.
void CutRunner::CutPicture(int index)
{
    const QString& path = m_options.pictures[index];
    ExportPlan& plan = m_plans[size_t(index)];
    if (!plan.error.isEmpty() || plan.pieces.empty())
        return; // already said

    // Pieces kept from an earlier run (--skip-existing) are marked skip.
    QString why;
    const PictureHeader* header = Header(index, &why);
    if (!header) {
        Error(QCoreApplication::translate("CutRunner", "无法读取图片 %1：%2").arg(path, why));
        ++m_failures;
        return;
    }
    CutJob cutter(m_options.threads);
    cutter.SetFormat(m_options.format);
    cutter.SetPublish(PublishMode());
    cutter.SetCancel(m_cancel);
    // No percentage equals -1, so the first report of each picture is shown even when it is 0, and
    // even if the picture before ended on the same number.
    m_lastPercent = -1;
    if (m_progressShown)
        cutter.SetProgress(
            [this, index](long long done, long long total) { ShowProgress(index, done, total); });
    CutJob::Result result;
    if (m_strip) {
        // Each pass over the strip reads its pictures anew; pieces within
        // one JPEG page on its block grid are copied from that page.
        const QStringList pages = m_stripPages;
        // The pages and settings are copied into the lambda, which opens a new strip from them. It
        // returns null when that fails, with the reason left in *error.
        const PictureStrip::Settings settings = m_options.strip;
        const StripCut stripCut(*m_strip);
        result = stripCut.Run(cutter, *m_strip, cutter.Orders(plan), m_options.format,
            [pages, settings](QString* error) -> std::unique_ptr<RowSource> {
                auto strip = std::make_unique<PictureStrip>();
                if (!strip->Open(pages, settings, error))
                    return nullptr;
                return strip;
            },
            m_progressShown ? CutJob::Progress([this, index](long long done, long long total) { ShowProgress(index, done, total); })
                            : CutJob::Progress(),
            PublishMode(), m_cancel);
    } else {
        result = cutter.Cut(*header, plan);
    }
    if (!result.readError.isEmpty()) {
        Error(QCoreApplication::translate("CutRunner", "无法读取图片 %1：%2").arg(path, result.readError));
        ++m_failures;
        return;
    }
    // The loop over the pieces below is skipped, so the files already finished are added here as a
    // sum. m_outOfMemory makes Run stop before the next picture and report the shortage once.
    if (Cancelled() || result.outOfMemory) {
        // Said once for the run, not piece after piece.
        m_written += result.Written();
        m_outOfMemory = result.outOfMemory;
        return;
    }
    int failed = 0;
    QStringList lost;
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        PlannedPiece& p = plan.pieces[i];
        // Results come in the order of the plan, so the same index pairs a piece with its outcome.
        PieceResult& piece = result.pieces[i];
        // With --skip-existing, a piece another run wrote meanwhile (two
        // runs into one folder) is kept like one it found at the start.
        if (piece.state == PieceResult::Failed && m_options.existing == CutOptions::Existing::Skip
            && NotAPiece(p.path).isEmpty() && QFileInfo(p.path).isFile()) {
            // Only a regular file is accepted in place of the piece; a link or folder at that name
            // stays a failure. The changed state and exists flag are also what AddToManifest is
            // given below.
            piece.state = PieceResult::Kept;
            p.exists = true;
        }
        switch (piece.state) {
        case PieceResult::Kept:
            break;
        case PieceResult::Outside:
        case PieceResult::Refused:
            ReportUnwritable(plan, p, piece.state, piece.error);
            break;
        case PieceResult::Written:
            ++m_written;
            break;
        case PieceResult::Failed:
            ++failed;
            // For a damaged picture the single message further down gives the number of lost
            // pieces, so no line per piece is collected.
            if (!result.damaged)
                lost << QCoreApplication::translate("CutRunner", "没有写出 %1：%2").arg(p.path, piece.error);
            break;
        }
    }
    // A folder that went away during the picture is one message, not one
    // per piece.
    if (!lost.isEmpty() && !QFileInfo(m_options.outDir).isDir())
        Error(QCoreApplication::translate("CutRunner", "保存文件夹 %1 已不存在（运行中被删除了？）：%n 个文件没有写出", nullptr,
            int(lost.size()))
                  .arg(m_options.outDir));
    else
        for (const QString& line : lost)
            Error(line);
    if (result.damaged) {
        if (failed)
            Error(QCoreApplication::translate("CutRunner", "图片 %1 已损坏：%2；%n 个图层没有写出", nullptr, failed)
                      .arg(path, result.pictureError));
        else
            Error(QCoreApplication::translate("CutRunner", "警告：图片 %1 在像素数据之后损坏：%2；各图层已写出")
                      .arg(path, result.pictureError));
    }
    // Only Failed pieces are added here. Outside and Refused ones were counted by
    // ReportUnwritable, so no piece counts twice.
    m_failures += failed;
    // What this run wrote and what an earlier run left (--skip-existing),
    // so a run resumed after a kill lists the same files as one that was not.
    if (!m_options.manifest.isEmpty())
        CutJob::AddToManifest(m_manifest, plan, result, true);
}

// Prints one line and does not touch m_failures, so warnings and notes can use it too; whoever
// reports a real failure counts it separately. The progress line is cleared first, or the message
// would run on behind it.
void CutRunner::Error(const QString& text)
{
    ClearProgress();
    m_err << "korvel-cut: " << text << '\n' << Qt::flush;
}

// Meant to follow an Error call, which has cleared the progress line. With 12 items and a limit of
// 10 it prints ten and then a line saying that 2 more exist.
void CutRunner::List(const QStringList& items, qsizetype most)
{
    for (qsizetype i = 0; i < items.size() && i < most; ++i)
        m_err << "  " << items[i] << '\n';
    if (items.size() > most)
        m_err << QCoreApplication::translate("CutRunner", "  ……另有 %1 个").arg(items.size() - most) << '\n';
    m_err << Qt::flush;
}

void CutRunner::ShowProgress(int picture, long long done, long long total)
{
    // A total of 0 counts as finished and avoids a division by zero. 50 of 200 gives 25; the
    // division rounds down, so 100 appears only when done reaches total.
    const int percent = total > 0 ? int(done * 100 / total) : 100;
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    // The carriage return goes back to the start of the line and the closing escape sequence
    // erases to its end, so a shorter file name leaves nothing of a longer one behind.
    m_err << QStringLiteral("\rkorvel-cut: [%1/%2] %3 %4%\x1b[K")
                 .arg(picture + 1)
                 .arg(m_options.pictures.size())
                 .arg(QFileInfo(m_options.pictures[picture]).fileName())
                 .arg(percent)
          << Qt::flush;
    m_progressOnScreen = true;
}

void CutRunner::ClearProgress()
{
    // Does nothing unless a progress line is showing, so runs without progress get no escape
    // sequences in their error output.
    if (!m_progressOnScreen)
        return;
    m_err << "\r\x1b[K" << Qt::flush;
    m_progressOnScreen = false;
}

// Works out each picture's settings and target files first, then leaves the order of work to
// RunWholeFiles. The callbacks hold runs by reference, which is sound because RunWholeFiles uses
// them before this method returns.
int CutRunner::RunPyramids()
{
    const Pyramid::Settings& base = m_options.pyramidSettings;
    std::vector<Pyramid::Settings> runs;
    WholeFiles run;
    run.listName = QStringLiteral("pyramids");
    for (const QString& path : m_options.pictures) {
        Pyramid::Settings s = base;
        s.name.replace(QLatin1String("{stem}"), QFileInfo(path).completeBaseName());
        // The name can become empty through {stem}: a picture called .jpg has an empty base name.
        // An empty name, or one with a slash in it, is replaced by a fixed one.
        if (s.name.isEmpty() || s.name.contains(QLatin1Char('/')))
            s.name = QStringLiteral("pyramid");
        for (const QString& t : Pyramid::Targets(s)) {
            const QFileInfo info(t);
            // exists() follows links and is false for a link that leads nowhere, so isSymLink is
            // asked as well to find such a name taken.
            if (!s.replace && (info.exists() || info.isSymLink()))
                run.taken << t;
        }
        runs.push_back(s);
    }
    run.describe = [&runs](int p, const PictureHeader* header, QJsonObject* o) {
        if (!header)
            return;
        const int width = header->Width(), height = header->Height();
        QJsonArray levels;
        long long tiles = 0;
        for (const Pyramid::Level& l : Pyramid::Levels(runs[size_t(p)], width, height)) {
            levels.append(QJsonObject { { QStringLiteral("level"), l.number },
                { QStringLiteral("size"), QJsonArray { l.size.width(), l.size.height() } },
                { QStringLiteral("tiles"), QJsonArray { l.columns, l.rows } } });
            // The cast comes before the multiplication, so the product is formed in long long and
            // cannot overflow int on a huge level.
            tiles += (long long)l.columns * l.rows;
        }
        o->insert(QStringLiteral("width"), width);
        o->insert(QStringLiteral("height"), height);
        o->insert(QStringLiteral("levels"), levels);
        o->insert(QStringLiteral("tiles"), double(tiles));
        o->insert(QStringLiteral("files"), QJsonArray::fromStringList(Pyramid::Targets(runs[size_t(p)])));
    };
    run.check = [this, &runs] { return CheckPyramidCopies(runs); };
    run.write = [this, &runs](int p) {
        const QString& path = m_options.pictures[p];
        const Pyramid::Settings& settings = runs[size_t(p)];
        Pyramid pyramid(m_options.threads);
        pyramid.SetCancel(m_cancel);
        m_lastPercent = -1;
        if (m_progressShown)
            pyramid.SetProgress([this, p](long long done, long long total) { ShowProgress(p, done, total); });
        const Pyramid::Result result = pyramid.Write(path, settings);
        if (!result.ok) {
            if (!Cancelled())
                Error(QCoreApplication::translate("CutRunner", "没有写完 %1 的金字塔：%2").arg(path, result.error));
            return false;
        }
        m_written += int(std::min<long long>(result.tiles, INT_MAX));
        if (!result.notCopied.isEmpty() && !m_options.quiet) {
            // Tiles of the deepest level that were not copied: 4 columns by 3 rows with 10 copied
            // leaves 2 encoded anew.
            const long long encoded = (long long)result.levels.back().columns * result.levels.back().rows - result.copiedCount;
            const int count = int(std::min(encoded, (long long)INT_MAX));
            Error(QCoreApplication::translate("CutRunner", "%1：最深一级有 %n 个图块重新编码，没有无损复制（%2）", nullptr, count)
                      .arg(path, result.notCopied));
        }
        if (m_options.manifest.isEmpty())
            return true;
        // The deepest level comes last in levels, and its size is recorded as the size of the
        // picture.
        m_manifest.AddPicture(path, result.levels.back().size.width(), result.levels.back().size.height());
        const int deepest = result.levels.back().number;
        for (const Pyramid::Tile& t : Pyramid::TilesOf(settings, result.levels)) {
            Manifest::File file { t.path, t.rect, t.size, {} };
            // Rows and columns count from 0 in the tile but from 1 in the manifest.
            file.row = t.row + 1;
            file.column = t.column + 1;
            file.level = t.level;
            // Only tiles of the deepest level can have been copied. The flags lie row by row: with
            // 5 columns, row 2 and column 1 are at 2 * 5 + 1 = 11. An empty list means that none
            // was copied.
            if (t.level == deepest && settings.format.CopiesBlocks())
                file.copied = !result.copied.empty()
                    && result.copied[size_t(t.row) * size_t(result.levels.back().columns) + size_t(t.column)];
            m_manifest.AddFile(file);
        }
        return true;
    };
    return RunWholeFiles(run);
}

// The pyramid counterpart of CheckLossless. It asks PlanCopies for each picture without writing
// anything, and collects all refusals before it answers. runs must be in the order of the
// pictures, since one index serves both.
bool CutRunner::CheckPyramidCopies(const std::vector<Pyramid::Settings>& runs)
{
    QStringList refusals;
    for (size_t p = 0; p < runs.size(); ++p) {
        if (runs[p].format.lossless != PieceFormat::Lossless::Require)
            continue;
        const QString& path = m_options.pictures[int(p)];
        QString why;
        const PictureHeader* header = Header(int(p), &why);
        if (!header) {
            refusals << QCoreApplication::translate("CutRunner", "%1：%2").arg(path, why);
            continue;
        }
        why = Pyramid::PlanCopies(runs[p], *header, Pyramid::Levels(runs[p], header->Width(), header->Height())).why;
        if (!why.isEmpty())
            refusals << QCoreApplication::translate("CutRunner", "%1：%2").arg(path, why);
    }
    if (refusals.isEmpty())
        return true;
    Error(QCoreApplication::translate("CutRunner", "--lossless require：%n 个金字塔的最深一级不能无损复制，没有写任何文件"
                                        "（无损复制要 --overlap 0、--tile 为 JPEG 块大小的整数倍；--lossless auto 让它们重新编码）：",
        nullptr, int(refusals.size())));
    List(refusals);
    return false;
}

// Names one PDF per picture, notes those already present, and lets RunWholeFiles do the rest.
// targets is indexed by picture, and the callbacks refer to it and to the settings by reference,
// so RunWholeFiles must be called before they go out of scope.
int CutRunner::RunPages()
{
    QStringList targets;
    WholeFiles run;
    run.listName = QStringLiteral("pdfs");
    for (const QString& path : m_options.pictures) {
        QString name = m_options.name;
        name.replace(QLatin1String("{stem}"), QFileInfo(path).completeBaseName());
        const QString target = QDir(m_options.outDir).filePath(name + QStringLiteral(".pdf"));
        targets << target;
        const QFileInfo info(target);
        // As with pyramids, a link that leads nowhere also counts as taken.
        if (m_options.existing != CutOptions::Existing::Overwrite && (info.exists() || info.isSymLink()))
            run.taken << target;
    }
    const PrintTiles::Settings& settings = m_options.pageSettings;
    run.describe = [&](int p, const PictureHeader* header, QJsonObject* o) {
        o->insert(QStringLiteral("file"), targets[p]);
        if (!header)
            return;
        // An empty part means the whole picture, and its size is known only from the header. That
        // is why an unreadable picture is listed with its file name but without sheets.
        const Rect part = settings.part.IsRectEmpty() ? Rect(0, 0, header->Width(), header->Height()) : settings.part;
        QJsonArray sheets;
        for (const PrintTiles::Sheet& s : PrintTiles::Layout(settings, part, PrintTiles::DpiOf(settings, nullptr)))
            sheets.append(QJsonArray { s.rect.left, s.rect.top, s.rect.Width(), s.rect.Height() });
        o->insert(QStringLiteral("sheets"), sheets);
    };
    run.write = [&](int p) {
        const QString& path = m_options.pictures[p];
        PrintTiles printer;
        printer.SetCancel(m_cancel);
        const PrintTiles::Result result = printer.WriteFile(path, settings, targets[p]);
        if (!result.ok) {
            if (!Cancelled())
                Error(QCoreApplication::translate("CutRunner", "没有写出 %1：%2").arg(targets[p], result.error));
            return false;
        }
        ++m_written;
        if (m_progressShown)
            Error(QCoreApplication::translate("CutRunner", "%1：%n 页", nullptr, result.pages).arg(targets[p]));
        if (m_options.manifest.isEmpty())
            return true;
        QString why;
        const PictureHeader* header = Header(p, &why);
        m_manifest.AddPicture(path, header ? header->Width() : 0, header ? header->Height() : 0);
        // Grows from the first sheet to the smallest rectangle that holds all of them: sheets from
        // 0,0 to 100,80 and from 90,0 to 190,80 give 0,0 to 190,80. front() needs at least one
        // sheet in a successful result.
        Rect all = result.sheets.front().rect;
        for (const PrintTiles::Sheet& s : result.sheets)
            all = Rect(std::min(all.left, s.rect.left), std::min(all.top, s.rect.top), std::max(all.right, s.rect.right),
                std::max(all.bottom, s.rect.bottom));
        Manifest::File file { targets[p], all, QSize(all.Width(), all.Height()), {} };
        // The outer rectangle alone would not tell how the sheets overlap, so each sheet's own
        // rectangle is recorded too, in page order.
        for (const PrintTiles::Sheet& s : result.sheets)
            file.pages.push_back(s.rect);
        m_manifest.AddFile(file);
        return true;
    };
    return RunWholeFiles(run);
}
