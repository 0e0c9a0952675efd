#include "pieces/tiles/Pyramid.h"

#include "base/AtomicFile.h"
#include "base/FileBudget.h"
#include "base/WorkerThread.h"
#include "codec/jpeg/JpegBlockCutter.h"
#include "codec/PictureHeader.h"
#include "codec/PieceEncoder.h"
#include "pieces/CutJob.h"
#include "pieces/LosslessCheck.h"
#include "pieces/PictureRows.h"
#include "pieces/PieceWriter.h"
#include "pieces/tiles/PyramidViewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace {

int ceilDiv(long long a, long long b)
{
    return int((a + b - 1) / b);
}

int ceilLog2(long long v)
{
    int n = 0;
    while ((1LL << n) < v)
        ++n;
    return n;
}

// One level while the picture passes: the rows of its current row of tiles
// (with the overlap above and below), and the first of each pair of rows
// on its way to the next smaller level.
struct LevelState {
    Pyramid::Level level;
    int scale = 1; // of the full picture: 2^k
    qsizetype stride = 0;
    std::vector<uchar> rows; // rows [top, top + held)
    int top = 0;
    int held = 0;
    int arrived = 0; // rows pushed so far
    int tileRow = 0; // next row of tiles to write
    std::vector<uchar> pending; // first row of a pair
    bool hasPending = false;
    std::vector<char> copied; // tiles copied from the file, row by row: not encoded here
    bool allCopied = false; // then its rows need not be kept
};

class Builder {
public:
    Builder(const Pyramid::Settings& s, int threads, const std::atomic<bool>* cancel)
        : m_s(s)
        , m_writer(threads - 1)
        , m_cancel(cancel)
        , m_open(4 * threads + 8)
    {
    }

    // rows: Grayscale8, RGB32 or ARGB32 (not premultiplied).
    bool Start(int width, int height, QImage::Format rows, QString* error);
    // The deepest level's tiles marked in copied (row by row) are not
    // written here.
    void SetCopied(const std::vector<char>& copied);
    // One row of the full picture.
    bool Push(const uchar* row) { return PushAt(m_levels.size() - 1, row); }
    bool Finish(QString* error);
    long long Tiles() const { return m_tiles; }
    const std::vector<LevelState>& Levels() const { return m_levels; }

private:
    bool PushAt(size_t index, const uchar* row);
    bool WriteTileRow(LevelState& l, int bottom);
    std::vector<uchar> Halve(const LevelState& l, const uchar* a, const uchar* b) const;
    bool WriteTile(LevelState& l, int column, int row);
    bool Cancelled() const { return m_cancel && m_cancel->load(); }

    const Pyramid::Settings& m_s;
    PieceWriter m_writer;
    const std::atomic<bool>* m_cancel;
    int m_open;
    std::vector<LevelState> m_levels; // smallest first
    std::vector<Pyramid::Level> m_plan;
    std::vector<int> m_ids;
    bool m_gray = false;
    bool m_alpha = false;
    int m_bpp = 4;
    long long m_tiles = 0;
    QString m_error;
};

QString levelFolder(const Pyramid::Settings& s)
{
    return QDir(s.folder).filePath(s.name + QStringLiteral("_files"));
}

bool Builder::Start(int width, int height, QImage::Format rows, QString* error)
{
    m_gray = rows == QImage::Format_Grayscale8;
    m_alpha = rows == QImage::Format_ARGB32;
    m_bpp = m_gray ? 1 : 4;
    const std::vector<Pyramid::Level> levels = Pyramid::Levels(m_s, width, height);
    m_plan = levels;
    const int deepest = int(levels.size()) - 1;
    const int o = m_s.layout == Pyramid::Layout::DeepZoom ? m_s.overlap : 0;
    try {
        for (size_t i = 0; i < levels.size(); ++i) {
            LevelState l;
            l.level = levels[i];
            l.scale = 1 << (deepest - int(i));
            l.stride = qsizetype(l.level.size.width()) * m_bpp;
            l.rows.resize(size_t(l.stride) * size_t(std::min(l.level.size.height(), m_s.tileSize + 2 * o)));
            l.pending.resize(size_t(l.stride));
            m_levels.push_back(std::move(l));
        }
    } catch (const std::bad_alloc&) {
        *error = QCoreApplication::translate("Pyramid", "内存不足");
        return false;
    }
    // Folders first: every tile is published into one that exists.
    QDir dir;
    for (const LevelState& l : m_levels) {
        QStringList folders;
        if (m_s.layout == Pyramid::Layout::DeepZoom)
            folders << QDir(levelFolder(m_s)).filePath(QString::number(l.level.number));
        else if (m_s.layout == Pyramid::Layout::Xyz)
            for (int c = 0; c < l.level.columns; ++c)
                folders << QStringLiteral("%1/%2/%3").arg(m_s.folder).arg(l.level.number).arg(c);
        for (const QString& f : folders)
            if (!dir.mkpath(f)) {
                *error = QCoreApplication::translate("Pyramid", "无法创建文件夹 %1").arg(f);
                return false;
            }
    }
    return true;
}

