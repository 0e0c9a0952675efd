/*
 * Drives the save-settings dialog and the replace question as a user would, with key presses and
 * clicks, and compares what they show, store and write with fixed expectations. A modal dialog
 * blocks its caller, so a test first arms a handler with answerNextModal and then starts the
 * action that opens the dialog; the handler runs while the dialog is up, copies what it sees into
 * locals of the test and closes it. The checks follow once the blocking call has returned. Other
 * tests show the dialog without blocking and work on it directly. The tests share the global
 * default save folder, which is loaded again from a new temporary start folder before each test.
 */
#include "ExportFixture.h"
#include "Fixtures.h"
#include "ModalAnswer.h"

#include "doc/CKorvelDoc.h"
#include "doc/CRecentFileList.h"
#include "doc/PictureSaveSettings.h"
#include "doc/SaveFolders.h"
#include "export/BatchCommand.h"
#include "export/CDlgSVTip.h"
#include "export/CDlgSave.h"
#include "export/DialogExportUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace ExportFixture;

namespace {

// Gives null when the id belongs to another kind of control. The callers use the result unchecked,
// so pass ids of line edits.
QLineEdit* edit(CDlgSave& d, int id)
{
    return qobject_cast<QLineEdit*>(d.GetDlgItem(id));
}
// Accepts the two dialogs of this program by their common base. Whatever is not a CDlgSave is cast
// statically to CDlgSVTip, so no third dialog type may be passed in.
QPushButton* button(QDialog& d, int id)
{
    if (auto* s = qobject_cast<CDlgSave*>(&d))
        return qobject_cast<QPushButton*>(s->GetDlgItem(id));
    return qobject_cast<QPushButton*>(static_cast<CDlgSVTip&>(d).GetDlgItem(id));
}

// Caption and text of a "Korvel" message box, then presses its OK.
struct SeenBox {
    QString caption;
    QString text;
    // True when the box had no icon and OK as its sole button.
    bool plain = false;
};

// Must be called before the action that opens the box, because that action does not return until
// the box is answered. The handler writes through the pointer later, so seen has to outlive the
// box.
void answerMessageBox(SeenBox* seen)
{
    answerNextModal([seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            // The marker makes a caption check fail with a readable value, and closing the widget
            // ends its modal loop so that the test can go on to report it.
            seen->caption = QStringLiteral("<not a message box>");
            w->close();
            return;
        }
        // Everything is read before the click, since the click ends the box's modal loop and the
        // box may not live much longer.
        seen->caption = box->windowTitle();
        seen->text = box->text();
        // standardButtons() leaves out custom buttons, so the count of buttons() is needed as well
        // to show that OK stands alone.
        seen->plain = box->icon() == QMessageBox::NoIcon && box->buttons().size() == 1
            && box->standardButtons() == QMessageBox::Ok;
        box->button(QMessageBox::Ok)->click();
    });
}

// Replaces all text of a field as a user would: select all, type.
void retype(QLineEdit* e, const QString& text)
{
    // The first key replaces the selection in a single change, so a field given new text is not
    // empty in between. For the start number this matters: an emptied field brings up an error
    // message. Later keys each count as a change, so "42" passes through "4".
    e->setFocus();
    e->selectAll();
    // keyClicks with an empty string sends no key and would leave the old text in place, so the
    // selection is deleted with Backspace instead.
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Backspace);
    else
        QTest::keyClicks(e, text);
}

// One column of the save dialog's file list, top to bottom.
QStringList columnTexts(const QTreeWidget* files, int column)
{
    QStringList out;
    for (int i = 0; i < files->topLevelItemCount(); ++i)
        out << files->topLevelItem(i)->text(column);
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table of
// the test it is named after, and init and cleanup run around every test and every row of a table.
// A new test therefore needs to be declared among these slots to be run.
class TestExportDialogs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void replaceQuestion_data();
    void replaceQuestion();
    void replaceQuestionLayout();

    void settingsOpenWithDefaultFolder();
    void settingsTabOrder();
    void example_data();
    void example();
    void fileListBeforeWriting();
    void fileListMarksLosslessFiles();
    void batchFileListMarksLosslessFiles();
    void batchDialogNamesItsPictures_data();
    void batchDialogNamesItsPictures();
    void badStartNumberIsRefused_data();
    void badStartNumberIsRefused();
    void leadingZerosAreRewritten();
    void browseSetsFolderInMemory();
    void browseCancelledRestoresField();
    void browseOpensFolderDialog();
    void setDefaultWritesDirDat();
    void setDefaultFailureIsReported();
    void okCreatesOneLevel_data();
    void okCreatesOneLevel();

    void exportThroughRealDialogs();
    void formatChoices_data();
    void formatChoices();
    void backgroundForTransparency();
    void manifestWhenTicked_data();
    void manifestWhenTicked();
    void trimWhenTicked();
    void scalesWhenTyped();
    void badScalesAreRefused_data();
    void badScalesAreRefused();
    void offeredNameOpensQuietly();
    void questionNotCoveredByProgress();
    void settingsRememberedPerPicture();

private:
    // Start folder of the current test, where dir.dat is read and written. It is also the folder
    // the save dialog opens with as long as no other default has been set.
    std::unique_ptr<QTemporaryDir> m_start;
};

// Runs before each row as well, so a row cannot see files or a default folder left by the one
// before.
void TestExportDialogs::init()
{
    m_start = std::make_unique<QTemporaryDir>();
    // The new folder holds no dir.dat, so the default save folder becomes the start folder itself.
    // This also replaces any value an earlier test put into the global, such as "/media/out".
    LoadDefaultSaveFolder(m_start->path());
}

void TestExportDialogs::cleanup()
{
    // Destroying the QTemporaryDir deletes the folder together with whatever the test wrote into
    // it.
    m_start.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty()
        || std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
            [](QWidget* w) { return w->isVisible(); }));
}

// Covers the four buttons, then the keyboard and the window's close box. Enter counts as yes,
// while Esc and the close box count as cancel. The results are cast to int because the column is
// declared as int and Qt Test insists on matching types.
void TestExportDialogs::replaceQuestion_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::newRow("是(&Y)") << "yes" << int(SVTIP_YES);
    QTest::newRow("全部(&A)") << "all" << int(SVTIP_ALL);
    QTest::newRow("否(&N)") << "no" << int(SVTIP_NO);
    QTest::newRow("取消") << "cancel" << int(SVTIP_CANCEL);
    QTest::newRow("Enter") << "enter" << int(SVTIP_YES);
    QTest::newRow("Esc") << "esc" << int(SVTIP_CANCEL);
    QTest::newRow("close box") << "close" << int(SVTIP_CANCEL);
    QTest::newRow("key N") << "keyN" << int(SVTIP_NO);
    QTest::newRow("key A") << "keyA" << int(SVTIP_ALL);
}

// Opens the question once for each row, answers it in the way the row names and compares the
// result the dialog leaves in m_nResult.
void TestExportDialogs::replaceQuestion()
{
    QFETCH(QString, action);
    QFETCH(int, result);
    CDlgSVTip dialog;
    // The constructor sets SVTIP_YES, so the value is spoilt here; otherwise the rows expecting
    // yes could pass on the untouched starting value.
    dialog.m_nResult = -1;
    dialog.SetTipText(QStringLiteral("文件/pic7.jpg已存在,是否替换？"));
    QString shown;
    bool active = false;
    // Runs inside DoModal below, while the locals captured by reference are still alive.
    answerNextModal([&](QWidget* w) {
        auto* d = static_cast<CDlgSVTip*>(w);
        // Keys depend on the window being active and having a focus widget, so this waits first
        // and keeps the outcome for a check after the dialog has closed.
        active = QTest::qWaitForWindowActive(d);
        shown = static_cast<QLabel*>(d->GetDlgItem(CDlgSVTip::IDC_SVTIP_TEXT))->text();
        if (action == "yes")
            button(*d, CDlgSVTip::IDOK)->click();
        else if (action == "all")
            QTest::mouseClick(button(*d, CDlgSVTip::IDC_SVTIP_ALL), Qt::LeftButton);
        else if (action == "no")
            QTest::mouseClick(button(*d, CDlgSVTip::IDC_SVTIP_NO), Qt::LeftButton);
        else if (action == "cancel")
            QTest::mouseClick(button(*d, CDlgSVTip::IDCANCEL), Qt::LeftButton);
        else if (action == "enter")
            QTest::keyClick(d->focusWidget(), Qt::Key_Return);
        else if (action == "esc")
            QTest::keyClick(d, Qt::Key_Escape);
        else if (action == "close")
            d->close();
        else if (action == "keyN")
            QTest::keyClick(d->focusWidget(), Qt::Key_N);
        else if (action == "keyA")
            QTest::keyClick(d->focusWidget(), Qt::Key_A);
    });
    // Returns after the handler has acted. The checks stand here and not in the handler because a
    // failing QVERIFY returns from the function around it, which there would be the handler alone,
    // with the dialog left open.
    dialog.DoModal();
    QVERIFY(active);
    QCOMPARE(shown, QStringLiteral("文件/pic7.jpg已存在,是否替换？"));
    QCOMPARE(dialog.m_nResult, result);
}

