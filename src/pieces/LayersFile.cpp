/*
 * Reads, checks and writes a layout of layer rectangles as JSON. Load opens the file and hands its
 * bytes to Parse, which clears the object, takes the settings and then reads each rectangle;
 * ToJson goes the other way and Save puts its result on disk. The units chosen while parsing
 * decide whether rects or fractions is filled, and RectAt and ToJson look only at that one. The
 * names and outputs lists run parallel to the rectangles or are both empty. Errors come back as
 * text in *error beside a false result.
 */
#include "pieces/LayersFile.h"

#include "base/AtomicFile.h"
#include "base/RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <new>
#include <climits>
#include <cmath>

namespace {

// Takes only whole numbers that fit an int: 3.0 gives 3, while 3.5, 1e12 and the string "3" are
// refused. *out is left alone on failure, so callers keep whatever default they put there.
bool toInt(const QJsonValue& v, int* out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The range has to be tested before the cast, because converting a double outside int's range
    // is undefined behaviour in C++.
    if (!std::isfinite(d) || d != std::floor(d) || d < INT_MIN || d > INT_MAX)
        return false;
    *out = static_cast<int>(d);
    return true;
}

// x, y, w, h into an exclusive rectangle; w and h at least 1 and the far
// edges within int.
bool makeRect(int x, int y, int w, int h, Rect* out)
{
    if (w < 1 || h < 1)
        return false;
    // The sums are made in long long so that the test itself cannot overflow: x = 2147483600 with
    // w = 100 gives 2147483700, above INT_MAX (2147483647), and is refused.
    if (static_cast<long long>(x) + w > INT_MAX || static_cast<long long>(y) + h > INT_MAX)
        return false;
    *out = Rect(x, y, x + w, y + h);
    return true;
}

// The four numbers of a rectangle, as [x, y, w, h] or {"x":, "y":, "w":, "h":}.
bool fourNumbers(const QJsonValue& v, double n[4])
{
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        // Exactly four numbers: a fifth is refused as well as a missing one.
        if (a.size() != 4)
            return false;
        for (int i = 0; i < 4; ++i) {
            if (!a.at(i).isDouble())
                return false;
            n[i] = a.at(i).toDouble();
        }
        return true;
    }
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    const char* keys[4] = { "x", "y", "w", "h" };
    // A missing key gives an undefined value, which is not a number and fails here. Other keys of
    // the object are passed over, since extrasFrom reads the layer's name and output settings from
    // the same object.
    for (int i = 0; i < 4; ++i) {
        const QJsonValue value = o.value(QLatin1String(keys[i]));
        if (!value.isDouble())
            return false;
        n[i] = value.toDouble();
    }
    return true;
}

bool rectFrom(const QJsonValue& v, Rect* out)
{
    double d[4];
    int n[4];
    if (!fourNumbers(v, d))
        return false;
    // Each double is wrapped in a QJsonValue again so that toInt can apply its whole-number and
    // range tests. *out is written only by makeRect, after all four have passed.
    for (int i = 0; i < 4; ++i)
        if (!toInt(QJsonValue(d[i]), &n[i]))
            return false;
    return makeRect(n[0], n[1], n[2], n[3], out);
}

// Fractions of the picture's size: finite, a positive width and height, and
// within a thousand pictures of it, so scaling stays within int.
constexpr double kFractionLimit = 1000;

bool fractionFrom(const QJsonValue& v, LayersFile::Fraction* out)
{
    double n[4];
    if (!fourNumbers(v, n))
        return false;
    // The limit holds for both signs, so x and y may be negative: -0.1 starts a tenth of the
    // picture's width left of it.
    for (double d : n)
        if (!std::isfinite(d) || std::abs(d) > kFractionLimit)
            return false;
    if (n[2] <= 0 || n[3] <= 0)
        return false;
    *out = LayersFile::Fraction { n[0], n[1], n[2], n[3] };
    return true;
}

struct StyleName {
    int style;
    const char* name;
};
// SelectionRule::Style values and their names in the file.
const StyleName kStyles[] = { { 0, "free" }, { 1, "ratio" }, { 2, "fixed" } };

// Looks up "kind" in kStyles and takes "w" and "h" when they are present; one left out keeps the 1
// that Style starts with. The result is built in a local and copied out only once everything has
// passed.
bool styleFrom(const QJsonValue& v, LayersFile::Style* out)
{
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    // A missing or non-string "kind" becomes an empty string here, which matches no entry of
    // kStyles and is refused below.
    const QString kind = o.value(QLatin1String("kind")).toString();
    const auto it = std::find_if(std::begin(kStyles), std::end(kStyles),
        [&](const StyleName& s) { return kind == QLatin1String(s.name); });
    if (it == std::end(kStyles))
        return false;
    LayersFile::Style s;
    s.style = it->style;
    if (o.contains(QLatin1String("w")) && (!toInt(o.value(QLatin1String("w")), &s.width) || s.width < 1))
        return false;
    if (o.contains(QLatin1String("h")) && (!toInt(o.value(QLatin1String("h")), &s.height) || s.height < 1))
        return false;
    *out = s;
    return true;
}

