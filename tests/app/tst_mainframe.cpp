/*
 * Runs the program's main window and checks menus, status bar, toolbar, keys, recent files,
 * dialogs, drops, editing, preferences and zoom to fit. The first test starts a CKorvelApp
 * directly; the others start one through a local AppFixture, act on it with key presses, mouse
 * clicks, triggered actions or direct calls, then read the frame and the document back. Modal
 * dialogs block the call that opens them, so their answer is set up with answerNextModal before
 * the action. The tests share the program's stored settings, which are emptied before each one.
 */
#include "AppFixture.h"
#include "ModalAnswer.h"

#include "app/CAboutDlg.h"
#include "app/CDlgPreferences.h"
#include "app/Preferences.h"
#include "doc/CRecentFileList.h"
#include "doc/CKorvelDoc.h"
#include "toolbar/CTopToolBar.h"
#include "ui/CDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

namespace {

// Reads the titles in bar order with their "&" mnemonics kept, so comparing the list also catches
// a moved title or a changed access key.
QStringList MenuTitles(CMainFrame* frame)
{
    QStringList titles;
    for (QAction* a : frame->menuBar()->actions())
        titles << a->text();
    return titles;
}

// The index counts titles of the menu bar in force at the call and must be one it has: 2 is 帮助
// without a document but 显示 once one is open.
QMenu* MenuAt(CMainFrame* frame, int index)
{
    return frame->menuBar()->actions().value(index)->menu();
}

// "text=id" per item, "-" for a separator; recent-file entries shown only
// when visible.
QStringList Items(QMenu* menu)
{
    QStringList items;
    // Separators are tested first and listed whether visible or not. An action whose data is unset
    // reads as 0, which is how entries without a command number end in "=0".
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            items << QStringLiteral("-");
        else if (a->isVisible())
            items << QStringLiteral("%1=%2").arg(a->text()).arg(a->data().toInt());
    }
    return items;
}

// Empties the program's whole settings store, not just the recent files: the preferences are kept
// under the same organisation and application and go with them.
void ClearRecentFiles()
{
    QSettings settings(QString::fromUtf8(CRecentFileList::Organization()),
        QString::fromUtf8(CRecentFileList::Application()));
    settings.clear();
}

// A picture of w x h written into dir and opened in the started, active
// main window; null when any of it failed.
CKorvelDoc* OpenInActiveWindow(AppFixture& f, const QTemporaryDir& dir, int w, int h)
{
    const QString pic = dir.filePath(QStringLiteral("pic.jpg"));
    // The fixture must come in unstarted, because Start() is called here. Settings that need the
    // frame can therefore be made only after this function returns.
    if (!WritePicture(pic, w, h) || !f.Start())
        return nullptr;
    // Qt matches shortcuts only in the active window, so key presses sent to a window that never
    // became active would do nothing.
    f.frame->activateWindow();
    if (!QTest::qWaitForWindowActive(f.frame))
        return nullptr;
    return f.app.OpenDocumentFile(pic);
}

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot ending in _data is no test
// itself: it fills the table whose rows the slot of the same name is run with, one run per row.
class TestMainFrame : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and every data row. Without it, the choices that preferencesDialog
    // leaves switched on would be loaded by the tests after it, and the recent files of one test
    // would show up in the menus of the next.
    void init() { ClearRecentFiles(); }
    void startsMaximisedWithoutDocument();
    void menu128();
    void menu129AndBack();
    void menuPromptsInStatusBar();
    void toolbarAndStatusBarToggle();
    void keysRouteToCommands();
    void saveWithoutDocumentDoesNothing();
    void recentFiles();
    void recentFileThatIsGone();
    void aboutBox();
    void dropOpensPicture();
    void editModeAndZoomKeys();
    void editUndoneByTheKeys();
    void recutAfterPictureChange();
    void preferencesDialog();
    void standardKeys_data();
    void standardKeys();
    void fitToWindow_data();
    void fitToWindow();
};

// Test columns are stored through Qt's metatype system; this lets standardKeys_data and QFETCH
// carry a key with its modifiers as one value.
Q_DECLARE_METATYPE(QKeyCombination)

void TestMainFrame::startsMaximisedWithoutDocument()
{
    CKorvelApp app;
    // The argument list holds the program name alone, so no picture is named on the command line
    // and the frame must come up empty.
    QVERIFY(app.InitInstance({ QStringLiteral("korvel") }));
    CMainFrame* frame = app.GetMainWnd();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    QVERIFY(frame->windowState() & Qt::WindowMaximized);
    QCOMPARE(frame->windowTitle(), QStringLiteral("Korvel"));
    QVERIFY(frame->MdiArea()->subWindowList().isEmpty());
    QCOMPARE(app.Documents().DocumentCount(), 0);
    // 128 is the menu in force while no document is open; menu129AndBack sees it change to 129 and
    // return.
    QCOMPARE(frame->CurrentMenu(), 128);
    QCOMPARE(frame->StatusText(), QStringLiteral("就绪"));
    QVERIFY(frame->TopToolBar()->isVisible());
    QCOMPARE(frame->toolBarArea(frame->TopToolBar()), Qt::TopToolBarArea);
    QCOMPARE(frame->GetSelStyle(), 0);
    QCOMPARE(frame->GetSelWidth(), 1);
    QCOMPARE(frame->GetSelHeight(), 1);
    // The field must show the same width that the frame reports, since both describe one selection
    // size.
    QCOMPARE(frame->TopToolBar()->WidthEdit()->text(), QStringLiteral("1"));
    // Message pane first, then the three lock-key panes: empty here, where
    // the platform does not tell the locks' state (never a guess).
    for (const char* name : { "CAP", "NUM", "SCRL" }) {
        const QLabel* pane = frame->statusBar()->findChild<QLabel*>(QString::fromLatin1(name));
        QVERIFY(pane && pane->isVisible());
        QCOMPARE(pane->text(), QString());
    }
    // The zoom pane sits between the message and the lock keys.
    const QLabel* zoom = frame->statusBar()->findChild<QLabel*>(QStringLiteral("ZOOM"));
    const QLabel* caps = frame->statusBar()->findChild<QLabel*>(QStringLiteral("CAP"));
    QVERIFY(zoom && caps);
    // QRect::right() is left plus width minus one, so panes that touch still pass: a zoom pane at
    // 100 that is 50 wide ends at 149, and CAP may start at 150.
    QVERIFY2(zoom->geometry().right() < caps->geometry().left(),
        qPrintable(QStringLiteral("zoom at %1, CAP at %2").arg(zoom->x()).arg(caps->x())));
    // Qt's own buttons and dialogs speak the program's language.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QFileDialog files(frame);
    // A native file dialog has no Qt labels to look through; Qt's own one is built of widgets, so
    // its translated texts can be found as children.
    files.setOption(QFileDialog::DontUseNativeDialog);
    QStringList labels;
    for (const QLabel* label : files.findChildren<QLabel*>())
        labels << label->text();
    // One matching label is enough; on failure the labels found are printed.
    QVERIFY2(!labels.filter(QRegularExpression(QStringLiteral("文件名|查看"))).isEmpty(), qPrintable(labels.join(QLatin1Char('|'))));
    QVERIFY(!frame->windowIcon().isNull());
}

