/*
 * Runs the program and its command-line tool in English and fails on any Chinese character left in
 * what they show. Window and dialog texts are gathered by CollectTexts and filtered by Chinese,
 * while messages are caught from the box, status bar or process output that carries them. Texts
 * with a number in them go through render functions sharing one signature, which counts() calls
 * for 1 and 2 things in both languages. The tests share a temporary folder holding a.jpg and the
 * KORVEL_LANG variable, which must be set before an AppFixture is made or a process started.
 */
#include "../app/AppFixture.h"
#include "AnsweringExportUi.h"
#include "ModalAnswer.h"

#include "adjust/CDlgCirCle.h"
#include "adjust/CDlgDealImg.h"
#include "adjust/CDlgDetect.h"
#include "adjust/CDlgDivide.h"
#include "app/CAboutDlg.h"
#include "doc/BatchRun.h"
#include "doc/CKorvelDoc.h"
#include "doc/ExportRun.h"
#include "export/CDlgSVTip.h"
#include "export/CDlgSave.h"
#include "export/LayoutCommands.h"
#include "views/CDlgLayerProps.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

// Han characters and the full-width punctuation that goes with them.
bool HasChinese(const QString& text)
{
    // The three ranges take in marks such as 。, the ideographs, and full-width forms such as ， and
    // （. Curly quotes and the × sign lie outside them, so “a.jpg” and 320 × 240 are allowed in
    // English texts.
    static const QRegularExpression chinese(QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return text.contains(chinese);
}

// Every text a user can see in or through w: titles, labels, buttons, list
// items, headers, tips and the actions of its menus.
void CollectTexts(QWidget* w, QStringList* out)
{
    // The prefix names the widget and the kind of text, so a failure says where to look. It is
    // part of the string searched afterwards, so object names count as text too.
    const auto add = [out](const QString& where, const QString& text) {
        if (!text.isEmpty())
            *out << where + QStringLiteral(": ") + text;
    };
    // findChildren searches all levels, hidden widgets included, but leaves out w itself;
    // prepending w brings in its own title and actions.
    QList<QWidget*> widgets = w->findChildren<QWidget*>();
    widgets.prepend(w);
    for (QWidget* c : widgets) {
        const QString name = QString::fromLatin1(c->metaObject()->className()) + QLatin1Char(' ') + c->objectName();
        add(name + QStringLiteral(" title"), c->windowTitle());
        add(name + QStringLiteral(" tip"), c->toolTip());
        add(name + QStringLiteral(" status tip"), c->statusTip());
        if (auto* label = qobject_cast<QLabel*>(c))
            add(name, label->text());
        // The casts are independent tests, not a chain, so a widget gives every kind of text it
        // has. QAbstractButton covers push buttons, check boxes and radio buttons alike.
        if (auto* button = qobject_cast<QAbstractButton*>(c))
            add(name, button->text());
        if (auto* group = qobject_cast<QGroupBox*>(c))
            add(name, group->title());
        if (auto* edit = qobject_cast<QLineEdit*>(c))
            add(name + QStringLiteral(" placeholder"), edit->placeholderText());
        if (auto* combo = qobject_cast<QComboBox*>(c))
            for (int i = 0; i < combo->count(); ++i)
                add(name + QStringLiteral(" item"), combo->itemText(i));
        // horizontalHeaderItem is null for a column whose header was never set, hence the check
        // before its text is read.
        if (auto* table = qobject_cast<QTableWidget*>(c))
            for (int i = 0; i < table->columnCount(); ++i)
                if (table->horizontalHeaderItem(i))
                    add(name + QStringLiteral(" header"), table->horizontalHeaderItem(i)->text());
        for (QAction* a : c->actions()) {
            add(name + QStringLiteral(" action"), a->text());
            add(name + QStringLiteral(" action tip"), a->toolTip());
            add(name + QStringLiteral(" action status tip"), a->statusTip());
            if (a->menu())
                add(name + QStringLiteral(" menu"), a->menu()->title());
        }
    }
}

// Returns the offending texts rather than a bool, so that callers can join them into the failure
// message.
QStringList Chinese(const QStringList& texts)
{
    QStringList found;
    for (const QString& t : texts)
        if (HasChinese(t))
            found << t;
    return found;
}

// One text with a count in it, as the user meets it: n things, a picture
// at picture (320 x 240) and an empty folder to work in.
using CountedText = std::function<QString(AppFixture& f, const QString& picture, const QString& folder, int n)>;

// Closes a picture holding n unexported layers and returns the question asked. The replacement
// question records its text and answers Discard, so no dialog opens and the window can close. An
// empty string means the picture did not open; counts() then fails, since it looks for a non-empty
// text in it.
QString DiscardQuestion(AppFixture& f, const QString& picture, const QString&, int n)
{
    QString asked;
    f.frame->SetDiscardQuestion([&asked](QWidget*, const QString& text, bool) {
        asked = text;
        return CMainFrame::CloseAnswer::Discard;
    });
    CKorvelDoc* doc = f.app.OpenDocumentFile(picture);
    if (!doc)
        return QString();
    // Each rectangle is 15 wide at a step of 20, so they never overlap: 0 to 15, then 20 to 35. On
    // a picture 320 wide they stay inside for n up to 16.
    for (int i = 0; i < n; ++i)
        doc->AddLayer(Rect(i * 20, 0, i * 20 + 15, 15));
    f.frame->ActiveChild()->close();
    return asked;
}

// n layers cleared with Ctrl+Q: what the status bar says.
QString ClearedStatus(AppFixture& f, const QString& picture, const QString&, int n)
{
    CKorvelDoc* doc = f.app.OpenDocumentFile(picture);
    if (!doc)
        return QString();
    for (int i = 0; i < n; ++i)
        doc->AddLayer(Rect(i * 20, 0, i * 20 + 15, 15));
    // The key goes straight to the view of the active child, so the test does not depend on which
    // widget has the focus.
    QTest::keyClick(f.frame->ActiveChild()->GetShowView(), Qt::Key_Q, Qt::ControlModifier);
    return f.frame->StatusText();
}

// n columns by n rows of the whole picture.
QString DivideStatus(AppFixture& f, const QString&, const QString&, int n)
{
    // The dialog is neither shown nor run; setting the spin boxes must update the status label by
    // itself. With n = 2 that is 2 columns by 2 rows, hence 4 layers in the expected text.
    CDlgDivide dialog(f.frame, Rect(0, 0, 320, 240), Rect());
    // static_cast checks nothing at run time, so these three casts must be kept in step with the
    // classes of the controls behind the ids.
    static_cast<QSpinBox*>(dialog.GetDlgItem(CDlgDivide::IDC_DIVIDE_COLUMNS))->setValue(n);
    static_cast<QSpinBox*>(dialog.GetDlgItem(CDlgDivide::IDC_DIVIDE_ROWS))->setValue(n);
    return static_cast<QLabel*>(dialog.GetDlgItem(CDlgDivide::IDC_DIVIDE_STATUS))->text();
}

// A layout with n layers on the picture and n wholly outside it.
QString LayoutLoaded(AppFixture& f, const QString& picture, const QString& folder, int n)
{
    CKorvelDoc* doc = f.app.OpenDocumentFile(picture);
    QStringList layers;
    // Each turn adds a pair: one layer at y 0 and one at y 1000, far below a picture 240 high. For
    // n = 2 the file lists four layers, at x 0, 0, 20 and 20, of which two can be added.
    for (int i = 0; i < n; ++i)
        layers << QStringLiteral("[%1, 0, 10, 10]").arg(i * 20) << QStringLiteral("[%1, 1000, 10, 10]").arg(i * 20);
    const QString path = folder + QStringLiteral("/layout.json");
    QFile file(path);
    if (!doc || !file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QStringLiteral("{ \"layers\": [%1] }").arg(layers.join(QStringLiteral(", "))).toUtf8());
    // Closing writes out the buffered text; Load opens the file by its path and would otherwise
    // find it incomplete.
    file.close();
    QString shown;
    // Armed before Load because the box is answered from inside its own event loop, while Load has
    // not yet returned. The text is read right after Load, so the box must have come up by then.
    answerNextModal([&shown](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            shown = box->text();
            box->accept();
        }
    });
    // Stands in for the file dialog: the callback hands over the path and returns true, as if the
    // user had chosen that file.
    LayoutCommands::Load(f.frame, doc, [path](QWidget*, QString* chosen) {
        *chosen = path;
        return true;
    });
    return shown;
}