void TestExportDialogs::replaceQuestionLayout()
{
    // The dialog is not shown in this test, so its texts and control positions must already be in
    // place after construction.
    CDlgSVTip dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("确认文件替换"));
    QCOMPARE(dialog.m_nResult, int(SVTIP_YES));
    QCOMPARE(button(dialog, CDlgSVTip::IDOK)->text(), QStringLiteral("是(&Y)"));
    QVERIFY(button(dialog, CDlgSVTip::IDOK)->isDefault());
    QCOMPARE(button(dialog, CDlgSVTip::IDC_SVTIP_ALL)->text(), QStringLiteral("全部(&A)"));
    QCOMPARE(button(dialog, CDlgSVTip::IDC_SVTIP_NO)->text(), QStringLiteral("否(&N)"));
    QCOMPARE(button(dialog, CDlgSVTip::IDCANCEL)->text(), QStringLiteral("取消"));
    // Left to right: 是, 全部, 否, 取消, all on one row below the text.
    const int ids[]
        = { CDlgSVTip::IDOK, CDlgSVTip::IDC_SVTIP_ALL, CDlgSVTip::IDC_SVTIP_NO, CDlgSVTip::IDCANCEL };
    // Starts at 1 so that each button has a left neighbour to compare with. The strict comparison
    // rules out both overlap and a wrong order, and the row is checked against the first button's
    // y.
    for (int i = 1; i < 4; ++i) {
        QVERIFY(button(dialog, ids[i - 1])->geometry().right() < button(dialog, ids[i])->geometry().left());
        QCOMPARE(button(dialog, ids[i])->y(), button(dialog, ids[0])->y());
    }
    // The lowest edge of the text must lie above the top of the buttons; 是 can stand for all four,
    // as they were just found to share one y.
    QVERIFY(dialog.GetDlgItem(CDlgSVTip::IDC_SVTIP_TEXT)->geometry().bottom()
        < button(dialog, CDlgSVTip::IDOK)->y());
}

// Records the untouched dialog from inside its modal loop, then leaves with 取消 and compares. With
// no name, start number 0 and one digit, the example is the start folder followed by "/0.jpg".
void TestExportDialogs::settingsOpenWithDefaultFolder()
{
    CDlgSave dialog;
    QStringList seen;
    QString focus;
    QStringList items;
    answerNextModal([&](QWidget* w) {
        auto* d = static_cast<CDlgSave*>(w);
        // The order of this list is that of the expected list below: title, name, start number,
        // folder, example.
        seen << d->windowTitle() << edit(*d, CDlgSave::IDC_SAVE_NAME)->text()
             << edit(*d, CDlgSave::IDC_SAVE_START)->text() << edit(*d, CDlgSave::IDC_SAVE_PATH)->text()
             << edit(*d, CDlgSave::IDC_SAVE_EXAMPLE)->text();
        auto* digits = static_cast<QComboBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_DIGITS));
        for (int i = 0; i < digits->count(); ++i)
            items << digits->itemText(i);
        // The selected index goes in behind the four item texts, which is why the expected list
        // ends in "0", the one-digit choice.
        items << QString::number(digits->currentIndex());
        // The focus has to be noted now, before the click on 取消 moves it. The comparison uses the
        // object name, so the OK button must carry the name "IDOK".
        focus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
        QTest::mouseClick(button(*d, CDlgSave::IDCANCEL), Qt::LeftButton);
    });
    QCOMPARE(dialog.DoModal(), int(CDlgSave::IDCANCEL));
    QCOMPARE(seen, (QStringList { "批量存储", "", "0", m_start->path(), m_start->path() + "/0.jpg" }));
    QCOMPARE(items, (QStringList { "1位数序号", "2位数序号", "3位数序号", "4位数序号", "0" }));
    QCOMPARE(focus, QStringLiteral("IDOK"));
    // The controls belong to the dialog object, so they can still be asked after the dialog has
    // closed.
    QVERIFY(edit(dialog, CDlgSave::IDC_SAVE_EXAMPLE)->isReadOnly());
}

// Follows the focus chain from the OK button and notes the id of each stop. Nine steps have to
// give exactly the nine ids in this order, so another tab stop placed between them fails the test,
// while stops after the ninth are not looked at.
void TestExportDialogs::settingsTabOrder()
{
    CDlgSave dialog;
    QList<int> order;
    QWidget* w = dialog.GetDlgItem(CDlgSave::IDOK);
    const int ids[] = { 1, 2, 1000, 1001, 1002, 1003, 1004, 3, 4 };
    for (int n = 0; n < 9; ++n) {
        // A stop whose id is not in the list adds nothing, which leaves order shorter than
        // expected and so shows up in the comparison.
        for (int id : ids)
            if (dialog.GetDlgItem(id) == w)
                order << id;
        // Goes on past widgets that Tab does not reach, such as labels, and past inner widgets
        // whose parent is not the dialog, such as the editor within a spin box. The focus chain is
        // a ring, so the walk comes back to the OK button at the latest.
        do {
            w = w->nextInFocusChain();
        } while (!(w->focusPolicy() & Qt::TabFocus) || w->parentWidget() != &dialog);
    }
    QCOMPARE(order, (QList<int> { 1, 2, 1000, 1001, 1002, 1003, 1004, 3, 4 }));
    // Geometry is relative to the parent, and these controls are direct children of the dialog, so
    // it can be compared with the dialog's own rectangle.
    for (int id : ids)
        QVERIFY(dialog.rect().contains(dialog.GetDlgItem(id)->geometry()));
}

// digits is the index in the digits list, one less than the width: index 2 means three digits and
// turns 5 into "005". With one digit the expected example holds the folder too, with more digits
// the bare file name.
void TestExportDialogs::example_data()
{
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("example");
    QTest::newRow("1 digit: folder, slash, name") << 0 << QStringLiteral("/media/out/a5.jpg");
    QTest::newRow("2 digits") << 1 << QStringLiteral("a05.jpg");
    QTest::newRow("3 digits") << 2 << QStringLiteral("a005.jpg");
    QTest::newRow("4 digits") << 3 << QStringLiteral("a0005.jpg");
}