void Builder::SetCopied(const std::vector<char>& copied)
{
    LevelState& l = m_levels.back();
    l.copied = copied;
    l.allCopied = !copied.empty() && std::all_of(copied.begin(), copied.end(), [](char c) { return c != 0; });
    if (l.allCopied)
        std::vector<uchar>().swap(l.rows);
}

bool Builder::WriteTile(LevelState& l, int column, int row)
{
    if (!l.copied.empty() && l.copied[size_t(row) * size_t(l.level.columns) + size_t(column)])
        return true;
    const Pyramid::Tile tile = Pyramid::TileAt(m_s, m_plan, size_t(&l - m_levels.data()), column, row);
    const Rect& area = tile.area;
    const QSize size = tile.size;
    const QString& path = tile.path;
    if (m_s.layout == Pyramid::Layout::Iiif && !QDir().mkpath(QFileInfo(path).path())) {
        m_error = QCoreApplication::translate("Pyramid", "无法创建文件夹 %1").arg(QFileInfo(path).path());
        return false;
    }
    // The tile's own copy of its pixels: the level's rows move on.
    auto pixels = std::make_shared<std::vector<uchar>>(size_t(size.width()) * size.height() * m_bpp);
    if (size.width() != area.Width() || size.height() != area.Height()) {
        // Past a transparent picture there is nothing: transparent too (a
        // JPEG tile then shows the background there, as over the picture).
        uchar fill[4] = { uchar(qBlue(m_s.background)), uchar(qGreen(m_s.background)), uchar(qRed(m_s.background)), 0xff };
        if (m_gray)
            fill[0] = uchar(qGray(m_s.background));
        if (m_alpha)
            std::fill(std::begin(fill), std::end(fill), uchar(0));
        for (size_t k = 0; k < pixels->size(); ++k)
            (*pixels)[k] = fill[k % size_t(m_bpp)];
    }
    const qsizetype stride = qsizetype(size.width()) * m_bpp;
    for (int y = area.top; y < area.bottom; ++y)
        std::memcpy(pixels->data() + qsizetype(y - area.top) * stride,
            l.rows.data() + qsizetype(y - l.top) * l.stride + qsizetype(area.left) * m_bpp, size_t(area.Width()) * m_bpp);

    m_writer.HelpUntil([&] { return m_writer.Pending() < m_open || Cancelled(); });
    if (Cancelled())
        return false;
    const int id = m_writer.Add(path);
    m_ids.push_back(id);
    // What a JPEG tile lays a transparent picture over.
    PieceFormat format = m_s.format;
    format.background = m_s.background;
    const bool gray = m_gray;
    const QImage::Format rows = m_alpha ? QImage::Format_ARGB32 : QImage::Format_Invalid;
    m_writer.Post(id, [pixels, size, stride, format, gray, rows](QIODevice& file, QString* reason) {
        const std::unique_ptr<PieceEncoder> encoder = format.MakeEncoder(nullptr, rows);
        const bool ok = encoder->Begin(&file, size.width(), size.height(), gray)
            && encoder->WriteRows(pixels->data(), stride, size.height()) && encoder->Finish();
        if (!ok)
            *reason = encoder->LastError();
        return ok;
    });
    m_writer.Close(id, m_s.replace ? AtomicFile::Publish::Replace : AtomicFile::Publish::NoReplace);
    ++m_tiles;
    return true;
}