// Compares whole lists, so an entry that is added, dropped, moved or renumbered fails. The text
// after the tab is the shortcut shown in the menu, and it is the one for standard keys switched
// off, which the emptied settings give.
void TestMainFrame::menu128()
{
    AppFixture f;
    QVERIFY(f.Start());
    QCOMPARE(MenuTitles(f.frame), QStringList({ "文件(&F)", "视图(&V)", "帮助(&H)" }));
    QCOMPARE(Items(MenuAt(f.frame, 0)),
        QStringList({ "新建\tCtrl+N(&N)=57600", "打开...\tCtrl+O(&O)=57601", "拼接打开...\tCtrl+Shift+O(&J)=32896", "-", "最近的文件=57616", "-",
            "关闭(&C)=57602", "首选项...=32890", "退出(&X)=57665" }));
    QCOMPARE(Items(MenuAt(f.frame, 1)), QStringList({ "工具栏(&T)=59392", "状态栏(&S)=59393" }));
    QCOMPARE(Items(MenuAt(f.frame, 2)), QStringList({ "关于 Korvel(&A)...=57664" }));
    // With no recent files the first entry stays visible as a placeholder under its own text, so
    // it has to be disabled as well.
    QVERIFY(!f.frame->CommandAction(CMainFrame::ID_FILE_MRU_FILE1)->isEnabled());
    QVERIFY(!f.frame->CommandAction(CMainFrame::ID_FILE_CLOSE)->isEnabled());
}

// A new empty document is enough to switch the frame to the longer menu 129, and closing its
// window must bring back 128 together with the plain window title.
void TestMainFrame::menu129AndBack()
{
    AppFixture f;
    QVERIFY(f.Start());
    f.app.OnFileNew();
    QCOMPARE(f.frame->CurrentMenu(), 129);
    QCOMPARE(MenuTitles(f.frame),
        QStringList({ "文件(&F)", "视图(&V)", "显示(&S)", "图像调整(&X)", "图层(&C)", "撤销(&Z)",
            "窗口(&W)", "帮助(&H)" }));
    QCOMPARE(Items(MenuAt(f.frame, 0)),
        QStringList({ "新建\tCtrl+N(&N)=57600", "打开...\tCtrl+O(&O)=57601", "拼接打开...\tCtrl+Shift+O(&J)=32896", "关闭(&C)=57602",
            "保存\tCtrl+S(&S)=57603", "-", "保存布局...=32871", "载入布局...=32872", "最近的布局=32886", "批量切割...=32873", "-", "导出金字塔...=32880", "打印拼贴...=32881", "-", "最近的文件=57616", "-",
            "首选项...=32890", "退出(&X)=57665" }));
    QCOMPARE(Items(MenuAt(f.frame, 2)),
        QStringList({ "放大\tCtrl+1=32807", "缩小\tCtrl+2=32808", "满画布显示\tCtrl+3=32809",
            "适合窗口\tCtrl+Shift+3=32891", "实际像素\tCtrl+4=32810" }));
    QCOMPARE(Items(MenuAt(f.frame, 3)), QStringList({ "亮度/对比度=32838", "图像旋转=32839" }));
    QCOMPARE(Items(MenuAt(f.frame, 4)),
        QStringList({ "亮度/对比度=32833", "图层旋转=32835", "-", "自动检测...=32842", "等分...\tCtrl+G=32870", "-", "编辑图层\tE=32850", "图层属性...=32852", "重命名图层\tF2=32885", "-",
            "用当前图像重新切割图层=32853", "用当前图像重新切割所有图层=32854" }));
    QCOMPARE(Items(MenuAt(f.frame, 1)), QStringList({ "工具栏(&T)=59392", "状态栏(&S)=59393", "-", "对齐=32851", "对齐 JPEG 块\tCtrl+B=32855" }));
    QVERIFY(f.frame->CommandAction(CMainFrame::ID_VIEW_SNAP)->isChecked());
    QCOMPARE(Items(MenuAt(f.frame, 5)),
        QStringList({ "撤销上一步\tAlt+Backspace=57643", "重做\tCtrl+Y=57644", "-",
            "删除上次选择图层\tCtrl+Z=32813", "清除所有图层\tCtrl+Q=32814", "删除选定图层\tDel=32841" }));
    // Only the first four entries are fixed; the list of open windows comes after them and is
    // checked separately below.
    QCOMPARE(Items(MenuAt(f.frame, 6)).mid(0, 4),
        QStringList({ "新建窗口(&N)=57648", "层叠(&C)=57650", "平铺(&T)=57651", "排列图标(&A)=57649" }));
    QVERIFY(f.frame->CommandAction(CMainFrame::ID_FILE_CLOSE)->isEnabled());

    // The window menu lists the open windows.
    emit MenuAt(f.frame, 6)->aboutToShow();
    // The menu is never popped up here, so aboutToShow is emitted by hand to let the list be
    // brought up to date first. The window's entry carries no command number and ends in 0.
    QVERIFY(Items(MenuAt(f.frame, 6)).contains(QStringLiteral("&1 Korvel1=0")));

    // Cascade, tile and arrange keep the window open and do not crash.
    f.frame->CommandAction(CMainFrame::ID_WINDOW_CASCADE)->trigger();
    f.frame->CommandAction(CMainFrame::ID_WINDOW_TILE_HORZ)->trigger();
    f.frame->CommandAction(CMainFrame::ID_WINDOW_ARRANGE)->trigger();
    QCOMPARE(f.frame->MdiArea()->subWindowList().size(), 1);

    f.frame->CommandAction(CMainFrame::ID_FILE_CLOSE)->trigger();
    // Closing may finish only once events have been handled, so the menu number is polled instead
    // of being read once.
    QTRY_COMPARE(f.frame->CurrentMenu(), 128);
    QCOMPARE(MenuTitles(f.frame).size(), 3);
    QCOMPARE(f.frame->windowTitle(), QStringLiteral("Korvel"));
}