// n pictures cut into n layers each.
QString BatchSummary(AppFixture&, const QString& picture, const QString& folder, int n)
{
    // Gives the run its answers without a dialog. The base fills in the settings first, so the
    // name set afterwards is the one that stands.
    struct StemUi : AnsweringExportUi {
        using AnsweringExportUi::AnsweringExportUi;
        bool AskSettings(SaveSettings& out) override
        {
            AnsweringExportUi::AskSettings(out);
            out.m_strName = QStringLiteral("{stem}_");
            return true;
        }
    } ui(folder);
    QStringList pictures;
    std::vector<Rect> layers;
    // n counts both the pictures and the layers: n = 2 makes p0.jpg and p1.jpg and two rectangles,
    // so 2 × 2 = 4 files are expected, 2 for each picture. QFile::copy does not replace an
    // existing file, which is one reason the folder must be empty.
    for (int i = 0; i < n; ++i) {
        pictures << folder + QStringLiteral("/p%1.jpg").arg(i);
        QFile::copy(picture, pictures.back());
        layers.push_back(Rect(i * 20, 0, i * 20 + 15, 15));
    }
    BatchRun run(pictures, layers, ui);
    run.Run();
    return run.Summary();
}

QString ExportFailures(AppFixture&, const QString&, const QString&, int n)
{
    // Builds the list by count and value, n copies of one failure, so the message is tested
    // without any export having to fail.
    return ExportRun::ClosingMessage(std::vector<ExportRun::Failure>(size_t(n), { QStringLiteral("l0.jpg"), QStringLiteral("-") }));
}