void TestExportDialogs::example()
{
    QFETCH(int, digits);
    QFETCH(QString, example);
    // Set before the dialog exists, so that the dialog opens on this folder.
    g_defaultSaveFolder = QStringLiteral("/media/out");
    CDlgSave dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(edit(dialog, CDlgSave::IDC_SAVE_NAME), "a");
    retype(edit(dialog, CDlgSave::IDC_SAVE_START), "5");
    auto* combo = static_cast<QComboBox*>(dialog.GetDlgItem(CDlgSave::IDC_SAVE_DIGITS));
    combo->setFocus();
    // Each Down moves the list on by one entry from the first, so digits presses end at index
    // digits.
    for (int i = 0; i < digits; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    // Makes sure the key presses reached the list, so that a wrong example below is not caused by
    // a wrong selection.
    QCOMPARE(combo->currentIndex(), digits);
    QCOMPARE(edit(dialog, CDlgSave::IDC_SAVE_EXAMPLE)->text(), example);
    // Typing in the folder field rebuilds the example as the folder is
    // typed (the whole path shows with one digit only).
    QTest::keyClicks(edit(dialog, CDlgSave::IDC_SAVE_PATH), "x");
    QCOMPARE(edit(dialog, CDlgSave::IDC_SAVE_EXAMPLE)->text(),
        digits == 0 ? QStringLiteral("/media/outx/a5.jpg") : example);
    dialog.reject();
}

// The files the export will write, with what is worth a look, follow the
// settings as they are typed.
void TestExportDialogs::fileListBeforeWriting()
{
    QTemporaryDir dir;
    // Exists before the dialog opens, so the row that would write p1.jpg has something to report.
    writeAll(dir.filePath("p1.jpg"), "old");
    g_defaultSaveFolder = dir.path();
    ExportPreview preview;
    preview.width = 100;
    preview.height = 80;
    // The first two layers share the square from 40 to 50 in both directions. The third reaches x
    // = 120 in a picture 100 wide, so just 10 × 10 of it can be cut, which is the size given with
    // it.
    preview.layers = { { Rect(0, 0, 50, 50), QSize(50, 50), 0 }, { Rect(40, 40, 60, 60), QSize(20, 20), 0 },
        { Rect(90, 0, 120, 10), QSize(10, 10), 0 } };
    CDlgSave dialog;
    dialog.SetPreview(preview);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(edit(dialog, CDlgSave::IDC_SAVE_NAME), "p");
    auto* files = qobject_cast<QTreeWidget*>(dialog.GetDlgItem(CDlgSave::IDC_SAVE_FILES));
    QVERIFY(files && files->isVisible());
    // Reads the widget anew on each call, so the same lambda shows the list before and after a
    // setting is changed.
    const auto rows = [&] {
        QStringList out;
        for (int i = 0; i < files->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = files->topLevelItem(i);
            out << item->text(0) + " | " + item->text(1) + " | " + item->text(2);
        }
        return out;
    };
    // Numbering starts at 0, so the existing p1.jpg falls to the second layer, whose note combines
    // both remarks.
    QCOMPARE(rows(),
        (QStringList { "p0.jpg | 50 × 50 | 与其他图层重叠", "p1.jpg | 20 × 20 | 已存在，与其他图层重叠",
            "p2.jpg | 10 × 10 | 超出图片边缘" }));
    // With start number 1 the names move up by one: the first layer now meets the existing p1.jpg,
    // and the second, now p2.jpg, keeps just its overlap remark.
    retype(edit(dialog, CDlgSave::IDC_SAVE_START), "1");
    QCOMPARE(rows(),
        (QStringList { "p1.jpg | 50 × 50 | 已存在，与其他图层重叠", "p2.jpg | 20 × 20 | 与其他图层重叠",
            "p3.jpg | 10 × 10 | 超出图片边缘" }));
    // No such folder exists, so the remark about an existing file has to go, while the overlap,
    // which depends on the layers alone, stays.
    retype(edit(dialog, CDlgSave::IDC_SAVE_PATH), dir.filePath("elsewhere"));
    QCOMPARE(files->topLevelItem(0)->text(2), QStringLiteral("与其他图层重叠"));
    dialog.reject();
}

// With "无损导出（可用时）" ticked for JPEG, the file list marks the files
// that will be copies of the source's blocks: layers of the open JPEG whose
// top-left lies on its block grid and that were not adjusted.
void TestExportDialogs::fileListMarksLosslessFiles()
{
    QTemporaryDir dir;
    g_defaultSaveFolder = dir.path();
    // TJSAMP_420 halves the colour resolution both ways, which makes the JPEG's blocks 16 × 16
    // pixels.
    const QString path = fixtures::writeFile(dir, "p.jpg", fixtures::tjEncode(fixtures::pattern(96, 64), TJSAMP_420));
    CKorvelDoc doc;
    QVERIFY(doc.OnOpenDocument(path));
    // Right and bottom are at 40, which is no multiple of 16; this is allowed, as the top-left
    // corner alone decides. The next layer begins at x = 40 without being reported as overlapping,
    // so right edges are exclusive.
    doc.AddLayer(Rect(16, 16, 40, 40)); // on the 16 x 16 grid
    doc.AddLayer(Rect(40, 16, 56, 40)); // 8 off it
    doc.AddLayer(Rect(64, 0, 90, 30)); // on it, then made lighter
    // Indexes start at 0, so this is the third layer. Its corner at 64 = 4 × 16 lies on the grid,
    // so the adjustment is the one thing that keeps it from being marked.
    doc.SelectLayer(2);
    QVERIFY(doc.BeginAdjust(CKorvelDoc::AdjustTarget::SelectedLayer)->Apply(LayerAdjustment::MakeLight(20, 0)));
    // Ends the adjustment and keeps it. Were it dropped, the third layer would count as unadjusted
    // and be marked.
    doc.EndAdjust(true);

    QStringList before, marked, png;
    answerNextModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgSave*>(w);
        if (!d)
            return;
        auto* files = qobject_cast<QTreeWidget*>(d->GetDlgItem(CDlgSave::IDC_SAVE_FILES));
        auto* lossless = qobject_cast<QCheckBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_LOSSLESS));
        auto* format = qobject_cast<QComboBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_FORMAT));
        if (!files || !lossless || !format)
            return;
        const auto notes = [&] { return columnTexts(files, 2); };
        before = notes();
        // Clicks near the left edge, where the tick box is drawn. The middle of a check box
        // stretched across the dialog may lie outside the part that reacts to the mouse.
        QTest::mouseClick(lossless, Qt::LeftButton, {}, QPoint(4, lossless->height() / 2));
        marked = notes();
        format->setFocus();
        // The tick stays set while the format changes. PNG holds no JPEG blocks to copy, so the
        // marks must disappear with the change of format alone.
        QTest::keyClick(format, Qt::Key_Down); // PNG
        png = notes();
        // Leaves the dialog as cancelled, so the save started below ends without writing.
        d->reject();
    });
    DialogExportUi ui(nullptr);
    // Does not return before the handler has closed the dialog, so the three lists are filled by
    // the time they are compared.
    doc.OnFileSave(ui);
    QCOMPARE(before, (QStringList { "", "", "" }));
    QCOMPARE(marked, (QStringList { "无损", "", "" }));
    QCOMPARE(png, before);
}

// The batch's settings dialog lists the first chosen picture's files and,
// with "无损导出（可用时）" ticked, marks those that will be copies of that
// picture's blocks: its grid rules, not the open document's.
void TestExportDialogs::batchFileListMarksLosslessFiles()
{
    QTemporaryDir dir;
    g_defaultSaveFolder = dir.path();
    const QString open = fixtures::writeFile(dir, "p.jpg", fixtures::tjEncode(fixtures::pattern(96, 64), TJSAMP_420));
    // TJSAMP_444 keeps full colour resolution, so this picture has blocks of 8 × 8 pixels and
    // accepts more layer positions than the open document.
    const QString first = fixtures::writeFile(dir, "q.jpg", fixtures::tjEncode(fixtures::pattern(96, 64), TJSAMP_444));
    CKorvelDoc doc;
    QVERIFY(doc.OnOpenDocument(open));
    doc.AddLayer(Rect(16, 16, 40, 40)); // on both grids
    // x = 40 is 5 × 8 but lies between 2 × 16 and 3 × 16. This layer is the one that tells the two
    // grids apart.
    doc.AddLayer(Rect(40, 16, 56, 40)); // on q's 8 x 8 grid only
    // 60 is 7 × 8 + 4 and 44 is 5 × 8 + 4, so the corner misses the finer grid and with it the
    // coarser one.
    doc.AddLayer(Rect(60, 44, 90, 60)); // on neither

    QStringList names, before, marked;
    answerNextModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgSave*>(w);
        if (!d)
            return;
        auto* files = qobject_cast<QTreeWidget*>(d->GetDlgItem(CDlgSave::IDC_SAVE_FILES));
        auto* lossless = qobject_cast<QCheckBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_LOSSLESS));
        if (!files || !lossless)
            return;
        names = columnTexts(files, 0);
        before = columnTexts(files, 2);
        QTest::mouseClick(lossless, Qt::LeftButton, {}, QPoint(4, lossless->height() / 2));
        marked = columnTexts(files, 2);
        d->reject();
    });
    // The callback takes the place of the dialog that picks the pictures. It puts q.jpg first and
    // the open document second, so that the two cannot be confused in the result.
    BatchCommand::Run(nullptr, &doc, [&](QWidget*, QStringList* pictures) {
        *pictures = QStringList { first, open };
        return true;
    });
    QCOMPARE(names, (QStringList { "q_0.jpg", "q_1.jpg", "q_2.jpg" }));
    QCOMPARE(before, (QStringList { "", "", "" }));
    // By the open document's 16 × 16 grid just the first file would be marked; the second mark
    // proves that q.jpg's grid is used.
    QCOMPARE(marked, (QStringList { "无损", "无损", "" }));
}

// The batch's settings dialog says how many pictures it will cut and
// names the first and the last, before anything is written.
void TestExportDialogs::batchDialogNamesItsPictures_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("said");
    QTest::newRow("one picture") << 1 << QStringLiteral("批量切割 1 张图片：p0.jpg");
    QTest::newRow("two pictures") << 2 << QStringLiteral("批量切割 2 张图片，从 p0.jpg 到 p1.jpg");
    QTest::newRow("five pictures") << 5 << QStringLiteral("批量切割 5 张图片，从 p0.jpg 到 p4.jpg");
}