// showStatusText sends the frame the same status tip event as pointing at the entry would, so
// prompts can be checked without opening a menu.
void TestMainFrame::menuPromptsInStatusBar()
{
    AppFixture f;
    QVERIFY(f.Start());
    f.frame->CommandAction(CMainFrame::ID_FILE_OPEN)->showStatusText(f.frame);
    QCOMPARE(f.frame->StatusText(), QStringLiteral("打开现有文档"));
    f.frame->CommandAction(CMainFrame::ID_VIEW_TOOLBAR)->showStatusText(f.frame);
    QCOMPARE(f.frame->StatusText(), QStringLiteral("显示或隐藏工具栏"));
    // The program's own commands have no prompt: a blank pane.
    f.frame->CommandAction(CMainFrame::ID_SHOW_ZOOMIN)->showStatusText(f.frame);
    // Trimmed because a blank pane may hold spaces instead of an empty string.
    QCOMPARE(f.frame->StatusText().trimmed(), QString());
    // Leaving the menu brings back the idle text.
    QStatusTipEvent leave { QString() };
    // An empty status tip is what Qt sends when the pointer leaves an entry; the frame has to
    // answer it with the idle text and not with a blank pane.
    QCoreApplication::sendEvent(f.frame, &leave);
    QCOMPARE(f.frame->StatusText(), QStringLiteral("就绪"));
    f.frame->SetStatusText(QStringLiteral("X:  12 , Y:  34"));
    QCOMPARE(f.frame->StatusText(), QStringLiteral("X:  12 , Y:  34"));
}

// The two entries' check marks are read only after aboutToShow has been emitted, the moment at
// which a menu about to open brings its marks up to date. Reading them straight after a trigger
// would test something the user does not see.
void TestMainFrame::toolbarAndStatusBarToggle()
{
    AppFixture f;
    QVERIFY(f.Start());
    QAction* toolbar = f.frame->CommandAction(CMainFrame::ID_VIEW_TOOLBAR);
    QAction* status = f.frame->CommandAction(CMainFrame::ID_VIEW_STATUS_BAR);
    QMenu* view = MenuAt(f.frame, 1);
    emit view->aboutToShow();
    QVERIFY(toolbar->isChecked());
    QVERIFY(status->isChecked());

    toolbar->trigger();
    QVERIFY(f.frame->TopToolBar()->isHidden());
    emit view->aboutToShow();
    QVERIFY(!toolbar->isChecked());
    toolbar->trigger();
    QVERIFY(f.frame->TopToolBar()->isVisible());
    QCOMPARE(f.frame->toolBarArea(f.frame->TopToolBar()), Qt::TopToolBarArea);

    // A bar moved to the left comes back there.
    f.frame->addToolBar(Qt::LeftToolBarArea, f.frame->TopToolBar());
    // Triggered twice, to hide the bar and show it again; the second trigger must not put it back
    // at the top, where it was before the move.
    toolbar->trigger();
    toolbar->trigger();
    QCOMPARE(f.frame->toolBarArea(f.frame->TopToolBar()), Qt::LeftToolBarArea);

    status->trigger();
    QVERIFY(f.frame->statusBar()->isHidden());
    emit view->aboutToShow();
    QVERIFY(!status->isChecked());
    status->trigger();
    QVERIFY(f.frame->statusBar()->isVisible());
}