QString ExportCancelled(AppFixture&, const QString&, const QString&, int n)
{
    return ExportRun::StoppedMessage(n, {});
}

// korvel-cut cutting n x 1 tiles into a folder that already holds them.
QString CutOverExisting(AppFixture&, const QString& picture, const QString& folder, int n)
{
    // The first run fills the folder; the second finds the same names there and, given neither
    // --overwrite nor --skip-existing, has to refuse. out is overwritten on each turn, so only the
    // second run's message is returned.
    QString out;
    for (int run = 0; run < 2; ++run) {
        QProcess cut;
        // A QProcess inherits this process's environment, which is how the KORVEL_LANG set by
        // counts() reaches the tool.
        cut.start(QStringLiteral(KORVEL_CUT_EXE),
            { QStringLiteral("--grid"), QStringLiteral("%1x1").arg(n), QStringLiteral("--out"), folder, picture });
        if (!cut.waitForFinished(30000))
            return QString();
        out = QString::fromUtf8(cut.readAllStandardError());
    }
    return out;
}

} // namespace

// Qt Test calls initTestCase once before the other slots, and a slot ending in _data before the
// test of the same name, which then runs once per row. A new slot must therefore not end in _data
// unless it supplies rows.
class TestEnglish : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mainWindow();
    void dialogs_data();
    void dialogs();
    void messages();
    void korvelCut_data();
    void korvelCut();
    void counts_data();
    void counts();

private:
    QTemporaryDir m_dir;
};

void TestEnglish::initTestCase()
{
    // The program reads this when it starts; here, when each CKorvelApp is made.
    qputenv("KORVEL_LANG", "en");
    QVERIFY(m_dir.isValid());
    // The size matters beyond this line: the layout rows in counts_data quote 320 × 240 as the
    // size of the picture.
    QVERIFY(WritePicture(m_dir.filePath(QStringLiteral("a.jpg")), 320, 240));
}