void TestExportDialogs::batchDialogNamesItsPictures()
{
    QFETCH(int, count);
    QFETCH(QString, said);
    QTemporaryDir dir;
    // The pictures lie in the folder the batch would write to, so a count of its files at the end
    // shows whether anything was added.
    g_defaultSaveFolder = dir.path();
    QStringList chosen;
    for (int i = 0; i < count; ++i)
        chosen << fixtures::writeFile(dir, QStringLiteral("p%1.jpg").arg(i), fixtures::tjEncode(fixtures::pattern(96, 64), TJSAMP_420));
    CKorvelDoc doc;
    QVERIFY(doc.OnOpenDocument(chosen.front()));
    doc.AddLayer(Rect(0, 0, 40, 40));
    QString text, listLabel;
    bool shown = false;
    answerNextModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgSave*>(w);
        if (!d)
            return;
        if (auto* label = qobject_cast<QLabel*>(d->GetDlgItem(CDlgSave::IDC_SAVE_PICTURES))) {
            text = label->text();
            // Being visible is not enough, as a label can be placed partly outside the dialog; its
            // whole rectangle has to fit.
            shown = label->isVisible() && d->rect().contains(label->geometry());
        }
        d->reject();
    });
    BatchCommand::Run(nullptr, &doc, [&](QWidget*, QStringList* pictures) {
        *pictures = chosen;
        return true;
    });
    QCOMPARE(text, said);
    QVERIFY(shown);
    // Still exactly the chosen pictures: cancelling the settings dialog has written nothing.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).size() == count);
}

// The two numeric rows lie one step outside a 32-bit int, whose range is -2147483648 to
// 2147483647. "12a" shows that a leading number followed by something else is refused as a whole.
void TestExportDialogs::badStartNumberIsRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("cleared") << "";
    QTest::newRow("letters") << "12a";
    QTest::newRow("past 32 bits") << "2147483648";
    QTest::newRow("below 32 bits") << "-2147483649";
    QTest::newRow("sign only") << "-";
}

void TestExportDialogs::badStartNumberIsRefused()
{
    QFETCH(QString, typed);
    CDlgSave dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* start = edit(dialog, CDlgSave::IDC_SAVE_START);
    // A valid number other than the opening 0, so that going back to the last good value can be
    // told from a reset to the default.
    retype(start, "42");
    QCOMPARE(dialog.m_nStart, 42);

    SeenBox box;
    // Armed before the text changes, since it is the change that brings up the message.
    answerMessageBox(&box);
    // insert() replaces the selection, and with an empty string it just deletes it. Typed key by
    // key, "12a" would pass through the valid 12 and the value to go back to would no longer be
    // 42.
    start->selectAll();
    start->insert(typed); // one change, as a paste would be
    // Waits with a time limit, so it holds whether the message opens during the insert or from the
    // event loop afterwards.
    QTRY_COMPARE(box.text, QStringLiteral("请输入一个整数。"));
    QCOMPARE(box.caption, QStringLiteral("Korvel"));
    QVERIFY(box.plain);
    // The refusal has to undo the field, the stored number and the example together, so all three
    // are checked against 42.
    QCOMPARE(start->text(), QStringLiteral("42"));
    QCOMPARE(dialog.m_nStart, 42);
    QCOMPARE(edit(dialog, CDlgSave::IDC_SAVE_EXAMPLE)->text(), m_start->path() + "/42.jpg");
    dialog.reject();
}

void TestExportDialogs::leadingZerosAreRewritten()
{
    CDlgSave dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* start = edit(dialog, CDlgSave::IDC_SAVE_START);
    start->selectAll();
    // The blank and the tab around the number are dropped and the zeros removed, and the field
    // itself is rewritten to the plain "7".
    start->insert(" 007\t");
    QCOMPARE(start->text(), QStringLiteral("7"));
    QCOMPARE(edit(dialog, CDlgSave::IDC_SAVE_EXAMPLE)->text(), m_start->path() + "/7.jpg");
    start->selectAll();
    // The lowest 32-bit value is still accepted; the refused row "-2147483649" is one below it.
    start->insert("-2147483648");
    QCOMPARE(dialog.m_nStart, INT_MIN);
    dialog.reject();
}

void TestExportDialogs::browseSetsFolderInMemory()
{
    // Gives dir.dat and the global a known folder, so that a change in memory can later be told
    // from a change on disk.
    QVERIFY(StoreDefaultSaveFolder(QStringLiteral("/stored")));
    CDlgSave dialog;
    QString offered;
    // Stands in for the folder dialog. It notes the folder it was offered and whether its parent
    // is this dialog, then answers with a fixed path that need not exist.
    dialog.SetFolderChooser([&](QWidget* parent, const QString& current, QString* chosen) {
        offered = current + (parent == &dialog ? "|owned" : "|not owned");
        *chosen = QStringLiteral("/picked/folder");
        return true;
    });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(button(dialog, CDlgSave::IDC_SAVE_BROWSE), Qt::LeftButton);
    QCOMPARE(offered, QStringLiteral("/stored|owned"));
    QCOMPARE(edit(dialog, CDlgSave::IDC_SAVE_PATH)->text(), QStringLiteral("/picked/folder"));
    // The global changes at once with the choice, without OK being pressed.
    QCOMPARE(g_defaultSaveFolder, QStringLiteral("/picked/folder"));
    // The example is not rebuilt by browsing.
    QCOMPARE(edit(dialog, CDlgSave::IDC_SAVE_EXAMPLE)->text(), QStringLiteral("/stored/0.jpg"));
    dialog.reject();
    // Only in memory: dir.dat still holds the stored folder.
    QCOMPARE(readAll(m_start->filePath("dir.dat")), QByteArray("\x07/stored"));
    // The next dialog of this run opens with the browsed folder.
    CDlgSave next;
    next.show();
    QCOMPARE(edit(next, CDlgSave::IDC_SAVE_PATH)->text(), QStringLiteral("/picked/folder"));
    next.reject();
}

void TestExportDialogs::browseCancelledRestoresField()
{
    CDlgSave dialog;
    // Returning false means the user chose nothing; the output argument is left alone.
    dialog.SetFolderChooser([](QWidget*, const QString&, QString*) { return false; });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The keys are added behind the folder already there, so the field no longer equals the
    // default when the button is pressed.
    QTest::keyClicks(edit(dialog, CDlgSave::IDC_SAVE_PATH), "/typed");
    QTest::mouseClick(button(dialog, CDlgSave::IDC_SAVE_BROWSE), Qt::LeftButton);
    // Cancelling puts the default folder back into the field and so discards typed text that was
    // not yet stored.
    QCOMPARE(edit(dialog, CDlgSave::IDC_SAVE_PATH)->text(), m_start->path());
    QCOMPARE(g_defaultSaveFolder, m_start->path());
    dialog.reject();
}

void TestExportDialogs::browseOpensFolderDialog()
{
    QVERIFY(QDir(m_start->path()).mkdir("pick"));
    CDlgSave dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QString title;
    bool foldersOnly = false;
    bool owned = false;
    // No chooser is set here, so the button opens the real folder dialog, which is answered like
    // any other modal widget. Another kind of widget is closed, which lets the checks below fail
    // instead of leaving the test waiting.
    answerNextModal([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd) {
            w->close();
            return;
        }
        title = fd->windowTitle();
        foldersOnly = fd->fileMode() == QFileDialog::Directory && fd->testOption(QFileDialog::ShowDirsOnly);
        owned = fd->parentWidget() == &dialog;
        fd->selectFile(m_start->filePath("pick"));
        // QFileDialog declares accept() as protected, while it is public in QDialog; the cast to
        // the base makes the call possible.
        static_cast<QDialog*>(fd)->accept();
    });
    QTest::mouseClick(button(dialog, CDlgSave::IDC_SAVE_BROWSE), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("请选择一个存储路径"));
    QVERIFY(foldersOnly);
    QVERIFY(owned);
    QCOMPARE(edit(dialog, CDlgSave::IDC_SAVE_PATH)->text(), m_start->filePath("pick"));
    QCOMPARE(g_defaultSaveFolder, m_start->filePath("pick"));
    dialog.reject();
}

void TestExportDialogs::setDefaultWritesDirDat()
{
    CDlgSave dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A Windows path is used as plain text on every platform. The example further down joins it
    // with "/" and leaves the backslash as it is.
    retype(edit(dialog, CDlgSave::IDC_SAVE_PATH), "D:\\out");
    QTest::mouseClick(button(dialog, CDlgSave::IDC_SAVE_SETDEFAULT), Qt::LeftButton);
    // Length first, as in dir.dat generally: 6, then the six characters of D:\out. Both sides are
    // turned into spaced hex so that a failure prints readable bytes.
    QCOMPARE(
        readAll(m_start->filePath("dir.dat")).toHex(' '), QByteArray::fromHex("06443a5c6f7574").toHex(' '));
    QCOMPARE(g_defaultSaveFolder, QStringLiteral("D:\\out"));
    QCOMPARE(edit(dialog, CDlgSave::IDC_SAVE_EXAMPLE)->text(), QStringLiteral("D:\\out/0.jpg"));

    // An empty folder becomes an empty file and an empty default in this run.
    retype(edit(dialog, CDlgSave::IDC_SAVE_PATH), "");
    QTest::mouseClick(button(dialog, CDlgSave::IDC_SAVE_SETDEFAULT), Qt::LeftButton);
    // For an empty folder not even a length byte is written.
    QCOMPARE(readAll(m_start->filePath("dir.dat")), QByteArray());
    QCOMPARE(g_defaultSaveFolder, QString());
    dialog.reject();
    // The empty default lasts for the current run. Reading the empty dir.dat again, as at the next
    // start, gives the start folder.
    LoadDefaultSaveFolder(m_start->path());
    QCOMPARE(g_defaultSaveFolder, m_start->path());
}

