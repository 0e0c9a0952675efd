/*
 * Turns the command line of korvel-cut into a filled CutOptions, or into an error, help or version
 * text. One table of rows feeds both the parser and the help, and the options made from it sit in
 * a vector indexed by OptionId. Parse picks one of four routes (reading a manifest, printing to
 * PDF, writing a pyramid, cutting pieces) and hands the values to helpers that check them. Helpers
 * fill a working copy and put their error in message, so the caller's object changes on success
 * alone. For pieces their order matters, as later ones read earlier results.
 */
#include "cut/CutOptions.h"

#include "pieces/LayersFile.h"
#include "pieces/ExportNaming.h"
#include "pieces/NameTemplate.h"

#include <QCommandLineOption>
#include <QColor>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Each value is an index into the vector of QCommandLineOption that Parse fills row by row from
// kOptions, so the order here and the order of the rows must stay the same. A row added in one
// place and not the other would shift the ones after it, and --tile, say, would be read as --grid.
// OptCount stays last, since it gives the number of rows.
enum OptionId {
    OptRect,
    OptGrid,
    OptTile,
    OptLayers,
    OptPyramid,
    OptScale,
    OptMaxSize,
    OptPages,
    OptMarks,
    OptDpi,
    OptOverlap,
    OptEdge,
    OptSkipBlank,
    OptBlankTolerance,
    OptBlankNumbers,
    OptBackground,
    OptTrim,
    OptTrimPad,
    OptTrimTolerance,
    OptDetect,
    OptSensitivity,
    OptMinSize,
    OptPadding,
    OptGap,
    OptTargetHeight,
    OptMaxHeight,
    OptDirection,
    OptOut,
    OptName,
    OptStart,
    OptDigits,
    OptFormat,
    OptQuality,
    OptLossless,
    OptExif,
    OptPage,
    OptOverwrite,
    OptSkipExisting,
    OptDryRun,
    OptManifest,
    OptQuiet,
    OptThreads,
    OptJoin,
    OptSameWidth,
    OptAlign,
    OptVerify,
    OptRejoin,
    OptHelp,
    OptVersion,
    OptCount
};

// One row per option. The last entry of names has to be the long one, because error messages quote
// it after two dashes. The texts are plain pointers marked for translation and translated when
// used, so the table can exist before a translator is installed.
struct OptionRow {
    OptionId id;
    const char* names; // comma-separated, short first
    const char* valueName; // nullptr for a switch
    const char* description;
};

// The one table of options: the parser and the help text are both made from it.
const OptionRow kOptions[] = {
    { OptRect, "rect", "X,Y,W,H", QT_TRANSLATE_NOOP("CutOptions", "切出一个矩形（图片像素，可重复）") },
    { OptGrid, "grid", "COLSxROWS", QT_TRANSLATE_NOOP("CutOptions", "按行切成 COLS 列 × ROWS 行的等分块，最后一列和一行取余下部分") },
    { OptTile, "tile", "WxH", QT_TRANSLATE_NOOP("CutOptions", "切成 W × H 像素的块，从左上角起按行排列，最后一列和一行取余下部分") },
    { OptLayers, "layers", "FILE", QT_TRANSLATE_NOOP("CutOptions", "从 JSON 文件读取矩形列表和可选的保存设置") },
    { OptPyramid, "pyramid", "deepzoom|iiif|xyz", QT_TRANSLATE_NOOP("CutOptions", "把整张图片写成可缩放的金字塔和一个查看网页（NAME.html）：deepzoom 写 NAME.dzi 和 NAME_files/，iiif 写 info.json 和静态图块，xyz 写 z/x/y；--tile NxN 为图块大小（默认 254x254），--overlap N 为 deepzoom 的重叠（默认 1）") },
    { OptScale, "scale", "LIST", QT_TRANSLATE_NOOP("CutOptions", "每个图层按列出的比例各写一份（0 到 1，如 1,0.5），从原尺寸的图层按面积平均缩小；文件名中的 {scale} 为 @2x 式的倍数（相对最小的比例），没有时自动加在末尾") },
    { OptMaxSize, "max-size", "WxH", QT_TRANSLATE_NOOP("CutOptions", "把大于 W × H 的图层按比例缩小到其中（不放大）") },
    { OptPages, "pages", "A4|A3|Letter[,landscape]", QT_TRANSLATE_NOOP("CutOptions", "把图片（或 --rect 给出的一块）按打印尺寸排在所需的多张纸上，写成一个 NAME.pdf，第一页是总览；--overlap 10mm 为相邻纸张的重叠") },
    { OptMarks, "marks", nullptr, QT_TRANSLATE_NOOP("CutOptions", "--pages：每张纸加裁切标记、套准标记和纸张编号") },
    { OptDpi, "dpi", "N", QT_TRANSLATE_NOOP("CutOptions", "--pages：每英寸打印多少个像素（默认为图片自己的 DPI，没有时 150）") },
    { OptOverlap, "overlap", "N|N%", QT_TRANSLATE_NOOP("CutOptions", "与 --grid、--tile 一起：相邻的块共用 N 像素（或块宽高的 N%），每块大小不变，从左边和上边一块结束前 N 像素处开始") },
    { OptEdge, "edge", "keep|pad|shift", QT_TRANSLATE_NOOP("CutOptions", "--tile 右边和下边不足一块时：keep 保留较小的块（默认），pad 用底色补足整块，shift 向内移动使每块都完整") },
    { OptSkipBlank, "skip-blank", nullptr, QT_TRANSLATE_NOOP("CutOptions", "不写只有一种颜色的图层（空白块）；序号照样占用，除非给出 --blank-numbers close") },
    { OptBlankTolerance, "blank-tolerance", "0-255", QT_TRANSLATE_NOOP("CutOptions", "--skip-blank：每个像素与块的第一个像素在每个通道上最多相差多少仍算一种颜色（默认 8）") },
    { OptBlankNumbers, "blank-numbers", "keep|close", QT_TRANSLATE_NOOP("CutOptions", "--skip-blank：keep 跳过的块照样占用序号（默认），close 后面的块依次补上") },
    { OptBackground, "background", "COLOR", QT_TRANSLATE_NOOP("CutOptions", "--edge pad 补足部分的颜色（有透明的图片写成 PNG 或 WebP 时补足部分是透明的；transparent 让不透明的图片也这样），也是透明像素在 JPEG 文件中铺上的底色（PNG 和 WebP 保留透明），如 white、black、transparent 或 #RRGGBB（默认 white）") },
    { OptTrim, "trim", nullptr, QT_TRANSLATE_NOOP("CutOptions", "每个图层裁掉四周完全透明的部分（没有透明像素的图片裁掉与 --background 底色相近的部分）；清单记下裁剪后的矩形和它在原图层中的偏移；裁完什么也不剩的图层不写，并报告") },
    { OptTrimPad, "trim-pad", "PX", QT_TRANSLATE_NOOP("CutOptions", "--trim：内容四周留下的像素，不超出原图层（默认 0）") },
    { OptTrimTolerance, "trim-tolerance", "0-255", QT_TRANSLATE_NOOP("CutOptions", "--trim：没有透明像素的图片中，每个通道与底色最多相差多少仍算底色（默认 8）") },
    { OptDetect, "detect", "MODE", QT_TRANSLATE_NOOP("CutOptions", "在每张图片中自动查找图层：photos 照片，bands 条带，objects 对象") },
    { OptSensitivity, "sensitivity", "0-100", QT_TRANSLATE_NOOP("CutOptions", "查找的灵敏度，越高越能分出与背景相近的内容（默认 50）") },
    { OptMinSize, "min-size", "PERCENT", QT_TRANSLATE_NOOP("CutOptions", "最小尺寸，占图片短边的百分比，更小的当作灰尘（默认照片 5、条带 2、对象 1）") },
    { OptPadding, "padding", "PX", QT_TRANSLATE_NOOP("CutOptions", "照片和对象四周加宽的像素，负数向内收缩（默认 0）") },
    { OptGap, "gap", "PX", QT_TRANSLATE_NOOP("CutOptions", "对象：相距小于此像素的合为一块（默认 0）") },
    { OptTargetHeight, "target-height", "PX", QT_TRANSLATE_NOOP("CutOptions", "条带：在最接近此高度整数倍的空白带切开（默认每条空白带都切）") },
    { OptMaxHeight, "max-height", "PX", QT_TRANSLATE_NOOP("CutOptions", "条带：每块沿条带不超过此像素（如平台的上限）；切线落在最接近目标的空白带，上限内没有空白带时在最平静的一行切开") },
    { OptDirection, "direction", "h|v", QT_TRANSLATE_NOOP("CutOptions", "条带：h 横向切线（长图上下排列，默认），v 纵向切线") },
    { OptOut, "o,out", "DIR", QT_TRANSLATE_NOOP("CutOptions", "保存文件夹（不存在时创建一级；默认当前文件夹）") },
    { OptName, "n,name", "BASE", QT_TRANSLATE_NOOP("CutOptions", "文件名（默认为空，后接序号；可用字段见下；可含已存在的子文件夹，如 sub/p）") },
    { OptStart, "s,start", "N", QT_TRANSLATE_NOOP("CutOptions", "第一个图层的序号（默认 0）") },
    { OptDigits, "d,digits", "1-4", QT_TRANSLATE_NOOP("CutOptions", "序号位数，不足补零（默认为最大序号的位数）") },
    { OptFormat, "f,format", "jpeg|png|webp", QT_TRANSLATE_NOOP("CutOptions", "文件格式 jpeg（也可写 jpg）、png 或 webp，扩展名 .jpg、.png 或 .webp 随之（默认 jpeg）") },
    { OptQuality, "quality", "N|same", QT_TRANSLATE_NOOP("CutOptions", "JPEG 质量 1-100 或有损 WebP 质量 0-100（默认 90）；same：与原图相同质量（JPEG）") },
    { OptLossless, "lossless", "off|auto|require",
        QT_TRANSLATE_NOOP("CutOptions", "JPEG：图层左上角在原图的 JPEG 块网格上且原图未转向时直接复制块，不重新编码；auto 其余重新编码，"
        "require 有一个做不到就不写任何文件（默认 off）。--pyramid：最深一级的图块都在块上时（--overlap 0，--tile 为块大小的整数倍）复制它们。"
        "WebP：auto 或 require 写无损 WebP") },
    { OptExif, "exif", "keep|drop", QT_TRANSLATE_NOOP("CutOptions", "保留原图的其余 EXIF 信息（方向改为 1，去掉缩略图）或丢弃（默认 drop）") },
    { OptPage, "page", "N", QT_TRANSLATE_NOOP("CutOptions", "多页 TIFF 图片切第 N 页（默认 1）") },
    { OptOverwrite, "overwrite", nullptr, QT_TRANSLATE_NOOP("CutOptions", "替换已存在的文件") },
    { OptSkipExisting, "skip-existing", nullptr, QT_TRANSLATE_NOOP("CutOptions", "保留已存在的文件，跳过这些图层（序号照样占用）；中断后重跑只补写缺少的") },
    { OptDryRun, "dry-run", nullptr, QT_TRANSLATE_NOOP("CutOptions", "只在标准输出以 JSON 列出将写的文件（名称、矩形、超出边缘、重叠、已存在），不写任何文件") },
    { OptManifest, "manifest", "FILE", QT_TRANSLATE_NOOP("CutOptions", "另写清单文件：每个文件的名称、在原图中的矩形、尺寸、调整和 SHA-256") },
    { OptQuiet, "q,quiet", nullptr, QT_TRANSLATE_NOOP("CutOptions", "不显示进度") },
    { OptThreads, "j,threads", "N", QT_TRANSLATE_NOOP("CutOptions", "使用的线程数（默认为处理器核数）") },
    { OptJoin, "join", "v|h", QT_TRANSLATE_NOOP("CutOptions", "把所有图片按给出的顺序拼成一张长图再切：v 上下相接，h 左右相接；PICTURE 也可以是文件夹（其中的图片按名称排序）或每行一个文件名的列表文件（.txt）；从不把整张长图放进内存") },
    { OptSameWidth, "same-width", nullptr, QT_TRANSLATE_NOOP("CutOptions", "拼接：图片的宽（h 时为高）不同就报错，不补底色") },
    { OptAlign, "align", "center|left", QT_TRANSLATE_NOOP("CutOptions", "拼接：较窄的图片居中或靠左（h 时靠上）放在 --background 的底色上（默认 center）") },
    { OptVerify, "verify", "MANIFEST", QT_TRANSLATE_NOOP("CutOptions", "不切割：重读清单列出的每个文件，核对 SHA-256，并检查它们拼满原图、没有空缺或多余的重叠") },
    { OptRejoin, "rejoin", "MANIFEST", QT_TRANSLATE_NOOP("CutOptions", "不切割：把清单列出的文件拼回原图，写入唯一的 PICTURE（.png 像素不变，.jpg 无损拼回 JPEG 块）") },
    { OptHelp, "h,help", nullptr, QT_TRANSLATE_NOOP("CutOptions", "显示本帮助") },
    { OptVersion, "version", nullptr, QT_TRANSLATE_NOOP("CutOptions", "显示版本") },
};

