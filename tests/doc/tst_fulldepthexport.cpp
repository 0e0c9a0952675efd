#include "LibraryPictures.h"

#include "doc/BatchRun.h"
#include "doc/CKorvelDoc.h"
#include "doc/ExportUi.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>

using namespace libpics;

Q_DECLARE_METATYPE(std::vector<LayerAdjustment>)

namespace {

class SettingsUi : public ExportUi {
public:
    SaveSettings settings;
    QStringList messages;
    bool AskSettings(SaveSettings& out) override
    {
        out = settings;
        return true;
    }
    int AskReplace(const QString&) override { return SVTIP_ALL; }
    void ShowMessage(const QString& text) override { messages << text; }
};

// The layers exported into folder (made if missing) as l0, l1, ... in
// format (PNG unless told), with scales when given; what the run said.
QStringList exportLayers(CKorvelDoc& doc, const QString& folder, PieceFormat::Kind kind = PieceFormat::Kind::Png,
    const PieceScales& scales = {})
{
    SettingsUi ui;
    ui.settings.m_strPath = folder;
    ui.settings.m_strName = QStringLiteral("l");
    ui.settings.m_format.kind = kind;
    ui.settings.m_format.webpLossless = true;
    ui.settings.m_scales = scales;
    QDir().mkpath(folder);
    doc.OnFileSave(ui);
    return ui.messages;
}

const QStringList kDone { QStringLiteral("保存完毕") };

// The adjustments done to libpng's or libtiff's own decode, at 16 bits.
Rgba16 mirrored(const Rgba16& in)
{
    Rgba16 r = in;
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            std::copy_n(in.at(in.w - 1 - x, y), 4, r.at(x, y));
    return r;
}

Rgba16 flipped(const Rgba16& in)
{
    Rgba16 r = in;
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            std::copy_n(in.at(x, in.h - 1 - y), 4, r.at(x, y));
    return r;
}

// Clockwise: (x, y) shows at (h - 1 - y, x).
Rgba16 turnedRight(const Rgba16& in)
{
    Rgba16 r { in.h, in.w, std::vector<quint16>(in.px.size()) };
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            std::copy_n(in.at(x, y), 4, r.at(in.h - 1 - y, x));
    return r;
}

Rgba16 turnedLeft(const Rgba16& in)
{
    return turnedRight(turnedRight(turnedRight(in)));
}

// One brightness/contrast step on the 8-bit rule's scale times 257.
quint16 light16(quint16 v, int brightness, int contrast)
{
    const float r = float(int(v) - 32896) * ((100 + contrast) / 100.0f) + float((brightness + 128) * 257);
    return r >= 65535.0f ? 65535 : r <= -1.0f ? 0 : quint16(std::max(0, int(r)));
}

// As the adjustment dialog makes it: contrast first, then brightness;
// alpha as it was.
Rgba16 lit(const Rgba16& in, int brightness, int contrast)
{
    Rgba16 r = in;
    for (size_t i = 0; i < r.px.size(); ++i)
        if (i % 4 != 3)
            r.px[i] = light16(light16(in.px[i], 0, contrast), brightness, 0);
    return r;
}

Rgba16 adjusted(Rgba16 in, const std::vector<LayerAdjustment>& steps)
{
    for (const LayerAdjustment& a : steps) {
        switch (a.kind) {
        case LayerAdjustment::Light:
            in = lit(in, a.brightness, a.contrast);
            break;
        case LayerAdjustment::Mirror:
            in = mirrored(in);
            break;
        case LayerAdjustment::Flip:
            in = flipped(in);
            break;
        case LayerAdjustment::TurnRight:
            in = turnedRight(in);
            break;
        case LayerAdjustment::TurnLeft:
            in = turnedLeft(in);
            break;
        default:
            qFatal("not an adjustment this test does at 16 bits");
        }
    }
    return in;
}

// Each sample rounded to 8 bits once, on the 16-bit scale.
Rgba16 roundedOnce(const Rgba16& in)
{
    Rgba16 r = in;
    for (quint16& v : r.px)
        v = quint16((quint32(v) * 255 + 32767) / 65535 * 257);
    return r;
}

// The bit depth a PNG's header gives.
int pngDepth(const QByteArray& file)
{
    return file.size() > 24 ? uchar(file[24]) : 0;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The picture opened as the window opens one: in the background.
bool open(CKorvelDoc& doc, const QString& path)
{
    QSignalSpy finished(&doc, &CKorvelDoc::loadFinished);
    if (!doc.BeginOpen(path))
        return false;
    if (!finished.wait(10000))
        return false;
    return finished.first().first().toBool() && doc.HasPicture();
}

// The whole picture adjusted as the 图像调整 dialog does it.
bool adjustPicture(CKorvelDoc& doc, const std::vector<LayerAdjustment>& steps)
{
    if (steps.empty())
        return true;
    CutLayer* work = doc.BeginAdjust(CKorvelDoc::AdjustTarget::Picture);
    if (!work)
        return false;
    for (const LayerAdjustment& a : steps)
        if (!work->Apply(a))
            return false;
    doc.EndAdjust(true, QStringLiteral("adjust"));
    return true;
}

enum class Source { PngRgb, PngRgba, PngGray, TiffRgb, TiffRgba, TiffGrayTiled, TiffTurned };

// A 16-bit picture of noise written by its own library, and that library's
// decode of it.
bool makeSource(Source kind, const QString& path, int w, int h, Rgba16* decoded)
{
    if (kind == Source::PngRgb || kind == Source::PngRgba || kind == Source::PngGray) {
        PngLayout layout;
        layout.depth = 16;
        layout.colorType = kind == Source::PngRgb ? PNG_COLOR_TYPE_RGB
            : kind == Source::PngRgba             ? PNG_COLOR_TYPE_RGB_ALPHA
                                                  : PNG_COLOR_TYPE_GRAY;
        const QByteArray png = WritePng(w, h, layout);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(png) != png.size())
            return false;
        *decoded = ReadPng(png);
        return decoded->w == w;
    }
    TiffLayout layout;
    layout.bps = 16;
    layout.compression = COMPRESSION_LZW;
    if (kind == Source::TiffRgba) {
        layout.spp = 4;
        layout.extra = EXTRASAMPLE_UNASSALPHA;
    } else if (kind == Source::TiffGrayTiled) {
        layout.photometric = PHOTOMETRIC_MINISBLACK;
        layout.spp = 1;
        layout.tiled = true;
    } else if (kind == Source::TiffTurned) {
        layout.orientation = ORIENTATION_RIGHTTOP; // stored on its side: turned right to stand
    }
    if (!WriteTiff(path, w, h, layout))
        return false;
    *decoded = ReadTiffSamples(path);
    if (kind == Source::TiffTurned)
        *decoded = turnedRight(*decoded);
    return (kind == Source::TiffTurned ? decoded->h : decoded->w) == w;
}

// A 16-bit picture of noise in a folder of its own, opened in a document.
struct Opened {
    QTemporaryDir dir;
    QString path;
    Rgba16 decoded; // its own library's decode
    CKorvelDoc doc;
};

bool openSource(Source kind, int w, int h, Opened* o)
{
    o->path = o->dir.filePath(kind <= Source::PngGray ? QStringLiteral("deep.png") : QStringLiteral("deep.tif"));
    return makeSource(kind, o->path, w, h, &o->decoded) && open(o->doc, o->path);
}

} // namespace

