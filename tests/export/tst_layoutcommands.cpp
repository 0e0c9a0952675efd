/*
 * Drives LayoutCommands against real files in temporary folders, with lambdas standing in for the
 * file dialogs and an armed handler closing message boxes. Documents are filled with layers and
 * saved as layout files. These are then read back by a second document, by LayersFile directly or
 * by the cutter run in process, and the outcomes are compared as rectangles, settings, file names,
 * pixels or bytes. Other tests feed in damaged or refused layouts and check the reported reason,
 * the undo state and what is left on disk. A handler for a modal box has to be armed before the
 * call that opens the box.
 */
#include "doc/CKorvelDoc.h"
#include "doc/CRecentFileList.h"
#include "export/LayoutCommands.h"
#include "image/Picture.h"

#include "Fixtures.h"
#include "AnsweringExportUi.h"
#include "DocFixture.h"
#include "CutInProcess.h"
#include "ModalAnswer.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Rects = QList<Rect>;

using fixtures::pattern;

// Starts at index from, so a test can skip layers that were present before a load; a start at or
// past the count gives an empty list.
Rects layerRects(const CKorvelDoc& doc, int from = 0)
{
    Rects out;
    for (int i = from; i < doc.LayerCount(); ++i)
        out << doc.Layer(i)->SourceRect();
    return out;
}

// A file that can't be opened reads as empty, the same as an empty file. Two missing files would
// therefore compare equal, which is why the tests compare the folder listings before the contents.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the save dialog without showing it: the returned true stands for a confirmed choice.
// Path and unit flag are captured by value, so the chooser stays valid after the arguments passed
// here are gone.
LayoutCommands::SaveChooser saveTo(const QString& path, bool fractions)
{
    return [=](QWidget*, QString* chosen, bool* inFractions) {
        *chosen = path;
        *inFractions = fractions;
        return true;
    };
}

// The loading counterpart of saveTo. It has no unit flag because the layout file itself records
// its units.
LayoutCommands::LoadChooser loadFrom(const QString& path)
{
    return [=](QWidget*, QString* chosen) {
        *chosen = path;
        return true;
    };
}

// Closes the next message box, keeping its text.
void takeMessage(QString* text)
{
    // The handler writes through text later, while the box is open, so the string must still be
    // alive then. If the modal widget is not a QMessageBox, nothing is stored and the caller's
    // string stays empty.
    answerNextModal([text](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            *text = box->text();
            box->accept();
        }
    });
}

} // namespace

// Lets a Rects value travel in a test data column and come back through QFETCH. The macro has to
// stand at global scope, hence its place after the anonymous namespace.
Q_DECLARE_METATYPE(Rects)

class TestLayoutCommands : public QObject {
    Q_OBJECT

private slots:
    // A layout saved by the window, read by korvel-cut: the same pieces,
    // byte for byte, as the window's own export of those layers, in both
    // units.
    void korvelCutCutsTheWindowsLayout_data()
    {
        QTest::addColumn<bool>("fractions");
        QTest::newRow("pixels") << false;
        QTest::newRow("fractions") << true;
    }
    void korvelCutCutsTheWindowsLayout()
    {
        QFETCH(bool, fractions);
        QTemporaryDir dir;
        const QString picture = dir.filePath("p.jpg");
        // Both sides later decode this same JPEG file. Comparing against the pattern in memory
        // would bring in the loss of the first encoding.
        QVERIFY(Picture(pattern(257, 131)).Save(picture));
        CKorvelDoc doc;
        QVERIFY(doc.OnOpenDocument(picture));
        // Rect takes left, top, right, bottom. On the 257 by 131 picture the second touches the
        // bottom edge, the third runs past the right and bottom edges, and the last is a single
        // pixel, where a rounding error in fractions would show most.
        for (const Rect& r : { Rect(0, 0, 100, 50), Rect(33, 17, 250, 131), Rect(200, 100, 300, 160), Rect(5, 5, 6, 6) })
            doc.AddLayer(r);
        const QString layout = dir.filePath("layout.json");
        QWidget parent;
        LayoutCommands::Save(&parent, &doc, LayersFile::Style { 2, 640, 480 }, saveTo(layout, fractions));

        LayersFile read;
        QString error;
        QVERIFY2(read.Load(layout, &error), qPrintable(error));
        // The file is parsed on its own first, so a wrong unit or a lost style is reported here
        // and not as a byte difference further down.
        QCOMPARE(read.units, fractions ? LayersFile::Units::Fraction : LayersFile::Units::Pixel);
        QCOMPARE(read.style, std::optional(LayersFile::Style { 2, 640, 480 }));

        const QString window = dir.filePath("window");
        QVERIFY(QDir().mkdir(window));
        // The window's export goes to its own folder, which has to exist beforehand; the cutter's
        // pieces go to another, so neither run can overwrite the other's files.
        AnsweringExportUi ui(window);
        doc.OnFileSave(ui);
        const QString cut = dir.filePath("cut");
        QString err;
        // The name and digit options make the cutter's file names match the window's, so the
        // pieces can be compared in pairs.
        QCOMPARE(runCutInProcess({ "--layers", layout, "--out", cut, "--name", "l", "--digits", "1", "-q", picture }, &err), 0);
        const QStringList names = QDir(window).entryList(QDir::Files, QDir::Name);
        // Fixes the list at four names; with an empty list the loop below would pass without
        // comparing anything.
        QCOMPARE(names, QStringList({ "l0.jpg", "l1.jpg", "l2.jpg", "l3.jpg" }));
        QCOMPARE(QDir(cut).entryList(QDir::Files, QDir::Name), names);
        for (const QString& name : names)
            QVERIFY2(readAll(window + "/" + name) == readAll(cut + "/" + name), qPrintable(name));
    }

