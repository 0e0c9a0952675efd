#include "../app/AppFixture.h"
#include "ModalAnswer.h"

#include "adjust/CDlgCirCle.h"
#include "adjust/CDlgDealImg.h"
#include "adjust/CDlgDetect.h"
#include "app/CAboutDlg.h"
#include "export/CDlgSVTip.h"
#include "export/CDlgSave.h"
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
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

// Han characters and the full-width punctuation that goes with them.
bool HasChinese(const QString& text)
{
    static const QRegularExpression chinese(QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return text.contains(chinese);
}

// Every text a user can see in or through w: titles, labels, buttons, list
// items, headers, tips and the actions of its menus.
void CollectTexts(QWidget* w, QStringList* out)
{
    const auto add = [out](const QString& where, const QString& text) {
        if (!text.isEmpty())
            *out << where + QStringLiteral(": ") + text;
    };
    QList<QWidget*> widgets = w->findChildren<QWidget*>();
    widgets.prepend(w);
    for (QWidget* c : widgets) {
        const QString name = QString::fromLatin1(c->metaObject()->className()) + QLatin1Char(' ') + c->objectName();
        add(name + QStringLiteral(" title"), c->windowTitle());
        add(name + QStringLiteral(" tip"), c->toolTip());
        add(name + QStringLiteral(" status tip"), c->statusTip());
        if (auto* label = qobject_cast<QLabel*>(c))
            add(name, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(c))
            add(name, button->text());
        if (auto* group = qobject_cast<QGroupBox*>(c))
            add(name, group->title());
        if (auto* edit = qobject_cast<QLineEdit*>(c))
            add(name + QStringLiteral(" placeholder"), edit->placeholderText());
        if (auto* combo = qobject_cast<QComboBox*>(c))
            for (int i = 0; i < combo->count(); ++i)
                add(name + QStringLiteral(" item"), combo->itemText(i));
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

QStringList Chinese(const QStringList& texts)
{
    QStringList found;
    for (const QString& t : texts)
        if (HasChinese(t))
            found << t;
    return found;
}

} // namespace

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

private:
    QTemporaryDir m_dir;
};

void TestEnglish::initTestCase()
{
    // The program reads this when it starts; here, when each CKorvelApp is made.
    qputenv("KORVEL_LANG", "en");
    QVERIFY(m_dir.isValid());
    QVERIFY(WritePicture(m_dir.filePath(QStringLiteral("a.jpg")), 320, 240));
}

// The main window with a picture open: every menu and command, its tips and
// status prompts, the toolbar and the status bar.
void TestEnglish::mainWindow()
{
    AppFixture f;
    QVERIFY(f.Start());
    QVERIFY(f.app.OpenDocumentFile(m_dir.filePath(QStringLiteral("a.jpg"))));
    QCOMPARE(f.frame->menuBar()->actions().value(0)->text(), QStringLiteral("&File"));

    QStringList texts;
    CollectTexts(f.frame, &texts);
    // Menus not shown yet and every command, with or without a menu item.
    for (QMenu* menu : f.frame->findChildren<QMenu*>())
        CollectTexts(menu, &texts);
    for (QAction* a : f.frame->findChildren<QAction*>())
        texts << a->text() << a->statusTip() << a->toolTip();
    texts << f.frame->StatusText();
    QVERIFY(texts.size() > 50);
    const QStringList chinese = Chinese(texts);
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
    QCOMPARE(f.frame->StatusText(), QStringLiteral("Ready"));
}

void TestEnglish::dialogs_data()
{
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
    file.write("not a picture at all");
    file.close();
    QString shown;
    answerNextModal([&shown](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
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
    cut.setWorkingDirectory(m_dir.path());
    cut.start(QStringLiteral(KORVEL_CUT_EXE), arguments);
    QVERIFY(cut.waitForFinished(30000));
    const QString out = QString::fromUtf8(cut.readAllStandardOutput() + cut.readAllStandardError());
    QVERIFY2(out.contains(expected), qPrintable(out));
    QVERIFY2(!HasChinese(out), qPrintable(out));
}

QTEST_MAIN(TestEnglish)
#include "tst_english.moc"