// A 16-bit PNG or TIFF opened in the window and its layers exported: the
// pieces come from the file's own 16 bits, with what the user did to the
// whole picture and to each layer done at that depth, and alpha kept.
class TestFullDepthExport : public QObject {
    Q_OBJECT
private slots:
    void piecesKeepSixteenBits_data();
    void piecesKeepSixteenBits();
    void freeTurnsAtFullDepth();
    void changedFileIsWrittenAtEightBitsAndSaid();
    void batchKeepsSixteenBits();
    void scaledCopiesKeepSixteenBits();
    void pictureMadeAgainByUndo();
};

void TestFullDepthExport::piecesKeepSixteenBits_data()
{
    using A = LayerAdjustment;
    QTest::addColumn<int>("source");
    QTest::addColumn<std::vector<LayerAdjustment>>("picture");
    QTest::addColumn<std::vector<LayerAdjustment>>("layer");

    const std::vector<A> none;
    const std::vector<A> light { A::MakeLight(25, 40) };
    QTest::newRow("PNG RGB, as opened") << int(Source::PngRgb) << none << none;
    QTest::newRow("PNG RGBA, layer brightness/contrast") << int(Source::PngRgba) << none << light;
    QTest::newRow("PNG gray, picture mirrored, layer turned right")
        << int(Source::PngGray) << std::vector { A::Make(A::Mirror) } << std::vector { A::Make(A::TurnRight) };
    QTest::newRow("TIFF RGB, layer darker, then flipped")
        << int(Source::TiffRgb) << none << std::vector { A::MakeLight(-30, -20), A::Make(A::Flip) };
    QTest::newRow("TIFF RGBA, picture turned right and lit, layer turned left")
        << int(Source::TiffRgba) << std::vector { A::Make(A::TurnRight), A::MakeLight(10, 60) }
        << std::vector { A::Make(A::TurnLeft) };
    QTest::newRow("TIFF gray tiles, picture flipped and turned left")
        << int(Source::TiffGrayTiled) << std::vector { A::Make(A::Flip), A::Make(A::TurnLeft) } << none;
    QTest::newRow("TIFF stood upright by its orientation tag, layer lit")
        << int(Source::TiffTurned) << none << light;
}

