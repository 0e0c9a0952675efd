#include "doc/BatchRun.h"
#include "doc/ExportUi.h"
#include "codec/jpeg/JpegDecoder.h"
#include "image/Picture.h"

#include "Fixtures.h"
#include "CutInProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A picture whose pixels tell their place, with some noise for the
// encoder to work on.
QImage pattern(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    quint32 n = quint32(seed) * 2654435761u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            n = n * 1664525u + 1013904223u;
            const int r = int(n >> 28);
            img.setPixel(x, y, qRgb((x + r + seed * 40) & 0xff, (y + r) & 0xff, ((x ^ y) + r) & 0xff));
        }
    return img;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The batch's questions answered by the test: the settings as given (the
// name the batch offers unless one is set), every replace question as set, and
// 取消 on the progress display once stopAfter reports have come.
class ScriptedUi : public ExportUi {
public:
    SaveSettings settings;
    QString name; // empty: keep the offered name
    QString offered;
    int stopAfter = -1;
    int reports = 0;
    int lastDone = -1;
    int lastTotal = -1;
    QStringList messages;
    ExportPreview preview;

    void SetPreview(const ExportPreview& p) override { preview = p; }
    bool AskSettings(SaveSettings& out) override
    {
        offered = out.m_strName;
        const QString keep = name.isEmpty() ? out.m_strName : name;
        out = settings;
        out.m_strName = keep;
        return true;
    }
    int replaceAnswer = SVTIP_ALL;
    QStringList questions;
    int AskReplace(const QString& text) override
    {
        questions << text;
        return replaceAnswer;
    }
    void ShowMessage(const QString& text) override { messages << text; }
    bool Progress(int done, int total) override
    {
        lastDone = done;
        lastTotal = total;
        return stopAfter < 0 || ++reports <= stopAfter;
    }
};

QStringList rectArgs(const std::vector<Rect>& rects)
{
    QStringList args;
    for (const Rect& r : rects)
        args << "--rect" << QStringLiteral("%1,%2,%3,%4").arg(r.left).arg(r.top).arg(r.Width()).arg(r.Height());
    return args;
}

const std::vector<Rect> kLayout { Rect(0, 0, 64, 48), Rect(40, 30, 200, 130), Rect(150, 100, 260, 200),
    Rect(250, 180, 300, 220) };

} // namespace