// The main window with a picture open: every menu and command, its tips and
// status prompts, the toolbar and the status bar.
void TestEnglish::mainWindow()
{
    AppFixture f;
    QVERIFY(f.Start());
    QVERIFY(f.app.OpenDocumentFile(m_dir.filePath(QStringLiteral("a.jpg"))));
    // An exact English text, since finding no Chinese would not by itself prove that the English
    // one is shown.
    QCOMPARE(f.frame->menuBar()->actions().value(0)->text(), QStringLiteral("&File"));

    QStringList texts;
    CollectTexts(f.frame, &texts);
    // Menus not shown yet and every command, with or without a menu item.
    for (QMenu* menu : f.frame->findChildren<QMenu*>())
        CollectTexts(menu, &texts);
    for (QAction* a : f.frame->findChildren<QAction*>())
        texts << a->text() << a->statusTip() << a->toolTip();
    texts << f.frame->StatusText();
    // Guards against an empty success: if the collecting broke and found next to nothing, the
    // check for Chinese would pass without having looked at anything.
    QVERIFY(texts.size() > 50);
    const QStringList chinese = Chinese(texts);
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
    QCOMPARE(f.frame->StatusText(), QStringLiteral("Ready"));
}

void TestEnglish::dialogs_data()
{
    // The rows hold functions that make a dialog, not dialogs, because the frame that becomes the
    // parent exists only once the test has started its own AppFixture. Each lambda is wrapped in
    // std::function explicitly, as the type of the value must match the column.
    QTest::addColumn<std::function<QDialog*(QWidget*)>>("make");
    QTest::newRow("About") << std::function<QDialog*(QWidget*)>([](QWidget* p) { return new CAboutDlg(p); });
    QTest::newRow("brightness and contrast")
        << std::function<QDialog*(QWidget*)>([](QWidget* p) { return new CDlgDealImg(p, nullptr); });
    QTest::newRow("rotation")
        << std::function<QDialog*(QWidget*)>([](QWidget* p) { return new CDlgCirCle(p, nullptr); });
    QTest::newRow("find layers") << std::function<QDialog*(QWidget*)>([](QWidget* p) {
        QImage picture(200, 150, QImage::Format_RGB32);
        picture.fill(Qt::white);
        return new CDlgDetect(p, picture);
    });
    QTest::newRow("divide") << std::function<QDialog*(QWidget*)>(
        [](QWidget* p) { return new CDlgDivide(p, Rect(0, 0, 320, 240), Rect(0, 0, 90, 90)); });
    QTest::newRow("layer properties")
        << std::function<QDialog*(QWidget*)>([](QWidget* p) { return new CDlgLayerProps(p, Rect(0, 0, 40, 30)); });
    QTest::newRow("save") << std::function<QDialog*(QWidget*)>([](QWidget* p) { return new CDlgSave(p); });
    QTest::newRow("replace file") << std::function<QDialog*(QWidget*)>([](QWidget* p) { return new CDlgSVTip(p); });
}

void TestEnglish::dialogs()
{
    QFETCH(std::function<QDialog*(QWidget*)>, make);
    AppFixture f;
    QVERIFY(f.Start());
    // Declared after the fixture, so the dialog is destroyed first, while its parent frame still
    // exists; the other way round the frame would delete its child and the pointer would delete it
    // again.
    std::unique_ptr<QDialog> dialog(make(f.frame));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QStringList texts;
    CollectTexts(dialog.get(), &texts);
    QVERIFY(!texts.isEmpty());
    const QStringList chinese = Chinese(texts);
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
}