// When dir.dat cannot be written, the user is told, and neither the default folder nor the example
// may change, although the field already holds a different folder.
void TestExportDialogs::setDefaultFailureIsReported()
{
    // A start folder that cannot take dir.dat.
    LoadDefaultSaveFolder(m_start->filePath("missing"));
    const QString before = g_defaultSaveFolder;
    CDlgSave dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    retype(edit(dialog, CDlgSave::IDC_SAVE_PATH), "/elsewhere");
    retype(edit(dialog, CDlgSave::IDC_SAVE_NAME), "n");
    // Taken after typing, so that it holds the new folder or name as shown and a later difference
    // can come from the failed button alone.
    const QString example = edit(dialog, CDlgSave::IDC_SAVE_EXAMPLE)->text();
    SeenBox box;
    answerMessageBox(&box);
    QTest::mouseClick(button(dialog, CDlgSave::IDC_SAVE_SETDEFAULT), Qt::LeftButton);
    QCOMPARE(box.text, QStringLiteral("打开文件dir.dat失败！"));
    QCOMPARE(box.caption, QStringLiteral("Korvel"));
    QCOMPARE(g_defaultSaveFolder, before);
    QCOMPARE(edit(dialog, CDlgSave::IDC_SAVE_EXAMPLE)->text(), example);
    dialog.reject();
}

// OK may add the last folder of the path but not its parents. A relative name is taken from the
// start folder, and an existing file of that name counts as a failure.
void TestExportDialogs::okCreatesOneLevel_data()
{
    QTest::addColumn<QString>("folder"); // "@" stands for the start folder
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("created"); // folder that must exist afterwards, relative to the start
    QTest::newRow("existing") << "@" << true << "";
    QTest::newRow("new, parent exists") << "@/new" << true << "new";
    QTest::newRow("relative name") << "out" << true << "out";
    QTest::newRow("parent missing") << "@/a/b" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("a file, not a folder") << "@/file.txt" << false << "";
}

void TestExportDialogs::okCreatesOneLevel()
{
    QFETCH(QString, folder);
    QFETCH(bool, accepted);
    QFETCH(QString, created);
    writeAll(m_start->filePath("file.txt"), "x");
    // The table is built without knowing the temporary path, so the placeholder is filled in here,
    // once for both the typed text and the expected message.
    folder.replace(QLatin1Char('@'), m_start->path());
    const QString cwd = QDir::currentPath();

    CDlgSave dialog;
    SeenBox box;
    answerNextModal([&](QWidget* w) {
        auto* d = static_cast<CDlgSave*>(w);
        retype(edit(*d, CDlgSave::IDC_SAVE_PATH), folder);
        // The failure message opens while OK is being handled, so its answer has to be ready
        // before the click. Rows that succeed arm nothing and leave box empty.
        if (!accepted)
            answerMessageBox(&box);
        QTest::mouseClick(button(*d, CDlgSave::IDOK), Qt::LeftButton);
        // The cancel is delayed so that this handler can return first. The timer is bound to d and
        // is dropped if the dialog is destroyed before it fires.
        if (!accepted) {
            // Still open after the message; leave it with 取消.
            QTimer::singleShot(50, d, [d] { button(*d, CDlgSave::IDCANCEL)->click(); });
        }
    });
    const int result = dialog.DoModal();
    QCOMPARE(result, accepted ? int(CDlgSave::IDOK) : int(CDlgSave::IDCANCEL));
    if (accepted) {
        QVERIFY(box.text.isEmpty());
        // m_strPath keeps the text as typed; the relative "out" is not expanded to a full path.
        QCOMPARE(dialog.m_strPath, folder);
    } else {
        // The message names the folder as typed too, so for the empty row nothing stands between
        // 创建文件夹 and 失败.
        QCOMPARE(box.text, QStringLiteral("创建文件夹%1失败！").arg(folder));
    }
    if (!created.isEmpty())
        QVERIFY(QFileInfo(m_start->filePath(created)).isDir());
    // Holds for every row, and matters for "@/a/b": a refused path must not leave its first
    // missing level behind.
    QVERIFY(!QFileInfo::exists(m_start->filePath("a")));
    // The relative folder is created under the start folder without moving the process's current
    // directory there.
    QCOMPARE(QDir::currentPath(), cwd);
}

// Runs a whole export through three dialogs in a row: settings, replace question, closing message.
// Start number 7 with two digits gives pic07 to pic09 for the three layers, and the last two exist
// beforehand.
void TestExportDialogs::exportThroughRealDialogs()
{
    QWidget window;
    CKorvelDoc doc;
    makeDocument(doc, 3);
    const QByteArray old("OLD");
    writeAll(m_start->filePath("pic08.jpg"), old);
    writeAll(m_start->filePath("pic09.jpg"), old);

    QString example;
    bool ownedByWindow = false;
    QString question;
    SeenBox closing;
    answerNextModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgSave*>(w);
        if (!d)
            return;
        // The parent is compared from inside the handler, while the dialog is known to exist.
        ownedByWindow = d->parentWidget() == &window;
        QTest::keyClicks(edit(*d, CDlgSave::IDC_SAVE_NAME), "pic");
        retype(edit(*d, CDlgSave::IDC_SAVE_START), "7");
        auto* combo = static_cast<QComboBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_DIGITS));
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down); // "2位数序号"
        example = edit(*d, CDlgSave::IDC_SAVE_EXAMPLE)->text();
        QTest::mouseClick(button(*d, CDlgSave::IDOK), Qt::LeftButton);
        // Arming after the click on OK is early enough: the settings dialog's modal loop ends
        // after this handler returns, and the writing that may ask follows that.
        answerNextModal([&](QWidget* w2) {
            auto* tip = qobject_cast<CDlgSVTip*>(w2);
            if (!tip)
                return;
            question = static_cast<QLabel*>(tip->GetDlgItem(CDlgSVTip::IDC_SVTIP_TEXT))->text();
            // Prepared before 全部 is pressed, as the writing then goes on to the closing message.
            // pic09.jpg exists as well but must not bring up a second question, which would take
            // this handler and record a wrong caption.
            answerMessageBox(&closing);
            QTest::mouseClick(button(*tip, CDlgSVTip::IDC_SVTIP_ALL), Qt::LeftButton);
        });
    });
    DialogExportUi ui(&window);
    doc.OnFileSave(ui);

    QVERIFY(ownedByWindow);
    QCOMPARE(example, QStringLiteral("pic07.jpg"));
    // pic07.jpg is new, so the first question is about pic08.jpg.
    QCOMPARE(question, QStringLiteral("文件/pic08.jpg已存在,是否替换？"));
    QCOMPARE(closing.text, QStringLiteral("保存完毕"));
    QCOMPARE(closing.caption, QStringLiteral("Korvel"));
    QVERIFY(closing.plain);
    // Each file must hold the block of its own layer, which for pic08 and pic09 also proves that
    // the old content was replaced.
    QVERIFY(holdsBlock(m_start->filePath("pic07.jpg"), 0));
    QVERIFY(holdsBlock(m_start->filePath("pic08.jpg"), 1));
    QVERIFY(holdsBlock(m_start->filePath("pic09.jpg"), 2));
}

// The format box opens on the program's JPEG (quality 90, nothing else
// ticked); each format offers only the choices that mean something for it,
// the example takes its extension, and "确定" hands the choice over.
void TestExportDialogs::formatChoices_data()
{
    QTest::addColumn<int>("downs"); // presses of Down in the format list
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("qualityOn");
    QTest::addColumn<bool>("jpegOptionsOn");
    QTest::newRow("JPEG") << 0 << "jpg" << true << true;
    QTest::newRow("PNG") << 1 << "png" << false << false;
    QTest::newRow("WebP lossy") << 2 << "webp" << true << false;
    QTest::newRow("WebP lossless") << 3 << "webp" << false << false;
}