void TestMainFrame::keysRouteToCommands()
{
    AppFixture f;
    QVERIFY(f.Start());
    f.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.frame));

    // The first key press goes to the frame, as no child window exists yet. The second goes to the
    // picture view inside the child, which shows that the shortcut also works with the focus
    // deeper in the window.
    QTest::keyClick(f.frame, Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(f.frame->MdiArea()->subWindowList().size(), 1);
    QTest::keyClick(f.frame->ActiveChild()->GetShowView(), Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(f.frame->MdiArea()->subWindowList().size(), 2);

    // Copy, cut and paste (all six keys) are eaten and do nothing.
    const QList<QKeyCombination> nothing = { Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_Insert,
        Qt::CTRL | Qt::Key_X, Qt::SHIFT | Qt::Key_Delete, Qt::CTRL | Qt::Key_V, Qt::SHIFT | Qt::Key_Insert };
    for (QKeyCombination key : nothing) {
        QTest::keyClick(f.frame->ActiveChild()->GetShowView(), key.key(), key.keyboardModifiers());
        // The check sits inside the loop so that a key which opens or closes a window fails at
        // once, before a later key could undo its effect on the count.
        QCOMPARE(f.frame->MdiArea()->subWindowList().size(), 2);
    }
    // Two shortcuts each for copy, cut and paste make up the six keys pressed above, so none of
    // them got there without belonging to a command.
    QCOMPARE(f.frame->CommandAction(CMainFrame::ID_EDIT_COPY)->shortcuts().size(), 2);
    QCOMPARE(f.frame->CommandAction(CMainFrame::ID_EDIT_CUT)->shortcuts().size(), 2);
    QCOMPARE(f.frame->CommandAction(CMainFrame::ID_EDIT_PASTE)->shortcuts().size(), 2);

    // Ctrl+O asks for a file.
    int asked = 0;
    // Stands in for the file dialog: it counts the calls and returns an empty path, meaning
    // nothing was chosen, so no document is opened by either way of asking.
    f.app.SetFileChooser([&](QWidget*) {
        ++asked;
        return QString();
    });
    QTest::keyClick(f.frame->ActiveChild()->GetShowView(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(asked, 1);
    // The toolbar's open button too.
    QTest::mouseClick(f.frame->TopToolBar()->OpenButton(), Qt::LeftButton);
    QCOMPARE(asked, 2);
}

// Proves that something does not happen, so it has to wait. Any modal window that does appear is
// noted and closed, since left open it would block the test.
void TestMainFrame::saveWithoutDocumentDoesNothing()
{
    AppFixture f;
    QVERIFY(f.Start());
    bool modal = false;
    answerNextModal(
        [&](QWidget* w) {
            modal = true;
            w->close();
        },
        300);
    QTest::mouseClick(f.frame->TopToolBar()->SaveButton(), Qt::LeftButton);
    // The wait is longer than the 300 passed to answerNextModal, so a box that opens late is still
    // noticed before the flag is read.
    QTest::qWait(400);
    QVERIFY(!modal);
}

// Opens one picture more than the list holds. The newest comes first, so after p0 to p4 the
// entries are p4, p3, p2, p1 and p0 has dropped out. The inner block ends the first run before the
// second starts, so the second can know the list only from the stored settings.
void TestMainFrame::recentFiles()
{
    QTemporaryDir dir;
    QStringList pics;
    for (int i = 0; i < 5; ++i) {
        pics << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        QVERIFY(WritePicture(pics.last(), 40, 30));
    }
    {
        AppFixture f;
        QVERIFY(f.Start());
        for (const QString& p : pics)
            QVERIFY(f.app.OpenDocumentFile(p));
        const QStringList entries = f.app.RecentFiles().Entries();
        QCOMPARE(entries.size(), 4);
        QCOMPARE(QFileInfo(entries[0]).fileName(), QStringLiteral("p4.jpg"));
        QCOMPARE(QFileInfo(entries[3]).fileName(), QStringLiteral("p1.jpg"));
        QStringList file = Items(MenuAt(f.frame, 0));
        // The first entry keeps its number but now shows a file, so the placeholder text must be
        // gone. The entries are found by their "&1 " and "&4 " prefixes.
        QVERIFY(!file.contains(QStringLiteral("最近的文件=57616")));
        QVERIFY(file.filter(QStringLiteral("&1 ")).first().contains(QStringLiteral("p4.jpg")));
        QVERIFY(file.filter(QStringLiteral("&4 ")).first().contains(QStringLiteral("p1.jpg")));
        // Stored where the program's settings live.
        QSettings settings(QString::fromUtf8(CRecentFileList::Organization()),
            QString::fromUtf8(CRecentFileList::Application()));
        QCOMPARE(QFileInfo(settings.value(QStringLiteral("Recent File List/File1")).toString()).fileName(),
            QStringLiteral("p4.jpg"));
    }
    // The next run shows the same list; an entry opens like File > Open.
    AppFixture f;
    QVERIFY(f.Start());
    QCOMPARE(f.app.RecentFiles().Entries().size(), 4);
    // The index counts from 0 in the list p4, p3, p2, p1, so 2 is p2.
    f.app.OnOpenRecentFile(2); // p2.jpg
    QCOMPARE(f.app.Documents().DocumentCount(), 1);
    QCOMPARE(f.frame->ActiveDocument()->GetTitle(), QStringLiteral("p2.jpg"));
    // Opening an entry counts as using it: p2 moves from the third place to the first.
    QCOMPARE(QFileInfo(f.app.RecentFiles().Entries().first()).fileName(), QStringLiteral("p2.jpg"));
    QCOMPARE(f.frame->windowTitle(), QStringLiteral("Korvel - p2.jpg"));
}

// The picture is opened while it exists, to get it into the list, and deleted afterwards. Choosing
// the entry must then name the file in a message, drop the entry and leave no window behind.
void TestMainFrame::recentFileThatIsGone()
{
    QTemporaryDir dir;
    const QString pic = dir.filePath(QStringLiteral("gone.jpg"));
    QVERIFY(WritePicture(pic, 40, 30));
    AppFixture f;
    QVERIFY(f.Start());
    QVERIFY(f.app.OpenDocumentFile(pic));
    f.frame->CommandAction(CMainFrame::ID_FILE_CLOSE)->trigger();
    // The document has to be gone before the file is removed, so that choosing the entry really
    // goes back to the disk.
    QTRY_COMPARE(f.app.Documents().DocumentCount(), 0);
    QVERIFY(QFile::remove(pic));

    QString message;
    answerNextModal([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            message = box->text();
        // A message box is a QDialog too, so for one both branches run: the text is read first,
        // then the box is accepted. Accepting any other dialog as well keeps the test from hanging
        // on it.
        if (auto* d = qobject_cast<QDialog*>(w))
            d->accept();
    });
    // Returns only after the box has been answered, so the message can be checked on the next
    // line.
    f.app.OnOpenRecentFile(0);
    QVERIFY(message.contains(QStringLiteral("gone.jpg")));
    QVERIFY(f.app.RecentFiles().Entries().isEmpty());
    // With its last entry removed, the menu must fall back to the placeholder that it shows for an
    // empty list.
    QVERIFY(Items(MenuAt(f.frame, 0)).contains(QStringLiteral("最近的文件=57616")));
    QVERIFY(f.frame->MdiArea()->subWindowList().isEmpty());
}

void TestMainFrame::aboutBox()
{
    AppFixture f;
    QVERIFY(f.Start());
    // Filled inside the callback while the dialog is open, and checked after trigger() has
    // returned.
    QString title, text, description, libraries, license, button;
    answerNextModal([&](QWidget* w) {
        title = w->windowTitle();
        if (auto* label = w->findChild<QLabel*>(QStringLiteral("AboutText")))
            text = label->text();
        if (auto* label = w->findChild<QLabel*>(QStringLiteral("AboutDescription")))
            description = label->isVisible() ? label->text() : QString();
        // A label that is hidden or runs past the dialog's edge is recorded as empty, so the
        // checks below fail for text the user could not read in full. Its geometry is relative to
        // its parent, so the comparison holds for a label placed directly in the dialog.
        if (auto* label = w->findChild<QLabel*>(QStringLiteral("AboutLibraries")))
            libraries = label->isVisible() && w->rect().contains(label->geometry()) ? label->text() : QString();
        if (auto* label = w->findChild<QLabel*>(QStringLiteral("AboutLicense")))
            license = label->isVisible() && w->rect().contains(label->geometry()) ? label->text() : QString();
        if (auto* ok = w->findChild<QPushButton*>(QStringLiteral("AboutOk"))) {
            button = ok->text();
            QTest::mouseClick(ok, Qt::LeftButton);
        }
    });
    f.frame->CommandAction(CMainFrame::ID_APP_ABOUT)->trigger();
    QCOMPARE(title, QStringLiteral("关于 Korvel"));
    QCOMPARE(text, QStringLiteral("Korvel 1.0"));
    QVERIFY(description.contains(QStringLiteral("切成许多小图")));
    // Every format a layer can be written in, not JPEG alone.
    QVERIFY2(description.contains(QStringLiteral("JPEG、PNG 或 WebP")), qPrintable(description));
    // The Qt in use, and the JPEG library's version (three numbers).
    QVERIFY2(libraries.startsWith(QStringLiteral("使用的库：Qt %1，").arg(QString::fromLatin1(qVersion()))),
        qPrintable(libraries));
    QVERIFY2(libraries.contains(QRegularExpression(QStringLiteral("libjpeg-turbo \\d+\\.\\d+\\.\\d+"))),
        qPrintable(libraries));
    QVERIFY2(libraries.contains(QRegularExpression(QStringLiteral("libwebp \\d+\\.\\d+\\.\\d+"))), qPrintable(libraries));
    QVERIFY2(license.contains(QStringLiteral("GNU 通用公共许可证第 3 版")), qPrintable(license));
    QCOMPARE(button, QStringLiteral("确定"));
    // Clicking the button must have closed the dialog; one still open would be the active modal
    // widget here.
    QVERIFY(!QApplication::activeModalWidget());
}

// Sends the frame the events of a drag by hand: first the enter, which it has to accept for a real
// drop to follow, then the drop itself. The events only point to the mime data, so that must
// outlive them.
void TestMainFrame::dropOpensPicture()
{
    QTemporaryDir dir;
    const QString pic = dir.filePath(QStringLiteral("dropped.bmp"));
    QVERIFY(WritePicture(pic, 50, 40, "BMP"));
    AppFixture f;
    QVERIFY(f.Start());

    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(pic) });
    const QPoint at = f.frame->MdiArea()->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.frame, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.frame, &drop);
    // Polled, because the picture may be opened after the drop event has already been handled.
    QTRY_COMPARE(f.app.Documents().DocumentCount(), 1);
    QCOMPARE(f.frame->ActiveDocument()->GetImage()->GetWidth(), 50);

    // Text without files is refused.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent enterText(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Clears the accepted flag first, so that a flag set afterwards could only come from the
    // frame.
    enterText.ignore();
    QCoreApplication::sendEvent(f.frame, &enterText);
    QVERIFY(!enterText.isAccepted());
}