// A message built from the core's reason: a file that is not a picture.
void TestEnglish::messages()
{
    AppFixture f;
    QVERIFY(f.Start());
    const QString bad = m_dir.filePath(QStringLiteral("bad.jpg"));
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The name ends in .jpg but the bytes are plain text, so the file exists and can be read, and
    // only decoding it can fail.
    file.write("not a picture at all");
    file.close();
    QString shown;
    answerNextModal([&shown](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            // The first button's text is taken along with the message, so a button left in Chinese
            // fails the test as well.
            shown = box->text() + QLatin1Char('\n') + box->buttons().value(0)->text();
            box->accept();
        }
    });
    QVERIFY(!f.app.OpenDocumentFile(bad));
    QVERIFY2(shown.startsWith(QStringLiteral("Cannot open the picture")), qPrintable(shown));
    QVERIFY2(!HasChinese(shown), qPrintable(shown));
}

void TestEnglish::korvelCut_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    // The expected text is a plain literal; QTestData turns it into a QString, which matches the
    // column.
    QTest::newRow("help") << QStringList { "--help" } << "Usage: korvel-cut";
    QTest::newRow("usage error") << QStringList { "--grid", "4by3", "a.jpg" } << "--grid 4by3: must be COLSxROWS";
    QTest::newRow("missing picture") << QStringList { "--grid", "2x2", "missing.jpg" } << "Cannot read the picture";
    // Built from a table entry: was shown as mojibake before it was translated.
    QTest::newRow("option for another mode") << QStringList { "--detect", "bands", "--padding", "3", "a.jpg" }
                                             << "--padding is only for --detect photos or objects";
}

// Through the built program, as a user runs it.
void TestEnglish::korvelCut()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QProcess cut;
    // The rows name their pictures without a folder, so a.jpg is the one made in initTestCase and
    // missing.jpg is found nowhere.
    cut.setWorkingDirectory(m_dir.path());
    cut.start(QStringLiteral(KORVEL_CUT_EXE), arguments);
    QVERIFY(cut.waitForFinished(30000));
    // Both streams are joined, so a row need not say whether its text goes to standard output, as
    // help may, or to standard error.
    const QString out = QString::fromUtf8(cut.readAllStandardOutput() + cut.readAllStandardError());
    QVERIFY2(out.contains(expected), qPrintable(out));
    QVERIFY2(!HasChinese(out), qPrintable(out));
}

