/*
 * Works out, before a pixel is written, what each layer becomes: its cut, frame, size, number and
 * path. PieceScales::Apply can first multiply the layers into scaled copies; Make turns each layer
 * into one PlannedPiece, and TrimPiece narrows a piece to its content. The later steps go by the
 * finished paths: NameRefusal looks for clashes inside one plan, MarkDuplicates across several,
 * and MarkExisting asks the disk. The last two leave flags on the pieces, and ToJson reports them
 * as they stand when it is called.
 */
#include "pieces/ExportPlan.h"

#include "pieces/ExportNaming.h"
#include "pieces/NameTemplate.h"
#include "image/TrimBounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Ranks of the different values of key over the layers: 1 for the smallest.
template <typename Key> std::vector<int> ranks(const std::vector<ExportPlan::Layer>& layers, Key key, int* most)
{
    // Equal edges share a rank: tops 10, 300, 10 give 1, 2, 1 and *most is 2. Only exact equality
    // counts, so tops 10 and 11 are two rows.
    std::vector<int> values;
    values.reserve(layers.size());
    for (const ExportPlan::Layer& l : layers)
        values.push_back(key(l.rect));
    std::vector<int> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int& v : values)
        v = int(std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin()) + 1;
    *most = int(sorted.size());
    return values;
}

// The right and bottom edges lie just outside a rectangle, so pieces that merely touch (one ends
// at 100, the next starts there) share nothing.
bool intersects(const Rect& a, const Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Marks the pieces whose cut shares pixels with another's: a sweep from
// left to right over the pieces still open at each left edge. Thousands of
// pieces stacked on each other would take long to compare one by one, so
// the comparisons are bounded; a flag is a hint for the user, not a rule.
void markOverlaps(std::vector<PlannedPiece>& pieces)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < pieces.size(); ++i)
        if (!pieces[i].cut.IsRectEmpty())
            order.push_back(i);
    std::sort(order.begin(), order.end(),
        [&](size_t a, size_t b) { return pieces[a].cut.left < pieces[b].cut.left; });
    std::vector<size_t> open;
    long long budget = 50'000'000;
    for (size_t i : order) {
        const Rect& r = pieces[i].cut;
        // Pieces come by rising left edge, so one that ends at or before this edge cannot meet a
        // later piece either and is dropped for good.
        std::erase_if(open, [&](size_t k) { return pieces[k].cut.right <= r.left; });
        for (size_t k : open) {
            // Flags set so far stay and the remaining pairs are not compared, so a missing flag
            // does not prove that a piece stands alone.
            if (--budget < 0)
                return;
            // Scaled copies of one layer (one number) are not in each other's way.
            const bool copies = pieces[i].scale != 0 && pieces[i].number == pieces[k].number;
            if (!copies && intersects(r, pieces[k].cut))
                pieces[i].overlaps = pieces[k].overlaps = true;
        }
        open.push_back(i);
    }
}

// The working folder is asked once per check, not once per piece.
QString key(const QString& path, const QString& current)
{
    // Paths are cleaned as text only: "out/../a.jpg" and "a.jpg" get the same key, but two routes
    // to one folder through a symbolic link stay different.
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : current + QLatin1Char('/') + path);
}

QJsonArray rectJson(const Rect& r)
{
    return QJsonArray { r.left, r.top, r.Width(), r.Height() };
}

} // namespace