// The short name, where there is one, comes first: "o,out" gives "o" and "out".
QStringList namesOf(const OptionRow& row)
{
    return QString::fromLatin1(row.names).split(QLatin1Char(','));
}

// Reads a decimal int, allowing spaces around it. On failure *out keeps its old value, so a
// caller's default survives; a number that does not fit an int counts as a failure too.
bool parseInt(const QString& text, int* out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

// Reads "X,Y,W,H" into edges with an exclusive right and bottom: "800,0,400,600" becomes 800, 0,
// 1200, 600. X and Y may be negative, as a layer may hang over the picture's edge. *out is written
// only when the whole text is good.
bool parseRect(const QString& text, Rect* out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    int n[4];
    for (int i = 0; i < 4; ++i)
        if (!parseInt(parts[i], &n[i]))
            return false;
    if (n[2] < 1 || n[3] < 1)
        return false;
    // Summed in 64 bits, because the int sums below would overflow for a text such as
    // "2147483647,0,1,1".
    if (static_cast<long long>(n[0]) + n[2] > INT_MAX || static_cast<long long>(n[1]) + n[3] > INT_MAX)
        return false;
    *out = Rect(n[0], n[1], n[0] + n[2], n[1] + n[3]);
    return true;
}

// Serves COLSxROWS as well as the WxH of --tile and --max-size, hence the shared range of 1 to
// 65535. The text is cut at the first x, in either case, so "4X3" gives 4 and 3, while "4x3x2"
// fails because "3x2" is no number. The outputs can be changed even when it returns false.
bool parseGrid(const QString& text, int* columns, int* rows)
{
    const QString t = text.toLower();
    const qsizetype x = t.indexOf(QLatin1Char('x'));
    if (x < 0)
        return false;
    return parseInt(t.left(x), columns) && parseInt(t.mid(x + 1), rows) && *columns >= 1 && *rows >= 1
        && *columns <= 65535 && *rows <= 65535;
}

bool parseDouble(const QString& text, double* out)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// --verify and --rejoin read a manifest instead of cutting: no layers, and
// only the options that say where and whether to write.
CutOptions::Outcome parseManifestMode(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, CutOptions r,
    CutOptions* o, QString* message)
{
    // r arrives by value and is moved to *o at the very end, so an error on the way leaves the
    // caller's object as it was.
    auto fail = [&](const QString& text) {
        *message = text;
        return CutOptions::Outcome::UsageError;
    };
    if (parser.isSet(opts[OptVerify]) && parser.isSet(opts[OptRejoin]))
        return fail(QCoreApplication::translate("CutOptions", "--verify 和 --rejoin 只能选用一种"));
    for (int id : { OptRect, OptGrid, OptTile, OptLayers, OptDetect, OptName, OptStart, OptDigits, OptFormat, OptQuality,
             OptLossless, OptExif, OptSkipExisting, OptDryRun, OptManifest, OptOut }) {
        if (parser.isSet(opts[id]))
            return fail(QCoreApplication::translate("CutOptions", "--%1 不能与 --verify 或 --rejoin 一起使用").arg(opts[id].names().constLast()));
    }
    if (parser.isSet(opts[OptVerify])) {
        r.verify = parser.value(opts[OptVerify]);
        if (!r.pictures.isEmpty())
            return fail(QCoreApplication::translate("CutOptions", "--verify 只读清单，不需要图片"));
        if (parser.isSet(opts[OptOverwrite]))
            return fail(QCoreApplication::translate("CutOptions", "--overwrite 不能与 --verify 一起使用"));
    } else {
        r.rejoin = parser.value(opts[OptRejoin]);
        // The one positional argument is the picture to write, not one to read. It moves to
        // rejoinOut and the list is emptied, so nothing later takes it for an input.
        if (r.pictures.size() != 1)
            return fail(QCoreApplication::translate("CutOptions", "--rejoin 需要一个要写出的图片文件名"));
        r.rejoinOut = r.pictures.constFirst();
        r.pictures.clear();
        if (parser.isSet(opts[OptOverwrite]))
            r.existing = CutOptions::Existing::Overwrite;
    }
    // One of the two options is certainly set here, so both being empty means that its value was
    // an empty string.
    if (r.verify.isEmpty() && r.rejoin.isEmpty())
        return fail(QCoreApplication::translate("CutOptions", "清单的文件名不能为空"));
    r.quiet = parser.isSet(opts[OptQuiet]);
    *o = std::move(r);
    return CutOptions::Outcome::Run;
}

// --detect and its settings; each setting only with the modes it serves.
bool parseDetect(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, CutOptions* r,
    QString* error)
{
    using Mode = DetectSettings::Mode;
    const auto given = [&](OptionId id) { return parser.isSet(opts[id]); };
    const auto value = [&](OptionId id) { return parser.value(opts[id]); };
    const auto bad = [&](OptionId id, const QString& expected) {
        *error = QCoreApplication::translate("CutOptions", "--%1 %2：%3").arg(opts[id].names().constLast(), value(id), expected);
        return false;
    };
    // Without --detect its settings would do nothing, so the first one found is an error. Having
    // none is the normal case for the other sources of layers and leaves r untouched.
    if (!given(OptDetect)) {
        for (OptionId id : { OptSensitivity, OptMinSize, OptPadding, OptGap, OptTargetHeight, OptMaxHeight, OptDirection })
            if (given(id)) {
                *error = QCoreApplication::translate("CutOptions", "--%1 只能与 --detect 一起使用").arg(opts[id].names().constLast());
                return false;
            }
        return true;
    }
    // A reference into r: a value that fails its range test has been stored already, but lives no
    // longer than r, which Parse drops on an error.
    DetectSettings& s = r->detectSettings;
    const QString mode = value(OptDetect).trimmed().toLower();
    if (mode == QLatin1String("photos"))
        s.mode = Mode::Photos;
    else if (mode == QLatin1String("bands"))
        s.mode = Mode::Bands;
    else if (mode == QLatin1String("objects"))
        s.mode = Mode::Objects;
    else
        return bad(OptDetect, QCoreApplication::translate("CutOptions", "应为 photos、bands 或 objects"));
    r->detect = true;
    // True when the option is absent or the chosen mode is among modes, so s.mode must be set
    // before it is called. modesText is a source string, translated when the message is built.
    const auto onlyFor = [&](OptionId id, std::initializer_list<Mode> modes, const char* modesText) {
        if (!given(id) || std::find(modes.begin(), modes.end(), s.mode) != modes.end())
            return true;
        *error = QCoreApplication::translate("CutOptions", "--%1 只用于 %2").arg(opts[id].names().constLast(), QCoreApplication::translate("CutOptions", modesText));
        return false;
    };
    // The chain stops at the first misplaced option, so the message is about that one. For
    // example, --gap with photos ends here, while --padding passes for photos and objects and
    // fails for bands.
    if (!onlyFor(OptPadding, { Mode::Photos, Mode::Objects }, QT_TRANSLATE_NOOP("CutOptions", "--detect photos 或 objects"))
        || !onlyFor(OptGap, { Mode::Objects }, "--detect objects")
        || !onlyFor(OptTargetHeight, { Mode::Bands }, "--detect bands")
        || !onlyFor(OptMaxHeight, { Mode::Bands }, "--detect bands")
        || !onlyFor(OptDirection, { Mode::Bands }, "--detect bands"))
        return false;
    if (given(OptSensitivity)
        && (!parseInt(value(OptSensitivity), &s.sensitivity) || s.sensitivity < 0 || s.sensitivity > 100))
        return bad(OptSensitivity, QCoreApplication::translate("CutOptions", "应为 0 到 100"));
    double percent = 0;
    // The option is a percentage of the picture's short side and the setting a fraction: 5 is
    // stored as 0.05. When the option is absent, minSize keeps the value it had.
    if (given(OptMinSize)) {
        if (!parseDouble(value(OptMinSize), &percent) || percent < 0 || percent > 100)
            return bad(OptMinSize, QCoreApplication::translate("CutOptions", "应为 0 到 100 的百分比"));
        s.minSize = percent / 100;
    }
    if (given(OptPadding) && (!parseInt(value(OptPadding), &s.padding) || std::abs(s.padding) > 100000))
        return bad(OptPadding, QCoreApplication::translate("CutOptions", "应为 -100000 到 100000 的整数"));
    if (given(OptGap) && (!parseInt(value(OptGap), &s.gap) || s.gap < 0))
        return bad(OptGap, QCoreApplication::translate("CutOptions", "应为不小于 0 的整数"));
    if (given(OptTargetHeight) && (!parseInt(value(OptTargetHeight), &s.targetLength) || s.targetLength < 1))
        return bad(OptTargetHeight, QCoreApplication::translate("CutOptions", "应为正整数"));
    if (given(OptMaxHeight) && (!parseInt(value(OptMaxHeight), &s.maxLength) || s.maxLength < 1))
        return bad(OptMaxHeight, QCoreApplication::translate("CutOptions", "应为正整数"));
    // Compared once both have been read. A target equal to the limit passes, 1280 against 1000
    // does not. The limit takes part when it is above 0; --max-height itself admits nothing below
    // 1, so a 0 can come from the default alone.
    if (s.maxLength > 0 && s.targetLength > s.maxLength)
        return bad(OptTargetHeight, QCoreApplication::translate("CutOptions", "不能超过 --max-height"));
    if (given(OptDirection)) {
        const QString d = value(OptDirection).trimmed().toLower();
        if (d != QLatin1String("h") && d != QLatin1String("v"))
            return bad(OptDirection, QCoreApplication::translate("CutOptions", "应为 h 或 v"));
        s.direction = d == QLatin1String("v") ? DetectSettings::Direction::Columns : DetectSettings::Direction::Rows;
    }
    return true;
}

// --format, --quality, --lossless and --exif into *format.
bool parseFormat(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, PieceFormat* format,
    QString* message)
{
    auto fail = [message](const QString& text) {
        *message = text;
        return false;
    };
    using Kind = PieceFormat::Kind;
    // An option not given reads as an empty string, which matches none of the names. So no
    // --format, and jpg or jpeg as well, leave format->kind as the caller had it; isSet tells a
    // missing option from a wrong value.
    const QString kind = parser.value(opts[OptFormat]).trimmed().toLower();
    if (kind == QLatin1String("png"))
        format->kind = Kind::Png;
    else if (kind == QLatin1String("webp"))
        format->kind = Kind::Webp;
    else if (parser.isSet(opts[OptFormat]) && kind != QLatin1String("jpg") && kind != QLatin1String("jpeg"))
        return fail(QCoreApplication::translate("CutOptions", "--format %1：应为 jpeg、png 或 webp").arg(parser.value(opts[OptFormat])));

    // Read before --quality, whose test needs to know whether the output is lossless.
    const QString lossless = parser.value(opts[OptLossless]).trimmed().toLower();
    if (lossless == QLatin1String("auto"))
        format->lossless = PieceFormat::Lossless::Auto;
    else if (lossless == QLatin1String("require"))
        format->lossless = PieceFormat::Lossless::Require;
    else if (parser.isSet(opts[OptLossless]) && lossless != QLatin1String("off"))
        return fail(QCoreApplication::translate("CutOptions", "--lossless %1：应为 off、auto 或 require").arg(parser.value(opts[OptLossless])));
    // For PNG and WebP the block-copy setting has no meaning: --format webp --lossless auto ends
    // as webpLossless true and lossless Off. Later code can therefore take a lossless other than
    // Off to mean JPEG output, as Parse does when it sets cutStep.
    if (format->kind != Kind::Jpeg) {
        // PNG is lossless anyway; for WebP it chooses the lossless encoding.
        format->webpLossless = format->kind == Kind::Webp && format->lossless != PieceFormat::Lossless::Off;
        format->lossless = PieceFormat::Lossless::Off;
    }

    // A lossless output has no quality to set, so the option itself is refused before its value is
    // looked at.
    if (parser.isSet(opts[OptQuality])) {
        const QString q = parser.value(opts[OptQuality]).trimmed().toLower();
        if (format->kind == Kind::Png || format->webpLossless)
            return fail(QCoreApplication::translate("CutOptions", "--quality 不适用于无损的 PNG 和 WebP"));
        if (q == QLatin1String("same") || q == QLatin1String("source")) {
            if (format->kind != Kind::Jpeg)
                return fail(QCoreApplication::translate("CutOptions", "--quality %1 只用于 JPEG").arg(q));
            format->sourceQuality = true;
        } else {
            // 0 is a valid WebP quality, while JPEG starts at 1, so --quality 0 passes with
            // --format webp and fails for JPEG.
            const int lowest = format->kind == Kind::Jpeg ? 1 : 0;
            if (!parseInt(q, &format->quality) || format->quality < lowest || format->quality > 100)
                return fail(QCoreApplication::translate("CutOptions", "--quality %1：应为 %2 到 100 的整数，或 same")
                                .arg(parser.value(opts[OptQuality]))
                                .arg(lowest));
        }
    }

    const QString exif = parser.value(opts[OptExif]).trimmed().toLower();
    if (exif == QLatin1String("keep"))
        format->keepExif = true;
    else if (parser.isSet(opts[OptExif]) && exif != QLatin1String("drop"))
        return fail(QCoreApplication::translate("CutOptions", "--exif %1：应为 keep 或 drop").arg(parser.value(opts[OptExif])));
    return true;
}

// --background: a colour name or #RRGGBB; left as it is when not given.
bool parseBackground(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, QRgb* out,
    QString* message)
{
    if (!parser.isSet(opts[OptBackground]))
        return true;
    // Names come from Qt's colour list, which includes transparent. rgb() below returns the colour
    // with full alpha, so transparent would arrive as opaque black, 0xff000000; parseTiling
    // therefore reads the option again to look at its alpha.
    const QColor color = QColor::fromString(parser.value(opts[OptBackground]).trimmed());
    if (!color.isValid()) {
        *message = QCoreApplication::translate("CutOptions", "--background %1：应为颜色名或 #RRGGBB").arg(parser.value(opts[OptBackground]));
        return false;
    }
    *out = color.rgb();
    return true;
}

// --dry-run, --quiet and --manifest, which pieces, pyramids and PDFs all take.
bool parseRunSettings(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, CutOptions* r,
    QString* message)
{
    r->dryRun = parser.isSet(opts[OptDryRun]);
    r->quiet = parser.isSet(opts[OptQuiet]);
    if (parser.isSet(opts[OptManifest])) {
        r->manifest = parser.value(opts[OptManifest]);
        if (r->manifest.isEmpty()) {
            *message = QCoreApplication::translate("CutOptions", "--manifest 的文件名不能为空");
            return false;
        }
    }
    return true;
}

// --threads: 0 (as many as the machine has) to 64; left as it is when not given.
bool parseThreads(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, int* threads,
    QString* message)
{
    if (!parser.isSet(opts[OptThreads]))
        return true;
    // 0 passes, as the automatic choice. *threads is written even for a number out of range, such
    // as 65, but then the caller gives up its working copy.
    if (parseInt(parser.value(opts[OptThreads]).trimmed(), threads) && *threads >= 0 && *threads <= 64)
        return true;
    *message = QCoreApplication::translate("CutOptions", "--threads %1：应为 0 到 64（0 为自动）").arg(parser.value(opts[OptThreads]));
    return false;
}

// --out of a pyramid or a PDF run, which takes no layers file: the current
// folder unless given.
bool parseFolder(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, QString* folder,
    QString* message)
{
    *folder = parser.isSet(opts[OptOut]) ? parser.value(opts[OptOut]) : QStringLiteral(".");
    // Empty can only mean that --out was given an empty value, since the default is a dot.
    if (!folder->isEmpty())
        return true;
    *message = QCoreApplication::translate("CutOptions", "保存文件夹不能为空");
    return false;
}

// A pyramid's or a PDF's name: not empty, in its folder, and no field but
// {stem}.
bool onlyStemField(const QString& name)
{
    // {stem} is taken out first, so that a brace left over belongs to some other field: "{stem}_a"
    // passes, "p{n}" does not. The test for emptiness uses the whole name, as "{stem}" alone is
    // good and leaves nothing behind.
    QString bare = name;
    bare.remove(QLatin1String("{stem}"));
    return !name.isEmpty() && !bare.contains(QLatin1Char('/')) && !bare.contains(QLatin1Char('{'));
}

// --overlap, --edge, --background and the --skip-blank settings.
bool parseTiling(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, CutOptions* r,
    QString* message)
{
    const auto given = [&](OptionId id) { return parser.isSet(opts[id]); };
    const auto value = [&](OptionId id) { return parser.value(opts[id]).trimmed(); };
    const auto fail = [&](const QString& text) {
        *message = text;
        return false;
    };
    // Asked of the layout, not of the options, so parseLayers must have run. Rectangles and
    // --detect have no regular neighbours to share pixels with and no tiles to complete at the
    // edge, so --overlap and --edge are refused for them.
    const bool divided = r->layout.IsGrid() || r->layout.IsTiled();
    for (OptionId id : { OptOverlap, OptEdge })
        if (given(id) && !divided)
            return fail(QCoreApplication::translate("CutOptions", "--%1 只能与 --grid 或 --tile 一起使用").arg(opts[id].names().constLast()));
    if (given(OptOverlap)) {
        // The unit is decided by the last character: "32" sets pixels, "12.5%" sets amount to 12.5
        // once the sign is cut off. The other of the two stays 0, so SetOverlap never receives
        // both.
        QString v = value(OptOverlap);
        const bool percent = v.endsWith(QLatin1Char('%'));
        if (percent)
            v.chop(1);
        double amount = 0;
        int pixels = 0;
        // 0 is accepted in both forms. 100% is not, as a tile would then begin where its neighbour
        // began.
        if (percent ? !parseDouble(v, &amount) || amount < 0 || amount >= 100 : !parseInt(v, &pixels) || pixels < 0)
            return fail(QCoreApplication::translate("CutOptions", "--overlap %1：应为不小于 0 的像素数，或小于 100 的百分比，如 32 或 12.5%")
                            .arg(parser.value(opts[OptOverlap])));
        // Tiles have a known size, so this can be settled now: 512 with an overlap of 32 moves on
        // by 480 pixels per tile, 512 with 512 would not move at all. A grid's cells depend on the
        // picture, so its pixel overlap is not compared here.
        if (!percent && r->layout.IsTiled() && (pixels >= r->layout.TileWidth() || pixels >= r->layout.TileHeight()))
            return fail(QCoreApplication::translate("CutOptions", "--overlap %1：须小于块的宽和高").arg(pixels));
        r->layout.SetOverlap(pixels, percent ? amount : 0);
    }
    if (given(OptEdge)) {
        const QString e = value(OptEdge).toLower();
        if (e == QLatin1String("keep"))
            r->layout.SetEdge(GridDivision::Edge::Keep);
        else if (e == QLatin1String("pad"))
            r->layout.SetEdge(GridDivision::Edge::Pad);
        else if (e == QLatin1String("shift"))
            r->layout.SetEdge(GridDivision::Edge::Shift);
        else
            return fail(QCoreApplication::translate("CutOptions", "--edge %1：应为 keep、pad 或 shift").arg(parser.value(opts[OptEdge])));
    }
    if (!parseBackground(parser, opts, &r->background, message))
        return false;
    // "transparent" pads PNG and WebP tiles with clear pixels; what has no
    // alpha (JPEG) takes white then.
    if (parser.isSet(opts[OptBackground]) && QColor::fromString(parser.value(opts[OptBackground]).trimmed()).alpha() == 0)
        r->background = qRgba(255, 255, 255, 0);
    // By now a transparent --background is 0x00ffffff, white with no alpha. Parse sets the alpha
    // bits for what needs an opaque colour and so gets white, 0xffffffff, and not black.
    r->skipBlank = given(OptSkipBlank);
    // Both settings refine --skip-blank, so r->skipBlank has to be set before this loop.
    for (OptionId id : { OptBlankTolerance, OptBlankNumbers })
        if (given(id) && !r->skipBlank)
            return fail(QCoreApplication::translate("CutOptions", "--%1 只能与 --skip-blank 一起使用").arg(opts[id].names().constLast()));
    if (given(OptBlankTolerance)
        && (!parseInt(value(OptBlankTolerance), &r->blankTolerance) || r->blankTolerance < 0 || r->blankTolerance > 255))
        return fail(QCoreApplication::translate("CutOptions", "--blank-tolerance %1：应为 0 到 255").arg(parser.value(opts[OptBlankTolerance])));
    // close makes the numbers of the written pieces run on without gaps; keep leaves a gap for
    // each skipped piece. With pieces 0, 1 and 2 and the middle one blank, close writes 0 and 1,
    // keep writes 0 and 2.
    if (given(OptBlankNumbers)) {
        const QString n = value(OptBlankNumbers).toLower();
        if (n != QLatin1String("keep") && n != QLatin1String("close"))
            return fail(QCoreApplication::translate("CutOptions", "--blank-numbers %1：应为 keep 或 close").arg(parser.value(opts[OptBlankNumbers])));
        r->blankRenumber = n == QLatin1String("close");
    }
    return true;
}

// --pyramid and what it takes: the tiles' size and overlap, the folder, the
// name, the format; the options of pieces do not apply.
bool parsePyramid(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, CutOptions* r,
    QString* message)
{
    const auto given = [&](OptionId id) { return parser.isSet(opts[id]); };
    const auto value = [&](OptionId id) { return parser.value(opts[id]).trimmed(); };
    const auto fail = [&](const QString& text) {
        *message = text;
        return false;
    };
    // These belong to pieces. --tile and --overlap are absent from the list because they take on
    // another sense here: the pyramid's square tile size and the border its tiles share.
    for (OptionId id : { OptRect, OptGrid, OptLayers, OptDetect, OptEdge, OptSkipBlank, OptStart, OptDigits,
             OptSkipExisting, OptExif, OptScale, OptMaxSize, OptTrim, OptTrimPad, OptTrimTolerance })
        if (given(id))
            return fail(QCoreApplication::translate("CutOptions", "--%1 不能与 --pyramid 一起使用").arg(opts[id].names().constLast()));
    Pyramid::Settings& s = r->pyramidSettings;
    const QString layout = value(OptPyramid).toLower();
    if (layout == QLatin1String("deepzoom") || layout == QLatin1String("dzi"))
        s.layout = Pyramid::Layout::DeepZoom;
    else if (layout == QLatin1String("iiif"))
        s.layout = Pyramid::Layout::Iiif;
    else if (layout == QLatin1String("xyz"))
        s.layout = Pyramid::Layout::Xyz;
    else
        return fail(QCoreApplication::translate("CutOptions", "--pyramid %1：应为 deepzoom、iiif 或 xyz").arg(parser.value(opts[OptPyramid])));
    r->pyramid = true;
    // Defaults first, options after. For deepzoom a 254 tile with the overlap of 1 on either side
    // comes to 256 pixels, the plain tile size of the other two layouts.
    s.tileSize = s.layout == Pyramid::Layout::DeepZoom ? 254 : 256;
    if (given(OptTile)) {
        // parseGrid allows sides up to 65535 and unequal ones, so the square shape and the
        // narrower range are tested here: 256x256 passes, 256x128 and 8x8 do not.
        int w = 0, h = 0;
        if (!parseGrid(value(OptTile), &w, &h) || w != h || w < 16 || w > 4096)
            return fail(QCoreApplication::translate("CutOptions", "--tile %1：金字塔的图块是正方形，应为 NxN，N 为 16 到 4096").arg(parser.value(opts[OptTile])));
        s.tileSize = w;
    }
    // The tile size must be final at this point, because the overlap is measured against it: the
    // shared pixels of both sides together have to be fewer than the tile's, so 254 allows 126 and
    // refuses 127.
    s.overlap = s.layout == Pyramid::Layout::DeepZoom ? 1 : 0;
    if (given(OptOverlap)) {
        int overlap = 0;
        if (!parseInt(value(OptOverlap), &overlap) || overlap < 0 || overlap * 2 >= s.tileSize)
            return fail(QCoreApplication::translate("CutOptions", "--overlap %1：金字塔的重叠应为像素数，不小于 0 且小于图块的一半").arg(parser.value(opts[OptOverlap])));
        if (overlap > 0 && s.layout != Pyramid::Layout::DeepZoom)
            return fail(QCoreApplication::translate("CutOptions", "--overlap：只有 deepzoom 的图块可以重叠"));
        s.overlap = overlap;
    }
    // iiif and xyz write straight into the folder, so a second picture would land on the first
    // one's files. deepzoom puts the name into its paths and may take several.
    if (s.layout != Pyramid::Layout::DeepZoom && r->pictures.size() > 1)
        return fail(QCoreApplication::translate("CutOptions", "--pyramid %1 一次只能写一张图片（文件直接写在 --out 中）").arg(layout));
    if (!parseFolder(parser, opts, &s.folder, message))
        return false;
    // A name that is just a dot or two dots holds no slash and would pass onlyStemField, yet it
    // names a folder, so both are refused separately.
    s.name = given(OptName) ? parser.value(opts[OptName]) : QStringLiteral("{stem}");
    if (!onlyStemField(s.name) || s.name == QLatin1String("..") || s.name == QLatin1String("."))
        return fail(QCoreApplication::translate("CutOptions", "--name %1：金字塔的名称不能为空，不能含 /，字段只能用 {stem}").arg(s.name));
    if (r->pictures.size() > 1 && !s.name.contains(QLatin1String("{stem}")))
        return fail(QCoreApplication::translate("CutOptions", "几张图片写成金字塔时，--name 须含 {stem}"));
    if (!parseFormat(parser, opts, &s.format, message))
        return false;
    if (!parseBackground(parser, opts, &s.background, message))
        return false;
    s.replace = given(OptOverwrite);
    r->outDir = s.folder;
    return parseRunSettings(parser, opts, r, message) && parseThreads(parser, opts, &r->threads, message);
}

// --pages and what it takes: paper, overlap in millimetres, marks, DPI, one
// --rect for the part, the folder and the name.
bool parsePages(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, CutOptions* r,
    QString* message)
{
    const auto given = [&](OptionId id) { return parser.isSet(opts[id]); };
    const auto value = [&](OptionId id) { return parser.value(opts[id]).trimmed(); };
    const auto fail = [&](const QString& text) {
        *message = text;
        return false;
    };
    // --rect and --overlap are left off the list because this route reads them itself, as the part
    // to print and as millimetres. --format and --quality are on it, since the output is a PDF.
    for (OptionId id : { OptGrid, OptTile, OptLayers, OptDetect, OptPyramid, OptEdge, OptSkipBlank, OptStart, OptDigits,
             OptSkipExisting, OptLossless, OptExif, OptFormat, OptQuality, OptScale, OptMaxSize, OptTrim, OptTrimPad, OptTrimTolerance })
        if (given(id))
            return fail(QCoreApplication::translate("CutOptions", "--%1 不能与 --pages 一起使用").arg(opts[id].names().constLast()));
    PrintTiles::Settings& s = r->pageSettings;
    // Splitting gives at least one entry, so value(0) is the paper. "A4,landscape" becomes "a4"
    // and "landscape".
    const QStringList paper = value(OptPages).toLower().split(QLatin1Char(','));
    if (paper.value(0) == QLatin1String("a4"))
        s.paper = PrintTiles::Paper::A4;
    else if (paper.value(0) == QLatin1String("a3"))
        s.paper = PrintTiles::Paper::A3;
    else if (paper.value(0) == QLatin1String("letter"))
        s.paper = PrintTiles::Paper::Letter;
    else
        return fail(QCoreApplication::translate("CutOptions", "--pages %1：应为 A4、A3 或 Letter，可加 ,landscape").arg(parser.value(opts[OptPages])));
    // A third part, or a second that is neither orientation, is an error. portrait is accepted
    // although it equals leaving the part out.
    if (paper.size() > 2 || (paper.size() == 2 && paper[1].trimmed() != QLatin1String("landscape") && paper[1].trimmed() != QLatin1String("portrait")))
        return fail(QCoreApplication::translate("CutOptions", "--pages %1：应为 A4、A3 或 Letter，可加 ,landscape").arg(parser.value(opts[OptPages])));
    s.landscape = paper.size() == 2 && paper[1].trimmed() == QLatin1String("landscape");
    r->pages = true;
    if (given(OptOverlap)) {
        // The unit is optional: "10mm" and "10" both store 10. A percentage fails, because "10%"
        // is no number.
        QString v = value(OptOverlap).toLower();
        if (v.endsWith(QLatin1String("mm")))
            v.chop(2);
        if (!parseDouble(v, &s.overlapMm) || s.overlapMm < 0 || s.overlapMm > 100)
            return fail(QCoreApplication::translate("CutOptions", "--overlap %1：与 --pages 一起时应为 0 到 100 毫米，如 10mm").arg(parser.value(opts[OptOverlap])));
    }
    s.marks = given(OptMarks);
    if (given(OptDpi) && (!parseDouble(value(OptDpi), &s.dpi) || s.dpi < 10 || s.dpi > 10000))
        return fail(QCoreApplication::translate("CutOptions", "--dpi %1：应为 10 到 10000").arg(parser.value(opts[OptDpi])));
    if (given(OptRect)) {
        // --rect may be repeated when cutting, so Parse does not refuse a second one; that check
        // has to be made here, as value() alone would quietly use the last.
        if (parser.values(opts[OptRect]).size() > 1 || !parseRect(value(OptRect), &s.part))
            return fail(QCoreApplication::translate("CutOptions", "--pages 只能与一个 --rect X,Y,W,H 一起使用（要打印的部分）"));
    }
    if (!parseFolder(parser, opts, &r->outDir, message))
        return false;
    r->name = given(OptName) ? parser.value(opts[OptName]) : QStringLiteral("{stem}");
    if (!onlyStemField(r->name))
        return fail(QCoreApplication::translate("CutOptions", "--name %1：PDF 的名称不能为空，不能含 /，字段只能用 {stem}").arg(r->name));
    if (r->pictures.size() > 1 && !r->name.contains(QLatin1String("{stem}")))
        return fail(QCoreApplication::translate("CutOptions", "几张图片各写一个 PDF 时，--name 须含 {stem}"));
    // --skip-existing was refused above, which leaves replacing or refusing.
    r->existing = given(OptOverwrite) ? CutOptions::Existing::Overwrite : CutOptions::Existing::Refuse;
    return parseRunSettings(parser, opts, r, message);
}

// --scale and --max-size; a name without {scale} gets it at its end when
// there are several scales.
bool parseScales(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, CutOptions* r,
    QString* message)
{
    const auto given = [&](OptionId id) { return parser.isSet(opts[id]); };
    const auto fail = [&](const QString& text) {
        *message = text;
        return false;
    };
    if (given(OptScale) && given(OptMaxSize))
        return fail(QCoreApplication::translate("CutOptions", "--scale 和 --max-size 只能选用一种"));
    // r->detect is set by parseDetect, so this has to come after parseLayers.
    if ((given(OptScale) || given(OptMaxSize)) && r->detect)
        return fail(QCoreApplication::translate("CutOptions", "--scale 和 --max-size 不能与 --detect 一起使用"));
    if (given(OptScale)) {
        // An empty part fails in parseDouble, so "1," is refused as a whole. Ratios above 1 would
        // enlarge and are refused too.
        for (const QString& v : parser.value(opts[OptScale]).split(QLatin1Char(','))) {
            double f = 0;
            if (!parseDouble(v, &f) || f <= 0 || f > 1)
                return fail(QCoreApplication::translate("CutOptions", "--scale %1：应为逗号分开的比例，每个大于 0、不大于 1，如 1,0.5")
                                .arg(parser.value(opts[OptScale])));
            // A repeated ratio is dropped and the order of first mention kept: "1,0.5,1" gives 1
            // and 0.5. Two copies at one ratio would ask for the same file name. parseNaming looks
            // at the length of this list, so a repeat must not count.
            if (std::find(r->scales.begin(), r->scales.end(), f) == r->scales.end())
                r->scales.push_back(f);
        }
    }
    if (given(OptMaxSize)) {
        int w = 0, h = 0;
        if (!parseGrid(parser.value(opts[OptMaxSize]), &w, &h))
            return fail(QCoreApplication::translate("CutOptions", "--max-size %1：应为 WxH，例如 1920x1080").arg(parser.value(opts[OptMaxSize])));
        r->maxSize = QSize(w, h);
    }
    return true;
}

// --trim and its padding and tolerance.
bool parseTrim(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, CutOptions* r,
    QString* message)
{
    const auto given = [&](OptionId id) { return parser.isSet(opts[id]); };
    const auto fail = [&](const QString& text) {
        *message = text;
        return false;
    };
    r->trim = given(OptTrim);
    // Padding and tolerance act on trimming alone, so r->trim is set first and decides whether
    // they may be given.
    for (OptionId id : { OptTrimPad, OptTrimTolerance })
        if (given(id) && !r->trim)
            return fail(QCoreApplication::translate("CutOptions", "--%1 只能与 --trim 一起使用").arg(opts[id].names().constLast()));
    if (given(OptTrimPad) && (!parseInt(parser.value(opts[OptTrimPad]), &r->trimPad) || r->trimPad < 0 || r->trimPad > 100000))
        return fail(QCoreApplication::translate("CutOptions", "--trim-pad %1：应为 0 到 100000 的像素数").arg(parser.value(opts[OptTrimPad])));
    if (given(OptTrimTolerance)
        && (!parseInt(parser.value(opts[OptTrimTolerance]), &r->trimTolerance) || r->trimTolerance < 0 || r->trimTolerance > 255))
        return fail(QCoreApplication::translate("CutOptions", "--trim-tolerance %1：应为 0 到 255").arg(parser.value(opts[OptTrimTolerance])));
    return true;
}

// Where the layers come from: --rect, --grid, --tile, --layers (read into
// file) or --detect, exactly one of them.
bool parseLayers(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, CutOptions* r,
    LayersFile* file, QString* message)
{
    const auto fail = [&](const QString& text) {
        *message = text;
        return false;
    };
    // Counted rather than tested in pairs, so none and several can be told apart and get messages
    // of their own.
    const int sources = int(parser.isSet(opts[OptRect])) + int(parser.isSet(opts[OptGrid]))
        + int(parser.isSet(opts[OptTile])) + int(parser.isSet(opts[OptLayers])) + int(parser.isSet(opts[OptDetect]));
    if (sources == 0)
        return fail(QCoreApplication::translate("CutOptions", "没有给出图层：用 --rect、--grid、--tile、--layers 或 --detect"));
    if (sources > 1)
        return fail(QCoreApplication::translate("CutOptions", "--rect、--grid、--tile、--layers 和 --detect 只能选用一种"));
    // Called whatever the source is: without --detect it still refuses stray settings such as
    // --gap. With --detect it does the whole work, as no branch below applies and the layout stays
    // empty, so its Count() gives 0.
    if (!parseDetect(parser, opts, r, message))
        return false;
    if (parser.isSet(opts[OptRect])) {
        std::vector<Rect> rects;
        for (const QString& v : parser.values(opts[OptRect])) {
            Rect rc;
            if (!parseRect(v, &rc))
                return fail(QCoreApplication::translate("CutOptions", "--rect %1：应为 X,Y,W,H 四个整数，W 和 H 至少为 1").arg(v));
            rects.push_back(rc);
        }
        r->layout = CutLayout::FromRects(std::move(rects));
    } else if (parser.isSet(opts[OptGrid])) {
        int columns = 0, rows = 0;
        const QString v = parser.value(opts[OptGrid]);
        if (!parseGrid(v, &columns, &rows))
            return fail(QCoreApplication::translate("CutOptions", "--grid %1：应为 COLSxROWS，例如 4x3").arg(v));
        r->layout = CutLayout::FromGrid(columns, rows);
    } else if (parser.isSet(opts[OptTile])) {
        int w = 0, h = 0;
        const QString v = parser.value(opts[OptTile]);
        if (!parseGrid(v, &w, &h))
            return fail(QCoreApplication::translate("CutOptions", "--tile %1：应为 WxH，例如 512x512（1 到 65535 像素）").arg(v));
        r->layout = CutLayout::FromTiles(w, h);
    } else if (parser.isSet(opts[OptLayers])) {
        QString error;
        // file belongs to the caller because its name, folder, start and digits are needed again
        // in parseNaming, after the rectangles have been copied into the layout.
        if (!file->Load(parser.value(opts[OptLayers]), &error))
            return fail(error);
        r->layout = CutLayout::FromFile(*file);
    }
    return true;
}

// The pieces' folder, base name, first number and digits: the command
// line, else the layers file, else the defaults.
bool parseNaming(const QCommandLineParser& parser, const std::vector<QCommandLineOption>& opts, const LayersFile& file,
    CutOptions* r, QString* message)
{
    const auto fail = [&](const QString& text) {
        *message = text;
        return false;
    };
    // The same precedence holds for the four values below: the option, then the layers file, then
    // what r started with or a computed default. Without --layers, file is as constructed and adds
    // nothing.
    if (parser.isSet(opts[OptOut]))
        r->outDir = parser.value(opts[OptOut]);
    else if (file.out)
        r->outDir = *file.out;
    if (r->outDir.isEmpty())
        return fail(QCoreApplication::translate("CutOptions", "保存文件夹不能为空"));

    if (parser.isSet(opts[OptName]))
        r->name = parser.value(opts[OptName]);
    else if (file.name)
        r->name = *file.name;
    // Checked before {scale} may be added. The addition happens when there are at least two scales
    // and the name does not already use the field, so "tile{n}" with 1,0.5 becomes
    // "tile{n}{scale}", and one scale leaves the name alone.
    QString why;
    if (!NameTemplate::Check(r->name, &why))
        return fail(why);
    // Copies at several scales need the scale in their names.
    if (r->scales.size() > 1 && !NameTemplate::Uses(r->name, "scale"))
        r->name += QStringLiteral("{scale}");

    if (parser.isSet(opts[OptStart])) {
        if (!parseInt(parser.value(opts[OptStart]), &r->start))
            return fail(QCoreApplication::translate("CutOptions", "--start %1：应为整数").arg(parser.value(opts[OptStart])));
    } else if (file.start) {
        r->start = *file.start;
    }

    // Every layer's number must be an int, as the window's numbers are.
    if (!ExportNaming::NumbersFit(r->start, r->layout.Count()))
        return fail(QCoreApplication::translate("CutOptions", "起始序号 %1 加上 %n 个图层超出序号范围（最大 %2）", nullptr, int(r->layout.Count()))
                        .arg(r->start)
                        .arg(INT_MAX));

    // The option and the file win. Otherwise the width comes from the last number, which requires
    // Count() to be final; for --detect and tiles it is not known yet, and 0 stands for that.
    if (parser.isSet(opts[OptDigits])) {
        if (!parseInt(parser.value(opts[OptDigits]), &r->digits) || r->digits < 1 || r->digits > 4)
            return fail(QCoreApplication::translate("CutOptions", "--digits %1：应为 1 到 4").arg(parser.value(opts[OptDigits])));
    } else if (file.digits) {
        r->digits = *file.digits;
    } else if (r->detect || r->layout.IsTiled()) {
        r->digits = 0; // known once the pieces are found, or the pictures measured
    } else {
        // Wide enough that every number of the run has as many digits, so
        // the files sort in their order.
        r->digits = ExportNaming::DigitsToFit(static_cast<long long>(r->start) + r->layout.Count() - 1);
    }
    return true;
}

} // namespace