bool Builder::WriteTileRow(LevelState& l, int bottom)
{
    for (int c = 0; c < l.level.columns; ++c)
        if (!WriteTile(l, c, l.tileRow))
            return false;
    ++l.tileRow;
    // Keep the rows the next row of tiles shares with this one.
    const int o = m_s.layout == Pyramid::Layout::DeepZoom ? m_s.overlap : 0;
    const int keepFrom = std::max(0, l.tileRow * m_s.tileSize - o);
    const int keep = bottom - keepFrom;
    if (keep > 0 && keepFrom > l.top && !l.allCopied)
        std::memmove(l.rows.data(), l.rows.data() + qsizetype(keepFrom - l.top) * l.stride, size_t(keep) * l.stride);
    l.top = keepFrom;
    l.held = std::max(0, keep);
    return true;
}

bool Builder::PushAt(size_t index, const uchar* row)
{
    LevelState& l = m_levels[index];
    const int y = l.arrived++;
    if (!l.allCopied)
        std::memcpy(l.rows.data() + qsizetype(y - l.top) * l.stride, row, size_t(l.stride));
    l.held = y - l.top + 1;
    const int o = m_s.layout == Pyramid::Layout::DeepZoom ? m_s.overlap : 0;
    // The last rows may end two rows of tiles at once: the overlap below
    // one reaches the picture's bottom inside the next.
    while (l.tileRow < l.level.rows) {
        const int rowBottom = std::min(l.level.size.height(), (l.tileRow + 1) * m_s.tileSize + o);
        if (y + 1 != rowBottom)
            break;
        if (!WriteTileRow(l, rowBottom))
            return false;
    }
    if (index == 0)
        return true;
    if (!l.hasPending) {
        std::memcpy(l.pending.data(), row, size_t(l.stride));
        l.hasPending = true;
        return true;
    }
    l.hasPending = false;
    return PushAt(index - 1, Halve(l, l.pending.data(), row).data());
}

std::vector<uchar> Builder::Halve(const LevelState& l, const uchar* a, const uchar* b) const
{
    // The mean of each 2 x 2 square; an odd last column counts twice.
    std::vector<uchar> half(size_t(ceilDiv(l.level.size.width(), 2)) * m_bpp);
    const int w = l.level.size.width();
    for (int x = 0, k = 0; x < w; x += 2, ++k) {
        const int right = x + 1 < w ? x + 1 : x;
        if (m_alpha) {
            // Colours weighed by their opacity: a transparent pixel's colour,
            // which nobody sees, must not bleed into its neighbours.
            const uchar* p[4] = { a + x * 4, a + right * 4, b + x * 4, b + right * 4 };
            const int cover = p[0][3] + p[1][3] + p[2][3] + p[3][3];
            uchar* out = &half[size_t(k) * 4];
            for (int c = 0; c < 3; ++c)
                out[c] = cover == 0 ? 0
                                    : uchar((p[0][c] * p[0][3] + p[1][c] * p[1][3] + p[2][c] * p[2][3] + p[3][c] * p[3][3]
                                                + cover / 2)
                                          / cover);
            out[3] = uchar((cover + 2) / 4);
            continue;
        }
        for (int c = 0; c < m_bpp; ++c) {
            const int i = x * m_bpp + c, j = right * m_bpp + c;
            half[size_t(k) * m_bpp + c] = uchar((a[i] + a[j] + b[i] + b[j] + 2) / 4);
        }
    }
    return half;
}

bool Builder::Finish(QString* error)
{
    // An odd last row goes down alone (as if it came twice), each level in turn.
    bool ok = true;
    for (size_t i = m_levels.size() - 1; i > 0 && ok; --i) {
        LevelState& l = m_levels[i];
        if (!l.hasPending)
            continue;
        l.hasPending = false;
        ok = PushAt(i - 1, Halve(l, l.pending.data(), l.pending.data()).data());
    }
    m_writer.Drain();
    if (!ok || Cancelled()) {
        *error = Cancelled() ? QCoreApplication::translate("Pyramid", "已中断") : m_error;
        return false;
    }
    for (int id : m_ids) {
        const PieceResult r = m_writer.Result(id);
        if (!r.IsWritten()) {
            *error = r.error;
            return false;
        }
    }
    for (const LevelState& l : m_levels)
        if (l.arrived != l.level.size.height() || l.tileRow != l.level.rows) {
            *error = QCoreApplication::translate("Pyramid", "图片数据不完整");
            return false;
        }
    return true;
}

