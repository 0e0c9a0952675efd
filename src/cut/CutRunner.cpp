#include "cut/CutRunner.h"

#include "cut/BandCutter.h"
#include "cut/TurnedPieces.h"
#include "doc/ExportNaming.h"
#include "doc/SaveFolders.h"
#include "image/DetailSource.h"
#include "image/JpegBlockCutter.h"
#include "image/JpegDecoder.h"
#include "image/PictureMetadata.h"
#include "image/PieceDetector.h"
#include "image/Picture.h"
#include "image/PictureFormat.h"
#include "image/ReducedJpeg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <new>

#include <sys/stat.h>

namespace {

QString key(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString rectText(const Rect& r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.left).arg(r.top).arg(r.Width()).arg(r.Height());
}

// Anything at all holds the name: a file, a folder, a FIFO, a link even
// when it leads nowhere.
bool nameTaken(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

CutRunner::CutRunner(const CutOptions& options, QTextStream& err)
    : m_options(options)
    , m_err(err)
{
}

QString CutRunner::NameFor(const QString& picture) const
{
    QString name = m_options.name;
    return name.replace(QLatin1String("{stem}"), QFileInfo(picture).completeBaseName());
}

int CutRunner::Run()
{
    m_written = 0;
    m_failures = 0;
    m_madeOutDir = false;
    m_targets.clear();
    int status = AllWritten;
    try {
        DetectAll();
        MeasureAll();
        long long most = 0;
        for (int p = 0; p < m_options.pictures.size(); ++p)
            most = std::max(most, PieceCount(p));
        const int digits = m_options.digits ? m_options.digits
                                            : ExportNaming::DigitsToFit(m_options.start + std::max(most - 1, 0LL));
        for (int p = 0; p < m_options.pictures.size(); ++p) {
            const QString name = NameFor(m_options.pictures[p]);
            const long long count = PieceCount(p);
            std::vector<Target> targets(static_cast<size_t>(count));
            for (long long i = 0; i < count; ++i)
                targets[size_t(i)].path = ExportNaming::FileName(
                    m_options.outDir, name, digits - 1, m_options.start + i, m_options.format.Extension());
            m_targets.push_back(std::move(targets));
        }
        if (!CheckCollisions())
            return UsageError;
        if (!CheckLossless())
            return SomeFailed;
        if (!CheckExisting())
            return SomeFailed;
        if (!MakeOutDir())
            return SomeFailed;
        for (int i = 0; i < m_options.pictures.size() && !Cancelled(); ++i)
            CutPicture(i);
    } catch (const std::bad_alloc&) {
        Error(QStringLiteral("内存不足，已停止（写出的文件都是完整的）"));
        ++m_failures;
    }
    ClearProgress();
    // A folder made for this run and left empty goes again.
    if (m_madeOutDir && m_written == 0)
        QDir().rmdir(m_options.outDir);
    if (Cancelled()) {
        Error(QStringLiteral("已中断：写出 %1 个文件，未完成的没有留下").arg(m_written));
        return Interrupted;
    }
    if (m_progressShown) {
        m_err << QStringLiteral("korvel-cut: 写出 %1 个文件").arg(m_written);
        if (m_failures)
            m_err << QStringLiteral("，%1 处失败").arg(m_failures);
        m_err << '\n' << Qt::flush;
    }
    if (m_failures)
        status = SomeFailed;
    return status;
}

void CutRunner::DetectAll()
{
    m_found.clear();
    if (!m_options.detect)
        return;
    for (int p = 0; p < m_options.pictures.size() && !Cancelled(); ++p) {
        const QString& path = m_options.pictures[p];
        DetectResult result = PieceDetector::FindInFile(path, m_options.detectSettings);
        for (const QString& warning : result.warnings)
            Error(QStringLiteral("警告：%1：%2").arg(path, warning));
        if (!result.ok) {
            Error(QStringLiteral("无法读取图片 %1：%2").arg(path, result.error));
            ++m_failures;
        } else if (result.pieces.empty()) {
            Error(QStringLiteral("%1 中没有找到可切的图层，没有写它的文件").arg(path));
            ++m_failures;
        } else if (!ExportNaming::NumbersFit(m_options.start, (long long)result.pieces.size())) {
            Error(QStringLiteral("%1：起始序号 %2 加上 %3 个图层超出序号范围，没有写它的文件")
                      .arg(path)
                      .arg(m_options.start)
                      .arg(result.pieces.size()));
            ++m_failures;
            result.pieces.clear();
        } else if (m_progressShown) {
            Error(QStringLiteral("%1：找到 %2 个图层").arg(path).arg(result.pieces.size()));
        }
        m_found.push_back(std::move(result.pieces));
    }
    m_found.resize(size_t(m_options.pictures.size()));
}

long long CutRunner::PieceCount(int picture) const
{
    if (m_options.layout.IsTiled())
        return m_tileCounts[size_t(picture)];
    return m_options.detect ? (long long)m_found[size_t(picture)].size() : m_options.layout.Count();
}

void CutRunner::MeasureAll()
{
    m_tileCounts.assign(size_t(m_options.pictures.size()), 0);
    if (!m_options.layout.IsTiled())
        return;
    for (int p = 0; p < m_options.pictures.size() && !Cancelled(); ++p) {
        const QString& path = m_options.pictures[p];
        // A JPEG's header tells its size (upright); anything else is read.
        QSize size;
        QString error;
        ReducedJpeg jpeg;
        if (PictureFormat::OfFile(path) == PictureFormat::Jpeg) {
            if (jpeg.Open(path))
                size = jpeg.PictureSize();
            else
                error = jpeg.LastError();
        } else {
            Picture picture;
            if (picture.Load(path))
                size = QSize(picture.GetWidth(), picture.GetHeight());
            else
                error = picture.LastError();
        }
        const long long count = m_options.layout.CountFor(size.width(), size.height());
        if (!error.isEmpty()) {
            Error(QStringLiteral("无法读取图片 %1：%2").arg(path, error));
            ++m_failures;
        } else if (count > CutOptions::MaxLayers || !ExportNaming::NumbersFit(m_options.start, count)) {
            Error(QStringLiteral("%1：%2 个块太多（最多 %3 个，序号须在范围内），没有写它的文件")
                      .arg(path)
                      .arg(count)
                      .arg(CutOptions::MaxLayers));
            ++m_failures;
        } else {
            m_tileCounts[size_t(p)] = count;
        }
    }
}

bool CutRunner::CheckCollisions()
{
    struct Owner {
        int picture;
        long long layer;
    };
    QHash<QString, Owner> owners;
    for (int p = 0; p < m_options.pictures.size(); ++p)
        owners.insert(key(m_options.pictures[p]), Owner { p, -1 });
    int collisions = 0;
    const QStringList& pictures = m_options.pictures;
    for (int p = 0; p < int(m_targets.size()); ++p) {
        for (size_t i = 0; i < m_targets[size_t(p)].size(); ++i) {
            const QString& path = m_targets[size_t(p)][i].path;
            auto it = owners.constFind(key(path));
            if (it == owners.constEnd()) {
                owners.insert(key(path), Owner { p, (long long)i });
                continue;
            }
            if (++collisions > 10)
                continue;
            if (it->layer < 0)
                Error(QStringLiteral("%1 的第 %2 个图层会写到图片 %3 本身")
                          .arg(pictures[p])
                          .arg(i + 1)
                          .arg(path));
            else
                Error(QStringLiteral("%1 的第 %2 个图层和 %3 的第 %4 个图层都会写到 %5")
                          .arg(pictures[it->picture])
                          .arg(it->layer + 1)
                          .arg(pictures[p])
                          .arg(i + 1)
                          .arg(path));
        }
    }
    if (!collisions)
        return true;
    if (collisions > 10)
        Error(QStringLiteral("……共 %1 处重名").arg(collisions));
    QString hint = QStringLiteral("没有写任何文件");
    if (pictures.size() > 1 && !m_options.name.contains(QLatin1String("{stem}")))
        hint += QStringLiteral("；几张图片一起切时，请在 --name 中用 {stem} 区分，例如 --name '{stem}_'");
    Error(hint);
    return false;
}

bool CutRunner::CheckLossless()
{
    if (m_options.format.lossless != PieceFormat::Lossless::Require)
        return true;
    QStringList refusals;
    const CutLayout& layout = m_options.layout;
    for (int p = 0; p < m_options.pictures.size(); ++p) {
        const QString& path = m_options.pictures[p];
        JpegDecoder decoder;
        if (PictureFormat::OfFile(path) != PictureFormat::Jpeg || !decoder.OpenFile(path)) {
            refusals << QStringLiteral("%1：不是可读的 JPEG 图片").arg(path);
            continue;
        }
        const JpegBlockGrid& grid = decoder.Metadata().grid;
        const bool sideways = decoder.ExifOrientation() >= 5;
        const int width = sideways ? decoder.Height() : decoder.Width();
        const int height = sideways ? decoder.Width() : decoder.Height();
        for (size_t i = 0; i < m_targets[size_t(p)].size(); ++i) {
            Rect rect;
            QString why;
            if (m_options.detect) {
                rect = m_found[size_t(p)][i].rect;
                if (m_found[size_t(p)][i].Tilt() != 0)
                    why = QStringLiteral("倾斜的照片要转正，只能重新编码");
            } else {
                rect = layout.LayerRect((long long)i, width, height);
            }
            const Rect clipped = CutLayout::Clip(rect, width, height);
            if (why.isEmpty())
                why = clipped.IsRectEmpty() ? QStringLiteral("完全在图片之外") : grid.Refusal(clipped);
            if (!why.isEmpty())
                refusals << QStringLiteral("%1 的第 %2 个图层 %3：%4").arg(path).arg(i + 1).arg(rectText(rect), why);
        }
    }
    if (refusals.isEmpty())
        return true;
    Error(QStringLiteral("--lossless require：%1 个图层不能无损切割，没有写任何文件"
                         "（--lossless auto 让这些图层重新编码）：")
              .arg(refusals.size()));
    for (int i = 0; i < refusals.size() && i < 10; ++i)
        m_err << "  " << refusals[i] << '\n';
    if (refusals.size() > 10)
        m_err << QStringLiteral("  ……另有 %1 个").arg(refusals.size() - 10) << '\n';
    m_err << Qt::flush;
    return false;
}

AtomicFile::Publish CutRunner::PublishMode() const
{
    return m_options.existing == CutOptions::Existing::Overwrite ? AtomicFile::Publish::Replace
                                                                  : AtomicFile::Publish::NoReplace;
}

bool CutRunner::CopyBlocks(int index, JpegDecoder& decoder, const std::vector<CutPiece>& pieces,
    std::shared_ptr<const PictureMetadata> metadata, std::vector<PieceOutcome>* outcomes, QString* pictureError)
{
    JpegBlockCutter cutter(m_options.threads);
    cutter.SetMetadata(std::move(metadata), m_options.format.keepExif);
    cutter.SetCancel(m_cancel);
    m_lastPercent = -1;
    if (m_progressShown)
        cutter.SetProgress([this, index](long long done, long long total) { ShowProgress(index, done, total); });
    std::vector<Rect> rects;
    for (const CutPiece& piece : pieces)
        rects.push_back(piece.rect);
    std::vector<std::unique_ptr<AtomicFile>> files(pieces.size());
    outcomes->assign(pieces.size(), PieceOutcome());
    const AtomicFile::Publish mode = PublishMode();
    const bool ok = cutter.Cut(
        decoder, rects,
        [&](int i, QString* error) -> QIODevice* {
            auto& file = files[size_t(i)];
            file = std::make_unique<AtomicFile>(pieces[size_t(i)].path);
            if (file->Open())
                return file.get();
            *error = file->Reason();
            file.reset();
            return nullptr;
        },
        [&](int i, bool written, const QString& error) {
            auto& file = files[size_t(i)];
            PieceOutcome& outcome = (*outcomes)[size_t(i)];
            outcome.written = written && file && file->Commit(mode);
            outcome.error = written && file ? file->Reason() : error;
            file.reset(); // an uncommitted file is thrown away
        });
    *pictureError = cutter.PictureError();
    return ok;
}

bool CutRunner::CheckExisting()
{
    if (m_options.existing == CutOptions::Existing::Overwrite)
        return true;
    QStringList conflicts;
    for (auto& targets : m_targets)
        for (Target& t : targets)
            if (nameTaken(t.path)) {
                t.skip = true;
                conflicts << t.path;
            }
    if (conflicts.isEmpty() || m_options.existing == CutOptions::Existing::Skip)
        return true;
    Error(
        QStringLiteral("%1 个文件已存在，没有写任何文件（--overwrite 替换它们，--skip-existing 保留它们）：")
            .arg(conflicts.size()));
    for (const QString& c : conflicts)
        m_err << "  " << c << '\n';
    m_err << Qt::flush;
    return false;
}

bool CutRunner::MakeOutDir()
{
    const QFileInfo info(m_options.outDir);
    if (!info.isDir() && info.exists()) {
        Error(QStringLiteral("保存文件夹 %1 不是文件夹，没有写任何文件").arg(m_options.outDir));
        return false;
    }
    // One level, as the window's export creates it: the parent must exist.
    if (!EnsureSaveFolder(m_options.outDir, &m_madeOutDir)) {
        Error(QStringLiteral("创建文件夹%1失败（只创建一级，上级文件夹须已存在），没有写任何文件")
                  .arg(m_options.outDir));
        return false;
    }
    return true;
}

void CutRunner::CutPicture(int index)
{
    const QString& path = m_options.pictures[index];
    const std::vector<Target>& targets = m_targets[size_t(index)];
    if (targets.empty())
        return; // nothing found in it (already said)

    // JPEG is streamed in bands; BMP is read whole, and so is a JPEG whose
    // EXIF orientation asks for turning, which only the whole picture allows.
    Picture picture;
    bool streamed = false;
    int width = 0, height = 0;
    JpegDecoder decoder;
    std::shared_ptr<const PictureMetadata> metadata;
    if (PictureFormat::OfFile(path) == PictureFormat::Jpeg) {
        if (!decoder.OpenFile(path)) {
            Error(QStringLiteral("无法读取图片 %1：%2").arg(path, decoder.LastError()));
            ++m_failures;
            return;
        }
        streamed = decoder.ExifOrientation() == 1;
        width = decoder.Width();
        height = decoder.Height();
        metadata = std::make_shared<const PictureMetadata>(decoder.Metadata());
    }
    if (!streamed) {
        if (!picture.Load(path)) {
            const QFileInfo info(path);
            QString reason = picture.LastError();
            if (!info.exists() && !info.isSymLink())
                reason = QStringLiteral("文件不存在");
            Error(QStringLiteral("无法读取图片 %1：%2").arg(path, reason));
            ++m_failures;
            return;
        }
        width = picture.GetWidth();
        height = picture.GetHeight();
        metadata = picture.Metadata();
    }

    const CutLayout& layout = m_options.layout;
    if (layout.IsGrid() && (width < layout.Columns() || height < layout.Rows())) {
        Error(QStringLiteral("%1 只有 %2 × %3 像素，切不成 %4x%5 块，没有写它的文件")
                  .arg(path)
                  .arg(width)
                  .arg(height)
                  .arg(layout.Columns())
                  .arg(layout.Rows()));
        ++m_failures;
        return;
    }

    std::vector<CutPiece> pieces;
    std::vector<TurnedPieces::Piece> turned; // found tilted photos, straightened by their turn
    for (size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].skip)
            continue; // its number stays used
        if (m_options.detect) {
            const DetectedPiece& found = m_found[size_t(index)][i];
            if (found.Tilt() != 0)
                turned.push_back(TurnedPieces::Piece { found.rect, float(-found.Tilt()), targets[i].path });
            else
                pieces.push_back(CutPiece { found.rect, targets[i].path });
            continue;
        }
        const Rect rect = layout.LayerRect((long long)i, width, height);
        const Rect clipped = CutLayout::Clip(rect, width, height);
        if (clipped.IsRectEmpty()) {
            Error(QStringLiteral("%1 的第 %2 个图层 %3 完全在图片（%4 × %5）之外，没有写 %6")
                      .arg(path)
                      .arg(i + 1)
                      .arg(rectText(rect))
                      .arg(width)
                      .arg(height)
                      .arg(targets[i].path));
            ++m_failures;
            continue;
        }
        pieces.push_back(CutPiece { clipped, targets[i].path });
    }