void TestExportDialogs::formatChoices()
{
    QFETCH(int, downs);
    QFETCH(QString, extension);
    QFETCH(bool, qualityOn);
    QFETCH(bool, jpegOptionsOn);
    CDlgSave dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* format = qobject_cast<QComboBox*>(dialog.GetDlgItem(CDlgSave::IDC_SAVE_FORMAT));
    auto* quality = qobject_cast<QSpinBox*>(dialog.GetDlgItem(CDlgSave::IDC_SAVE_QUALITY));
    auto* same = qobject_cast<QCheckBox*>(dialog.GetDlgItem(CDlgSave::IDC_SAVE_SAMEQUALITY));
    auto* lossless = qobject_cast<QCheckBox*>(dialog.GetDlgItem(CDlgSave::IDC_SAVE_LOSSLESS));
    auto* exif = qobject_cast<QCheckBox*>(dialog.GetDlgItem(CDlgSave::IDC_SAVE_EXIF));
    QVERIFY(format && quality && same && lossless && exif);
    QCOMPARE(format->currentText(), QStringLiteral("JPEG"));
    QCOMPARE(quality->value(), 90);
    QCOMPARE(same->text(), QStringLiteral("与原图相同质量"));
    QCOMPARE(lossless->text(), QStringLiteral("无损导出（可用时）"));
    QVERIFY(!same->isChecked() && !lossless->isChecked() && !exif->isChecked());
    // The untouched dialog must equal a default PieceFormat, so a change to those defaults has to
    // be made in both places.
    QVERIFY(dialog.m_format == PieceFormat());
    // The position is mapped step by step up to the dialog, so it is right for nested controls
    // too. It is the top-left corner that is tested, not the whole control.
    for (int id : { CDlgSave::IDC_SAVE_FORMAT, CDlgSave::IDC_SAVE_QUALITY, CDlgSave::IDC_SAVE_LOSSLESS,
             CDlgSave::IDC_SAVE_EXIF })
        QVERIFY(dialog.rect().contains(dialog.GetDlgItem(id)->mapTo(&dialog, QPoint(0, 0))));

    format->setFocus();
    for (int i = 0; i < downs; ++i)
        QTest::keyClick(format, Qt::Key_Down);
    QCOMPARE(edit(dialog, CDlgSave::IDC_SAVE_EXAMPLE)->text(), m_start->path() + "/0." + extension);
    QCOMPARE(quality->isEnabled(), qualityOn);
    QCOMPARE(same->isEnabled(), jpegOptionsOn);
    QCOMPARE(lossless->isEnabled(), jpegOptionsOn);
    QVERIFY(exif->isEnabled());
    if (qualityOn) {
        quality->setFocus();
        // Without the selection the digits would be added to the 90 already there instead of
        // replacing it.
        quality->selectAll();
        QTest::keyClicks(quality, "75");
    }
    // Order matters: the quality is typed first, because ticking 与原图相同质量 locks its field.
    if (jpegOptionsOn) {
        QTest::mouseClick(lossless, Qt::LeftButton, {}, QPoint(4, lossless->height() / 2));
        QTest::mouseClick(same, Qt::LeftButton, {}, QPoint(4, same->height() / 2));
        QVERIFY(!quality->isEnabled()); // the source's quality replaces it
    }
    QTest::mouseClick(exif, Qt::LeftButton, {}, QPoint(4, exif->height() / 2));
    QTest::mouseClick(button(dialog, CDlgSave::IDOK), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());

    // Built from the row alone and compared as a whole, so a setting that changes by accident is
    // found as well.
    PieceFormat expected;
    // Two and three presses both mean WebP; the third sets webpLossless on top of it.
    expected.kind = downs == 0 ? PieceFormat::Kind::Jpeg : downs == 1 ? PieceFormat::Kind::Png : PieceFormat::Kind::Webp;
    expected.webpLossless = downs == 3;
    // For JPEG the typed 75 is kept even though its field has since been locked. Formats without a
    // quality keep the default.
    if (qualityOn)
        expected.quality = 75;
    expected.sourceQuality = jpegOptionsOn;
    // Ticking the box gives Auto, copying blocks where that is possible, in line with the 可用时 in
    // its label.
    expected.lossless = jpegOptionsOn ? PieceFormat::Lossless::Auto : PieceFormat::Lossless::Off;
    expected.keepExif = true;
    QVERIFY(dialog.m_format == expected);
    QCOMPARE(dialog.m_format.Extension(), extension);
}

// JPEG has no transparency: the field under the quality says what colour
// transparent pixels are laid on, white as it opens; only JPEG uses it, and
// an export of a transparent picture to JPEG writes it.
void TestExportDialogs::backgroundForTransparency()
{
    QWidget window;
    CKorvelDoc doc;
    QImage sprite(20, 10, QImage::Format_ARGB32);
    // Fully transparent, but with red beneath. If the alpha were simply dropped the file would be
    // red, and if the chosen colour were ignored it would be white, so both mistakes can be told
    // from the expected blue.
    sprite.fill(qRgba(255, 0, 0, 0)); // transparent red
    doc.OpenPicture(Picture(sprite));
    doc.AddLayer(Rect(0, 0, 20, 10));
    bool seen = false;
    SeenBox closing;
    answerNextModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgSave*>(w);
        if (!d)
            return;
        auto* background = qobject_cast<QLineEdit*>(d->GetDlgItem(CDlgSave::IDC_SAVE_BACKGROUND));
        auto* format = qobject_cast<QComboBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_FORMAT));
        // A transparent picture's dialog opens on PNG: nothing to lay anything on.
        seen = background && format && format->currentIndex() == 1 && !background->isEnabled();
        // Changing to JPEG is what unlocks the colour field, so it has to come before the colour
        // is typed.
        format->setCurrentIndex(0);
        seen = seen && background->text() == QLatin1String("white") && background->isEnabled();
        retype(background, "#2040a0");
        QTest::keyClicks(edit(*d, CDlgSave::IDC_SAVE_NAME), "t");
        answerMessageBox(&closing);
        QTest::mouseClick(button(*d, CDlgSave::IDOK), Qt::LeftButton);
    });
    DialogExportUi ui(&window);
    doc.OnFileSave(ui);
    QVERIFY(seen);
    QCOMPARE(closing.text, QStringLiteral("保存完毕"));
    const QImage piece(m_start->filePath("t0.jpg"));
    QCOMPARE(piece.size(), QSize(20, 10));
    // A pixel in the middle of the even area. JPEG rounds colours, so each channel may be off by
    // up to 4 from 0x20, 0x40 and 0xa0.
    const QRgb c = piece.pixel(10, 5);
    QVERIFY2(std::abs(qRed(c) - 0x20) <= 4 && std::abs(qGreen(c) - 0x40) <= 4 && std::abs(qBlue(c) - 0xa0) <= 4,
        qPrintable(QString::number(c, 16)));
}

// The trim box is off when the dialog opens, its margin only to be set
// once it is ticked; ticked, each layer's file shrinks to its content.
void TestExportDialogs::trimWhenTicked()
{
    QWidget window;
    CKorvelDoc doc;
    QImage page(200, 100, QImage::Format_RGB32);
    page.fill(qRgb(255, 255, 255));
    // A black block 40 wide and 20 high, at x 20 to 59 and y 30 to 49, lies within the first
    // layer. The second layer stays plain white, so trimming leaves nothing of it.
    for (int y = 30; y < 50; ++y)
        for (int x = 20; x < 60; ++x)
            page.setPixel(x, y, qRgb(0, 0, 0));
    doc.OpenPicture(Picture(page));
    doc.AddLayer(Rect(0, 0, 100, 100));
    doc.AddLayer(Rect(100, 0, 200, 100));
    bool offAtFirst = false, padLockedAtFirst = false;
    SeenBox closing;
    answerNextModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgSave*>(w);
        if (!d)
            return;
        auto* box = static_cast<QCheckBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_TRIM));
        auto* pad = static_cast<QSpinBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_TRIMPAD));
        offAtFirst = box && !box->isChecked();
        padLockedAtFirst = pad && !pad->isEnabled();
        // Ticking comes before setting the margin, as the margin field is locked until then.
        if (box)
            box->click();
        if (pad)
            pad->setValue(3);
        QTest::keyClicks(edit(*d, CDlgSave::IDC_SAVE_NAME), "t");
        answerMessageBox(&closing);
        QTest::mouseClick(button(*d, CDlgSave::IDOK), Qt::LeftButton);
    });
    DialogExportUi ui(&window);
    doc.OnFileSave(ui);
    QVERIFY(offAtFirst && padLockedAtFirst);
    // Checks the start of the message, which may go on after this. The one layer it counts is the
    // white one.
    QVERIFY2(closing.text.startsWith(QStringLiteral("保存完毕\n1 个图层裁剪后什么也不剩")), qPrintable(closing.text));
    // The content of 40 × 20 plus a margin of 3 on every side gives 46 × 26.
    QCOMPARE(QImage(m_start->filePath("t0.jpg")).size(), QSize(46, 26));
    // A layer with nothing left gets no file, not an empty one.
    QVERIFY(!QFile::exists(m_start->filePath("t1.jpg")));
}