// The same state is checked through each of its controls: the key, the toolbar button and the menu
// entry for the edit mode, and the document's zoom beside the text in the status bar's pane.
void TestMainFrame::editModeAndZoomKeys()
{
    QTemporaryDir dir;
    AppFixture f;
    CKorvelDoc* doc = OpenInActiveWindow(f, dir, 800, 600);
    QVERIFY(doc);
    CPicShowView* show = f.frame->ActiveChild()->GetShowView();
    QCOMPARE(f.frame->ZoomText(), QStringLiteral("100%"));

    // E and the toolbar's button switch the edit mode together.
    QVERIFY(!f.frame->GetEditMode());
    QTest::keyClick(show, Qt::Key_E);
    QVERIFY(f.frame->GetEditMode());
    QVERIFY(f.frame->TopToolBar()->EditButton()->isChecked());
    QTest::mouseClick(f.frame->TopToolBar()->EditButton(), Qt::LeftButton);
    QVERIFY(!f.frame->GetEditMode());
    QVERIFY(!f.frame->CommandAction(CMainFrame::ID_LAYER_EDITMODE)->isChecked());
    // Typing in the toolbar's number fields is typing, not the key.
    f.frame->TopToolBar()->StyleCombo()->setCurrentIndex(1);
    QTest::keyClick(f.frame->TopToolBar()->WidthEdit(), Qt::Key_E);
    QVERIFY(!f.frame->GetEditMode());

    // The common zoom keys beside Ctrl+1 ... Ctrl+4; the pane follows.
    QTest::keyClick(show, Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(doc->GetZoom(), 1.1);
    QCOMPARE(f.frame->ZoomText(), QStringLiteral("110%"));
    QTest::keyClick(show, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(show, Qt::Key_Minus, Qt::ControlModifier);
    // One step up and two down: 100% to 110%, then through 100% to 90%. QCOMPARE allows doubles a
    // small tolerance, so the last digits left by adding and subtracting tenths do not matter.
    QCOMPARE(doc->GetZoom(), 0.9000000000000001);
    QCOMPARE(f.frame->ZoomText(), QStringLiteral("90%"));
    QTest::keyClick(show, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(doc->GetZoom(), 1.0);
    QCOMPARE(f.frame->ZoomText(), QStringLiteral("100%"));
    // Snapping is on until unchecked in 视图.
    QVERIFY(f.frame->GetSnap());
    f.frame->CommandAction(CMainFrame::ID_VIEW_SNAP)->trigger();
    QVERIFY(!f.frame->GetSnap());
    // Lining up with the JPEG's blocks is off until Ctrl+B, which says the
    // blocks' size.
    QVERIFY(!f.frame->GetSnapToBlocks());
    // The message expected below names the block size of the loaded JPEG, so the load has to be
    // over before the key is pressed. A JPEG with its colour halved both ways is coded in units of
    // 16 × 16, two by two blocks of 8.
    QTRY_VERIFY(!doc->IsLoading());
    QTest::keyClick(show, Qt::Key_B, Qt::ControlModifier);
    QVERIFY(f.frame->GetSnapToBlocks());
    QCOMPARE(f.frame->StatusText(), QStringLiteral("图层的左上角对齐 16 × 16 像素的 JPEG 块。"));
    QTest::keyClick(show, Qt::Key_B, Qt::ControlModifier);
    QVERIFY(!f.frame->GetSnapToBlocks());
}

// A layer dragged in the edit mode of the real window goes back with the
// undo key and forth again with the redo key.
void TestMainFrame::editUndoneByTheKeys()
{
    QTemporaryDir dir;
    AppFixture f;
    CKorvelDoc* doc = OpenInActiveWindow(f, dir, 800, 600);
    QVERIFY(doc);
    CPicShowView* show = f.frame->ActiveChild()->GetShowView();
    doc->AddLayer(Rect(100, 100, 200, 160));
    QTest::keyClick(show, Qt::Key_E);
    QVERIFY(f.frame->GetEditMode());
    QWidget* vp = show->viewport();
    // Turns a canvas point into a viewport point by taking off the canvas position of the
    // viewport's corner. At 100% the point (150, 130) is the middle of the layer, so the press
    // takes hold of its body and not an edge.
    const QPoint from = QPoint(150, 130) - show->ToCanvas(QPoint(0, 0));
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    QTest::mouseMove(vp, from + QPoint(20, 10));
    QTest::mouseMove(vp, from + QPoint(40, 20));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, from + QPoint(40, 20));
    // Moved by (40, 20) with its size kept: left 100 becomes 140 and top 100 becomes 120, still
    // 100 × 60.
    QCOMPARE(doc->Layer(0)->GetRect(), Rect(140, 120, 240, 180));
    const QImage moved = doc->Layer(0)->GetImage().Image();
    // A moved layer takes its pixels from the new place in the picture. Rect is given by its
    // edges, while copy() wants a corner and a size, hence 100, 60 and not 240, 180.
    QCOMPARE(moved, doc->GetImage()->Image().copy(140, 120, 100, 60));
    QTest::keyClick(show, Qt::Key_Backspace, Qt::AltModifier);
    QCOMPARE(doc->Layer(0)->GetRect(), Rect(100, 100, 200, 160));
    // Undo must bring back the pixels as well as the place; a layer with its old rectangle and the
    // moved pixels would pass the check above but fail here.
    QCOMPARE(doc->Layer(0)->GetImage().Image(), doc->GetImage()->Image().copy(100, 100, 100, 60));
    QTest::keyClick(show, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(doc->Layer(0)->GetRect(), Rect(140, 120, 240, 180));
    QCOMPARE(doc->Layer(0)->GetImage().Image(), moved);
}

// Changing the whole picture leaves existing layers as they were cut; only the two recut commands
// renew them. The layers lie in different places so that each can be compared with its own part of
// the mirrored picture.
void TestMainFrame::recutAfterPictureChange()
{
    QTemporaryDir dir;
    const QString pic = dir.filePath(QStringLiteral("pic.jpg"));
    QVERIFY(WritePicture(pic, 400, 300));
    AppFixture f;
    QVERIFY(f.Start());
    CKorvelDoc* doc = f.app.OpenDocumentFile(pic);
    QVERIFY(doc);
    doc->AddLayer(Rect(0, 0, 100, 100));
    doc->AddLayer(Rect(200, 150, 300, 250));
    const QImage before = doc->Layer(0)->GetImage().Image();
    // The whole picture mirrored through its dialog: the layers keep their pixels, and the status bar says so.
    answerNextModal([](QWidget* w) {
        if (auto* dlg = qobject_cast<CDialog*>(w)) {
            // Clicked by method name, so the control's class need not be known here. If it is
            // missing, the dialog is accepted unchanged and the comparison with the file below
            // fails.
            if (QWidget* mirror = dlg->GetDlgItem(1008))
                QMetaObject::invokeMethod(mirror, "click");
            dlg->accept();
        }
    });
    f.frame->CommandAction(CMainFrame::ID_IMAGE_ROTATE)->trigger();
    // Images in different pixel formats compare as unequal, so the file is converted first;
    // otherwise this would hold even for a picture that was never mirrored.
    QVERIFY(doc->GetImage()->Image() != QImage(pic).convertToFormat(doc->GetImage()->Image().format()));
    QVERIFY(doc->Layer(0)->GetImage().Image() == before);
    QVERIFY(f.frame->StatusText().contains(QStringLiteral("用当前图像重新切割图层")));

    // The selected layer first, then all: cut again from the mirrored picture, in place.
    doc->SelectLayer(0);
    f.frame->CommandAction(CMainFrame::ID_LAYER_RECUT)->trigger();
    QVERIFY(doc->Layer(0)->GetImage().Image() == doc->GetImage()->Image().copy(0, 0, 100, 100));
    // Only the selected layer was cut again, so the other one must still refer to the picture as
    // it was before the change.
    QCOMPARE(doc->Layer(1)->Source() == doc->PictureVersion(), false);
    f.frame->CommandAction(CMainFrame::ID_LAYER_RECUTALL)->trigger();
    QVERIFY(doc->Layer(1)->GetImage().Image() == doc->GetImage()->Image().copy(200, 150, 100, 100));
    QCOMPARE(doc->Layer(1)->GetRect(), Rect(200, 150, 300, 250));
    // Without a selection the layer command asks for one.
    doc->SelectLayer(-1);
    QString asked;
    answerNextModal([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            asked = box->text();
            box->accept();
        }
    });
    f.frame->CommandAction(CMainFrame::ID_LAYER_RECUT)->trigger();
    QCOMPARE(asked, QStringLiteral("请在左侧选择一张要处理的图层！"));
}


// 首选项 opens from the File menu with both choices off; what OK keeps is
// in force at once and in the next run, what Cancel leaves is not.
void TestMainFrame::preferencesDialog()
{
    auto undoText = [](CMainFrame* frame) { return frame->CommandAction(CMainFrame::ID_EDIT_UNDO)->text(); };
    // Cancel has to come first: it must leave nothing stored, so the second round again finds both
    // choices off. With OK first, the stored choices would make the next round's starting checks
    // fail.
    for (const bool ok : { false, true }) {
        AppFixture f;
        QVERIFY(f.Start());
        QCOMPARE(undoText(f.frame), QStringLiteral("撤销上一步\tAlt+Backspace"));
        bool wasOff = false;
        answerNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<CDlgPreferences*>(w);
            if (!dialog) {
                w->close();
                return;
            }
            auto* keys = static_cast<QCheckBox*>(dialog->GetDlgItem(CDlgPreferences::IDC_PREF_STANDARDKEYS));
            auto* fit = static_cast<QCheckBox*>(dialog->GetDlgItem(CDlgPreferences::IDC_PREF_FITONOPEN));
            // Only recorded here and verified after trigger() has returned, because a failing
            // QVERIFY inside the callback would leave the callback and not the test.
            wasOff = !keys->isChecked() && !fit->isChecked() && dialog->windowTitle() == QStringLiteral("首选项");
            keys->setChecked(true);
            fit->setChecked(true);
            static_cast<QAbstractButton*>(dialog->GetDlgItem(ok ? CDialog::IDOK : CDialog::IDCANCEL))->click();
        });
        QAction* item = f.frame->CommandAction(CMainFrame::ID_APP_PREFERENCES);
        QVERIFY(Items(MenuAt(f.frame, 0)).contains(QStringLiteral("首选项...=32890")));
        item->trigger();
        QVERIFY(wasOff);
        QCOMPARE(f.frame->GetPreferences().standardKeys, ok);
        QCOMPARE(f.frame->GetPreferences().fitOnOpen, ok);
        QCOMPARE(undoText(f.frame), ok ? QStringLiteral("撤销上一步\tCtrl+Z") : QStringLiteral("撤销上一步\tAlt+Backspace"));
    }
    // The next run starts with them; the menus show the moved keys.
    AppFixture f;
    // A third start, with nothing carried over but the settings stored by the OK round; init()
    // does not run in between.
    QVERIFY(f.Start());
    QVERIFY(f.frame->GetPreferences().standardKeys);
    QVERIFY(f.frame->GetPreferences().fitOnOpen);
    f.app.OnFileNew();
    QCOMPARE(Items(MenuAt(f.frame, 5)),
        QStringList({ "撤销上一步\tCtrl+Z=57643", "重做\tCtrl+Shift+Z=57644", "-", "删除上次选择图层\tCtrl+Alt+Z=32813",
            "清除所有图层\tCtrl+Alt+Q=32814", "删除选定图层\tDel=32841" }));
    QCOMPARE(f.frame->CommandAction(CMainFrame::ID_APP_EXIT)->text(), QStringLiteral("退出(&X)\tCtrl+Q"));
    // A damaged value reads as off.
    QSettings(QString::fromUtf8(CRecentFileList::Organization()), QString::fromUtf8(CRecentFileList::Application()))
        .setValue(QStringLiteral("Preferences/StandardKeys"), QStringLiteral("\x01garbage"));
    // The damaged value was written and saved when the temporary QSettings went away at the end of
    // the statement above. Only that choice falls back to off; the other keeps its stored value.
    QVERIFY(!Preferences::Load().standardKeys);
    QVERIFY(Preferences::Load().fitOnOpen);
}