// Pieces keep the order and count of layers, even those wholly outside the picture, so an index
// into layers also fits pieces. Names are not judged here; UnsafeName and NameRefusal do that.
ExportPlan ExportPlan::Make(const Naming& naming, int width, int height, const std::vector<Layer>& layers)
{
    ExportPlan plan;
    plan.width = width;
    plan.height = height;
    int rowCount = 0, columnCount = 0;
    const std::vector<int> rows = ranks(layers, [](const Rect& r) { return r.top; }, &rowCount);
    const std::vector<int> columns = ranks(layers, [](const Rect& r) { return r.left; }, &columnCount);
    NameTemplate::Fields fields;
    fields.stem = naming.stem;
    for (const Layer& l : layers) { // a grid's rows count even where pieces were left out
        rowCount = std::max(rowCount, l.row + 1);
        columnCount = std::max(columnCount, l.column + 1);
    }
    fields.rowDigits = ExportNaming::DigitsToFit(rowCount);
    fields.columnDigits = ExportNaming::DigitsToFit(columnCount);
    plan.pieces.resize(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        const Layer& layer = layers[i];
        PlannedPiece& p = plan.pieces[i];
        p.rect = layer.rect;
        const Rect inside(std::max(layer.rect.left, 0), std::max(layer.rect.top, 0),
            std::min(layer.rect.right, width), std::min(layer.rect.bottom, height));
        // A layer wholly outside gives crossed edges, which become the plain empty Rect. In a
        // picture 100 wide, a layer from 90 to 120 is cut to 90..100 and counts as clipped.
        p.cut = inside.IsRectEmpty() ? Rect() : inside;
        p.clipped = p.cut != layer.rect;
        p.frame = layer.pad && !p.cut.IsRectEmpty() ? layer.rect : p.cut;
        p.size = layer.size.isEmpty() ? QSize(p.frame.Width(), p.frame.Height()) : layer.size;
        p.turn = layer.turn;
        p.tiled = layer.row >= 0 && layer.column >= 0;
        // Grid positions count from 0 in the layer and from 1 in the piece. A layer lacking either
        // one gets the ranks of its edges among all layers.
        p.row = p.tiled ? layer.row + 1 : rows[i];
        p.column = p.tiled ? layer.column + 1 : columns[i];
        p.overlap = layer.overlap;
        p.skip = p.cut.IsRectEmpty();
        p.scale = layer.scale;
        // Scaled copies carry the index of the layer they came from and so share its number: with
        // start 5, both copies of index 2 become 7.
        fields.number = naming.start + (layer.index >= 0 ? layer.index : (long long)i);
        fields.scale = layer.scaleName;
        p.number = fields.number;
        fields.row = p.row;
        fields.column = p.column;
        // The name gets the frame's corner but the written size: a 200 x 100 frame at (40, 30)
        // reduced by half is passed as left 40, top 30, right 140, bottom 80.
        fields.rect = Rect(p.frame.left, p.frame.top, p.frame.left + p.size.width(), p.frame.top + p.size.height());
        fields.name = layer.name;
        p.name = layer.name;
        p.output = layer.output;
        const QString extension = layer.output.kind ? PieceFormat { *layer.output.kind }.Extension() : naming.extension;
        p.path = NameTemplate::FileName(naming.folder, naming.name, naming.digitsIndex, fields, extension);
    }
    markOverlaps(plan.pieces);
    return plan;
}

// Turned pieces and those with nothing to cut are left as they are. For the others frame, cut and
// size are derived anew, while path, number and the overlap flag stay as Make set them.
void ExportPlan::TrimPiece(size_t i, const Rect& content, int pad)
{
    PlannedPiece& p = pieces[i];
    if (p.turn != 0 || p.cut.IsRectEmpty())
        return;
    p.untrimmed = p.frame;
    const Rect shown = TrimBounds::Padded(content, pad, p.frame);
    // Frame, cut and size keep their earlier values here; only the two flags tell that the piece
    // is gone.
    if (shown.IsRectEmpty()) {
        p.trimmedAway = true;
        p.skip = true;
        return;
    }
    p.frame = shown;
    const Rect cut(std::max(shown.left, 0), std::max(shown.top, 0), std::min(shown.right, width), std::min(shown.bottom, height));
    p.cut = cut.IsRectEmpty() ? Rect() : cut;
    // Sides round to the nearest pixel and never fall to 0: at scale 0.5 a frame of 301 x 1
    // becomes 151 x 1.
    p.size = p.scale > 0 ? QSize(std::max(1, int(std::lround(shown.Width() * p.scale))), std::max(1, int(std::lround(shown.Height() * p.scale))))
                         : QSize(shown.Width(), shown.Height());
    // Padding reaching past the picture's edge shows background there.
    if (p.cut.IsRectEmpty()) {
        p.trimmedAway = true;
        p.skip = true;
    }
}

QString ExportPlan::UnsafeName() const
{
    for (size_t i = 0; i < pieces.size(); ++i) {
        QString why;
        // Name and reason go in through one arg call, so a "%3" inside a layer's name is not taken
        // for a place marker.
        if (!LayerName::Check(pieces[i].name, &why))
            return QCoreApplication::translate("ExportPlan", "图层 %1 的名称“%2”不能用作文件名：%3\n没有保存任何文件。")
                .arg(pieces[i].number)
                .arg(pieces[i].name, why);
    }
    return {};
}