// Turns one edge from a fraction into a pixel position. Halves go away from zero: 0.5 of 5 pixels
// is 2.5 and gives 3.
int scaled(double fraction, int size)
{
    const double v = std::round(fraction * size);
    // Clamped while still a double, so the cast stays defined. Even fractions within
    // kFractionLimit can pass int on a large size: 1000 times 3000000 is 3000000000.
    return int(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

// A rectangle object's own name and settings; false with *why for one
// that is not as the file format says.
bool extrasFrom(const QJsonValue& v, QString* name, LayerOutput* output, QString* why)
{
    *name = QString();
    *output = LayerOutput();
    // A layer written as a plain list cannot carry a name or settings, so the cleared defaults
    // stand. Whether the value is a rectangle at all is left to rectFrom and fractionFrom.
    if (!v.isObject())
        return true;
    const QJsonObject o = v.toObject();
    if (o.contains(QLatin1String("name"))) {
        const QJsonValue n = o.value(QLatin1String("name"));
        QString reason;
        if (!n.isString()) {
            *why = QCoreApplication::translate("LayersFile", "\"name\" 应为字符串");
            return false;
        }
        // The name is judged by LayerName::Check, and its reason goes to the user unchanged, so
        // the rules for layer names are not repeated here.
        if (!LayerName::Check(n.toString(), &reason)) {
            *why = reason;
            return false;
        }
        *name = n.toString();
    }
    if (o.contains(QLatin1String("format"))) {
        const auto kind = LayerOutput::KindFromWord(o.value(QLatin1String("format")).toString());
        // A value of another type turns into an empty string in the line above; the isString test
        // refuses it whatever KindFromWord makes of that.
        if (!o.value(QLatin1String("format")).isString() || !kind) {
            *why = QCoreApplication::translate("LayersFile", "\"format\" 应为 \"jpeg\"、\"png\" 或 \"webp\"");
            return false;
        }
        output->kind = kind;
    }
    if (o.contains(QLatin1String("quality"))) {
        int q = 0;
        // toInt comes first because q holds the file's number only after it succeeds. Both ends, 0
        // and 100, are accepted.
        if (!toInt(o.value(QLatin1String("quality")), &q) || q < 0 || q > 100) {
            *why = QCoreApplication::translate("LayersFile", "\"quality\" 应为 0 到 100 的整数");
            return false;
        }
        output->quality = q;
    }
    if (o.contains(QLatin1String("lossless"))) {
        if (!o.value(QLatin1String("lossless")).isBool()) {
            *why = QCoreApplication::translate("LayersFile", "\"lossless\" 应为 true 或 false");
            return false;
        }
        output->lossless = o.value(QLatin1String("lossless")).toBool();
    }
    if (o.contains(QLatin1String("scale"))) {
        const QJsonValue v = o.value(QLatin1String("scale"));
        if (!v.isDouble() || !LayerOutput::IsScale(v.toDouble())) {
            *why = QCoreApplication::translate("LayersFile", "\"scale\" 应为大于 0、不大于 1 的数");
            return false;
        }
        output->scale = v.toDouble();
    }
    return true;
}

} // namespace

bool LayersFile::Load(const QString& path, QString* error)
{
    QFile f;
    QString why;
    if (!RegularFile::Open(path, f, &why)) {
        *error = QCoreApplication::translate("LayersFile", "无法读取图层文件 %1：%2").arg(path, why);
        return false;
    }
    // Read no more than the cap even if the file grows meanwhile.
    const QByteArray json = f.size() > MaxFileBytes ? QByteArray() : f.read(f.size() + 1);
    // The read asks for one byte more than the file's size, so the second test catches a file of
    // exactly the cap that gained a byte in between. The message shows the cap in MB: 167772160
    // shifted right by 20 is 160.
    if (f.size() > MaxFileBytes || json.size() > MaxFileBytes) {
        *error = QCoreApplication::translate("LayersFile", "图层文件 %1 太大（超过 %2 MB），没有读取")
                     .arg(path)
                     .arg(MaxFileBytes >> 20);
        return false;
    }
    // Parse knows nothing of the path, so its message is wrapped with it here. The two-argument
    // form of arg fills both places at once, so a "%2" inside the path is not taken for a
    // placeholder.
    if (!Parse(json, error)) {
        *error = QCoreApplication::translate("LayersFile", "图层文件 %1：%2").arg(path, *error);
        return false;
    }
    return true;
}

// Replaces everything the object held before. After a false result it may be partly filled, for
// example with units and some names set, so use the contents only when this returns true.
bool LayersFile::Parse(const QByteArray& json, QString* error)
{
    *this = LayersFile();
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (doc.isNull()) {
        *error = QCoreApplication::translate("LayersFile", "不是有效的 JSON（第 %1 字节：%2）").arg(pe.offset).arg(pe.errorString());
        return false;
    }
    QJsonArray list;
    // A bare list has no place for settings: units stays Pixel and the optional settings stay
    // unset.
    if (doc.isArray()) {
        list = doc.array();
    } else {
        const QJsonObject o = doc.object();
        if (!o.value(QLatin1String("layers")).isArray()) {
            *error = QCoreApplication::translate("LayersFile", "缺少图层列表 \"layers\"");
            return false;
        }
        list = o.value(QLatin1String("layers")).toArray();
        // The settings are all read before the first rectangle, because units decides how the
        // rectangles are read and may stand anywhere in the object. An unknown key refuses the
        // whole file, so a misspelt setting is reported rather than passed over.
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString key = it.key();
            int n = 0;
            if (key == QLatin1String("layers")) {
                continue;
            } else if (key == QLatin1String("units")) {
                const QString u = it->toString();
                if (u != QLatin1String("pixel") && u != QLatin1String("fraction")) {
                    *error = QCoreApplication::translate("LayersFile", "\"units\" 应为 \"pixel\" 或 \"fraction\"");
                    return false;
                }
                units = u == QLatin1String("fraction") ? Units::Fraction : Units::Pixel;
            } else if (key == QLatin1String("style")) {
                Style st;
                if (!styleFrom(*it, &st)) {
                    *error = QCoreApplication::translate("LayersFile", "\"style\" 应为 {\"kind\": \"free\"、\"ratio\" 或 \"fixed\", \"w\": 正整数, \"h\": 正整数}");
                    return false;
                }
                style = st;
            } else if (key == QLatin1String("out") || key == QLatin1String("name")) {
                if (!it->isString()) {
                    *error = QCoreApplication::translate("LayersFile", "\"%1\" 应为字符串").arg(key);
                    return false;
                }
                // Only "name" is held to a plain file name; "out" may be a path with folders.
                if (key == QLatin1String("name") && !LayerName::IsPlain(it->toString())) {
                    *error = QCoreApplication::translate("LayersFile", "\"name\" 不能含 /、\\ 或 ..：文件只写在保存文件夹中");
                    return false;
                }
                (key == QLatin1String("out") ? out : name) = it->toString();
            } else if (key == QLatin1String("start")) {
                // Any int will do, zero and negative numbers included; "digits" below has a range
                // of its own.
                if (!toInt(*it, &n)) {
                    *error = QCoreApplication::translate("LayersFile", "\"start\" 应为整数");
                    return false;
                }
                start = n;
            } else if (key == QLatin1String("digits")) {
                if (!toInt(*it, &n) || n < 1 || n > 4) {
                    *error = QCoreApplication::translate("LayersFile", "\"digits\" 应为 1 到 4");
                    return false;
                }
                digits = n;
            } else {
                *error = QCoreApplication::translate("LayersFile", "未知的设置 \"%1\"").arg(key);
                return false;
            }
        }
    }
    if (list.isEmpty()) {
        *error = QCoreApplication::translate("LayersFile", "图层列表为空");
        return false;
    }
    rects.clear();
    fractions.clear();
    bool anyExtras = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        QString layerName, why;
        LayerOutput output;
        // Name and settings are checked before the numbers, so a layer wrong in both is reported
        // for its settings. Messages count layers from 1.
        if (!extrasFrom(list.at(i), &layerName, &output, &why)) {
            *error = QCoreApplication::translate("LayersFile", "第 %1 个图层：%2").arg(i + 1).arg(why);
            return false;
        }
        // One entry is pushed for every layer, empty or not, to keep the index equal to the
        // rectangle's: three layers with only the second named "sky" give "", "sky", "".
        names.push_back(layerName);
        outputs.push_back(output);
        anyExtras = anyExtras || !layerName.isEmpty() || !output.IsEmpty();
        Rect r;
        Fraction f;
        // A rectangle that fails its reader falls through to the last branch, where the message is
        // chosen by units.
        if (units == Units::Pixel && rectFrom(list.at(i), &r)) {
            rects.push_back(r);
        } else if (units == Units::Fraction && fractionFrom(list.at(i), &f)) {
            fractions.push_back(f);
        } else {
            *error = units == Units::Pixel
                ? QCoreApplication::translate("LayersFile", "第 %1 个图层不是 [x, y, w, h]（整数，w、h 至少为 1）").arg(i + 1)
                : QCoreApplication::translate("LayersFile", "第 %1 个图层不是 [x, y, w, h]（图片宽高的比例，w、h 大于 0）").arg(i + 1);
            return false;
        }
    }
    // With nothing set on any layer both lists are dropped; NameAt and OutputAt then answer with
    // empty values for every index.
    if (!anyExtras) {
        names.clear();
        outputs.clear();
    }
    return true;
}