void TestFullDepthExport::piecesKeepSixteenBits()
{
    QFETCH(int, source);
    QFETCH(std::vector<LayerAdjustment>, picture);
    QFETCH(std::vector<LayerAdjustment>, layer);

    Opened o;
    QVERIFY(openSource(Source(source), 45, 31, &o));
    CKorvelDoc& doc = o.doc;
    QVERIFY(adjustPicture(doc, picture));
    // Two layers: one inside, one reaching past the right edge.
    const Rgba16 whole = adjusted(o.decoded, picture);
    const std::vector<Rect> rects { Rect(3, 4, 3 + 17, 4 + 11), Rect(whole.w - 9, 10, whole.w + 6, 10 + 13) };
    QVERIFY(doc.AddLayers(rects, { layer, layer }));
    QCOMPARE(doc.LayerCount(), 2);

    for (const bool sixteen : { true, false }) {
        const QString folder = o.dir.filePath(sixteen ? QStringLiteral("png") : QStringLiteral("webp"));
        QCOMPARE(exportLayers(doc, folder, sixteen ? PieceFormat::Kind::Png : PieceFormat::Kind::Webp), kDone);

        for (int i = 0; i < 2; ++i) {
            const Rect r = rects[size_t(i)];
            const Rect kept(r.left, r.top, std::min(r.right, whole.w), std::min(r.bottom, whole.h));
            const Rgba16 want = adjusted(whole.Crop(kept.left, kept.top, kept.Width(), kept.Height()), layer);
            const QString file = QDir(folder).filePath(QStringLiteral("l%1.%2").arg(i).arg(sixteen ? "png" : "webp"));
            const QByteArray bytes = readAll(file);
            QVERIFY2(!bytes.isEmpty(), qPrintable(file));
            if (sixteen) {
                QCOMPARE(pngDepth(bytes), 16);
                const Rgba16 got = ReadPng(bytes);
                QVERIFY2(got == want, qPrintable(file + QLatin1Char(' ') + got.Difference(want)));
            } else {
                // 8 bits rounded once from the adjusted 16.
                const Rgba16 got = ReadWebp(bytes);
                QVERIFY2(got == roundedOnce(want), qPrintable(file + QLatin1Char(' ') + got.Difference(roundedOnce(want))));
            }
        }
    }
}

// Free turns resample the file's 16 bits: the piece is the layer the window
// shows, at 16 bits (within what two 8-bit turns and a contrast of 1.2 lose
// to rounding on noise: a few levels).
void TestFullDepthExport::freeTurnsAtFullDepth()
{
    using A = LayerAdjustment;
    Opened o;
    QVERIFY(openSource(Source::PngRgba, 52, 40, &o));
    CKorvelDoc& doc = o.doc;
    QVERIFY(adjustPicture(doc, { A::MakeFreeTurn(-9.5f) }));
    QVERIFY(doc.AddLayers({ Rect(4, 6, 40, 38) }, { { A::MakeFreeTurn(14.0f), A::MakeLight(12, 20) } }));

    QCOMPARE(exportLayers(doc, o.dir.path()), kDone);
    const QByteArray bytes = readAll(o.dir.filePath(QStringLiteral("l0.png")));
    QCOMPARE(pngDepth(bytes), 16);
    const Rgba16 got = ReadPng(bytes);
    const Rgba16 shown = FromImage(doc.Layer(0)->GetImage().Image());
    QCOMPARE(QSize(got.w, got.h), QSize(shown.w, shown.h));
    int most = 0;
    size_t deep = 0;
    for (size_t i = 0; i < got.px.size(); ++i) {
        most = std::max(most, std::abs(int(got.px[i]) - int(shown.px[i])));
        deep += got.px[i] % 257 != 0;
    }
    QVERIFY2(most <= 4 * 257, qPrintable(QString::number(most)));
    QVERIFY2(deep > got.px.size() / 2, qPrintable(QString::number(deep)));
}

// A file changed since it was opened no longer holds the layers' pixels:
// they are written as the window shows them, and the closing message says
// so.
void TestFullDepthExport::changedFileIsWrittenAtEightBitsAndSaid()
{
    Opened o;
    QVERIFY(openSource(Source::TiffRgb, 30, 20, &o));
    CKorvelDoc& doc = o.doc;
    QVERIFY(doc.AddLayers({ Rect(2, 2, 12, 12) }));
    QVERIFY(makeSource(Source::TiffRgb, o.path, 20, 30, &o.decoded));

    const QStringList said = exportLayers(doc, o.dir.path());
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].startsWith(QStringLiteral("保存完毕\n图层按 8 位写出：")), qPrintable(said[0]));
    const QByteArray bytes = readAll(o.dir.filePath(QStringLiteral("l0.png")));
    QCOMPARE(pngDepth(bytes), 8);
    QVERIFY(ReadPng(bytes) == FromImage(doc.Layer(0)->GetImage().Image()));
}