QByteArray deepZoomDescriptor(const Pyramid::Settings& s, int width, int height)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"%1\" Overlap=\"%2\" "
                          "TileSize=\"%3\">\n  <Size Width=\"%4\" Height=\"%5\"/>\n</Image>\n")
        .arg(s.format.Extension())
        .arg(s.overlap)
        .arg(s.tileSize)
        .arg(width)
        .arg(height)
        .toUtf8();
}

QByteArray iiifDescriptor(const Pyramid::Settings& s, const std::vector<Pyramid::Level>& levels, int width, int height)
{
    QJsonArray factors;
    for (size_t i = 0; i < levels.size(); ++i)
        factors.append(1 << i);
    QJsonObject info {
        { QStringLiteral("@context"), QStringLiteral("http://iiif.io/api/image/3/context.json") },
        { QStringLiteral("id"), s.id.isEmpty() ? QFileInfo(s.folder).fileName() : s.id },
        { QStringLiteral("type"), QStringLiteral("ImageService3") },
        { QStringLiteral("protocol"), QStringLiteral("http://iiif.io/api/image") },
        { QStringLiteral("profile"), QStringLiteral("level0") },
        { QStringLiteral("width"), width },
        { QStringLiteral("height"), height },
        { QStringLiteral("tiles"),
            QJsonArray { QJsonObject { { QStringLiteral("width"), s.tileSize }, { QStringLiteral("height"), s.tileSize },
                { QStringLiteral("scaleFactors"), factors } } } },
    };
    if (s.format.kind != PieceFormat::Kind::Jpeg)
        info.insert(QStringLiteral("extraFormats"), QJsonArray { s.format.Extension() });
    return QJsonDocument(info).toJson(QJsonDocument::Indented);
}

// One deepest-level tile as a cut job's order.
PieceOrder tileOrder(const Pyramid::Tile& tile, bool replace)
{
    PieceOrder order;
    order.rect = tile.rect;
    order.path = tile.path;
    order.replace = replace;
    return order;
}

// orders written by one cut job in the pyramid's format, lossless as
// given; false with *error when the file could not be read or memory ran
// out (each tile's own outcome is in *done).
bool runTiles(const Pyramid::Settings& s, const PictureHeader& header, int threads, const std::atomic<bool>* cancel,
    const std::function<void(long long, long long)>& progress, PieceFormat::Lossless lossless,
    const std::vector<PieceOrder>& orders, CutJob::Result* done, QString* error)
{
    PieceFormat format = s.format;
    format.lossless = lossless;
    format.keepExif = false;
    CutJob job(threads);
    job.SetFormat(format);
    job.SetPublish(s.replace ? AtomicFile::Publish::Replace : AtomicFile::Publish::NoReplace);
    job.SetCancel(cancel);
    if (progress)
        job.SetProgress(progress);
    *done = job.Run(header, orders);
    if (!done->readError.isEmpty() || done->damaged) {
        *error = done->readError.isEmpty() ? done->pictureError : done->readError;
        return false;
    }
    if (done->outOfMemory) {
        *error = QCoreApplication::translate("Pyramid", "内存不足");
        return false;
    }
    return true;
}

// The deepest level's tiles plan marks, copied from the file's blocks
// (every tile's folder made first). Under Auto a tile whose values a
// baseline file cannot hold is unmarked, to be encoded with the pass; any
// other failure fails the pyramid.
bool copyTiles(const Pyramid::Settings& s, const PictureHeader& header, const std::vector<Pyramid::Level>& levels,
    int threads, const std::atomic<bool>* cancel, const std::function<void(long long, long long)>& progress,
    Pyramid::CopyPlan* plan, QString* error)
{
    const size_t deepest = levels.size() - 1;
    const Pyramid::Level& level = levels.back();
    std::vector<PieceOrder> orders;
    std::vector<size_t> index;
    for (int r = 0; r < level.rows; ++r)
        for (int c = 0; c < level.columns; ++c) {
            const size_t i = size_t(r) * size_t(level.columns) + size_t(c);
            if (!plan->copied[i])
                continue;
            const Pyramid::Tile tile = Pyramid::TileAt(s, levels, deepest, c, r);
            if (s.layout == Pyramid::Layout::Iiif && !QDir().mkpath(QFileInfo(tile.path).path())) {
                *error = QCoreApplication::translate("Pyramid", "无法创建文件夹 %1").arg(QFileInfo(tile.path).path());
                return false;
            }
            orders.push_back(tileOrder(tile, s.replace));
            index.push_back(i);
        }
    // Require: a tile that cannot be copied fails rather than being
    // encoded behind the pass's back.
    CutJob::Result done;
    if (!runTiles(s, header, threads, cancel, progress, PieceFormat::Lossless::Require, orders, &done, error))
        return false;
    const QString outOfRange = JpegBlockCutter::OutOfRangeText();
    for (size_t k = 0; k < done.pieces.size(); ++k) {
        const PieceResult& piece = done.pieces[k];
        if (piece.IsWritten())
            continue;
        if (s.format.lossless == PieceFormat::Lossless::Auto && piece.error == outOfRange) {
            plan->copied[index[k]] = 0;
            --plan->count;
            if (plan->why.isEmpty())
                plan->why = outOfRange;
            continue;
        }
        *error = piece.error.isEmpty() ? QCoreApplication::translate("Pyramid", "已中断") : piece.error;
        return false;
    }
    return true;
}