// With 标准快捷键 off the keys keep their commands; with it on Ctrl+Z undoes,
// Ctrl+Shift+Z and Ctrl+Y redo, Ctrl+Q quits after the question, and the
// layer commands move to Ctrl+Alt+Z and Ctrl+Alt+Q.
void TestMainFrame::standardKeys_data()
{
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<int>("layers");
    // Compared with the document's undo count after the key press, so a command that removes
    // layers shows up as one step more, and an undo as one less.
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("asked");
    // Two layers drawn in one step, a third in another, then undone: 2
    // layers, 1 step, a step to redo. Undo leaves 0 layers and 0 steps,
    // redo 3 and 2, deleting the newest 1 and 2, clearing 0 and 2.
    const auto row = [](const char* name, bool standard, QKeyCombination key, int layers, int steps, bool asked = false) {
        QTest::newRow(name) << standard << key << layers << steps << asked;
    };
    row("Ctrl+Z deletes the newest", false, Qt::CTRL | Qt::Key_Z, 1, 2);
    row("Ctrl+Q clears", false, Qt::CTRL | Qt::Key_Q, 0, 2);
    row("Alt+Backspace undoes", false, Qt::ALT | Qt::Key_Backspace, 0, 0);
    row("Ctrl+Y redoes", false, Qt::CTRL | Qt::Key_Y, 3, 2);
    // This key redoes whether standard keys are on or off; only the rows for the Z and Q keys with
    // Ctrl alone or Ctrl+Alt change meaning.
    row("Ctrl+Shift+Z redoes", false, Qt::CTRL | Qt::SHIFT | Qt::Key_Z, 3, 2);
    // For a key without a command the expected values are the starting ones, 2 layers and 1 step.
    row("Ctrl+Alt+Z does nothing", false, Qt::CTRL | Qt::ALT | Qt::Key_Z, 2, 1);
    row("Ctrl+Alt+Q does nothing", false, Qt::CTRL | Qt::ALT | Qt::Key_Q, 2, 1);
    row("standard: Ctrl+Z undoes", true, Qt::CTRL | Qt::Key_Z, 0, 0);
    row("standard: Alt+Backspace undoes", true, Qt::ALT | Qt::Key_Backspace, 0, 0);
    row("standard: Ctrl+Shift+Z redoes", true, Qt::CTRL | Qt::SHIFT | Qt::Key_Z, 3, 2);
    row("standard: Ctrl+Y redoes", true, Qt::CTRL | Qt::Key_Y, 3, 2);
    row("standard: Ctrl+Alt+Z deletes the newest", true, Qt::CTRL | Qt::ALT | Qt::Key_Z, 1, 2);
    row("standard: Ctrl+Alt+Q clears", true, Qt::CTRL | Qt::ALT | Qt::Key_Q, 0, 2);
    // The only row that expects the question. It is answered with cancel, so the layers and steps
    // stay at their starting values.
    row("standard: Ctrl+Q quits after asking", true, Qt::CTRL | Qt::Key_Q, 2, 1, true);
}