// A bad layer name is reported before any clash. Pieces marked skip cannot clash, so those flags
// have to be final before this is asked.
QString ExportPlan::NameRefusal() const
{
    const QString unsafe = UnsafeName();
    if (!unsafe.isEmpty())
        return unsafe;
    QHash<QString, size_t> owners;
    QStringList clashes;
    const QString current = QDir::currentPath();
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].skip)
            continue;
        const QString name = key(pieces[i].path, current);
        const auto it = owners.constFind(name);
        // The first piece keeps the name: pieces 1, 3 and 7 on one path are reported as 1 with 3
        // and 1 with 7.
        if (it == owners.constEnd()) {
            owners.insert(name, i);
            continue;
        }
        if (clashes.size() < 10)
            clashes << QCoreApplication::translate("ExportPlan", "图层 %1 和图层 %2 都会写到 %3")
                           .arg(pieces[*it].number)
                           .arg(pieces[i].number)
                           .arg(ExportNaming::ShownPart(pieces[i].path).mid(1));
        else
            break;
    }
    if (clashes.isEmpty())
        return {};
    return QCoreApplication::translate("ExportPlan", "两个图层的文件名相同，没有保存任何文件：")
        + QLatin1Char('\n') + clashes.join(QLatin1Char('\n'));
}

QString ExportPlan::Resolved(const QString& path, const QString& folder)
{
    if (folder.isEmpty() || path.isEmpty() || !QDir::isRelativePath(path))
        return path;
    return folder.endsWith(QLatin1Char('/')) ? folder + path : folder + QLatin1Char('/') + path;
}

void ExportPlan::MarkExisting(const QString& folder)
{
    // Each folder's names are read once (thousands of pieces, a few calls);
    // a folder that cannot be listed is asked name by name.
    QHash<QByteArray, std::optional<QSet<QByteArray>>> listed;
    for (PlannedPiece& p : pieces) {
        // Names are compared as the file system's bytes, because that is what readdir gives.
        const QByteArray path = QFile::encodeName(Resolved(p.path, folder));
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray dir = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
        auto it = listed.find(dir);
        if (it == listed.end()) {
            // No value means the folder could not be listed, unlike an empty set, where nothing
            // exists. Either answer is remembered, so a folder is tried once.
            std::optional<QSet<QByteArray>> names;
            if (DIR* d = ::opendir(dir.constData())) {
                names.emplace();
                while (const dirent* e = ::readdir(d))
                    names->insert(QByteArray(e->d_name));
                ::closedir(d);
            } else if (errno == ENOENT || errno == ENOTDIR) {
                names.emplace(); // no folder: nothing in it exists
            }
            it = listed.insert(dir, names);
        }
        const QByteArray name = path.mid(slash + 1);
        if (it->has_value() && name != "." && name != "..") {
            p.exists = (*it)->contains(name);
        } else {
            // lstat does not follow links, so a link to nothing still counts as holding the name,
            // just as it would in a listing.
            struct stat st { };
            p.exists = ::lstat(path.constData(), &st) == 0;
        }
    }
}

// Returns how many pieces met a name already taken, not how many names clash: three pieces on one
// path give 2, though all three are flagged.
int ExportPlan::MarkDuplicates(std::vector<ExportPlan>& plans, QStringList* messages)
{
    struct Owner {
        size_t plan;
        long long piece; // -1: the picture itself
    };
    QHash<QString, Owner> owners;
    const QString current = QDir::currentPath();
    // The pictures are entered before any piece, so a piece that would land on a picture is found
    // even when that picture belongs to a later plan.
    for (size_t k = 0; k < plans.size(); ++k)
        if (!plans[k].picture.isEmpty())
            owners.insert(key(plans[k].picture, current), Owner { k, -1 });
    int marked = 0;
    for (size_t k = 0; k < plans.size(); ++k) {
        for (size_t i = 0; i < plans[k].pieces.size(); ++i) {
            PlannedPiece& p = plans[k].pieces[i];
            const QString name = key(p.path, current);
            const auto it = owners.constFind(name);
            if (it == owners.constEnd()) {
                owners.insert(name, Owner { k, (long long)i });
                continue;
            }
            p.duplicate = true;
            if (it->piece >= 0)
                plans[it->plan].pieces[size_t(it->piece)].duplicate = true;
            // The increment comes first in the test, so counting goes on without messages and past
            // the ten that are spelled out.
            if (++marked > 10 || !messages)
                continue;
            if (it->piece < 0)
                *messages << QCoreApplication::translate("ExportPlan", "%1 的图层 %2 会写到图片 %3 本身")
                                 .arg(plans[k].picture)
                                 .arg(p.number)
                                 .arg(p.path);
            else
                *messages << QCoreApplication::translate("ExportPlan", "%1 的图层 %2 和 %3 的图层 %4 都会写到 %5")
                                 .arg(plans[it->plan].picture)
                                 .arg(plans[it->plan].pieces[size_t(it->piece)].number)
                                 .arg(plans[k].picture)
                                 .arg(p.number)
                                 .arg(p.path);
        }
    }
    if (marked > 10 && messages)
        *messages << QCoreApplication::translate("ExportPlan", "……共 %n 处重名", nullptr, marked);
    return marked;
}