// Returns Run with *o filled, Help or Version with the text in *message, or UsageError with the
// reason in *message; in the last three *o is untouched. The first argument is taken to be the
// program's name, as QCommandLineParser expects. Checks run from the general to the particular:
// syntax, help, repeated options, manifest runs, the picture list, then the remaining routes. The
// order of the routes settles which helper reads the options, so --pages with --pyramid is refused
// inside parsePages.
CutOptions::Outcome CutOptions::Parse(const QStringList& arguments, CutOptions* o, QString* message)
{
    QCommandLineParser parser;
    std::vector<QCommandLineOption> opts;
    opts.reserve(OptCount);
    for (const OptionRow& row : kOptions) {
        QCommandLineOption opt(namesOf(row), QCoreApplication::translate("CutOptions", row.description));
        // A value name is what makes the option expect a value; rows without one become switches,
        // where isSet is the thing to ask.
        if (row.valueName)
            opt.setValueName(QString::fromLatin1(row.valueName));
        opts.push_back(opt);
        parser.addOption(opt);
    }
    parser.addPositionalArgument(
        QStringLiteral("PICTURE"), QCoreApplication::translate("CutOptions", "JPEG、BMP、PNG、TIFF 或 WebP 图片"), QStringLiteral("PICTURE..."));

    auto fail = [message](const QString& text) {
        *message = text;
        return Outcome::UsageError;
    };
    // parse() and not process(), which would print and end the program by itself. Unknown options
    // and missing values are reported here, before --help is looked at.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Ahead of the checks below, so --help works without pictures and beside values that would be
    // refused.
    if (parser.isSet(opts[OptHelp])) {
        *message = HelpText();
        return Outcome::Help;
    }
    if (parser.isSet(opts[OptVersion])) {
        *message = VersionText();
        return Outcome::Version;
    }
    // A value option given twice would silently keep one of the two.
    for (int id : { OptGrid, OptTile, OptLayers, OptPyramid, OptScale, OptMaxSize, OptPages, OptDpi, OptOverlap, OptEdge, OptBlankTolerance, OptBlankNumbers, OptBackground, OptTrimPad, OptTrimTolerance, OptOut, OptName, OptStart, OptDigits, OptThreads, OptDetect,
             OptSensitivity, OptMinSize, OptPadding, OptGap, OptTargetHeight, OptMaxHeight, OptDirection, OptFormat, OptQuality,
             OptLossless, OptExif, OptManifest, OptPage })
        if (parser.values(opts[id]).size() > 1)
            return fail(QCoreApplication::translate("CutOptions", "--%1 只能给一次").arg(opts[id].names().constLast()));

    // Built aside and moved into *o once a route has succeeded. The helpers may leave half-read
    // values in it when they fail.
    CutOptions r;
    r.pictures = parser.positionalArguments();
    // Before the picture list is examined, as --verify takes no pictures and --rejoin names an
    // output.
    if (parser.isSet(opts[OptVerify]) || parser.isSet(opts[OptRejoin]))
        return parseManifestMode(parser, opts, std::move(r), o, message);
    if (parser.isSet(opts[OptJoin])) {
        const QString v = parser.value(opts[OptJoin]).trimmed().toLower();
        if (v != QLatin1String("v") && v != QLatin1String("h"))
            return fail(QCoreApplication::translate("CutOptions", "--join %1：应为 v（上下相接）或 h（左右相接）").arg(parser.value(opts[OptJoin])));
        r.join = true;
        r.strip.direction = v == QLatin1String("v") ? PictureStrip::Direction::Down : PictureStrip::Direction::Across;
        r.strip.sameWidth = parser.isSet(opts[OptSameWidth]);
        if (parser.isSet(opts[OptAlign])) {
            const QString a = parser.value(opts[OptAlign]).trimmed().toLower();
            if (a == QLatin1String("left") || a == QLatin1String("top"))
                r.strip.align = PictureStrip::Align::Start;
            else if (a != QLatin1String("center") && a != QLatin1String("centre"))
                return fail(QCoreApplication::translate("CutOptions", "--align %1：应为 center 或 left").arg(parser.value(opts[OptAlign])));
        }
        QString why;
        // Rewrites r.pictures in place, replacing folders and list files by their pictures, so the
        // test for an empty list further down sees the result.
        if (!PictureStrip::ExpandPages(&r.pictures, &why))
            return fail(why);
    } else {
        for (int id : { OptSameWidth, OptAlign })
            if (parser.isSet(opts[id]))
                return fail(QCoreApplication::translate("CutOptions", "--%1 只能与 --join 一起使用").arg(opts[id].names().constLast()));
    }
    if (r.pictures.isEmpty())
        return fail(QCoreApplication::translate("CutOptions", "没有给出要切割的图片"));

    // PDF and pyramid runs end in these blocks: parseLayers and what follows it is not reached,
    // and a source of layers such as --grid is refused by the helper. --pages goes first, so that
    // --marks and --dpi can be refused for the rest in one place.
    if (parser.isSet(opts[OptPages])) {
        if (!parsePages(parser, opts, &r, message))
            return Outcome::UsageError;
        *o = std::move(r);
        return Outcome::Run;
    }
    for (OptionId id : { OptMarks, OptDpi })
        if (parser.isSet(opts[id]))
            return fail(QCoreApplication::translate("CutOptions", "--%1 只能与 --pages 一起使用").arg(opts[id].names().constLast()));
    if (parser.isSet(opts[OptPyramid])) {
        if (!parsePyramid(parser, opts, &r, message))
            return Outcome::UsageError;
        *o = std::move(r);
        return Outcome::Run;
    }

    LayersFile file;
    if (!parseLayers(parser, opts, &r, &file, message))
        return Outcome::UsageError;
    // The chain stops at the first failure, with message already set. parseTiling needs the layout
    // that parseLayers chose, and parseScales has to be done before parseNaming, which may add
    // {scale} to the name.
    if (!parseTiling(parser, opts, &r, message) || !parseScales(parser, opts, &r, message)
        || !parseTrim(parser, opts, &r, message))
        return Outcome::UsageError;
    // parseGrid bounds each side, this bounds the product. It comes before parseNaming, which
    // narrows the count to int for its message. Tiles and --detect count 0 and pass, as their
    // number depends on the picture.
    if (r.layout.Count() > MaxLayers)
        return fail(QCoreApplication::translate("CutOptions", "图层太多（%1 个，最多 %2 个）").arg(r.layout.Count()).arg(MaxLayers));

    if (!parseNaming(parser, opts, file, &r, message))
        return Outcome::UsageError;

    if (!parseFormat(parser, opts, &r.format, message))
        return Outcome::UsageError;
    // Setting the top byte makes the colour opaque: 0x00ffffff becomes 0xffffffff, and a colour
    // that is opaque already does not change.
    r.format.background = r.background | 0xff000000; // JPEG pieces of transparent pictures lie on it too
    // Lossless band cuts go to the block rows where a band allows, so the
    // pieces can be copied.
    if (r.detect && r.detectSettings.mode == DetectSettings::Mode::Bands && r.format.lossless != PieceFormat::Lossless::Off)
        r.detectSettings.cutStep = 0;

    if (parser.isSet(opts[OptOverwrite]) && parser.isSet(opts[OptSkipExisting]))
        return fail(QCoreApplication::translate("CutOptions", "--overwrite 和 --skip-existing 不能同时使用"));
    if (parser.isSet(opts[OptOverwrite]))
        r.existing = Existing::Overwrite;
    else if (parser.isSet(opts[OptSkipExisting]))
        r.existing = Existing::Skip;

    if (!parseRunSettings(parser, opts, &r, message))
        return Outcome::UsageError;
    if (parser.isSet(opts[OptPage])) {
        int page = 0;
        // Counted from 1 on the command line and from 0 in r.page, so --page 3 stores 2.
        if (!parseInt(parser.value(opts[OptPage]), &page) || page < 1)
            return fail(QCoreApplication::translate("CutOptions", "--page %1：应为从 1 起的页码").arg(parser.value(opts[OptPage])));
        r.page = page - 1;
    }
    if (!parseThreads(parser, opts, &r.threads, message))
        return Outcome::UsageError;

    // Around narrower pictures of a joined strip, the same colour as padding.
    r.strip.background = r.background | 0xff000000;
    *o = std::move(r);
    return Outcome::Run;
}