// Scales typed in the dialog: the file list shows every copy before
// anything is written, and the export writes them, each reduced.
void TestExportDialogs::scalesWhenTyped()
{
    QWidget window;
    CKorvelDoc doc;
    // The pixels are left unset, as the test looks at names and sizes and not at content.
    doc.OpenPicture(Picture(QImage(200, 100, QImage::Format_RGB32)));
    doc.AddLayer(Rect(0, 0, 100, 80));
    QStringList listed;
    SeenBox closing;
    answerNextModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgSave*>(w);
        if (!d)
            return;
        QTest::keyClicks(edit(*d, CDlgSave::IDC_SAVE_NAME), "s");
        // Each copy is named by its ratio to the smallest one: 1 / 0.25 = 4 gives "@4x", and 0.25
        // itself gives "@1x". The layer of 100 × 80 becomes 25 × 20 at a quarter.
        QTest::keyClicks(edit(*d, CDlgSave::IDC_SAVE_SCALES), "1,0.25");
        auto* files = static_cast<QTreeWidget*>(d->GetDlgItem(CDlgSave::IDC_SAVE_FILES));
        // Copies of one layer are not marked as overlapping each other.
        for (int i = 0; files && i < files->topLevelItemCount(); ++i)
            listed << (files->topLevelItem(i)->text(0) + ' ' + files->topLevelItem(i)->text(1) + ' '
                + files->topLevelItem(i)->text(2)).trimmed();
        answerMessageBox(&closing);
        QTest::mouseClick(button(*d, CDlgSave::IDOK), Qt::LeftButton);
    });
    DialogExportUi ui(&window);
    doc.OnFileSave(ui);
    QCOMPARE(listed, (QStringList { QStringLiteral("s0@4x.jpg 100 × 80"), QStringLiteral("s0@1x.jpg 25 × 20") }));
    QCOMPARE(closing.text, QStringLiteral("保存完毕"));
    QCOMPARE(QImage(m_start->filePath("s0@4x.jpg")).size(), QSize(100, 80));
    QCOMPARE(QImage(m_start->filePath("s0@1x.jpg")).size(), QSize(25, 20));
}

// Scales the export cannot follow are named and the dialog stays open on
// the field to mend; nothing is written.
void TestExportDialogs::badScalesAreRefused_data()
{
    QTest::addColumn<QString>("scales");
    QTest::addColumn<QString>("maxSize");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("field");
    const QString list = QStringLiteral("缩放比例应为逗号分开的比例，每个大于 0、不大于 1，如 1,0.5。");
    QTest::newRow("zero") << "1,0" << "" << list << int(CDlgSave::IDC_SAVE_SCALES);
    QTest::newRow("above one") << "2" << "" << list << int(CDlgSave::IDC_SAVE_SCALES);
    QTest::newRow("not a number") << "half" << "" << list << int(CDlgSave::IDC_SAVE_SCALES);
    QTest::newRow("empty item") << "1,,0.5" << "" << list << int(CDlgSave::IDC_SAVE_SCALES);
    QTest::newRow("size without height") << "" << "800x" << QStringLiteral("最大尺寸应为 宽x高，如 1920x1080。")
                                         << int(CDlgSave::IDC_SAVE_MAXSIZE);
    QTest::newRow("both") << "0.5" << "800x600" << QStringLiteral("缩放比例和最大尺寸只能选用一种。")
                          << int(CDlgSave::IDC_SAVE_SCALES);
}

void TestExportDialogs::badScalesAreRefused()
{
    QFETCH(QString, scales);
    QFETCH(QString, maxSize);
    QFETCH(QString, message);
    QFETCH(int, field);
    CDlgSave dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Filling the fields brings up no message, since they are judged when OK is pressed; this is
    // why the box can be answered from a handler armed afterwards.
    edit(dialog, CDlgSave::IDC_SAVE_SCALES)->setText(scales);
    edit(dialog, CDlgSave::IDC_SAVE_MAXSIZE)->setText(maxSize);
    SeenBox box;
    answerMessageBox(&box);
    QTest::mouseClick(button(dialog, CDlgSave::IDOK), Qt::LeftButton);
    QTRY_COMPARE(box.text, message);
    QVERIFY(box.plain);
    QVERIFY(dialog.isVisible());
    // Waits because the focus comes back to the dialog only once the message box has closed.
    // GetDlgItem gives the very widget, so the comparison is by identity.
    QTRY_COMPARE(dialog.focusWidget(), dialog.GetDlgItem(field));
    dialog.reject();
}

// "另写清单" is off when the dialog opens; ticked, the export writes
// manifest.json beside the files: each file's name, the part of the picture
// it was cut from, its size and the SHA-256 of what is on disk.
void TestExportDialogs::manifestWhenTicked_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::newRow("left off") << false;
    QTest::newRow("ticked") << true;
}

void TestExportDialogs::manifestWhenTicked()
{
    QFETCH(bool, ticked);
    QWidget window;
    CKorvelDoc doc;
    makeDocument(doc, 3);
    bool offAtFirst = false;
    SeenBox closing;
    answerNextModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgSave*>(w);
        if (!d)
            return;
        auto* box = static_cast<QCheckBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_MANIFEST));
        offAtFirst = box && !box->isChecked();
        // Changes the box only in the ticked row, so the other row tests the dialog just as it
        // opened.
        if (box && ticked)
            box->click();
        QTest::keyClicks(edit(*d, CDlgSave::IDC_SAVE_NAME), "m");
        answerMessageBox(&closing);
        QTest::mouseClick(button(*d, CDlgSave::IDOK), Qt::LeftButton);
    });
    DialogExportUi ui(&window);
    doc.OnFileSave(ui);

    QVERIFY(offAtFirst);
    QCOMPARE(closing.text, QStringLiteral("保存完毕"));
    const QString manifest = m_start->filePath("manifest.json");
    // Works both ways: the file has to be there when ticked and must be missing when not.
    QCOMPARE(QFile::exists(manifest), ticked);
    if (!ticked)
        return;
    QFile f(manifest);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // A file that cannot be parsed gives an empty array here, so it fails at the size check below
    // and not by crashing.
    const QJsonArray pictures = QJsonDocument::fromJson(f.readAll()).object().value("pictures").toArray();
    QCOMPARE(pictures.size(), 1);
    const QJsonArray files = pictures.at(0).toObject().value("files").toArray();
    QCOMPARE(files.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject file = files.at(i).toObject();
        const QString name = QStringLiteral("m%1.jpg").arg(i);
        QCOMPARE(file.value("name").toString(), name);
        // The rect is written as left, top, width, height. The blocks lie side by side, so layer i
        // begins at i times the block width.
        QCOMPARE(file.value("rect").toArray(),
            (QJsonArray { i * ExportFixture::kBlockWidth, 0, ExportFixture::kBlockWidth, ExportFixture::kBlockHeight }));
        QCOMPARE(file.value("size").toArray(), (QJsonArray { ExportFixture::kBlockWidth, ExportFixture::kBlockHeight }));
        // The hash is computed here from the file as it lies on disk, so it also covers changes
        // made after encoding.
        QFile piece(m_start->filePath(name));
        QVERIFY(piece.open(QIODevice::ReadOnly));
        QCOMPARE(file.value("sha256").toString(),
            QString::fromLatin1(QCryptographicHash::hash(piece.readAll(), QCryptographicHash::Sha256).toHex()));
    }
}

// A base name offered by the caller (the batch offers "{stem}_") opens
// in the field with no question about the start number, and the example
// shows it filled in.
void TestExportDialogs::offeredNameOpensQuietly()
{
    QWidget window;
    DialogExportUi ui(&window);
    ExportPreview preview;
    preview.width = 100;
    preview.height = 80;
    preview.stem = "scan";
    preview.layers = { { Rect(0, 0, 50, 50), QSize(50, 50), 0 } };
    ui.SetPreview(preview);
    QString name, example;
    QStringList boxes;
    // The handler has to arm itself again after a message box, and a lambda cannot name itself, so
    // it is kept in a shared std::function. It captures that pointer and thereby keeps itself
    // alive; setting the function to null after the dialog breaks the ring.
    auto answer = std::make_shared<std::function<void(QWidget*)>>();
    *answer = [&, answer](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes << box->text();
            // Armed before the box is accepted, so that the settings dialog or a further box
            // coming after it is handled too.
            answerNextModal(*answer);
            box->accept();
            return;
        }
        auto* d = qobject_cast<CDlgSave*>(w);
        if (!d)
            return;
        name = edit(*d, CDlgSave::IDC_SAVE_NAME)->text();
        example = edit(*d, CDlgSave::IDC_SAVE_EXAMPLE)->text();
        QTest::mouseClick(button(*d, CDlgSave::IDOK), Qt::LeftButton);
    };
    answerNextModal(*answer);
    SaveSettings settings;
    settings.m_strName = QStringLiteral("{stem}_");
    QVERIFY(ui.AskSettings(settings));
    *answer = nullptr;
    // A message box would have been answered and noted, so the test can name its text here instead
    // of waiting forever.
    QCOMPARE(boxes, QStringList());
    // The field and the returned settings keep the placeholder as text. It is filled in just for
    // the example, where the stem "scan", the "_" and the number 0 give "/scan_0.jpg".
    QCOMPARE(name, QStringLiteral("{stem}_"));
    QCOMPARE(settings.m_strName, QStringLiteral("{stem}_"));
    QVERIFY2(example.endsWith(QStringLiteral("/scan_0.jpg")), qPrintable(example));
}