void TestMainFrame::standardKeys()
{
    QFETCH(bool, standard);
    QFETCH(QKeyCombination, key);
    QFETCH(int, layers);
    QFETCH(int, steps);
    QFETCH(bool, asked);
    QTemporaryDir dir;
    AppFixture f;
    Preferences prefs;
    prefs.standardKeys = standard;
    CKorvelDoc* doc = OpenInActiveWindow(f, dir, 400, 300);
    QVERIFY(doc);
    // Set only now because there is no frame before the fixture has started; the shortcuts must
    // move at once, without a restart.
    f.frame->SetPreferences(prefs);
    QString question;
    // Takes the place of the question about unsaved work. Answering with cancel keeps the window
    // and the document alive, so both can still be checked after Ctrl+Q.
    f.frame->SetDiscardQuestion([&](QWidget*, const QString& text, bool) {
        question = text;
        return CMainFrame::CloseAnswer::Cancel;
    });
    // Both layers of this call form one undo step, which is why a single undo in the rows above
    // takes the count from 2 layers to 0.
    doc->AddLayers({ Rect(0, 0, 10, 10), Rect(20, 0, 30, 10) });
    doc->AddLayer(Rect(40, 0, 50, 10));
    doc->Undo();
    QWidget* show = f.frame->ActiveChild()->GetShowView();
    show->setFocus();
    QTest::keyClick(show, key.key(), key.keyboardModifiers());
    QCOMPARE(doc->LayerCount(), layers);
    QCOMPARE(doc->UndoCount(), steps);
    QCOMPARE(!question.isEmpty(), asked);
    QVERIFY(f.frame->isVisible());
}