// i must be below Count(), as the vectors are indexed without a check.
Rect LayersFile::RectAt(size_t i, int width, int height) const
{
    if (units == Units::Pixel)
        return rects[i];
    const Fraction& f = fractions[i];
    // Right and bottom are scaled from the summed fractions, not from a rounded width. On a
    // picture 5 wide, the halves (x 0, w 0.5) and (x 0.5, w 0.5) become 0 to 3 and 3 to 5, sharing
    // the edge at 3.
    const Rect r(scaled(f.x, width), scaled(f.y, height), scaled(f.x + f.w, width), scaled(f.y + f.h, height));
    // An empty result keeps its left and top but loses both width and height, even if only one of
    // them had rounded away.
    return r.IsRectEmpty() ? Rect(r.left, r.top, r.left, r.top) : r;
}

// A rectangle with left 100 and width 200 on a picture 400 wide gives x 0.25 and w 0.5. Sizes
// below 1 count as 1, which keeps the division from zero.
LayersFile::Fraction LayersFile::ToFraction(const Rect& rect, int width, int height)
{
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    return Fraction { rect.left / w, rect.top / h, rect.Width() / w, rect.Height() / h };
}

QByteArray LayersFile::ToJson() const
{
    QJsonArray list;
    // A layer with a name or settings of its own is an object; the others
    // stay the plain lists they always were.
    const auto entry = [&](size_t i, QJsonArray numbers) -> QJsonValue {
        const QString n = NameAt(i);
        const LayerOutput out = OutputAt(i);
        // Being a plain list again, such a layer reads back through the array branch of
        // fourNumbers.
        if (n.isEmpty() && out.IsEmpty())
            return numbers;
        QJsonObject o { { QLatin1String("x"), numbers[0] }, { QLatin1String("y"), numbers[1] },
            { QLatin1String("w"), numbers[2] }, { QLatin1String("h"), numbers[3] } };
        if (!n.isEmpty())
            o.insert(QLatin1String("name"), n);
        // Each setting is written only when it holds a value, so one that was never set stays
        // unset when the file is read again.
        if (out.kind)
            o.insert(QLatin1String("format"), LayerOutput::KindWord(*out.kind));
        if (out.quality)
            o.insert(QLatin1String("quality"), *out.quality);
        if (out.lossless)
            o.insert(QLatin1String("lossless"), *out.lossless);
        if (out.scale)
            o.insert(QLatin1String("scale"), *out.scale);
        return o;
    };
    if (units == Units::Pixel) {
        for (size_t i = 0; i < rects.size(); ++i) {
            const Rect& r = rects[i];
            list.append(entry(i, QJsonArray { r.left, r.top, r.Width(), r.Height() }));
        }
    } else {
        for (size_t i = 0; i < fractions.size(); ++i) {
            const Fraction& f = fractions[i];
            list.append(entry(i, QJsonArray { f.x, f.y, f.w, f.h }));
        }
    }
    // QJsonObject keeps its keys sorted, so the order of the inserts below does not show in the
    // file.
    QJsonObject o;
    o.insert(QLatin1String("units"), units == Units::Pixel ? QLatin1String("pixel") : QLatin1String("fraction"));
    o.insert(QLatin1String("layers"), list);
    if (style) {
        // The number is turned back into its word from the same table styleFrom reads. A style not
        // in the table is left out, since Parse would refuse a file with an unknown kind.
        const auto it = std::find_if(std::begin(kStyles), std::end(kStyles),
            [&](const StyleName& s) { return s.style == style->style; });
        if (it != std::end(kStyles))
            o.insert(QLatin1String("style"),
                QJsonObject { { QLatin1String("kind"), QLatin1String(it->name) },
                    { QLatin1String("w"), style->width }, { QLatin1String("h"), style->height } });
    }
    // The tests ask whether a value is set, not whether it is empty or zero: a start of 0 is
    // written.
    if (out)
        o.insert(QLatin1String("out"), *out);
    if (name)
        o.insert(QLatin1String("name"), *name);
    if (start)
        o.insert(QLatin1String("start"), *start);
    if (digits)
        o.insert(QLatin1String("digits"), *digits);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool LayersFile::Save(const QString& path, QString* error) const
{
    QString reason;
    if (AtomicFile::Write(path, ToJson(), &reason))
        return true;
    *error = QCoreApplication::translate("LayersFile", "无法写入布局文件 %1：%2").arg(path, reason);
    return false;
}