// The deepest tiles the pass left to the copy (skipped) that the copy
// left to be encoded (not in copied), encoded from the file.
bool encodeLeftOver(const Pyramid::Settings& s, const PictureHeader& header, const std::vector<Pyramid::Level>& levels,
    int threads, const std::atomic<bool>* cancel, const std::vector<char>& skipped, const std::vector<char>& copied,
    QString* error)
{
    const Pyramid::Level& level = levels.back();
    std::vector<PieceOrder> orders;
    for (size_t i = 0; i < skipped.size(); ++i) {
        if (!skipped[i] || copied[i])
            continue;
        const Pyramid::Tile tile = Pyramid::TileAt(s, levels, levels.size() - 1, int(i % size_t(level.columns)),
            int(i / size_t(level.columns)));
        orders.push_back(tileOrder(tile, s.replace));
    }
    if (orders.empty())
        return true;
    CutJob::Result done;
    if (!runTiles(s, header, threads, cancel, {}, PieceFormat::Lossless::Off, orders, &done, error))
        return false;
    for (const PieceResult& piece : done.pieces)
        if (!piece.IsWritten()) {
            *error = piece.error.isEmpty() ? QCoreApplication::translate("Pyramid", "已中断") : piece.error;
            return false;
        }
    return true;
}

} // namespace

Pyramid::Pyramid(int threads)
    : m_threads(threads > 0 ? threads : WorkerThread::UsableCores())
{
}

std::vector<Pyramid::Level> Pyramid::Levels(const Settings& s, int width, int height)
{
    const int t = std::max(1, s.tileSize);
    const long long longest = std::max(width, height);
    int count = 1;
    switch (s.layout) {
    case Layout::DeepZoom:
        count = ceilLog2(longest) + 1;
        break;
    case Layout::Iiif:
    case Layout::Xyz:
        count = ceilLog2(ceilDiv(longest, t)) + 1;
        break;
    }
    std::vector<Level> levels;
    for (int i = 0; i < count; ++i) {
        const long long scale = 1LL << (count - 1 - i);
        Level l;
        l.number = s.layout == Layout::DeepZoom ? ceilLog2(longest) - (count - 1 - i) : i;
        l.size = QSize(ceilDiv(width, scale), ceilDiv(height, scale));
        l.columns = ceilDiv(l.size.width(), t);
        l.rows = ceilDiv(l.size.height(), t);
        levels.push_back(l);
    }
    return levels;
}

Pyramid::Tile Pyramid::TileAt(const Settings& s, const std::vector<Level>& levels, size_t index, int column, int row)
{
    const Level& l = levels[index];
    const Level& full = levels.back();
    const long long scale = 1LL << (levels.size() - 1 - index);
    const int t = s.tileSize;
    const int o = s.layout == Layout::DeepZoom ? s.overlap : 0;
    Tile tile;
    tile.level = l.number;
    tile.column = column;
    tile.row = row;
    tile.area = Rect(std::max(0, column * t - o), std::max(0, row * t - o), std::min(l.size.width(), (column + 1) * t + o),
        std::min(l.size.height(), (row + 1) * t + o));
    tile.rect = Rect(int(std::min<long long>(tile.area.left * scale, full.size.width())),
        int(std::min<long long>(tile.area.top * scale, full.size.height())),
        int(std::min<long long>(tile.area.right * scale, full.size.width())),
        int(std::min<long long>(tile.area.bottom * scale, full.size.height())));
    tile.size = QSize(tile.area.Width(), tile.area.Height());
    const QString ext = s.format.Extension();
    switch (s.layout) {
    case Layout::DeepZoom:
        tile.path = QStringLiteral("%1/%2/%3_%4.%5").arg(levelFolder(s)).arg(l.number).arg(column).arg(row).arg(ext);
        break;
    case Layout::Xyz:
        tile.size = QSize(t, t);
        tile.path = QStringLiteral("%1/%2/%3/%4.%5").arg(s.folder).arg(l.number).arg(column).arg(row).arg(ext);
        break;
    case Layout::Iiif:
        // The region in full-size pixels, the size as this level has it.
        tile.path = QStringLiteral("%1/%2,%3,%4,%5/%6,%7/0/default.%8")
                        .arg(s.folder)
                        .arg(tile.rect.left)
                        .arg(tile.rect.top)
                        .arg(tile.rect.Width())
                        .arg(tile.rect.Height())
                        .arg(tile.size.width())
                        .arg(tile.size.height())
                        .arg(ext);
        break;
    }
    return tile;
}