// 适合窗口 (Ctrl+Shift+3) shows the whole picture in the pane both ways,
// enlarging a small one; with 打开时适合窗口 a picture opens that way, a
// small one at actual pixels.
void TestMainFrame::fitToWindow_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("onOpen");
    QTest::newRow("large, command") << QSize(3000, 2400) << false;
    QTest::newRow("tall, command") << QSize(300, 4000) << false;
    QTest::newRow("small, command") << QSize(120, 80) << false;
    QTest::newRow("large, on opening") << QSize(3000, 2400) << true;
    QTest::newRow("wide, on opening") << QSize(5000, 300) << true;
    QTest::newRow("small, on opening") << QSize(120, 80) << true;
}

void TestMainFrame::fitToWindow()
{
    QFETCH(QSize, picture);
    QFETCH(bool, onOpen);
    QTemporaryDir dir;
    const QString pic = dir.filePath(QStringLiteral("pic.jpg"));
    QVERIFY(WritePicture(pic, picture.width(), picture.height()));
    AppFixture f;
    QVERIFY(f.Start());
    Preferences prefs;
    prefs.fitOnOpen = onOpen;
    // Must come between the start and the opening, since the choice acts while a picture is being
    // opened; OpenInActiveWindow does both in one go and leaves no room for it.
    f.frame->SetPreferences(prefs);
    CKorvelDoc* doc = f.app.OpenDocumentFile(pic);
    QVERIFY(doc);
    CPicShowView* show = f.frame->ActiveChild()->GetShowView();
    // Measured before fitting and without scroll bars: a large picture at 100% may show bars that
    // take room from the viewport, but once it is fitted they are gone.
    const QSize pane = show->PaneWithoutBars();
    if (!onOpen) {
        QCOMPARE(doc->GetZoom(), 1.0);
        show->setFocus();
        QTest::keyClick(show, Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
    }
    // Singles out the 120 × 80 picture; the tall one is 300 wide and counts as large.
    const bool small = picture.width() < 200;
    // Fitting takes the smaller of the two ratios so that both sides go in. In a pane of 900 ×
    // 600, a picture of 3000 × 2400 gives 0.3 and 0.25, so 0.25, while 120 × 80 gives 7.5 and is
    // enlarged by the command but not on opening.
    if (onOpen && small)
        QCOMPARE(doc->GetZoom(), 1.0);
    else if (onOpen)
        QVERIFY(doc->GetZoom() < 1.0);
    else
        QCOMPARE(doc->GetZoom(), std::min(double(pane.width()) / picture.width(), double(pane.height()) / picture.height()));
    // Whole, without a bar, the window shrunk round it.
    QVERIFY(!show->horizontalScrollBar()->isVisible());
    QVERIFY(!show->verticalScrollBar()->isVisible());
    const QSize canvas = show->GetTotalSize();
    const QSize shown = show->viewport()->size();
    QVERIFY(canvas.width() <= shown.width() && canvas.height() <= shown.height());
    // A fitted picture must also fill the viewport in at least one direction, with one pixel
    // allowed for rounding. The small picture opened at actual pixels is exempt because it is not
    // enlarged.
    if (!(onOpen && small))
        QVERIFY(canvas.width() >= shown.width() - 1 || canvas.height() >= shown.height() - 1);
    // Still there after the load has ended.
    QVERIFY(!doc->IsLoading());
}

// Supplies the main function and one QApplication shared by all the tests. The moc output is
// included after it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
