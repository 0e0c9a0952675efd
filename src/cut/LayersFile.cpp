/*
 * Reads a list of rectangles and optional export settings from JSON into a LayersFile, refusing
 * anything it does not recognise at the top level. Load() opens the file and passes its bytes to
 * Parse(), then puts the path in front of any message Parse() gave. Parse() handles the settings
 * first and the rectangles last, each rectangle going through rectFrom(), toInt() and makeRect().
 * Values are stored as they pass their checks, so after a false return the object may be partly
 * filled and should not be used.
 */
#include "cut/LayersFile.h"

#include "image/RegularFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>
#include <cmath>

namespace {

// Accepts a JSON number only when it is whole and fits an int: 3.0 gives 3, while 2.5, "3" and
// 3000000000 are refused.
bool toInt(const QJsonValue& v, int* out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The range test must come before the cast, because converting an out-of-range double to int
    // is undefined behaviour.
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
    // The sum is made in long long so that it cannot overflow: x = 2147483000 with w = 1000 gives
    // 2147484000, above INT_MAX, and is refused. Negative x and y are allowed.
    if (static_cast<long long>(x) + w > INT_MAX || static_cast<long long>(y) + h > INT_MAX)
        return false;
    *out = Rect(x, y, x + w, y + h);
    return true;
}

// Both forms fill n in the order x, y, w, h, so [10, 20, 100, 50] and its object form each become
// Rect(10, 20, 110, 70). A key missing from the object yields an undefined value, which toInt()
// refuses; extra keys are ignored.
bool rectFrom(const QJsonValue& v, Rect* out)
{
    int n[4];
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        if (a.size() != 4)
            return false;
        for (int i = 0; i < 4; ++i)
            if (!toInt(a.at(i), &n[i]))
                return false;
    } else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        const char* keys[4] = { "x", "y", "w", "h" };
        for (int i = 0; i < 4; ++i)
            if (!toInt(o.value(QLatin1String(keys[i])), &n[i]))
                return false;
    } else {
        return false;
    }
    return makeRect(n[0], n[1], n[2], n[3], out);
}

// A name from a file stays a name: no folder part that could lead out of
// the output folder, no byte that would cut the path short.
bool isPlainName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QLatin1String("..")) && !name.contains(QChar(0));
}

} // namespace

bool LayersFile::Load(const QString& path, QString* error)
{
    QFile f;
    QString why;
    if (!RegularFile::Open(path, f, &why)) {
        *error = QStringLiteral("无法读取图层文件 %1：%2").arg(path, why);
        return false;
    }
    // The two-argument arg() fills both places in one pass, so a "%1" inside the path or the
    // message is not expanded again.
    if (!Parse(f.readAll(), error)) {
        *error = QStringLiteral("图层文件 %1：%2").arg(path, *error);
        return false;
    }
    return true;
}

bool LayersFile::Parse(const QByteArray& json, QString* error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (doc.isNull()) {
        *error = QStringLiteral("不是有效的 JSON（第 %1 字节：%2）").arg(pe.offset).arg(pe.errorString());
        return false;
    }
    QJsonArray list;
    if (doc.isArray()) {
        list = doc.array();
    } else {
        const QJsonObject o = doc.object();
        // Checked ahead of the loop, so a missing list is reported before any fault in the
        // settings.
        if (!o.value(QLatin1String("layers")).isArray()) {
            *error = QStringLiteral("缺少图层列表 \"layers\"");
            return false;
        }
        list = o.value(QLatin1String("layers")).toArray();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString key = it.key();
            int n = 0;
            if (key == QLatin1String("layers")) {
                continue;
            } else if (key == QLatin1String("out") || key == QLatin1String("name")) {
                if (!it->isString()) {
                    *error = QStringLiteral("\"%1\" 应为字符串").arg(key);
                    return false;
                }
                if (key == QLatin1String("name") && !isPlainName(it->toString())) {
                    *error = QStringLiteral("\"name\" 不能含 /、\\ 或 ..：文件只写在保存文件夹中");
                    return false;
                }
                (key == QLatin1String("out") ? out : name) = it->toString();
            } else if (key == QLatin1String("start")) {
                if (!toInt(*it, &n)) {
                    *error = QStringLiteral("\"start\" 应为整数");
                    return false;
                }
                start = n;
            } else if (key == QLatin1String("digits")) {
                // toInt() runs first, so n is set before its range is tested.
                if (!toInt(*it, &n) || n < 1 || n > 4) {
                    *error = QStringLiteral("\"digits\" 应为 1 到 4");
                    return false;
                }
                digits = n;
            } else {
                *error = QStringLiteral("未知的设置 \"%1\"").arg(key);
                return false;
            }
        }
    }
    if (list.isEmpty()) {
        *error = QStringLiteral("图层列表为空");
        return false;
    }
    rects.clear();
    rects.reserve(static_cast<size_t>(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        Rect r;
        // Messages count layers from 1, so index 0 is reported as layer 1.
        if (!rectFrom(list.at(i), &r)) {
            *error = QStringLiteral("第 %1 个图层不是 [x, y, w, h]（w、h 至少为 1）").arg(i + 1);
            return false;
        }
        rects.push_back(r);
    }
    return true;
}