// A replace question asked while the writing runs is not covered by the
// progress dialog coming up half a second after the run began.
void TestExportDialogs::questionNotCoveredByProgress()
{
    QWidget window;
    window.show();
    DialogExportUi ui(&window);
    // Begins the run and with it the delay after which the progress dialog would come up.
    QVERIFY(ui.Progress(0, 10));
    // Stays -1 if the handler does not get as far as counting, so the expected 0 also proves that
    // the question was really open.
    int progressShown = -1;
    answerNextModal([&](QWidget* w) {
        auto* tip = qobject_cast<CDlgSVTip*>(w);
        if (!tip)
            return;
        // Longer than the half second, and events are processed during the wait, so a progress
        // dialog that was due would be visible by now.
        QTest::qWait(800);
        progressShown = 0;
        for (QProgressDialog* p : window.findChildren<QProgressDialog*>())
            progressShown += p->isVisible();
        QTest::mouseClick(button(*tip, CDlgSVTip::IDC_SVTIP_ALL), Qt::LeftButton);
    });
    QCOMPARE(ui.AskReplace(QStringLiteral("文件/x.jpg已存在,是否替换？")), int(SVTIP_ALL));
    QCOMPARE(progressShown, 0);
    // The run can go on after the question: Progress still returns true and has not taken the
    // answer for a cancel.
    QVERIFY(ui.Progress(1, 10));
    ui.EndProgress();
}

// 记住此图片的设置: ticked, the dialog next opens for that picture as it was
// left (folder, name, start, digits, format, trimming, scales); another picture opens with the
// defaults as ever, the box now ticked since the user ticked it once.
// Unticked, the picture's settings are forgotten. Without a picture (the
// batch) there is no box.
void TestExportDialogs::settingsRememberedPerPicture()
{
    // The remembered settings are stored through QSettings and outlive the process, so they are
    // cleared before the test and again at its end.
    QSettings(QString::fromUtf8(CRecentFileList::Organization()), QString::fromUtf8(CRecentFileList::Application())).clear();
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    QVERIFY(QDir().mkdir(out));
    const QString a = fixtures::writeFile(dir, "a.jpg", fixtures::tjEncode(fixtures::pattern(64, 48), TJSAMP_420));
    const QString b = fixtures::writeFile(dir, "b.jpg", fixtures::tjEncode(fixtures::pattern(64, 48), TJSAMP_420));
    // What one opening of the dialog showed, copied before anything in it was changed.
    struct Seen {
        bool box = false;
        bool ticked = false;
        QStringList fields; // name, start, folder, example
        int digits = -1;
        int format = -1;
        QStringList more; // trimmed, margin, scales, largest size, background
    };
    // Opens the dialog for picture, notes what it shows, then types what
    // change says (when given) and ticks the box as tick says.
    const auto ask = [&](const QString& picture, std::function<void(CDlgSave*)> change, std::optional<bool> tick) {
        Seen seen;
        answerNextModal([&](QWidget* w) {
            auto* d = qobject_cast<CDlgSave*>(w);
            if (!d)
                return;
            auto* box = qobject_cast<QCheckBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_REMEMBER));
            seen.box = box != nullptr;
            seen.ticked = box && box->isChecked();
            seen.fields = QStringList { edit(*d, CDlgSave::IDC_SAVE_NAME)->text(), edit(*d, CDlgSave::IDC_SAVE_START)->text(),
                edit(*d, CDlgSave::IDC_SAVE_PATH)->text(), edit(*d, CDlgSave::IDC_SAVE_EXAMPLE)->text() };
            seen.digits = qobject_cast<QComboBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_DIGITS))->currentIndex();
            seen.format = qobject_cast<QComboBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_FORMAT))->currentIndex();
            seen.more = QStringList { qobject_cast<QCheckBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_TRIM))->isChecked() ? "trimmed" : "",
                qobject_cast<QSpinBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_TRIMPAD))->text(), edit(*d, CDlgSave::IDC_SAVE_SCALES)->text(),
                edit(*d, CDlgSave::IDC_SAVE_MAXSIZE)->text(), edit(*d, CDlgSave::IDC_SAVE_BACKGROUND)->text() };
            if (change)
                change(d);
            if (box && tick)
                box->setChecked(*tick);
            d->accept();
        });
        ExportPreview preview;
        // The picture's path is what the settings are remembered under. An empty path stands for a
        // dialog that belongs to no single picture.
        preview.picture = picture;
        DialogExportUi ui(nullptr);
        ui.SetPreview(preview);
        // New for each call, so whatever differs from the defaults in the dialog comes from the
        // remembered settings and not from the last answer.
        SaveSettings settings;
        ui.AskSettings(settings);
        return seen;
    };
    const QStringList defaults { "", "0", m_start->path(), m_start->path() + "/0.jpg" };

    Seen first = ask(a, [&](CDlgSave* d) {
        retype(edit(*d, CDlgSave::IDC_SAVE_PATH), out);
        retype(edit(*d, CDlgSave::IDC_SAVE_NAME), "p");
        retype(edit(*d, CDlgSave::IDC_SAVE_START), "3");
        qobject_cast<QComboBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_DIGITS))->setCurrentIndex(1);
        qobject_cast<QComboBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_FORMAT))->setCurrentIndex(1);
        qobject_cast<QCheckBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_TRIM))->setChecked(true);
        qobject_cast<QSpinBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_TRIMPAD))->setValue(4);
        retype(edit(*d, CDlgSave::IDC_SAVE_SCALES), "1, 0.5");
    }, true);
    QVERIFY(first.box);
    QVERIFY(!first.ticked); // not until the user has ticked it once
    QCOMPARE(first.fields, defaults);
    QCOMPARE(first.digits, 0);

    // Changes nothing and leaves the box ticked, so accepting it keeps the settings of a for the
    // checks that follow.
    const Seen again = ask(a, {}, std::nullopt);
    QVERIFY(again.ticked);
    // The example names the first copy: at 1, twice the smallest.
    QCOMPARE(again.fields, (QStringList { "p", "3", out, "p03@2x.png" }));
    QCOMPARE(again.digits, 1);
    QCOMPARE(again.format, 1);
    // The scales come back as "1,0.5" although they were typed with a blank after the comma: the
    // parsed list is kept, not the typed text.
    QCOMPARE(again.more, (QStringList { "trimmed", "留边 4 像素", "1,0.5", "", "white" }));

    // Opens b with the box already ticked but with none of a's values, then unticks it, so that
    // nothing is stored for b while a keeps its entry.
    const Seen other = ask(b, {}, false);
    QVERIFY(other.ticked); // ticked once: ticked from now on
    QCOMPARE(other.fields, defaults);
    QCOMPARE(other.format, first.format);
    QVERIFY(!PictureSaveSettings::Find(b));
    QVERIFY(PictureSaveSettings::Find(a));

    // Unticked for a: forgotten, and the box starts unticked again.
    ask(a, {}, false);
    const Seen forgotten = ask(a, {}, std::nullopt);
    QVERIFY(!forgotten.ticked);
    QCOMPARE(forgotten.fields, defaults);
    QCOMPARE(forgotten.more, (QStringList { "", "留边 0 像素", "", "", "white" }));

    // A JPEG's background colour and a largest size in place of scales.
    ask(a, [&](CDlgSave* d) {
        // JPEG is chosen first because the colour field can be used with that format alone.
        qobject_cast<QComboBox*>(d->GetDlgItem(CDlgSave::IDC_SAVE_FORMAT))->setCurrentIndex(0);
        retype(edit(*d, CDlgSave::IDC_SAVE_BACKGROUND), "#102030");
        // Scales and a largest size exclude each other, and OK would refuse both, so the scales
        // are emptied before the size is typed.
        edit(*d, CDlgSave::IDC_SAVE_SCALES)->clear();
        retype(edit(*d, CDlgSave::IDC_SAVE_MAXSIZE), "640x480");
    }, true);
    QCOMPARE(ask(a, {}, std::nullopt).more, (QStringList { "", "留边 0 像素", "", "640x480", "#102030" }));

    // No picture, no box.
    QVERIFY(!ask(QString(), {}, std::nullopt).box);
    QSettings(QString::fromUtf8(CRecentFileList::Organization()), QString::fromUtf8(CRecentFileList::Application())).clear();
}

// Creates the QApplication that widgets need and runs the slots. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestExportDialogs)
#include "tst_exportdialogs.moc"