// 批量切割 cuts each picture from its file: 16-bit PNG and TIFF pieces.
void TestFullDepthExport::batchKeepsSixteenBits()
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("a.png")), tif = dir.filePath(QStringLiteral("b.tif"));
    Rgba16 a, b;
    QVERIFY(makeSource(Source::PngRgba, png, 40, 30, &a));
    QVERIFY(makeSource(Source::TiffRgb, tif, 40, 30, &b));
    SettingsUi ui;
    ui.settings.m_strPath = dir.filePath(QStringLiteral("out"));
    ui.settings.m_strName = QStringLiteral("{stem}_");
    ui.settings.m_format.kind = PieceFormat::Kind::Png;
    QVERIFY(QDir().mkpath(ui.settings.m_strPath));
    const Rect r(5, 7, 5 + 21, 7 + 16);
    BatchRun run({ png, tif }, { r }, ui);
    run.Run();
    QCOMPARE(run.WrittenCount(), 2);
    for (const auto& [stem, decoded] : { std::pair { QStringLiteral("a"), a }, std::pair { QStringLiteral("b"), b } }) {
        const QByteArray bytes = readAll(QDir(ui.settings.m_strPath).filePath(stem + QStringLiteral("_0.png")));
        QCOMPARE(pngDepth(bytes), 16);
        const Rgba16 want = decoded.Crop(r.left, r.top, r.Width(), r.Height());
        const Rgba16 got = ReadPng(bytes);
        QVERIFY2(got == want, qPrintable(stem + QLatin1Char(' ') + got.Difference(want)));
    }
}

// Each scale's copy is reduced from the 16 bits (korvel-cut's area
// averaging, tested with it) and keeps them.
void TestFullDepthExport::scaledCopiesKeepSixteenBits()
{
    Opened o;
    QVERIFY(openSource(Source::TiffRgba, 40, 30, &o));
    QVERIFY(o.doc.AddLayers({ Rect(2, 3, 32, 27) }, { { LayerAdjustment::MakeLight(15, 10) } }));
    PieceScales scales;
    scales.factors = { 1, 0.5 };
    const QString folder = o.dir.filePath(QStringLiteral("out"));
    QCOMPARE(exportLayers(o.doc, folder, PieceFormat::Kind::Png, scales), kDone);
    const QStringList files = QDir(folder).entryList({ QStringLiteral("*.png") }, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 2);
    QList<QSize> sizes;
    for (const QString& f : files) {
        const QByteArray bytes = readAll(QDir(folder).filePath(f));
        QCOMPARE(pngDepth(bytes), 16);
        const Rgba16 got = ReadPng(bytes);
        sizes << QSize(got.w, got.h);
    }
    QVERIFY(sizes.contains(QSize(30, 24)) && sizes.contains(QSize(15, 12)));
}

// An undo that makes the picture again from the adjusted one (the version
// before a mirror is not kept: the mirror undoes itself) still knows how
// that picture comes from the file.
void TestFullDepthExport::pictureMadeAgainByUndo()
{
    using A = LayerAdjustment;
    Opened o;
    QVERIFY(openSource(Source::PngRgb, 36, 24, &o));
    CKorvelDoc& doc = o.doc;
    const std::weak_ptr<const Picture> opened = doc.PictureVersion();
    QVERIFY(adjustPicture(doc, { A::Make(A::Mirror), A::Make(A::TurnRight) }));
    QVERIFY(opened.expired()); // given up: the undo makes it again
    QVERIFY(doc.CanUndo());
    doc.Undo();
    QCOMPARE(doc.GetImage()->GetWidth(), 36);
    const Rect r(4, 5, 4 + 20, 5 + 12);
    QVERIFY(doc.AddLayers({ r }, { { A::MakeLight(-15, 30) } }));
    QCOMPARE(exportLayers(doc, o.dir.path()), kDone);
    const QByteArray bytes = readAll(o.dir.filePath(QStringLiteral("l0.png")));
    QCOMPARE(pngDepth(bytes), 16);
    const Rgba16 want = lit(o.decoded.Crop(r.left, r.top, r.Width(), r.Height()), -15, 30);
    const Rgba16 got = ReadPng(bytes);
    QVERIFY2(got == want, qPrintable(got.Difference(want)));
}

QTEST_MAIN(TestFullDepthExport)
#include "tst_fulldepthexport.moc"