// A plan with an error gives only its picture and the error. Keys such as "frame" or "scale"
// appear only where they apply, while "clipped", "overlaps", "exists" and "duplicate" are written
// for each piece.
QJsonObject ExportPlan::ToJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("picture"), picture);
    if (!error.isEmpty()) {
        o.insert(QLatin1String("error"), error);
        return o;
    }
    o.insert(QLatin1String("width"), width);
    o.insert(QLatin1String("height"), height);
    QJsonArray list;
    for (const PlannedPiece& p : pieces) {
        QJsonObject j;
        j.insert(QLatin1String("file"), p.path);
        j.insert(QLatin1String("rect"), rectJson(p.cut.IsRectEmpty() ? p.rect : p.cut));
        j.insert(QLatin1String("size"), QJsonArray { p.size.width(), p.size.height() });
        if (p.cut.IsRectEmpty())
            j.insert(QLatin1String("outside"), true);
        else if (p.clipped)
            j.insert(QLatin1String("layout"), rectJson(p.rect));
        if (p.frame != p.cut)
            j.insert(QLatin1String("frame"), rectJson(p.frame));
        if (p.blank)
            j.insert(QLatin1String("blank"), true);
        if (p.trimmedAway)
            j.insert(QLatin1String("empty"), true);
        else if (!p.untrimmed.IsRectEmpty()) {
            j.insert(QLatin1String("untrimmed"), rectJson(p.untrimmed));
            // The offset is where the trimmed piece sits in its old frame: from (100, 100) to
            // (120, 105) gives 20, 5.
            j.insert(QLatin1String("offset"), QJsonArray { p.frame.left - p.untrimmed.left, p.frame.top - p.untrimmed.top });
        }
        if (p.scale > 0)
            j.insert(QLatin1String("scale"), p.scale);
        if (p.tiled) {
            j.insert(QLatin1String("row"), p.row);
            j.insert(QLatin1String("column"), p.column);
            j.insert(QLatin1String("overlap"), QJsonArray { p.overlap.x(), p.overlap.y() });
        }
        j.insert(QLatin1String("clipped"), p.clipped);
        j.insert(QLatin1String("overlaps"), p.overlaps);
        j.insert(QLatin1String("exists"), p.exists);
        j.insert(QLatin1String("duplicate"), p.duplicate);
        if (!p.refused.isEmpty())
            j.insert(QLatin1String("refused"), p.refused);
        list.append(j);
    }
    o.insert(QLatin1String("pieces"), list);
    return o;
}

// Several factors make several files of one layer; without the marker in the name their paths
// would be the same.
QString PieceScales::Name(const QString& name) const
{
    return factors.size() > 1 && !NameTemplate::Uses(name, "scale") ? name + QStringLiteral("{scale}") : name;
}

// A valid maximum size overrides scale. The tighter side decides and 1.0 prevents enlarging: 4000
// x 3000 into 1000 x 1000 gives min(1, 0.25, 0.333) = 0.25. An empty size returns early, as it
// could divide by zero.
double PieceScales::Factor(double scale, const QSize& shown) const
{
    if (!maxSize.isValid() || shown.isEmpty())
        return scale;
    return std::min({ 1.0, maxSize.width() / double(shown.width()), maxSize.height() / double(shown.height()) });
}

QSize PieceScales::Reduced(const QSize& shown, double factor)
{
    return QSize(std::max(1, int(std::lround(shown.width() * factor))), std::max(1, int(std::lround(shown.height() * factor))));
}