std::vector<Pyramid::Tile> Pyramid::TilesOf(const Settings& s, const std::vector<Level>& levels)
{
    std::vector<Tile> tiles;
    for (size_t i = 0; i < levels.size(); ++i)
        for (int r = 0; r < levels[i].rows; ++r)
            for (int c = 0; c < levels[i].columns; ++c)
                tiles.push_back(TileAt(s, levels, i, c, r));
    return tiles;
}

QStringList Pyramid::Targets(const Settings& s)
{
    const QDir dir(s.folder);
    QStringList t;
    switch (s.layout) {
    case Layout::DeepZoom:
        t << dir.filePath(s.name + QStringLiteral(".dzi")) << levelFolder(s);
        break;
    case Layout::Iiif:
        t << dir.filePath(QStringLiteral("info.json"));
        break;
    case Layout::Xyz:
        t << dir.filePath(QStringLiteral("0"));
        break;
    }
    t << dir.filePath(s.name + QStringLiteral(".html"));
    return t;
}

Pyramid::CopyPlan Pyramid::PlanCopies(const Settings& s, const PictureHeader& header, const std::vector<Level>& levels)
{
    CopyPlan plan;
    if (!s.format.CopiesBlocks() || levels.empty())
        return plan;
    const size_t deepest = levels.size() - 1;
    const Level& level = levels.back();
    std::vector<char> copied(size_t(level.columns) * size_t(level.rows), 0);
    const PictureMetadata none;
    const PictureMetadata& source = header.metadata ? *header.metadata : none;
    QString padded;
    for (int r = 0; r < level.rows; ++r)
        for (int c = 0; c < level.columns; ++c) {
            const Tile tile = TileAt(s, levels, deepest, c, r);
            // A tile filled past the picture is more than the file's blocks.
            if (tile.size != QSize(tile.rect.Width(), tile.rect.Height())) {
                if (padded.isEmpty())
                    padded = QCoreApplication::translate("Pyramid", "边上的图块要补满到 %1 × %2 像素，只能重新编码")
                                 .arg(tile.size.width())
                                 .arg(tile.size.height());
                continue;
            }
            const QString why = LosslessCheck::CopyRefusal(source, tile.rect);
            if (!why.isEmpty()) {
                // One tile off the grid encodes the whole level: tiles of two
                // qualities side by side would show their seams.
                plan.count = 0;
                const int o = s.layout == Layout::DeepZoom ? s.overlap : 0;
                plan.why = o > 0 && source.grid.IsValid() && source.grid.Orientation() == 1
                    ? QCoreApplication::translate("Pyramid", "图块与相邻的图块重叠 %1 像素，跨过了 JPEG 的块，只能重新编码").arg(o)
                    : QCoreApplication::translate("Pyramid", "图块 %1,%2：%3").arg(c).arg(r).arg(why);
                return plan;
            }
            copied[size_t(r) * size_t(level.columns) + size_t(c)] = 1;
            ++plan.count;
        }
    plan.why = padded;
    if (plan.count > 0)
        plan.copied = std::move(copied);
    return plan;
}