    // A piece the format cannot hold fails alone, with its reason.
    std::erase_if(pieces, [&](const CutPiece& piece) {
        const QString why = m_options.format.SizeRefusal(piece.rect.Width(), piece.rect.Height());
        if (why.isEmpty())
            return false;
        Error(QStringLiteral("没有写出 %1：%2").arg(piece.path, why));
        ++m_failures;
        return true;
    });

    // Pieces on the block grid of an upright JPEG are copied block for
    // block; the others are encoded from the decoded pixels.
    std::vector<CutPiece> blockPieces;
    std::vector<PieceOutcome> blockOutcomes;
    bool blocksOk = true;
    QString blocksError;
    if (streamed && m_options.format.CopiesBlocks()) {
        std::erase_if(pieces, [&](const CutPiece& piece) {
            if (!metadata->grid.Refusal(piece.rect).isEmpty())
                return false;
            blockPieces.push_back(piece);
            return true;
        });
        if (!blockPieces.empty())
            blocksOk = CopyBlocks(index, decoder, blockPieces, metadata, &blockOutcomes, &blocksError);
    }
    if (pieces.empty() && turned.empty() && blockPieces.empty())
        return;

    BandCutter cutter(m_options.threads);
    cutter.SetPublish(PublishMode());
    cutter.SetCancel(m_cancel);
    cutter.SetFormat(m_options.format, metadata);
    m_lastPercent = -1;
    if (m_progressShown)
        cutter.SetProgress(
            [this, index](long long done, long long total) { ShowProgress(index, done, total); });
    std::vector<PieceOutcome> outcomes;
    bool pictureOk = true;
    QString pictureError;
    if (!pieces.empty() && !Cancelled()) {
        if (streamed)
            pictureOk = cutter.CutJpeg(path, pieces, &outcomes);
        else
            cutter.CutImage(picture.Image(), pieces, &outcomes);
        pictureError = cutter.PictureError();
    }
    if (!turned.empty() && !Cancelled()) {
        std::vector<PieceOutcome> turnedOutcomes(turned.size(), PieceOutcome { false, pictureError });
        if (pictureOk) {
            DetailSource source(picture.Image());
            pictureOk = (!streamed || source.OpenJpeg(path, &pictureError))
                && TurnedPieces::Cut(source, turned, cutter, &turnedOutcomes, &pictureError);
        }
        for (size_t i = 0; i < turned.size(); ++i) {
            pieces.push_back(CutPiece { turned[i].rect, turned[i].path });
            outcomes.push_back(turnedOutcomes[i]);
        }
    }
    picture.Destroy();
    outcomes.resize(pieces.size(), PieceOutcome { false, QStringLiteral("已中断") });
    pieces.insert(pieces.end(), blockPieces.begin(), blockPieces.end());
    outcomes.insert(outcomes.end(), blockOutcomes.begin(), blockOutcomes.end());
    if (!blocksOk) {
        pictureOk = false;
        if (pictureError.isEmpty())
            pictureError = blocksError;
    }

    if (Cancelled()) {
        for (const PieceOutcome& o : outcomes)
            m_written += o.written ? 1 : 0;
        return;
    }
    int failed = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (outcomes[i].written) {
            ++m_written;
        } else {
            ++failed;
            if (pictureOk)
                Error(QStringLiteral("没有写出 %1：%2").arg(pieces[i].path, outcomes[i].error));
        }
    }
    if (!pictureOk) {
        if (failed)
            Error(QStringLiteral("图片 %1 已损坏：%2；%3 个图层没有写出")
                      .arg(path, pictureError)
                      .arg(failed));
        else
            Error(QStringLiteral("警告：图片 %1 在像素数据之后损坏：%2；各图层已写出")
                      .arg(path, pictureError));
    }
    m_failures += failed;
}

void CutRunner::Error(const QString& text)
{
    ClearProgress();
    m_err << "korvel-cut: " << text << '\n' << Qt::flush;
}

void CutRunner::ShowProgress(int picture, long long done, long long total)
{
    const int percent = total > 0 ? int(done * 100 / total) : 100;
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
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
    if (!m_progressOnScreen)
        return;
    m_err << "\r\x1b[K" << Qt::flush;
    m_progressOnScreen = false;
}