    // Names and a layer's own output settings go into the layout file and
    // come back with 载入布局; korvel-cut puts the names where --name says
    // {name} and writes each layer in its own format. A layout of plain
    // rectangles is the file it always was.
    void namesAndSettingsRoundTrip()
    {
        QTemporaryDir dir;
        const QString picture = dir.filePath("p.jpg");
        QVERIFY(Picture(pattern(120, 80)).Save(picture));
        CKorvelDoc doc;
        QVERIFY(doc.OnOpenDocument(picture));
        doc.AddLayers({ Rect(0, 0, 40, 30), Rect(40, 0, 90, 30), Rect(0, 40, 60, 80) });
        const QString plain = dir.filePath("plain.json");
        QWidget parent;
        LayoutCommands::Save(&parent, &doc, LayersFile::Style { 0, 1, 1 }, saveTo(plain, false));
        QVERIFY(!readAll(plain).contains("name"));
        // A layer without a name or settings is a bare array. The expected text includes line
        // breaks and indentation, so a change of JSON layout fails here too.
        QVERIFY(readAll(plain).contains("[\n            0,\n            0,\n            40,\n            30\n        ]"));

        // Layer 1 stays unnamed and layer 2 gets no output settings, so one file covers name with
        // format, format alone and name alone.
        QVERIFY(doc.RenameLayer(0, QStringLiteral("天空")));
        QVERIFY(doc.RenameLayer(2, QStringLiteral("ground")));
        LayerOutput png;
        png.kind = PieceFormat::Kind::Png;
        LayerOutput webp;
        webp.kind = PieceFormat::Kind::Webp;
        webp.lossless = true;
        QVERIFY(doc.SetLayerOutput(0, png));
        QVERIFY(doc.SetLayerOutput(1, webp));
        const QString layout = dir.filePath("named.json");
        LayoutCommands::Save(&parent, &doc, LayersFile::Style { 0, 1, 1 }, saveTo(layout, false));

        CKorvelDoc other;
        QVERIFY(other.OnOpenDocument(picture));
        LayoutCommands::Load(&parent, &other, loadFrom(layout));
        QCOMPARE(other.LayerCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(other.Layer(i)->SourceRect(), doc.Layer(i)->SourceRect());
            QCOMPARE(other.Layer(i)->Name(), doc.Layer(i)->Name());
            QCOMPARE(other.Layer(i)->Output(), doc.Layer(i)->Output());
        }

        const QString cut = dir.filePath("cut");
        QString err;
        QCOMPARE(runCutInProcess({ "--layers", layout, "--out", cut, "--name", "{name}", "-q", picture }, &err), 0);
        // The unnamed layer falls back to its index, giving 1.webp, and the layer without its own
        // format follows the JPEG source, giving ground.jpg.
        QCOMPARE(QDir(cut).entryList(QDir::Files, QDir::Name),
            QStringList({ "1.webp", "ground.jpg", QStringLiteral("天空.png") }));
        // Pixels can be compared exactly because PNG is lossless. Both sides need one format,
        // since QImage equality also looks at the format.
        QCOMPARE(QImage(cut + QStringLiteral("/天空.png")).convertToFormat(QImage::Format_RGB32),
            other.Layer(0)->GetImage().Image());
        // WebP data sits in a RIFF container, so this checks the real encoding and not just the
        // suffix.
        QVERIFY(readAll(cut + "/1.webp").startsWith("RIFF"));
        // Without {name} the names change nothing.
        const QString numbered = dir.filePath("numbered");
        // Leaving out the names does not leave out the settings: each layer still gets its own
        // format.
        QCOMPARE(runCutInProcess({ "--layers", layout, "--out", numbered, "--name", "l", "-q", picture }, &err), 0);
        QCOMPARE(QDir(numbered).entryList(QDir::Files, QDir::Name), QStringList({ "l0.png", "l1.webp", "l2.jpg" }));
    }