Pyramid::Result Pyramid::Write(const QString& picture, const Settings& s)
{
    Result result;
    PictureRows source;
    // One thread decodes (more decoding threads measured no faster: the
    // tiles' encoding is what takes the time, and they cost memory).
    if (!source.Open(picture, true)) {
        result.error = source.Error();
        return result;
    }
    const int width = source.Width();
    const int height = source.Height();
    const QString refusal = s.format.SizeRefusal(s.tileSize + 2 * s.overlap, s.tileSize + 2 * s.overlap);
    if (!refusal.isEmpty()) {
        result.error = refusal;
        return result;
    }
    result.levels = Levels(s, width, height);
    // What can be copied of the deepest level is known before anything is
    // written, so Require refuses with nothing on the disk.
    CopyPlan plan;
    PictureHeader header;
    if (s.format.CopiesBlocks()) {
        if (!PictureHeader::Read(picture, &header, &result.error))
            return result;
        if (header.Upright() != QSize(width, height)) {
            result.error = QCoreApplication::translate("Pyramid", "图片在读取时被改动了");
            return result;
        }
        plan = PlanCopies(s, header, result.levels);
        if (s.format.lossless == PieceFormat::Lossless::Require && !plan.why.isEmpty()) {
            result.error = QCoreApplication::translate("Pyramid", "最深一级的图块不能全部无损复制，没有写任何文件：%1").arg(plan.why);
            return result;
        }
    }
    // With copies, the work is twice the picture's rows: the copying and the pass.
    const long long work = plan.count > 0 ? 2LL * height : height;
    Builder builder(s, m_threads, m_cancel);
    if (!builder.Start(width, height, source.Format(), &result.error))
        return result;
    // The copy reads the file without decoding a pixel. It runs beside the
    // pass, on a thread of its own, when the open-file budget holds its row
    // of tiles and the pass's files at once; else before the pass.
    std::atomic<long long> copiedRows { 0 };
    std::atomic<bool> copyStop { false }, copyDone { false };
    bool copyOk = true;
    QString copyError;
    CopyPlan copying = plan; // what the copy made of the plan, once it is done
    // After the copy: whether it failed or the run was stopped, with why.
    const auto copyEnded = [&] {
        if (!copyOk)
            result.error = copyError;
        else if (m_cancel && m_cancel->load())
            result.error = QCoreApplication::translate("Pyramid", "已中断");
        else
            return false;
        return true;
    };
    std::thread copier;
    // A return before the copy is waited for stops it first.
    struct StopCopy {
        std::thread& thread;
        std::atomic<bool>& stop;
        ~StopCopy()
        {
            if (thread.joinable()) {
                stop = true;
                thread.join();
            }
        }
    } stopCopy { copier, copyStop };
    if (plan.count > 0) {
        const int columns = result.levels.back().columns;
        const bool beside = FileBudget::Free() > 4 * columns + 2 * (4 * m_threads + 8) + 64;
        const auto copy = [&](bool apart) {
            copyOk = copyTiles(s, header, result.levels, apart ? std::max(2, m_threads / 3) : m_threads,
                apart ? &copyStop : m_cancel,
                [&, apart](long long done, long long total) {
                    copiedRows = total > 0 ? done * height / total : 0;
                    if (!apart && m_progress)
                        m_progress(copiedRows.load(), work);
                },
                &copying, &copyError);
            copyDone = true;
        };
        if (beside) {
            try {
                copier = std::thread(copy, true);
            } catch (const std::system_error&) {
            }
        }
        if (!copier.joinable()) {
            copy(false);
            if (copyEnded())
                return result;
            plan = copying;
        }
        builder.SetCopied(plan.copied);
    }
    // Waits for a copy beside the pass (stopped when the pass failed or was
    // stopped); then the plan is what it made.
    const auto joinCopy = [&](bool passOk) {
        if (!copier.joinable())
            return;
        while (!copyDone.load()) {
            if (!passOk || (m_cancel && m_cancel->load()))
                copyStop = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (m_progress)
                m_progress(copiedRows.load() + height, work);
        }
        copier.join();
        plan = copying;
    };
    const auto tell = [&](long long passRows) {
        if (m_progress)
            m_progress(passRows + (work > height ? copiedRows.load() : 0), work);
    };
    const qsizetype stride = source.Stride();
    const int bandRows = std::clamp(int((2 << 20) / std::max<qsizetype>(stride, 1)), 1, 256);
    // The picture is decoded on a thread of its own, a few bands ahead,
    // while this one builds the levels from the bands already read.
    constexpr int kBands = 3;
    std::vector<std::vector<uchar>> bands(kBands);
    try {
        for (std::vector<uchar>& b : bands)
            b.resize(size_t(stride) * bandRows);
    } catch (const std::bad_alloc&) {
        result.error = QCoreApplication::translate("Pyramid", "内存不足");
        return result;
    }
    std::mutex mutex;
    std::condition_variable changed;
    int read = 0, used = 0; // bands decoded, bands built from
    bool readFailed = false, stop = false;
    const int bandCount = (height + bandRows - 1) / bandRows;
    const auto decode = [&] {
        for (int k = 0; k < bandCount; ++k) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return read - used < kBands || stop; });
                if (stop)
                    return;
            }
            const int rows = std::min(bandRows, height - k * bandRows);
            const bool got = source.Read(bands[size_t(k % kBands)].data(), stride, rows) == rows;
            std::lock_guard lock(mutex);
            if (!got) {
                readFailed = true;
                changed.notify_all();
                return;
            }
            ++read;
            changed.notify_all();
        }
    };
    std::thread reader;
    try {
        reader = std::thread(decode);
    } catch (const std::system_error&) {
        // No thread to spare: each band is read here, just before it is used.
    }
    bool ok = true;
    for (int k = 0; k < bandCount && ok; ++k) {
        if (!reader.joinable()) {
            const int rows = std::min(bandRows, height - k * bandRows);
            if (source.Read(bands[size_t(k % kBands)].data(), stride, rows) < rows) {
                result.error = source.Error();
                ok = false;
                break;
            }
            ++read;
        }
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return read > k || readFailed; });
            if (read <= k) {
                result.error = source.Error();
                ok = false;
                break;
            }
        }
        const int rows = std::min(bandRows, height - k * bandRows);
        const uchar* band = bands[size_t(k % kBands)].data();
        for (int r = 0; r < rows && ok; ++r)
            ok = builder.Push(band + qsizetype(r) * stride);
        {
            std::lock_guard lock(mutex);
            ++used;
            changed.notify_all();
        }
        tell((long long)k * bandRows + rows);
        if (m_cancel && m_cancel->load())
            copyStop = true;
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        changed.notify_all();
    }
    if (reader.joinable())
        reader.join();
    QString finishError;
    const bool finished = builder.Finish(&finishError);
    const std::vector<char> skipped = plan.copied; // not encoded by the pass
    joinCopy(ok && finished);
    if (!ok || !finished) {
        if (result.error.isEmpty())
            result.error = finishError;
        return result;
    }
    if (copyEnded())
        return result;
    // Tiles the copy left to be encoded (values a baseline file cannot
    // hold) after the pass had passed them: encoded from the file.
    if (!encodeLeftOver(s, header, result.levels, m_threads, m_cancel, skipped, plan.copied, &result.error))
        return result;
    result.copied = plan.copied;
    result.copiedCount = plan.count;
    result.notCopied = plan.why;
    result.tiles = builder.Tiles() + (long long)std::count(skipped.begin(), skipped.end(), char(1));
    if (!source.Finish()) {
        result.error = source.Error();
        return result;
    }
    // The page, then the descriptor: a descriptor stands for a whole pyramid.
    const QDir dir(s.folder);
    QString reason;
    const AtomicFile::Publish mode = s.replace ? AtomicFile::Publish::Replace : AtomicFile::Publish::NoReplace;
    const QString page = dir.filePath(s.name + QStringLiteral(".html"));
    const bool transparent = source.HasAlpha() && s.format.kind != PieceFormat::Kind::Jpeg;
    if (!AtomicFile::Write(page, PyramidViewer::Page(s, width, height, result.levels, transparent), &reason, mode)) {
        result.error = QCoreApplication::translate("Pyramid", "无法写入 %1：%2").arg(page, reason);
        return result;
    }
    const QString descriptor = s.layout == Layout::DeepZoom ? dir.filePath(s.name + QStringLiteral(".dzi"))
                                                            : dir.filePath(QStringLiteral("info.json"));
    if (s.layout != Layout::Xyz) {
        const QByteArray bytes = s.layout == Layout::DeepZoom ? deepZoomDescriptor(s, width, height)
                                                              : iiifDescriptor(s, result.levels, width, height);
        if (!AtomicFile::Write(descriptor, bytes, &reason, mode)) {
            result.error = QCoreApplication::translate("Pyramid", "无法写入 %1：%2").arg(descriptor, reason);
            return result;
        }
    }
    result.ok = true;
    return result;
}