// Builds the whole help as one string: usage, a line per row of kOptions, then sections on names,
// examples and exit codes. Option lines follow the table by themselves. The prose does not:
// defaults, ranges and file names quoted in it are typed by hand, so a change to a parser function
// has to be repeated here and in the row's description.
QString CutOptions::HelpText()
{
    QString t;
    t += QCoreApplication::translate("CutOptions", "用法：korvel-cut [选项] PICTURE...\n"
                        "把每张图片（JPEG、BMP、PNG、TIFF 或 WebP）按同一组图层切成带序号的图片文件，默认为 JPEG，\n"
                        "与 Korvel 窗口的\"保存切割图片\"写出的文件相同（质量 90）。\n"
                        "每个文件都带着原图的色彩配置（ICC）和分辨率（DPI）。\n\n"
                        "选项：\n");
    for (const OptionRow& row : kOptions) {
        QString left;
        // Gives "-o, --out" for "o,out": a name of one letter gets one dash, a longer one two.
        for (const QString& n : namesOf(row)) {
            if (!left.isEmpty())
                left += QStringLiteral(", ");
            left += (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        }
        if (row.valueName)
            left += QLatin1Char(' ') + QString::fromLatin1(row.valueName);
        // The left column is filled up to 26 characters on its right; "-h, --help" has 10 and gets
        // 16 spaces. A longer one is not cut and pushes its description to the right. The
        // description goes in with the last arg(), so a percent sign inside it, as in that of
        // --overlap, is not taken for a place marker.
        t += QStringLiteral("  %1  %2\n").arg(left, -26).arg(QCoreApplication::translate("CutOptions", row.description));
    }
    // Qt looks a translation up by its exact source text, so changing a character here makes the
    // present translation of this block fall back to the source.
    t += QCoreApplication::translate("CutOptions",
        "\n文件名：DIR/BASE 加序号和扩展名（.jpg、.png 或 .webp），第 i 个图层（从 0 数）的序号为 N + i。\nBASE 中可用字段：\n"
        "  {stem} 图片文件名去掉扩展名   {n} 序号（按 --digits 补零）\n"
        "  {row} {col} 图层所在的行和列（从 1 数，按图层的上边和左边排）\n"
        "  {x} {y} 图层在图片中的位置   {w} {h} 图层的宽和高\n"
        "用了 {stem} 以外的字段时，末尾不再加序号。\n"
        "写任何文件之前先检查：两个图层会得到同一个文件名时报错，什么也不写。\n"
        "图层文件中的 \"name\" 不能含 / 或 ..：文件只写在保存文件夹中。\n"
        "图层部分超出图片时只切图片内的部分；完全在图片外的图层报错。\n"
        "已存在的文件默认不替换：列出冲突后不写任何文件，除非给出 --overwrite 或 --skip-existing。\n"
        "几张图片的图层若会写到同一个文件，不写任何文件并报错；用 {stem} 区分。\n\n"
        "图层文件（--layers）示例：\n"
        "  {\"layers\": [[0, 0, 800, 600], {\"x\": 800, \"y\": 0, \"w\": 400, \"h\": 600}],\n"
        "   \"out\": \"pieces\", \"name\": \"{stem}_\", \"start\": 1, \"digits\": 3}\n"
        "  \"units\": \"fraction\" 时矩形按图片宽高的比例给出，同一布局适用于不同尺寸的图片：\n"
        "  {\"units\": \"fraction\", \"layers\": [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]]}\n\n"
        "例子：\n"
        "  korvel-cut --grid 4x3 --out tiles photo.jpg\n"
        "      切成 12 块：tiles/0.jpg … tiles/11.jpg\n"
        "  korvel-cut --tile 512x512 --out tiles huge.jpg\n"
        "      切成 512 × 512 的块，按行编号，右边和下边的块取余下部分\n"
        "  korvel-cut --rect 0,0,1000,800 --rect 1000,0,1000,800 -n pic -s 1 -d 2 scan.bmp\n"
        "      写出 ./pic01.jpg 和 ./pic02.jpg\n"
        "  korvel-cut --layers layout.json --name '{stem}-' --skip-existing *.jpg\n"
        "      每张图片用同一组图层，已有的文件保留\n"
        "  korvel-cut --grid 3x2 -n '{stem}_r{row}c{col}' --manifest manifest.json a.jpg\n"
        "      a_r1c1.jpg … a_r2c3.jpg，另写 manifest.json\n"
        "  korvel-cut --lossless auto --grid 4x4 photo.jpg\n"
        "      左上角在 JPEG 块网格上的图层直接复制块，不重新编码；其余重新编码\n"
        "  korvel-cut --lossless require --rect 0,0,1024,768 --rect 1024,0,1024,768 photo.jpg\n"
        "      只做无损切割：有一块做不到就不写任何文件，并说明原因\n"
        "  korvel-cut --grid 2x2 --format png --exif keep scan.jpg\n"
        "      写出 PNG，并保留原图的 EXIF 信息\n"
        "  korvel-cut --grid 3x1 --format webp --quality 80 photo.jpg\n"
        "      写出质量 80 的有损 WebP\n"
        "  korvel-cut --detect photos --padding -4 -n '{stem}-' -o photos page*.jpg\n"
        "      找出每页扫描上的照片，歪斜的照片转正后写出（四角补白）\n"
        "  korvel-cut --detect bands --target-height 1280 -o parts strip.jpg\n"
        "      在最接近 1280、2560……处的空白带把长图切开\n\n"
        "自动查找（--detect）：每张图片各自找出图层，按阅读顺序编号。照片和对象须在单一底色上；\n"
        "歪斜的照片按其倾斜角度转正，与窗口中的\"自定义翻转\"相同（四角补白）。\n"
        "切线附近没有空白、边缘不是单一底色等情况以\"警告：\"说明；一块也没找到的图片算作失败。\n\n"
        "退出码：0 全部写出（--dry-run：可以照此写出）；\n"
        "  1 有图片或文件失败：读不了的图片、写不出的文件、已存在的文件（不加 --overwrite 或\n"
        "    --skip-existing 时）；标准错误逐个写明是哪张图片、哪个文件，其余图片照常切完；\n"
        "  2 用法错误，或两个图层会写到同一个文件（什么也没写）；\n"
        "  130 / 143 被 Ctrl+C / SIGTERM 中断（已写出的文件都完整，未完成的不留下）。\n"
        "每次只给一张图片时，退出码就说明这张图片是否成功（适合 GNU parallel，见 README）。\n");
    // A separate source string for this section, so editing it leaves the translation of the block
    // above valid; the two sections after it are split off in the same way.
    t += QCoreApplication::translate("CutOptions",
        "\n重叠和边缘：\n"
        "  korvel-cut --tile 512x512 --overlap 32 --edge pad --skip-blank --format png -o patches scan.jpg\n"
        "      512 × 512 的块，相邻的块共用 32 像素，右边和下边的块用白色补足，只有一种颜色的块不写\n"
        "  korvel-cut --grid 4x3 --overlap 10% --manifest m.json photo.jpg\n"
        "      12 块，相邻的块共用块宽高的 10%；清单记下每块的矩形、行、列和重叠\n");
    t += QCoreApplication::translate("CutOptions",
        "\n金字塔：\n"
        "  korvel-cut --pyramid deepzoom --tile 256x256 --overlap 1 -o zoom huge.jpg\n"
        "      写出 zoom/huge.dzi、zoom/huge_files/ 和 zoom/huge.html（在浏览器中直接打开，不需要服务器）\n"
        "  korvel-cut --pyramid iiif -o iiif huge.jpg\n"
        "      IIIF 静态图块（level 0）和 iiif/info.json；图片只读一遍，内存与图片的高度无关\n"
        "  korvel-cut --pyramid deepzoom --tile 256x256 --overlap 0 --lossless auto -o zoom huge.jpg\n"
        "      最深一级的图块直接复制原图的 JPEG 块，不重新编码；较小的各级照常编码\n");
    // The factor in {scale} is counted from the smallest ratio, so 1 and 0.5 give @2x and @1x.
    t += QCoreApplication::translate("CutOptions",
        "\n缩放副本和打印：\n"
        "  korvel-cut --grid 3x3 --scale 1,0.5 -n 'tile{n}{scale}' photo.jpg\n"
        "      每块写两份：tile0@2x.jpg（原尺寸）和 tile0@1x.jpg（一半），按面积平均缩小\n"
        "  korvel-cut --pages A4,landscape --overlap 10mm --marks -o print poster.jpg\n"
        "      print/poster.pdf：第一页是总览，其后每页一张纸，带裁切和套准标记\n");
    return t;
}

// Ends with a line break, as HelpText does, so both can be printed as they are.
QString CutOptions::VersionText()
{
    return QStringLiteral("korvel-cut 1.0\n");
}
