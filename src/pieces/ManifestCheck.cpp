/*
 * Turns the JSON list of cut pieces into Source records, then looks for disagreements in two
 * independent passes. Read fills the records and stops at the first bad file entry with one error
 * text. The two checks work from those records and collect faults instead of stopping: CheckFiles
 * hashes what lies on disk, while CheckTiling compares rectangles and opens no file. No state is
 * kept between calls; Read comes first because it resolves the paths and fills the covers
 * rectangles the checks use.
 */
#include "pieces/ManifestCheck.h"

#include "base/RegularFile.h"
#include "pieces/Manifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// The stored form is [x, y, width, height] and the result holds edges: [10, 20, 30, 40] becomes
// left 10, top 20, right 40, bottom 60. On false, *rect is left as it was.
bool readRect(const QJsonValue& v, Rect* rect)
{
    const QJsonArray a = v.toArray();
    // Anything but an array converts to an empty one, so a missing or mistyped value fails here
    // too.
    if (a.size() != 4)
        return false;
    // Fractions are refused because toInt would turn them into 0. The 1e9 bound keeps x + w and y
    // + h at 2e9 or less, which still fits an int.
    for (const QJsonValue& n : a)
        if (!n.isDouble() || n.toDouble() != double(qint64(n.toDouble())) || std::abs(n.toDouble()) > 1e9)
            return false;
    const int x = a[0].toInt(), y = a[1].toInt(), w = a[2].toInt(), h = a[3].toInt();
    if (w < 1 || h < 1)
        return false;
    *rect = Rect(x, y, x + w, y + h);
    return true;
}

// A piece's declared overlap: a number, or [x, y] (the larger counts).
int readOverlap(const QJsonValue& v)
{
    if (v.isDouble())
        return std::max(0, v.toInt());
    if (v.isArray()) {
        // Starting from 0 drops negative entries: [-3, 8] gives 8, and an empty array gives 0.
        int most = 0;
        for (const QJsonValue& n : v.toArray())
            most = std::max(most, n.toInt());
        return most;
    }
    return 0;
}

QString area(const Rect& r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.left).arg(r.top).arg(r.Width()).arg(r.Height());
}

} // namespace

bool ManifestCheck::Read(const QString& path, std::vector<Source>* sources, QString* error)
{
    QFile file;
    QString why;
    if (!RegularFile::Open(path, file, &why)) {
        *error = QCoreApplication::translate("ManifestCheck", "无法读取清单 %1：%2").arg(path, why);
        return false;
    }
    // The size is tested before readAll, which takes the whole file into memory.
    if (file.size() > MaxBytes) {
        *error = QCoreApplication::translate("ManifestCheck", "清单 %1 太大").arg(path);
        return false;
    }
    QJsonParseError parse {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject() || !doc.object().value(QLatin1String("pictures")).isArray()) {
        *error = QCoreApplication::translate("ManifestCheck", "%1 不是 korvel 的清单").arg(path);
        return false;
    }
    const QDir folder = QFileInfo(path).absoluteDir();
    // Cleared only once the document has the shape of a manifest, so the failures above leave the
    // caller's list alone. A failure further down leaves the pictures finished before the bad one.
    sources->clear();
    for (const QJsonValue& pv : doc.object().value(QLatin1String("pictures")).toArray()) {
        const QJsonObject picture = pv.toObject();
        const QJsonObject src = picture.value(QLatin1String("source")).toObject();
        Source s;
        s.name = src.value(QLatin1String("name")).toString();
        s.width = src.value(QLatin1String("width")).toInt();
        s.height = src.value(QLatin1String("height")).toInt();
        // A missing source object or size reads as 0 and ends here. CheckTiling can therefore
        // count on a grid of at least one cell.
        if (s.width < 1 || s.height < 1) {
            *error = QCoreApplication::translate("ManifestCheck", "清单 %1 中的图片 %2 没有有效的尺寸").arg(path, s.name);
            return false;
        }
        for (const QJsonValue& fv : picture.value(QLatin1String("files")).toArray()) {
            const QJsonObject f = fv.toObject();
            Piece p;
            p.name = f.value(QLatin1String("name")).toString();
            const QJsonArray size = f.value(QLatin1String("size")).toArray();
            if (p.name.isEmpty() || !readRect(f.value(QLatin1String("rect")), &p.rect) || size.size() != 2) {
                *error = QCoreApplication::translate("ManifestCheck", "清单 %1 中有一项文件记录不完整").arg(path);
                return false;
            }
            // A name leading out of the manifest's folder is not one a run wrote.
            const QString clean = QDir::cleanPath(p.name);
            // cleanPath folds inner dots first, so a/../b.jpg passes as b.jpg, while a/../../b.jpg
            // becomes ../b.jpg and is refused.
            if (QDir::isAbsolutePath(clean) || clean == QLatin1String("..") || clean.startsWith(QLatin1String("../"))) {
                *error = QCoreApplication::translate("ManifestCheck", "清单 %1 中的文件名 %2 指向清单所在文件夹之外").arg(path, p.name);
                return false;
            }
            p.path = folder.filePath(clean);
            p.size = QSize(size[0].toInt(), size[1].toInt());
            p.adjusted = !f.value(QLatin1String("adjustments")).toArray().isEmpty();
            p.overlap = readOverlap(f.value(QLatin1String("overlap")));
            p.sha256 = f.value(QLatin1String("sha256")).toString();
            // A trimmed piece answers for its rectangle before the trim.
            if (!f.contains(QLatin1String("untrimmed")) || !readRect(f.value(QLatin1String("untrimmed")), &p.covers))
                p.covers = p.rect;
            s.pieces.push_back(p);
        }
        // An unreadable left-out rectangle is passed over, not refused; its area then counts as a
        // gap in CheckTiling unless something else covers it.
        for (const QJsonValue& lv : picture.value(QLatin1String("left")).toArray()) {
            Rect r;
            if (readRect(lv, &r))
                s.leftOut.push_back(r);
        }
        sources->push_back(std::move(s));
    }
    return true;
}