    // A layer's own scale is kept in the layout file, read back by the
    // window and by korvel-cut --layers, and honoured by both: that layer's
    // one file at its scale (the same bytes from either), the others at
    // full size; a bad scale in a layout file is refused with its reason.
    void layerScaleTravels()
    {
        QTemporaryDir dir;
        const QString picture = dir.filePath("p.jpg");
        QVERIFY(Picture(pattern(120, 80)).Save(picture));
        CKorvelDoc doc;
        QVERIFY(doc.OnOpenDocument(picture));
        doc.AddLayers({ Rect(0, 0, 40, 30), Rect(40, 0, 100, 40) });
        LayerOutput half;
        // One half is exact in binary, so it prints as 0.5 and survives the comparison after
        // loading without a tolerance.
        half.scale = 0.5;
        QVERIFY(doc.SetLayerOutput(1, half));
        QWidget parent;
        const QString layout = dir.filePath("scaled.json");
        LayoutCommands::Save(&parent, &doc, LayersFile::Style { 0, 1, 1 }, saveTo(layout, false));
        QVERIFY2(readAll(layout).contains("\"scale\": 0.5"), readAll(layout).constData());

        CKorvelDoc other;
        QVERIFY(other.OnOpenDocument(picture));
        LayoutCommands::Load(&parent, &other, loadFrom(layout));
        QCOMPARE(other.LayerCount(), 2);
        QCOMPARE(other.Layer(1)->Output(), half);

        const QString cut = dir.filePath("cut");
        QString err;
        QCOMPARE(runCutInProcess({ "--layers", layout, "--out", cut, "--name", "l", "-q", picture }, &err), 0);
        QCOMPARE(QDir(cut).entryList(QDir::Files, QDir::Name), QStringList({ "l0.jpg", "l1.jpg" }));
        QCOMPARE(QImage(cut + "/l0.jpg").size(), QSize(40, 30));
        // Layer 1 is 60 by 40 (40 to 100 across, 0 to 40 down), so half scale gives 30 by 20.
        // Layer 0 has no scale and keeps 40 by 30.
        QCOMPARE(QImage(cut + "/l1.jpg").size(), QSize(30, 20));

        const QString window = dir.filePath("window");
        QVERIFY(QDir().mkdir(window));
        AnsweringExportUi ui(window);
        // The export runs from the reloaded document, so the window's bytes depend on the scale
        // having come through the file.
        other.OnFileSave(ui);
        QCOMPARE(QDir(window).entryList(QDir::Files, QDir::Name), QDir(cut).entryList(QDir::Files, QDir::Name));
        for (const QString& name : QDir(cut).entryList(QDir::Files))
            QVERIFY2(readAll(window + "/" + name) == readAll(cut + "/" + name), qPrintable(name));

        // Two numbers that are refused and one value of the wrong type; the last carries its own
        // quotes so that it lands in the JSON as a string. The reason must mention the scale in
        // each case.
        for (const char* bad : { "0", "1.5", "\"half\"" }) {
            const QString file = dir.filePath("bad.json");
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("{\"layers\": [{\"x\": 0, \"y\": 0, \"w\": 4, \"h\": 4, \"scale\": ") + bad + "}]}");
            f.close();
            LayersFile read;
            QString why;
            QVERIFY(!read.Load(file, &why));
            QVERIFY2(why.contains("scale"), qPrintable(why));
        }
    }

    // Layouts saved and loaded are offered again under 最近的布局, newest
    // first; one that is gone leaves the list when it is asked for.
    void recentLayouts()
    {
        // The exact lists compared below need an empty start. QSettings outlasts the process, and
        // other tests in this class save and load layouts as well.
        QSettings(QString::fromUtf8(CRecentFileList::Organization()), QString::fromUtf8(CRecentFileList::Application())).clear();
        QTemporaryDir dir;
        const QString picture = dir.filePath("p.jpg");
        QVERIFY(Picture(pattern(60, 40)).Save(picture));
        CKorvelDoc doc;
        QVERIFY(doc.OnOpenDocument(picture));
        doc.AddLayers({ Rect(0, 0, 10, 10) });
        QVERIFY(doc.RenameLayer(0, QStringLiteral("corner")));
        QWidget parent;
        const QString first = dir.filePath("first.json"), second = dir.filePath("second.json");
        LayoutCommands::Save(&parent, &doc, LayersFile::Style {}, saveTo(first, false));
        LayoutCommands::Save(&parent, &doc, LayersFile::Style {}, saveTo(second, true));
        QCOMPARE(LayoutCommands::RecentLayouts(), QStringList({ second, first }));

        CKorvelDoc other;
        QVERIFY(other.OnOpenDocument(picture));
        // Loading an entry moves it to the front without adding it twice: second, first becomes
        // first, second.
        LayoutCommands::LoadRecent(&parent, &other, first);
        QCOMPARE(other.LayerCount(), 1);
        QCOMPARE(other.Layer(0)->Name(), QStringLiteral("corner"));
        QCOMPARE(LayoutCommands::RecentLayouts(), QStringList({ first, second }));

        QVERIFY(QFile::remove(second));
        QString message;
        // Armed before the call, because LoadRecent does not return until its box is closed.
        takeMessage(&message);
        LayoutCommands::LoadRecent(&parent, &other, second);
        QVERIFY(message.startsWith(QStringLiteral("布局没有载入")));
        // The failed load leaves the document's layer in place; only the list of recent layouts
        // changes.
        QCOMPARE(other.LayerCount(), 1);
        QCOMPARE(LayoutCommands::RecentLayouts(), QStringList({ first }));
    }

    // A layout whose names would clash, or lead out of the folder, writes
    // nothing.
    void layoutNamesRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("status");
        // The rectangles lie side by side, x 0 to 4 and 4 to 8, so the repeated name is the only
        // clash.
        QTest::newRow("two layers of one name")
            << QByteArray("{\"layers\": [{\"x\": 0, \"y\": 0, \"w\": 4, \"h\": 4, \"name\": \"a\"},"
                          " {\"x\": 4, \"y\": 0, \"w\": 4, \"h\": 4, \"name\": \"a\"}]}")
            << 2;
        QTest::newRow("a folder in the name")
            << QByteArray("{\"layers\": [{\"x\": 0, \"y\": 0, \"w\": 4, \"h\": 4, \"name\": \"../a\"}]}") << 2;
        QTest::newRow("unknown format")
            << QByteArray("{\"layers\": [{\"x\": 0, \"y\": 0, \"w\": 4, \"h\": 4, \"format\": \"gif\"}]}") << 2;
    }
    void layoutNamesRefused()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, status);
        QTemporaryDir dir;
        const QString picture = dir.filePath("p.jpg");
        QVERIFY(Picture(pattern(40, 30)).Save(picture));
        const QString layout = dir.filePath("l.json");
        QFile f(layout);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        f.close();
        QString err;
        QCOMPARE(runCutInProcess({ "--layers", layout, "--out", dir.filePath("out"), "--name", "{name}", "-q", picture }, &err), status);
        // The output folder may be missing or present but empty; both count as nothing written.
        QVERIFY(!QDir(dir.filePath("out")).exists() || QDir(dir.filePath("out")).isEmpty());
        // Just the picture and the layout may be here. A piece named ../a would leave the out
        // folder and turn up in this listing.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).size() == 2);
    }

    // A layout loaded into a window: its rectangles added after the layers
    // there, as one undo step. Fractions follow the picture's size; pixels
    // stay where they are, clipped by the edge, and what lies wholly
    // outside is left out and said.
    void loadIntoAnotherPicture_data()
    {
        QTest::addColumn<bool>("fractions");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Rects>("expected");
        // An empty message means that no box is expected for that row.
        QTest::addColumn<QString>("message");
        QTest::newRow("fractions, same size") << true << QSize(200, 100)
                                              << Rects { Rect(0, 0, 100, 50), Rect(100, 50, 200, 100), Rect(150, 0, 170, 30) }
                                              << QString();
        QTest::newRow("fractions, twice the size")
            << true << QSize(400, 200) << Rects { Rect(0, 0, 200, 100), Rect(200, 100, 400, 200), Rect(300, 0, 340, 60) }
            << QString();
        // Edges are scaled and rounded, not widths: 100 of 200 becomes 166.5 of 333, so 167, for
        // both the first right edge and the second left edge. Rounding the second width to 167 as
        // well would end it at 334, one past the picture.
        QTest::newRow("fractions, odd size: neighbours still meet")
            << true << QSize(333, 77) << Rects { Rect(0, 0, 167, 39), Rect(167, 39, 333, 77), Rect(250, 0, 283, 23) }
            << QString();
        // The second rectangle overlaps the 120 by 60 picture in its corner and keeps its full
        // extent. The third starts at x 150, beyond the edge, and is the one counted as left out.
        QTest::newRow("pixels, smaller picture")
            << false << QSize(120, 60) << Rects { Rect(0, 0, 100, 50), Rect(100, 50, 200, 100) }
            << QStringLiteral("已加入 2 个图层；1 个图层完全在图片（120 × 60）之外，没有加入。");
    }
    void loadIntoAnotherPicture()
    {
        QFETCH(bool, fractions);
        QFETCH(QSize, size);
        QFETCH(Rects, expected);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString layout = dir.filePath("layout.json");
        QWidget parent;
        {
            // The source document ends with this block, so the layout file is all that reaches the
            // load.
            auto source = MakeDocument(pattern(200, 100));
            for (const Rect& r : { Rect(0, 0, 100, 50), Rect(100, 50, 200, 100), Rect(150, 0, 170, 30) })
                source->AddLayer(r);
            LayoutCommands::Save(&parent, source.get(), LayersFile::Style {}, saveTo(layout, fractions));
        }
        const QImage pixels = pattern(size.width(), size.height());
        auto doc = MakeDocument(pixels);
        // Holds index 0, so the loaded rectangles have to start at 1; it must also survive the
        // undo at the end.
        doc->AddLayer(Rect(1, 1, 5, 5));
        const int steps = doc->UndoCount();
        QString said;
        // Armed only when a box is due. Otherwise said stays empty, which is what the row expects.
        if (!message.isEmpty())
            takeMessage(&said);
        LayoutCommands::Load(&parent, doc.get(), loadFrom(layout));
        QCOMPARE(said, message);
        QCOMPARE(layerRects(*doc, 1), expected);
        // Clipped as a drawn layer: the pixels inside the picture.
        const Rect& last = doc->Layer(doc->LayerCount() - 1)->SourceRect();
        // SourceRect may reach past the picture while the layer's image may not. For the smaller
        // picture, 100,50 to 200,100 is cut down to 20 by 10 pixels.
        const QRect inside = last.toQRect() & pixels.rect();
        QCOMPARE(doc->Layer(doc->LayerCount() - 1)->GetImage().Image().convertToFormat(QImage::Format_RGB32),
            pixels.copy(inside));
        // Several rectangles count as one step, so a single undo must remove them all and leave
        // the earlier layer.
        QCOMPARE(doc->UndoCount(), steps + 1);
        doc->Undo();
        QCOMPARE(doc->LayerCount(), 1);
    }

    // A file that is not a layout is said to be one, and nothing changes.
    void damagedFileChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("why");
        // The rows fail at different depths: text that breaks off, valid JSON without a layer
        // list, and a list with an impossible size. For the last, the message only has to name the
        // file.
        QTest::newRow("not JSON") << QByteArray("{\"layers\": [[0, 0, 1") << QStringLiteral("不是有效的 JSON");
        QTest::newRow("no layers") << QByteArray("{\"units\": \"pixel\"}") << QStringLiteral("缺少图层列表");
        QTest::newRow("a negative width") << QByteArray("[[0, 0, -4, 5]]") << QStringLiteral("layout.json");
    }
    void damagedFileChangesNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString layout = dir.filePath("layout.json");
        QFile f(layout);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        auto doc = MakeDocument(pattern(50, 50));
        QWidget parent;
        QString said;
        takeMessage(&said);
        LayoutCommands::Load(&parent, doc.get(), loadFrom(layout));
        QVERIFY2(said.startsWith(QStringLiteral("布局没有载入：")) && said.contains(why), qPrintable(said));
        QCOMPARE(doc->LayerCount(), 0);
        // A refused load must not leave an empty undo step behind either.
        QVERIFY(!doc->CanUndo());
    }

    // Saving into a folder that is not there says so and leaves nothing.
    void unwritableFolderIsSaid()
    {
        QTemporaryDir dir;
        auto doc = MakeDocument(pattern(50, 50));
        doc->AddLayer(Rect(0, 0, 10, 10));
        QWidget parent;
        QString said;
        takeMessage(&said);
        // The folder gone is never created, so the file can't be opened for writing.
        LayoutCommands::Save(&parent, doc.get(), LayersFile::Style {}, saveTo(dir.filePath("gone/layout.json"), false));
        QVERIFY2(said.startsWith(QStringLiteral("布局没有保存：")), qPrintable(said));
        // Neither the folder nor a partial file may appear. The dot entries are filtered out
        // because they would keep the listing from ever being empty.
        QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
};

// Supplies main with the application object that the widgets and message boxes need. The moc
// output is included after it because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TestLayoutCommands)
#include "tst_layoutcommands.moc"