void TestEnglish::counts_data()
{
    QTest::addColumn<CountedText>("render");
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("english");
    QTest::addColumn<QStringList>("chinese");
    // Adds n to the row's name, so the two rows of one message can be told apart in the results,
    // as in "cleared, 1" and "cleared, 2".
    const auto row = [](const char* name, const CountedText& render, int n, const QStringList& english,
                         const QStringList& chinese) {
        QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(name)).arg(n)))
            << render << n << english << chinese;
    };
    row("discard question", DiscardQuestion, 1, { "“a.jpg” has 1 layer that was not exported; it is lost" },
        { "“a.jpg”中有 1 个图层还没有导出，关闭后就会丢失。" });
    row("discard question", DiscardQuestion, 2, { "“a.jpg” has 2 layers that were not exported; they are lost" },
        { "“a.jpg”中有 2 个图层还没有导出，关闭后就会丢失。" });
    // English changes more than the noun between 1 and 2: the verb and the pronoun follow it, "was
    // … it" against "were … them". The Chinese rows differ only in the number.
    row("cleared", ClearedStatus, 1, { "1 layer was cleared. “Undo” (Alt+Backspace) brings it back." },
        { "已清除 1 个图层。“撤销上一步”(Alt+Backspace) 可以把它们找回。" });
    row("cleared", ClearedStatus, 2, { "2 layers were cleared. “Undo” (Alt+Backspace) brings them back." },
        { "已清除 2 个图层。“撤销上一步”(Alt+Backspace) 可以把它们找回。" });
    row("divide", DivideStatus, 1, { "A 320 × 240 pixel area divided into 1 column × 1 row: 1 layer" },
        { "320 × 240 像素的区域分成 1 列 × 1 行，共 1 个图层" });
    row("divide", DivideStatus, 2, { "A 320 × 240 pixel area divided into 2 columns × 2 rows: 4 layers" },
        { "320 × 240 像素的区域分成 2 列 × 2 行，共 4 个图层" });
    row("layout", LayoutLoaded, 1,
        { "1 layer added; 1 layer lies entirely outside the picture (320 × 240) and was not added." },
        { "已加入 1 个图层；1 个图层完全在图片（320 × 240）之外，没有加入。" });
    row("layout", LayoutLoaded, 2,
        { "2 layers added; 2 layers lie entirely outside the picture (320 × 240) and were not added." },
        { "已加入 2 个图层；2 个图层完全在图片（320 × 240）之外，没有加入。" });
    // Two texts are expected here, the total and the line of one picture; each is looked for
    // separately, so whatever stands between them does not matter.
    row("batch", BatchSummary, 1, { "Batch cut finished: 1 picture, 1 file saved.", "p0.jpg: 1 file saved" },
        { "批量切割完毕：1 张图片，已保存 1 个文件。", "p0.jpg：已保存 1 个文件" });
    row("batch", BatchSummary, 2, { "Batch cut finished: 2 pictures, 4 files saved.", "p1.jpg: 2 files saved" },
        { "批量切割完毕：2 张图片，已保存 4 个文件。", "p1.jpg：已保存 2 个文件" });
    row("export failures", ExportFailures, 1, { "1 file was not saved:\nl0.jpg: -" }, { "1 个文件保存失败：\nl0.jpg：-" });
    row("export failures", ExportFailures, 2, { "2 files were not saved:\nl0.jpg: -" }, { "2 个文件保存失败：\nl0.jpg：-" });
    row("export cancelled", ExportCancelled, 1, { "Cancelled. 1 file saved; no incomplete file was left behind." },
        { "已取消。已保存 1 个文件，没有留下不完整的文件。" });
    row("export cancelled", ExportCancelled, 2, { "Cancelled. 2 files saved; no incomplete file was left behind." },
        { "已取消。已保存 2 个文件，没有留下不完整的文件。" });
    row("korvel-cut", CutOverExisting, 1,
        { "1 file already exists; no file was written (--overwrite replaces it, --skip-existing keeps it):" },
        { "1 个文件已存在，没有写任何文件（--overwrite 替换它们，--skip-existing 保留它们）：" });
    row("korvel-cut", CutOverExisting, 2,
        { "2 files already exist; no file was written (--overwrite replaces them, --skip-existing keeps them):" },
        { "2 个文件已存在，没有写任何文件（--overwrite 替换它们，--skip-existing 保留它们）：" });
}

// English names one thing and two things as English does; the Chinese texts
// come out exactly as they always have.
void TestEnglish::counts()
{
    QFETCH(CountedText, render);
    QFETCH(int, n);
    QFETCH(QStringList, english);
    QFETCH(QStringList, chinese);
    const QString picture = m_dir.filePath(QStringLiteral("a.jpg"));
    for (const char* language : { "en", "zh" }) {
        // Set before the AppFixture below is made, since the language is read at that moment;
        // changing it later would leave the running app in the old one.
        qputenv("KORVEL_LANG", language);
        QString text;
        {
            // The inner block ends the app and removes the folder before the next language begins.
            // Each pass so starts with an empty folder, which the batch and korvel-cut texts rely
            // on, while text outlives the block to be checked.
            AppFixture f;
            QVERIFY(f.Start());
            QTemporaryDir folder;
            QVERIFY(folder.isValid());
            text = render(f, picture, folder.path(), n);
        }
        // Comparing with a QByteArray compares the characters; two const char pointers would be
        // compared by address.
        for (const QString& expected : language == QByteArray("en") ? english : chinese)
            QVERIFY2(text.contains(expected), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(language), text)));
        if (language == QByteArray("en"))
            QVERIFY2(!HasChinese(text), qPrintable(text));
    }
    // The loop ends on "zh", so English is put back for whatever runs after this row.
    qputenv("KORVEL_LANG", "en");
}

QTEST_MAIN(TestEnglish)
#include "tst_english.moc"