class TestBatchRun : public QObject {
    Q_OBJECT

private slots:
    // Pictures of several kinds and sizes cut with one layout: the folder
    // holds the same files and manifest, byte for byte, as korvel-cut makes
    // with that layout, name and format; a layer beyond a smaller picture's edge is
    // clipped, one wholly outside is left out and said.
    void sameFilesAsKorvelCut_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("jpeg") << "jpeg";
        QTest::newRow("png") << "png";
        QTest::newRow("lossless jpeg where the blocks allow") << "lossless";
    }
    void sameFilesAsKorvelCut()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString a = dir.filePath("a.jpg"), b = dir.filePath("b.bmp"), c = dir.filePath("c.jpg");
        QVERIFY(Picture(pattern(280, 210, 1)).Save(a));
        QVERIFY(pattern(220, 160, 2).save(b, "BMP"));
        QByteArray turned;
        QVERIFY(Picture(pattern(230, 300, 3)).EncodeJpeg(&turned));
        QVERIFY(writeFile(c, fixtures::withOrientation(turned, 6)));

        ScriptedUi ui;
        ui.settings.m_strPath = dir.filePath("batch");
        QStringList cutArgs { "-q", "--name", "{stem}_", "--digits", "1", "--out", dir.filePath("cut") };
        if (format == "png") {
            ui.settings.m_format.kind = PieceFormat::Kind::Png;
            cutArgs << "--format" << "png";
        } else if (format == "lossless") {
            ui.settings.m_format.lossless = PieceFormat::Lossless::Auto;
            cutArgs << "--lossless" << "auto";
        }
        ui.settings.m_bManifest = true;
        cutArgs << "--manifest" << dir.filePath("cut/manifest.json");
        QVERIFY(QDir().mkdir(ui.settings.m_strPath));
        BatchRun run({ a, b, c }, kLayout, ui);
        run.Run();
        QCOMPARE(ui.offered, QStringLiteral("{stem}_"));
        QString err;
        runCutInProcess(cutArgs + rectArgs(kLayout) + QStringList { a, b, c }, &err);

        // The same manifest too: names, rectangles, sizes and checksums.
        const QByteArray manifest = readAll(ui.settings.m_strPath + "/manifest.json");
        QVERIFY(!manifest.isEmpty());
        QCOMPARE(manifest, readAll(dir.filePath("cut/manifest.json")));
        QVERIFY(QFile::remove(ui.settings.m_strPath + "/manifest.json"));
        QVERIFY(QFile::remove(dir.filePath("cut/manifest.json")));
        const QStringList batch = filesIn(ui.settings.m_strPath);
        const QString ext = format == "png" ? "png" : "jpg";
        QStringList expected;
        for (const char* stem : { "a", "b", "c" })
            for (int i = 0; i < 4; ++i)
                if (!(QString(stem) == "b" && i == 3))
                    expected << QStringLiteral("%1_%2.%3").arg(stem).arg(i).arg(ext);
        expected.sort();
        QCOMPARE(batch, expected);
        QCOMPARE(filesIn(dir.filePath("cut")), expected);
        for (const QString& name : batch)
            QVERIFY2(readAll(ui.settings.m_strPath + "/" + name) == readAll(dir.filePath("cut/") + name), qPrintable(name));

        QCOMPARE(run.WrittenCount(), 11);
        QCOMPARE(ui.messages.size(), 1);
        const QString summary = ui.messages.front();
        QVERIFY2(summary.startsWith(QStringLiteral("批量切割完毕：3 张图片，已保存 11 个文件。")), qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("b.bmp：已保存 3 个文件，1 个图层在图片之外")), qPrintable(summary));
        QCOMPARE(ui.lastDone, ui.lastTotal);
    }

    // Scales chosen: each layer once per scale, named and reduced as
    // korvel-cut --scale writes them (the same files and manifest).
    void scaledCopiesAsKorvelCut()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.jpg");
        QVERIFY(Picture(pattern(280, 210, 1)).Save(a));
        ScriptedUi ui;
        ui.settings.m_strPath = dir.filePath("batch");
        ui.settings.m_bManifest = true;
        ui.settings.m_scales.factors = { 1, 0.5 };
        QVERIFY(QDir().mkdir(ui.settings.m_strPath));
        BatchRun run({ a }, kLayout, ui);
        run.Run();
        QString err;
        runCutInProcess(QStringList { "-q", "--name", "{stem}_", "--digits", "1", "--out", dir.filePath("cut"),
                            "--scale", "1,0.5", "--manifest", dir.filePath("cut/manifest.json") }
                + rectArgs(kLayout) + QStringList { a },
            &err);
        QCOMPARE(readAll(ui.settings.m_strPath + "/manifest.json"), readAll(dir.filePath("cut/manifest.json")));
        const QStringList batch = filesIn(ui.settings.m_strPath);
        QCOMPARE(batch.size(), 9); // four layers at two scales, and the manifest
        QVERIFY(batch.contains("a_0@2x.jpg") && batch.contains("a_3@1x.jpg"));
        QCOMPARE(filesIn(dir.filePath("cut")), batch);
        for (const QString& name : batch)
            QVERIFY2(readAll(ui.settings.m_strPath + "/" + name) == readAll(dir.filePath("cut/") + name), qPrintable(name));
        QCOMPARE(QImage(ui.settings.m_strPath + "/a_1@1x.jpg").size(), QSize(80, 50));
    }

    // A layer's own scale holds in the batch: that layer's one file at its
    // scale, in place of the run's scales; the others as the run asks.
    void layerScaleOfItsOwn()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.jpg");
        QVERIFY(Picture(pattern(280, 210, 1)).Save(a));
        ScriptedUi ui;
        ui.settings.m_strPath = dir.filePath("batch");
        ui.settings.m_scales.factors = { 1, 0.5 };
        QVERIFY(QDir().mkdir(ui.settings.m_strPath));
        BatchRun run({ a }, { Rect(0, 0, 64, 48), Rect(40, 30, 200, 130) }, ui);
        LayerOutput quarter;
        quarter.scale = 0.25;
        run.SetLayerDetails({ QString(), QString() }, { LayerOutput(), quarter });
        run.Run();
        QCOMPARE(filesIn(ui.settings.m_strPath), (QStringList { "a_0@1x.jpg", "a_0@2x.jpg", "a_1.jpg" }));
        QCOMPARE(QImage(ui.settings.m_strPath + "/a_1.jpg").size(), QSize(40, 25));
        QCOMPARE(QImage(ui.settings.m_strPath + "/a_0@1x.jpg").size(), QSize(32, 24));
    }

    // A picture that cannot be read, in the middle of the run, is reported;
    // the ones before and after it are cut.
    void unreadablePictureInTheMiddle_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a picture") << "garbage";
        QTest::newRow("cut short") << "truncated";
        QTest::newRow("gone") << "missing";
    }
    void unreadablePictureInTheMiddle()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString a = dir.filePath("a.jpg"), bad = dir.filePath("bad.jpg"), c = dir.filePath("c.jpg");
        QVERIFY(Picture(pattern(300, 220, 1)).Save(a));
        QVERIFY(Picture(pattern(300, 220, 2)).Save(c));
        if (kind == "garbage")
            QVERIFY(writeFile(bad, QByteArray("this is no picture at all")));
        else if (kind == "truncated")
            QVERIFY(writeFile(bad, readAll(a).left(300)));

        ScriptedUi ui;
        ui.settings.m_strPath = dir.filePath("out");
        QVERIFY(QDir().mkdir(ui.settings.m_strPath));
        BatchRun run({ a, bad, c }, kLayout, ui);
        run.Run();
        QCOMPARE(filesIn(ui.settings.m_strPath).filter("a_").size(), 4);
        QCOMPARE(filesIn(ui.settings.m_strPath).filter("c_").size(), 4);
        QVERIFY(filesIn(ui.settings.m_strPath).filter("bad").isEmpty());
        QCOMPARE(filesIn(ui.settings.m_strPath).size(), 8);
        const QString summary = ui.messages.value(0);
        QVERIFY2(summary.contains(QStringLiteral("1 张图片无法读取")), qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("bad.jpg：无法读取，没有保存：")), qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("c.jpg：已保存 4 个文件")), qPrintable(summary));
    }

    // 取消 in the middle: the run stops, only whole files are left and the
    // message says how many there are.
    void cancelLeavesWholeFiles_data()
    {
        QTest::addColumn<int>("stopAfter");
        QTest::newRow("at once") << 0;
        QTest::newRow("while the first picture is cut") << 1;
        QTest::newRow("later") << 5;
    }
    void cancelLeavesWholeFiles()
    {
        QFETCH(int, stopAfter);
        QTemporaryDir dir;
        QStringList pictures;
        for (int i = 0; i < 4; ++i) {
            pictures << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
            QVERIFY(Picture(pattern(300, 220, i)).Save(pictures.back()));
        }
        ScriptedUi ui;
        ui.settings.m_strPath = dir.filePath("out");
        ui.stopAfter = stopAfter;
        QVERIFY(QDir().mkdir(ui.settings.m_strPath));
        BatchRun run(pictures, kLayout, ui);
        run.SetWorkerCount(0);
        run.Run();
        QVERIFY(run.Stopped());
        const QStringList written = filesIn(ui.settings.m_strPath);
        QVERIFY(written.size() < 16);
        QCOMPARE(run.WrittenCount(), written.size());
        for (const QString& name : written) {
            JpegDecoder decoder;
            QVERIFY2(decoder.OpenFile(ui.settings.m_strPath + "/" + name), qPrintable(name));
        }
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY2(ui.messages.front().startsWith(
                     QStringLiteral("已取消。已保存 %1 个文件，没有留下不完整的文件。").arg(written.size())),
            qPrintable(ui.messages.front()));
    }

    // Files already there are asked about in order before they are
    // replaced: "全部" asks once for the whole run, "否" keeps every one.
    void existingFilesAsked_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("written");
        QTest::newRow("全部") << int(SVTIP_ALL) << 1 << 8;
        QTest::newRow("否") << int(SVTIP_NO) << 8 << 0;
        QTest::newRow("取消") << int(SVTIP_CANCEL) << 1 << 0;
    }
    void existingFilesAsked()
    {
        QFETCH(int, answer);
        QFETCH(int, questions);
        QFETCH(int, written);
        QTemporaryDir dir;
        const QString a = dir.filePath("a.jpg"), b = dir.filePath("b.bmp");
        QVERIFY(Picture(pattern(300, 220, 1)).Save(a));
        QVERIFY(pattern(300, 220, 2).save(b, "BMP"));
        const QString out = dir.filePath("out");
        QVERIFY(QDir().mkdir(out));
        for (const char* stem : { "a", "b" })
            for (int i = 0; i < 4; ++i)
                QVERIFY(writeFile(QStringLiteral("%1/%2_%3.jpg").arg(out).arg(stem).arg(i), "old"));
        ScriptedUi ui;
        ui.settings.m_strPath = out;
        ui.replaceAnswer = answer;
        BatchRun run({ a, b }, kLayout, ui);
        run.Run();
        QCOMPARE(ui.questions.size(), questions);
        QCOMPARE(ui.questions.front(), QStringLiteral("文件/a_0.jpg已存在,是否替换？"));
        QCOMPARE(run.WrittenCount(), written);
        int old = 0;
        for (const QString& name : filesIn(out))
            old += readAll(out + "/" + name) == "old";
        QCOMPARE(old, 8 - written);
        QCOMPARE(filesIn(out).size(), 8);
    }

    // A file that appears after its name was looked at (no question was
    // asked about it) is kept and its piece reported, even when the user
    // agreed to replace other files of the same picture.
    void fileAppearingMeanwhileIsKept_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("lossless");
        QTest::newRow("JPEG, in bands") << "a.jpg" << false;
        QTest::newRow("JPEG, a_0.jpg copied block for block") << "a.jpg" << true;
        QTest::newRow("BMP, read whole") << "a.bmp" << false;
    }
    void fileAppearingMeanwhileIsKept()
    {
        QFETCH(QString, name);
        QFETCH(bool, lossless);
        QTemporaryDir dir;
        const QString picture = dir.filePath(name);
        QVERIFY(name.endsWith(".bmp") ? pattern(300, 220, 1).save(picture, "BMP")
                                      : Picture(pattern(300, 220, 1)).Save(picture));
        const QString out = dir.filePath("out");
        QVERIFY(QDir().mkdir(out));
        for (int i : { 0, 3 })
            QVERIFY(writeFile(QStringLiteral("%1/a_%2.jpg").arg(out).arg(i), "old"));
        // Another program writes a_1.jpg while the user is asked about
        // a_3.jpg: a_1.jpg was looked at before and was free then.
        class Appearing : public ScriptedUi {
        public:
            QString contested;
            int AskReplace(const QString& text) override
            {
                if (text.contains("a_3.jpg"))
                    writeFile(contested, "new");
                return ScriptedUi::AskReplace(text);
            }
        } ui;
        ui.contested = out + "/a_1.jpg";
        ui.settings.m_strPath = out;
        ui.replaceAnswer = SVTIP_YES;
        if (lossless)
            ui.settings.m_format.lossless = PieceFormat::Lossless::Auto;
        BatchRun run({ picture }, kLayout, ui);
        run.Run();
        QCOMPARE(ui.questions.size(), 2);
        QCOMPARE(readAll(ui.contested), QByteArray("new"));
        for (int i : { 0, 2, 3 }) {
            JpegDecoder decoder;
            QVERIFY2(decoder.OpenFile(QStringLiteral("%1/a_%2.jpg").arg(out).arg(i)), qPrintable(QString::number(i)));
        }
        QCOMPARE(run.WrittenCount(), 3);
        QVERIFY2(ui.messages.value(0).contains(QStringLiteral("a_1.jpg")), qPrintable(ui.messages.value(0)));
        QCOMPARE(filesIn(out).size(), 4);
    }

    // A name without {stem} would give every picture the same names: the run
    // refuses before writing anything and says how to tell them apart.
    void sameNamesRefused()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.jpg"), b = dir.filePath("b.jpg");
        QVERIFY(Picture(pattern(100, 80, 1)).Save(a));
        QVERIFY(Picture(pattern(100, 80, 2)).Save(b));
        ScriptedUi ui;
        ui.settings.m_strPath = dir.filePath("out");
        ui.name = "piece";
        QVERIFY(QDir().mkdir(ui.settings.m_strPath));
        BatchRun run({ a, b }, kLayout, ui);
        run.Run();
        QVERIFY(filesIn(ui.settings.m_strPath).isEmpty());
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY2(ui.messages.front().contains(QStringLiteral("{stem}")), qPrintable(ui.messages.front()));
    }

    // The layers' own names and formats go with the layout to every
    // picture: {name} names the files, a layer's own format writes its
    // file, and korvel-cut with the same layout file writes the same bytes.
    void layerNamesAndFormats()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.jpg"), b = dir.filePath("b.jpg");
        QVERIFY(Picture(pattern(280, 210, 1)).Save(a));
        QVERIFY(Picture(pattern(300, 220, 2)).Save(b));
        ScriptedUi ui;
        ui.settings.m_strPath = dir.filePath("batch");
        ui.name = "{stem}-{name}";
        QVERIFY(QDir().mkdir(ui.settings.m_strPath));
        LayerOutput png;
        png.kind = PieceFormat::Kind::Png;
        const std::vector<Rect> layout { Rect(0, 0, 64, 48), Rect(40, 30, 200, 130), Rect(150, 100, 260, 200) };
        BatchRun run({ a, b }, layout, ui);
        run.SetLayerDetails({ "sky", "", "sea" }, { png, LayerOutput(), LayerOutput() });
        run.Run();
        const QStringList expected { "a-1.jpg", "a-sea.jpg", "a-sky.png", "b-1.jpg", "b-sea.jpg", "b-sky.png" };
        QCOMPARE(filesIn(ui.settings.m_strPath), expected);
        QCOMPARE(ui.preview.layers.front().name, QStringLiteral("sky"));

        const QString json = dir.filePath("l.json");
        QVERIFY(writeFile(json, "{\"layers\": [{\"x\": 0, \"y\": 0, \"w\": 64, \"h\": 48, \"name\": \"sky\", \"format\": \"png\"},"
                                " [40, 30, 160, 100], {\"x\": 150, \"y\": 100, \"w\": 110, \"h\": 100, \"name\": \"sea\"}]}"));
        QString err;
        QCOMPARE(runCutInProcess({ "-q", "--layers", json, "--name", "{stem}-{name}", "--digits", "1", "--out", dir.filePath("cut"), a, b }, &err), 0);
        QCOMPARE(filesIn(dir.filePath("cut")), expected);
        for (const QString& name : expected)
            QVERIFY2(readAll(ui.settings.m_strPath + "/" + name) == readAll(dir.filePath("cut/") + name), qPrintable(name));
    }

    // The settings dialog lists the first picture's files and, for the
    // lossless export, marks the pieces to be copied from its blocks, read
    // from its header. The marks agree with what the run writes: a copy
    // keeps the source's quality (70), an encoded piece is at 90.
    void previewMarksCopiedPieces_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("written"); // per layer: c copy, e encoded, - none
        QTest::newRow("JPEG 4:2:0, blocks 16 x 16") << "420" << "ceec-";
        QTest::newRow("JPEG 4:4:4, blocks 8 x 8") << "444" << "ccec-";
        QTest::newRow("turned photo") << "turned" << "eeee-";
        QTest::newRow("BMP") << "bmp" << "eeee-";
    }
    void previewMarksCopiedPieces()
    {
        QFETCH(QString, kind);
        QFETCH(QString, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(kind == "bmp" ? "p.bmp" : "p.jpg");
        if (kind == "bmp")
            QVERIFY(pattern(280, 210, 1).save(path, "BMP"));
        else if (kind == "turned")
            QVERIFY(writeFile(path, fixtures::withOrientation(fixtures::tjEncode(pattern(210, 280, 1), TJSAMP_420, 70), 6)));
        else
            QVERIFY(writeFile(path, fixtures::tjEncode(pattern(280, 210, 1), kind == "420" ? TJSAMP_420 : TJSAMP_444, 70)));
        // On the 16-pixel grid; on the 8-pixel one only; on neither; clipped
        // by the picture's corner to (256, 192, 280, 210); wholly outside.
        const std::vector<Rect> layout { Rect(16, 32, 100, 90), Rect(24, 8, 80, 60), Rect(5, 16, 60, 60),
            Rect(256, 192, 320, 260), Rect(300, 0, 340, 40) };
        ScriptedUi ui;
        ui.settings.m_strPath = dir.filePath("out");
        ui.settings.m_format.lossless = PieceFormat::Lossless::Auto;
        QVERIFY(QDir().mkdir(ui.settings.m_strPath));
        BatchRun run({ path }, layout, ui);
        run.Run();
        QString marks;
        for (bool copy : ui.preview.copiesBlocks)
            marks += copy ? QLatin1Char('c') : QLatin1Char('.');
        QString copies = written;
        copies.replace(QLatin1Char('e'), QLatin1Char('.')).replace(QLatin1Char('-'), QLatin1Char('.'));
        QCOMPARE(marks, copies);
        for (int i = 0; i < written.size(); ++i) {
            const QString piece = ui.settings.m_strPath + QStringLiteral("/p_%1.jpg").arg(i);
            QCOMPARE(QFile::exists(piece), written[i] != QLatin1Char('-'));
            if (written[i] == QLatin1Char('-'))
                continue;
            JpegDecoder decoder;
            QVERIFY2(decoder.OpenFile(piece), qPrintable(piece));
            QCOMPARE(decoder.Metadata().sourceQuality, written[i] == QLatin1Char('c') ? 70 : 90);
        }
    }
};

QTEST_GUILESS_MAIN(TestBatchRun)
#include "tst_batchrun.moc"