// All copies of one layer come out together, in the order of the factors. width and height must be
// those later given to Make, since both clip the layers to the picture in the same way.
std::vector<ExportPlan::Layer> PieceScales::Apply(const std::vector<ExportPlan::Layer>& layers, int width, int height) const
{
    const bool own = std::any_of(layers.begin(), layers.end(), [](const ExportPlan::Layer& l) { return l.output.scale.has_value(); });
    if (IsEmpty() && !own)
        return layers;
    std::vector<double> scales = factors;
    if (scales.empty())
        scales.push_back(1); // a maximum size: the factor is each piece's own
    // Copies are named by their ratio to the smallest factor: 0.25, 0.5 and 1 become @1x, @2x and
    // @4x.
    const double smallest = *std::min_element(scales.begin(), scales.end());
    std::vector<ExportPlan::Layer> copies;
    copies.reserve(layers.size() * scales.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        const ExportPlan::Layer& l = layers[i];
        const Rect inside(std::max(l.rect.left, 0), std::max(l.rect.top, 0), std::min(l.rect.right, width),
            std::min(l.rect.bottom, height));
        const Rect clipped = inside.IsRectEmpty() ? Rect() : inside;
        const Rect shownRect = l.pad ? l.rect : clipped;
        // A layer's own picture (turned, say) may differ from its place.
        const QSize shown = !l.size.isEmpty() ? l.size
            : shownRect.IsRectEmpty()         ? QSize()
                                              : QSize(shownRect.Width(), shownRect.Height());
        // A layer's own scale wins over both the run's factors and its maximum size.
        if (l.output.scale || IsEmpty()) {
            // Its own scale, one file; or, with none asked by the run, as it is.
            ExportPlan::Layer c = l;
            // The index is fixed now, because in the longer list of copies a layer's position no
            // longer gives its number.
            c.index = l.index >= 0 ? l.index : (long long)i;
            if (l.output.scale) {
                c.scale = *l.output.scale;
                c.scaleName.clear();
                if (!shown.isEmpty())
                    c.size = Reduced(shown, *l.output.scale);
            }
            copies.push_back(c);
            continue;
        }
        for (const double scale : scales) {
            ExportPlan::Layer c = l;
            c.index = l.index >= 0 ? l.index : (long long)i;
            const double f = Factor(scale, shown);
            c.scale = f;
            c.scaleName = factors.empty() ? QString() : QStringLiteral("@%1x").arg(scale / smallest, 0, 'g', 4);
            // An unpadded layer outside the picture has no size to reduce; its copy is still
            // listed, and Make marks it skip.
            if (!shown.isEmpty())
                c.size = Reduced(shown, f);
            copies.push_back(c);
        }
    }
    return copies;
}

// *out changes only when every part is good. Factors lie above 0 and up to 1, and repeats are
// dropped: "1, 0.5, 1" gives 1 and 0.5. Empty text fails, as its single empty part is no number.
bool PieceScales::ParseFactors(const QString& text, std::vector<double>* out)
{
    std::vector<double> factors;
    for (const QString& v : text.split(QLatin1Char(','))) {
        bool ok = false;
        const double f = v.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(f) || f <= 0 || f > 1)
            return false;
        if (std::find(factors.begin(), factors.end(), f) == factors.end())
            factors.push_back(f);
    }
    *out = std::move(factors);
    return true;
}

QString PieceScales::FactorsText() const
{
    QStringList texts;
    for (const double f : factors)
        texts << QString::number(f, 'g', QLocale::FloatingPointShortest); // reads back as the same factor
    return texts.join(QLatin1Char(','));
}

QString PieceScales::MaxSizeText() const
{
    return maxSize.isValid() ? QStringLiteral("%1x%2").arg(maxSize.width()).arg(maxSize.height()) : QString();
}

// "800 X 600" passes, since case and spaces around the numbers do not matter; "800x600x2" fails,
// because everything after the first x must be one number. *size is left untouched on failure.
bool PieceScales::ParseSize(const QString& text, QSize* size)
{
    const QString t = text.trimmed().toLower();
    const qsizetype x = t.indexOf(QLatin1Char('x'));
    if (x < 0)
        return false;
    bool okW = false, okH = false;
    const int w = t.left(x).trimmed().toInt(&okW);
    const int h = t.mid(x + 1).trimmed().toInt(&okH);
    if (!okW || !okH || w < 1 || h < 1 || w > 65535 || h > 65535)
        return false;
    *size = QSize(w, h);
    return true;
}