std::vector<ManifestCheck::Fault> ManifestCheck::CheckFiles(const std::vector<Source>& sources)
{
    std::vector<Fault> faults;
    for (const Source& s : sources) {
        for (const Piece& p : s.pieces) {
            const QFileInfo info(p.path);
            // Links are tested first because exists() follows them: a link whose target is gone
            // would otherwise be reported as a missing file.
            if (info.isSymLink()) {
                faults.push_back({ p.name, QCoreApplication::translate("ManifestCheck", "是一个链接，不是写出的文件") });
                continue;
            }
            if (!info.exists()) {
                faults.push_back({ p.name, QCoreApplication::translate("ManifestCheck", "文件不见了") });
                continue;
            }
            QString error;
            const QString sha = Manifest::Sha256(p.path, &error);
            // An empty hash means the file could not be hashed, and error says why. A record
            // without a sha256 fails the comparison that follows, since the computed hash is not
            // empty.
            if (sha.isEmpty())
                faults.push_back({ p.name, error });
            else if (sha != p.sha256)
                faults.push_back({ p.name, QCoreApplication::translate("ManifestCheck", "内容与清单记录的 SHA-256 不符（被改动或换过）") });
        }
    }
    return faults;
}

// Cuts the picture along the rectangles' edges and counts pieces per cell instead of per pixel, so
// the cost follows the number of edges, not the picture's size. In a picture 100 wide, pieces
// spanning 0 to 60 and 50 to 100 give the columns 0, 50, 60, 100; the middle cell counts 2, an
// overlap 10 pixels wide.
std::vector<ManifestCheck::Fault> ManifestCheck::CheckTiling(const Source& source)
{
    std::vector<Fault> faults;
    const Rect whole(0, 0, source.width, source.height);
    std::vector<int> xs { 0, source.width }, ys { 0, source.height };
    for (const Piece& p : source.pieces) {
        const Rect& r = p.rect;
        if (r.left < 0 || r.top < 0 || r.right > source.width || r.bottom > source.height) {
            faults.push_back({ p.name, QCoreApplication::translate("ManifestCheck", "矩形 %1 超出了图片 %2（%3×%4）").arg(area(r), source.name).arg(source.width).arg(source.height) });
            continue;
        }
    }
    // Each piece covers what it stands for; the parts left out on purpose
    // count as covered, by nothing that could overlap.
    std::vector<std::pair<Rect, bool>> spans; // rectangle, declares no overlap
    for (const Piece& p : source.pieces)
        spans.push_back({ p.covers.IsRectEmpty() ? p.rect : p.covers, p.overlap == 0 });
    // Clipping keeps a left-out area from adding cells outside the picture; false keeps it out of
    // the plain count.
    for (const Rect& r : source.leftOut)
        spans.push_back({ Rect::fromQRect(r.toQRect() & QRect(0, 0, source.width, source.height)), false });
    for (const auto& [r, plainPiece] : spans) {
        xs.push_back(r.left);
        xs.push_back(r.right);
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    // A piece past the picture's edge would widen the grid and turn the space beside it into false
    // gaps, so the check ends with those faults.
    if (!faults.empty())
        return faults;
    std::sort(xs.begin(), xs.end());
    // With duplicates gone, each cell is at least one pixel wide.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    const qint64 nx = qint64(xs.size()) - 1, ny = qint64(ys.size()) - 1;
    // The pieces' edges cut the picture into cells; each cell counts the
    // pieces over it, and those that do not declare an overlap.
    constexpr qint64 kMaxCells = 16ll << 20;
    // The limit keeps each of the two byte arrays below at 16 MiB or less.
    if (nx * ny > kMaxCells) {
        faults.push_back({ source.name, QCoreApplication::translate("ManifestCheck", "这些矩形的边太多，无法检查它们是否拼满图片") });
        return faults;
    }
    std::vector<quint8> cover(size_t(nx * ny), 0), plain(size_t(nx * ny), 0);
    // Each edge looked up was put in the list above, so lower_bound finds its exact place. The
    // index of a right or bottom edge is one past the last cell covered.
    auto index = [](const std::vector<int>& v, int at) { return qint64(std::lower_bound(v.begin(), v.end(), at) - v.begin()); };
    for (const auto& [r, plainPiece] : spans) {
        if (r.IsRectEmpty())
            continue;
        const qint64 x0 = index(xs, r.left), x1 = index(xs, r.right);
        const qint64 y0 = index(ys, r.top), y1 = index(ys, r.bottom);
        for (qint64 y = y0; y < y1; ++y) {
            quint8* c = cover.data() + y * nx;
            quint8* q = plain.data() + y * nx;
            for (qint64 x = x0; x < x1; ++x) {
                // Counting stops at 255; wrapping round would make 256 stacked pieces read as 0,
                // which means a gap.
                c[x] = quint8(std::min(c[x] + 1, 255));
                if (plainPiece)
                    q[x] = quint8(std::min(q[x] + 1, 255));
            }
        }
    }
    qint64 gapPixels = 0;
    Rect firstGap;
    int overlapsShown = 0;
    for (qint64 y = 0; y < ny; ++y) {
        for (qint64 x = 0; x < nx; ++x) {
            const Rect cell(xs[size_t(x)], ys[size_t(y)], xs[size_t(x + 1)], ys[size_t(y + 1)]);
            const quint8 c = cover[size_t(y * nx + x)];
            if (c == 0) {
                // Cells are never empty, so a total of 0 means no gap was met yet. Cells are
                // visited row by row, which makes the first gap one in the topmost row that has
                // any.
                if (gapPixels == 0)
                    firstGap = cell;
                gapPixels += qint64(cell.Width()) * cell.Height();
            } else if (c > 1 && plain[size_t(y * nx + x)] >= 2 && overlapsShown < 10) {
                // Reached only where at least two pieces that declare no overlap meet, and for at
                // most ten cells a picture. A cell lies wholly inside or wholly outside a piece,
                // so comparing edges finds the pieces over it.
                QStringList names;
                for (const Piece& p : source.pieces) {
                    const Rect& r = p.covers.IsRectEmpty() ? p.rect : p.covers;
                    if (r.left <= cell.left && r.right >= cell.right && r.top <= cell.top && r.bottom >= cell.bottom)
                        names << p.name;
                }
                faults.push_back({ names.value(0), QCoreApplication::translate("ManifestCheck", "与 %1 在 %2 重叠").arg(names.mid(1).join(QStringLiteral(", ")), area(cell)) });
                ++overlapsShown;
            }
        }
    }
    // However many gaps there are, they make one fault with their total area.
    if (gapPixels > 0)
        faults.push_back({ source.name, QCoreApplication::translate("ManifestCheck", "有 %1 个像素不在任何文件中，第一处空缺在 %2").arg(gapPixels).arg(area(firstGap)) });
    return faults;
}
