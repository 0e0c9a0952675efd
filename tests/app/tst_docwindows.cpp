/*
 * Drives a real main frame through its menus, keys and mouse, and checks how documents, child
 * windows, titles, undo steps and closing questions behave. init() resets the stored settings and
 * writes a fresh sample picture, then each test builds its own AppFixture, starts it and opens
 * documents through it. The temporary folder is shared by the whole run, so files written by one
 * test stay there for the next. Modal boxes are answered by a callback set up before the action
 * that raises them, or replaced by hooks on the frame. Results that may arrive through the event
 * loop are polled with the QTRY macros.
 */
#include "AnsweringExportUi.h"
#include "AppFixture.h"
#include "ModalAnswer.h"

#include "app/Preferences.h"
#include "doc/CKorvelDoc.h"
#include "doc/CRecentFileList.h"
#include "views/CSplitter_Wnd.h"

#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSplitterHandle>
#include <QTemporaryDir>

// Lets the enum travel as a test data column: addColumn and QFETCH store values by meta type. It
// has to stand at global scope, outside the unnamed namespace, and ahead of the first use.
Q_DECLARE_METATYPE(CMainFrame::CloseAnswer)

namespace {

// Coordinates are local to w, so callers drawing layers pass the view's viewport. The pointer
// passes through the halfway point first, so the widget sees movement with the button down rather
// than one jump: from (5,5) to (60,50) it goes by way of (33,28).
void Drag(QWidget* w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(w, (from + to) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

// Keeps the order ChildFrames() gives, and the callers compare whole lists, so a change of that
// order fails them even when the titles themselves are right.
QStringList Titles(CMainFrame* frame)
{
    QStringList titles;
    for (CChildFrame* c : frame->ChildFrames())
        titles << c->windowTitle();
    return titles;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, with init() before every row.
class TestDocWindows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void newTwiceGivesKorvel1AndKorvel2();
    void openSameFileTwiceGivesOneWindow();
    void newWindowSharesTheDocument();
    void windowsOpenCascaded();
    void lastWindowClosedDestroysDocument();
    void notAPictureIsReported_data();
    void notAPictureIsReported();
    void splitterBarDoesNotMove();
    void f6MovesFocusBetweenPanes();
    void viewKeysGoToActiveWindow();
    void maximisedWindowTitles();
    void undoAndRedoKeysAndMenu();
    void stepsGivenUpAreReported();
    void unexportedLayersAreAskedAbout_data();
    void unexportedLayersAreAskedAbout();
    void exportFirstThatFailsKeepsTheWindow();
    void removalsSayTheWayBack_data();
    void removalsSayTheWayBack();
    void discardQuestionBox_data();
    void discardQuestionBox();

private:
    // Lives as long as the test object, not one test. A new test that creates a file here must
    // pick a name that no other test expects to be missing.
    QTemporaryDir m_dir;
    QString m_pic;
};

void TestDocWindows::init()
{
    // The temporary QSettings is cleared before any AppFixture exists, so the recent file list
    // starts empty. notAPictureIsReported() depends on that when it checks that the list has no
    // entries.
    QSettings(
        QString::fromUtf8(CRecentFileList::Organization()), QString::fromUtf8(CRecentFileList::Application()))
        .clear();
    m_pic = m_dir.filePath(QStringLiteral("pic.jpg"));
    // The size matters elsewhere: windowsOpenCascaded() expects a viewport of exactly 400 by 300.
    // A failed check here makes Qt Test skip the test function that would follow.
    QVERIFY(WritePicture(m_pic, 400, 300));
}

void TestDocWindows::newTwiceGivesKorvel1AndKorvel2()
{
    AppFixture f;
    QVERIFY(f.Start());
    f.frame->CommandAction(CMainFrame::ID_FILE_NEW)->trigger();
    f.frame->CommandAction(CMainFrame::ID_FILE_NEW)->trigger();
    QCOMPARE(Titles(f.frame), QStringList({ "Korvel1", "Korvel2" }));
    QCOMPARE(f.app.Documents().DocumentCount(), 2);
    QCOMPARE(f.frame->windowTitle(), QStringLiteral("Korvel - Korvel2"));
    // A new document has no valid image and no layers, yet its window already has both panes, so
    // code working on a pane must cope with a missing picture.
    for (CChildFrame* c : f.frame->ChildFrames()) {
        QVERIFY(!c->GetDocument()->GetImage()->IsValid());
        QCOMPARE(c->GetDocument()->LayerCount(), 0);
        QVERIFY(c->GetPartView() && c->GetShowView());
    }
    // The running number does not go back when a document closes.
    f.frame->CommandAction(CMainFrame::ID_FILE_CLOSE)->trigger();
    // Polls because the document may go only after the close command has returned. Korvel2 was the
    // active window, so Korvel1 is the one left and the next new document becomes Korvel3, not a
    // second Korvel2.
    QTRY_COMPARE(f.app.Documents().DocumentCount(), 1);
    f.app.OnFileNew();
    QCOMPARE(Titles(f.frame), QStringList({ "Korvel1", "Korvel3" }));
}

void TestDocWindows::openSameFileTwiceGivesOneWindow()
{
    AppFixture f;
    QVERIFY(f.Start());
    CKorvelDoc* doc = f.app.OpenDocumentFile(m_pic);
    QVERIFY(doc);
    QCOMPARE(doc->GetTitle(), QStringLiteral("pic.jpg"));
    QCOMPARE(f.frame->windowTitle(), QStringLiteral("Korvel - pic.jpg"));
    // Puts another window in front, so that opening the picture again must bring its own window
    // back to the top and not merely leave it there.
    f.app.OnFileNew();
    QCOMPARE(f.frame->ActiveDocument()->GetTitle(), QStringLiteral("Korvel1"));

    // Named another way, through the file chooser, as the user does it.
    const QString other = m_dir.path() + QStringLiteral("/./sub/../pic.jpg");
    // The folder has to exist: a path going through "sub/.." can only be resolved on disk if "sub"
    // is there.
    QDir(m_dir.path()).mkdir(QStringLiteral("sub"));
    // The chooser is replaced by a function returning the path, so File > Open runs without a
    // dialog. The count stays at 2, the picture and Korvel1, if the path is recognised as the file
    // already open.
    f.app.SetFileChooser([&](QWidget*) { return other; });
    f.frame->CommandAction(CMainFrame::ID_FILE_OPEN)->trigger();
    QCOMPARE(f.app.Documents().DocumentCount(), 2);
    QCOMPARE(f.frame->MdiArea()->subWindowList().size(), 2);
    QCOMPARE(f.frame->ActiveDocument(), doc);

    // A symbolic link to it is the same file too.
    const QString link = m_dir.filePath(QStringLiteral("link.jpg"));
    QVERIFY(QFile::link(m_pic, link));
    QCOMPARE(f.app.OpenDocumentFile(link), doc);
    QCOMPARE(f.frame->MdiArea()->subWindowList().size(), 2);
}

void TestDocWindows::newWindowSharesTheDocument()
{
    AppFixture f;
    QVERIFY(f.Start());
    CKorvelDoc* doc = f.app.OpenDocumentFile(m_pic);
    QVERIFY(doc);
    CChildFrame* first = f.frame->ActiveChild();
    f.frame->CommandAction(CMainFrame::ID_WINDOW_NEW)->trigger();
    CChildFrame* second = f.frame->ActiveChild();
    QVERIFY(second != first);
    // Two windows, one document: the count of documents stays at 1 while the windows are numbered
    // ":1" and ":2". The main frame's caption names the document without that number.
    QCOMPARE(second->GetDocument(), doc);
    QCOMPARE(f.app.Documents().DocumentCount(), 1);
    QCOMPARE(f.frame->ChildFrames(doc).size(), 2);
    QCOMPARE(Titles(f.frame), QStringList({ "pic.jpg:1", "pic.jpg:2" }));
    QCOMPARE(f.frame->windowTitle(), QStringLiteral("Korvel - pic.jpg"));

    // A layer drawn in the second window, in the red top-left quarter.
    f.frame->MdiArea()->tileSubWindows();
    QTest::qWait(50);
    Drag(second->GetShowView()->viewport(), QPoint(5, 5), QPoint(60, 50));
    QCOMPARE(doc->LayerCount(), 1);

    // The first window's strip shows it when it repaints.
    const QImage strip = first->GetPartView()->viewport()->grab().toImage();
    // Loose limits instead of an exact red, since JPEG is lossy and the thumbnail is a scaled
    // copy.
    const QColor thumb = strip.pixelColor(20, 20);
    QVERIFY2(thumb.red() > 150 && thumb.green() < 100, qPrintable(thumb.name()));
    // The centre of this piece is (50,150) in the strip, below the first thumbnail. White there
    // shows that a single layer was drawn, not the same one twice.
    const QImage emptySlot = strip.copy(0, 120, 100, 60);
    QCOMPARE(emptySlot.pixelColor(50, 30), QColor(Qt::white));
}

void TestDocWindows::windowsOpenCascaded()
{
    // A tall, a wide and a small picture: each window opens one step further
    // down and right from the top left, sized to its picture within the room
    // left below and right of it.
    const QString tall = m_dir.filePath(QStringLiteral("tall.jpg"));
    // Both pictures are far larger than the area in one direction, so their windows must be
    // limited by the room left, while the sample picture fits as it is.
    const QString wide = m_dir.filePath(QStringLiteral("wide.jpg"));
    QVERIFY(WritePicture(tall, 500, 4000));
    QVERIFY(WritePicture(wide, 5000, 400));
    AppFixture f;
    QVERIFY(f.Start());
    for (const QString& path : { tall, wide, m_pic })
        QVERIFY(f.app.OpenDocumentFile(path));
    const QList<CChildFrame*> windows = f.frame->ChildFrames();
    QCOMPARE(windows.size(), 3);
    const QRect room = f.frame->MdiArea()->viewport()->rect();
    // The first window sits at the origin, so the second one's y is the step itself. The loop then
    // expects (0,0), (step,step) and (2*step,2*step), without fixing the step's size, which may
    // differ between styles.
    const int step = windows[1]->y();
    QVERIFY(step > 0);
    for (int i = 0; i < windows.size(); ++i) {
        QCOMPARE(windows[i]->pos(), QPoint(i * step, i * step));
        QVERIFY(room.contains(windows[i]->geometry()));
    }
    // The tall picture's window reaches down to the area's bottom edge, the
    // wide one's to its right edge, the small one just holds its picture.
    QVERIFY(windows[0]->geometry().bottom() > room.bottom() - 20);
    QVERIFY(windows[1]->geometry().right() > room.right() - 20);
    QCOMPARE(windows[2]->GetShowView()->viewport()->size(), QSize(400, 300));
}

void TestDocWindows::lastWindowClosedDestroysDocument()
{
    AppFixture f;
    QVERIFY(f.Start());
    CKorvelDoc* doc = f.app.OpenDocumentFile(m_pic);
    f.app.OnWindowNew();
    QCOMPARE(f.frame->ChildFrames(doc).size(), 2);

    f.frame->ActiveChild()->close();
    // Only a window went, so the document must survive and the remaining title loses its ":1" or
    // ":2". Menu 129 stays as long as a document window is open; 128 is expected once none is
    // left.
    QTRY_COMPARE(f.frame->ChildFrames(doc).size(), 1);
    QVERIFY(f.app.Documents().Contains(doc));
    QCOMPARE(Titles(f.frame), QStringList({ "pic.jpg" }));
    QCOMPARE(f.frame->CurrentMenu(), 129);

    // Closing never asks anything.
    bool asked = false;
    // Set up before the close, since a modal box would block inside close() and nothing after it
    // would run. This document has no layers, hence no question; unexportedLayersAreAskedAbout()
    // covers closing with unexported work.
    answerNextModal(
        [&](QWidget* w) {
            asked = true;
            w->close();
        },
        300);
    f.frame->ActiveChild()->close();
    QTRY_COMPARE(f.app.Documents().DocumentCount(), 0);
    QCOMPARE(f.frame->CurrentMenu(), 128);
    QCOMPARE(f.frame->windowTitle(), QStringLiteral("Korvel"));
    // Longer than the 300 given to answerNextModal, so a box that comes up late is still noticed.
    // The callback also writes to the local "asked", which must still exist when it runs.
    QTest::qWait(350);
    QVERIFY(!asked);

    // Once gone, the file opens afresh.
    QVERIFY(f.app.OpenDocumentFile(m_pic));
    QCOMPARE(f.app.Documents().DocumentCount(), 1);
}

void TestDocWindows::notAPictureIsReported_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("text") << QByteArray("just some notes, not a picture\n");
    QTest::newRow("empty") << QByteArray();
    // The length is given because the data contains zero bytes. Without it the array would end
    // before the first zero, after four bytes instead of eleven.
    QTest::newRow("truncated jpeg") << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
}

void TestDocWindows::notAPictureIsReported()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("notes.jpg"));
    QFile file(path);
    // WriteOnly truncates, so each row replaces the bytes of the row before under the same name.
    // Closing the file flushes it before the application reads it.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    AppFixture f;
    QVERIFY(f.Start());
    QString text, caption;
    int buttons = 0;
    // Starts as true so that the check for a box without an icon cannot pass when no message box
    // was seen.
    bool hasIcon = true;
    // Must be in place before OpenDocumentFile(), which returns only after the box is dismissed. A
    // modal of another kind is closed too, so the test fails on the missing text instead of
    // hanging.
    answerNextModal([&](QWidget* w) {
        caption = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            text = box->text();
            buttons = box->buttons().size();
            hasIcon = box->icon() != QMessageBox::NoIcon;
            box->accept();
        } else {
            w->close();
        }
    });
    QVERIFY(!f.app.OpenDocumentFile(path));
    QCOMPARE(caption, QStringLiteral("Korvel"));
    QVERIFY2(text.contains(QStringLiteral("notes.jpg")), qPrintable(text));
    QCOMPARE(buttons, 1);
    QVERIFY(!hasIcon);
    // A failed open leaves nothing behind: no window, no document, no recent file entry, and still
    // the menu used when no window is open.
    QVERIFY(f.frame->MdiArea()->subWindowList().isEmpty());
    QCOMPARE(f.app.Documents().DocumentCount(), 0);
    QVERIFY(f.app.RecentFiles().Entries().isEmpty());
    QCOMPARE(f.frame->CurrentMenu(), 128);
}

void TestDocWindows::splitterBarDoesNotMove()
{
    AppFixture f;
    QVERIFY(f.Start());
    QVERIFY(f.app.OpenDocumentFile(m_pic));
    CChildFrame* child = f.frame->ActiveChild();
    // The width is polled as the layout may settle after the window opens; 120 is then the value
    // that dragging and resizing must not change.
    QTRY_COMPARE(child->GetPartView()->width(), 120);
    // handle(1) is the bar between the two panes. QSplitter also has a handle 0, but it is hidden
    // and moves nothing.
    QSplitterHandle* bar = child->GetSplitter()->handle(1);
    QVERIFY(bar);
    const QPoint mid = bar->rect().center();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, mid);
    QTest::mouseMove(bar, mid + QPoint(80, 0));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, mid + QPoint(80, 0));
    QCOMPARE(child->GetPartView()->width(), 120);

    // Wider by 150, then narrower by 250, so the window ends 100 below its first width. The image
    // pane has to take up the whole difference both ways.
    child->resize(child->width() + 150, child->height());
    QTRY_COMPARE(child->GetPartView()->width(), 120);
    child->resize(child->width() - 250, child->height());
    QTRY_COMPARE(child->GetPartView()->width(), 120);
}

void TestDocWindows::f6MovesFocusBetweenPanes()
{
    AppFixture f;
    QVERIFY(f.Start());
    // A widget gets keyboard focus only while its window is active, so without this the hasFocus()
    // checks would time out.
    f.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.frame));
    QVERIFY(f.app.OpenDocumentFile(m_pic));
    CChildFrame* child = f.frame->ActiveChild();
    child->GetPartView()->setFocus();
    QTRY_VERIFY(child->GetPartView()->hasFocus());
    QTest::keyClick(child->GetPartView(), Qt::Key_F6);
    QTRY_VERIFY(child->GetShowView()->hasFocus());
    QTest::keyClick(child->GetShowView(), Qt::Key_F6);
    QTRY_VERIFY(child->GetPartView()->hasFocus());
    // With two panes, going backwards lands on the same pane as going forwards, so Shift+F6 from
    // the layer pane is expected to reach the image view.
    QTest::keyClick(child->GetPartView(), Qt::Key_F6, Qt::ShiftModifier);
    QTRY_VERIFY(child->GetShowView()->hasFocus());
}

void TestDocWindows::viewKeysGoToActiveWindow()
{
    AppFixture f;
    QVERIFY(f.Start());
    f.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.frame));
    const QString other = m_dir.filePath(QStringLiteral("other.jpg"));
    QVERIFY(WritePicture(other, 300, 200));
    CKorvelDoc* a = f.app.OpenDocumentFile(other);
    CKorvelDoc* b = f.app.OpenDocumentFile(m_pic);
    QCOMPARE(f.frame->ActiveDocument(), b);
    // Both documents get the same three layers, so a command that reached the wrong window shows
    // up in the counts of a.
    for (CKorvelDoc* d : { a, b }) {
        d->AddLayer(Rect(0, 0, 10, 10));
        d->AddLayer(Rect(10, 10, 30, 30));
        d->AddLayer(Rect(20, 0, 40, 10));
    }
    CChildFrame* child = f.frame->ActiveChild();
    QWidget* show = child->GetShowView();
    show->setFocus();

    // Ctrl+Z removes the third layer here, it is not undo. Deleting the selected layer 0 then
    // leaves the one whose left is 10, which proves that Delete went by the selection and not by
    // age.
    QTest::keyClick(show, Qt::Key_Z, Qt::ControlModifier); // newest goes
    QCOMPARE(b->LayerCount(), 2);
    b->SelectLayer(0);
    QTest::keyClick(show, Qt::Key_Delete); // selected goes
    QCOMPARE(b->LayerCount(), 1);
    QCOMPARE(b->Layer(0)->GetRect().left, 10);
    // Copy, cut and paste change nothing.
    QTest::keyClick(show, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(show, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(b->LayerCount(), 1);

    // From the layer pane too; the zoom goes to the image view.
    child->GetPartView()->setFocus();
    // Compared as "greater" only, so the test does not depend on the zoom factor. The key is sent
    // to the layer pane, yet the document's zoom must change.
    const double zoom = b->GetZoom();
    QTest::keyClick(child->GetPartView(), Qt::Key_1, Qt::ControlModifier);
    QVERIFY(b->GetZoom() > zoom);
    QTest::keyClick(child->GetPartView(), Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(b->LayerCount(), 0);
    // The other document was left alone.
    QCOMPARE(a->LayerCount(), 3);
    QCOMPARE(a->GetZoom(), 1.0);

    // Menu items go the same way.
    f.frame->ActivateDocument(a);
    QCOMPARE(f.frame->ActiveDocument(), a);
    f.frame->CommandAction(CMainFrame::ID_UNDO_CLEARALL)->trigger();
    QCOMPARE(a->LayerCount(), 0);
}

void TestDocWindows::maximisedWindowTitles()
{
    AppFixture f;
    QVERIFY(f.Start());
    QVERIFY(f.app.OpenDocumentFile(m_pic));
    f.app.OnFileNew();
    f.frame->ActiveChild()->showMaximized();
    QTRY_COMPARE(f.frame->windowTitle(), QStringLiteral("Korvel - [Korvel1]"));
    // Switching documents keeps the maximised state, so the brackets stay in the caption and only
    // the name in them changes. They go away after showNormal().
    f.frame->ActivateDocument(f.app.Documents().FindDocument(m_pic).get());
    QTRY_COMPARE(f.frame->windowTitle(), QStringLiteral("Korvel - [pic.jpg]"));
    f.frame->ActiveChild()->showNormal();
    QTRY_COMPARE(f.frame->windowTitle(), QStringLiteral("Korvel - pic.jpg"));
    f.frame->CommandAction(CMainFrame::ID_FILE_CLOSE)->trigger();
    QTRY_COMPARE(f.frame->windowTitle(), QStringLiteral("Korvel - Korvel1"));
    f.frame->CommandAction(CMainFrame::ID_FILE_CLOSE)->trigger();
    QTRY_COMPARE(f.frame->windowTitle(), QStringLiteral("Korvel"));
}

void TestDocWindows::undoAndRedoKeysAndMenu()
{
    AppFixture f;
    QVERIFY(f.Start());
    f.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.frame));
    CKorvelDoc* doc = f.app.OpenDocumentFile(m_pic);
    QVERIFY(doc);
    QWidget* show = f.frame->ActiveChild()->GetShowView();
    QWidget* vp = f.frame->ActiveChild()->GetShowView()->viewport();
    show->setFocus();
    // The two actions belong to the frame and not to a document, so these pointers stay good
    // throughout and their enabled state follows the active document.
    QAction* undo = f.frame->CommandAction(CMainFrame::ID_EDIT_UNDO);
    QAction* redo = f.frame->CommandAction(CMainFrame::ID_EDIT_REDO);
    QVERIFY(!undo->isEnabled());
    QVERIFY(!redo->isEnabled());

    Drag(vp, QPoint(5, 5), QPoint(60, 50));
    Drag(vp, QPoint(100, 100), QPoint(160, 140));
    QCOMPARE(doc->LayerCount(), 2);
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());

    // The specified keys keep their commands, which can be taken back.
    QTest::keyClick(show, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(doc->LayerCount(), 0);
    QTest::keyClick(show, Qt::Key_Backspace, Qt::AltModifier);
    QCOMPARE(doc->LayerCount(), 2);
    QCOMPARE(doc->Layer(1)->GetRect().left, 100);
    QTest::keyClick(show, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(doc->LayerCount(), 1);
    QTest::keyClick(show, Qt::Key_Backspace, Qt::AltModifier);
    QCOMPARE(doc->LayerCount(), 2);
    QVERIFY(redo->isEnabled());
    // Ctrl+Y and Ctrl+Shift+Z both redo. What they repeat is the deletion of the newest layer, so
    // the count falls from 2 to 1 instead of rising.
    QTest::keyClick(show, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(doc->LayerCount(), 1);
    QTest::keyClick(show, Qt::Key_Backspace, Qt::AltModifier);
    QTest::keyClick(show, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(doc->LayerCount(), 1);
    QVERIFY(!redo->isEnabled());
    QTest::keyClick(show, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); // nothing to redo
    QCOMPARE(doc->LayerCount(), 1);

    // The menu items do the same, down to the opened picture.
    undo->trigger();
    undo->trigger();
    undo->trigger();
    QCOMPARE(doc->LayerCount(), 0);
    QVERIFY(!undo->isEnabled());
    undo->trigger();
    QCOMPARE(doc->LayerCount(), 0);
    redo->trigger();
    QCOMPARE(doc->LayerCount(), 1);

    // Each document has its own steps.
    f.app.OnFileNew();
    QVERIFY(!undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    f.frame->ActivateDocument(doc);
    QVERIFY(undo->isEnabled());
    QVERIFY(redo->isEnabled());
}

void TestDocWindows::stepsGivenUpAreReported()
{
    AppFixture f;
    QVERIFY(f.Start());
    CKorvelDoc* doc = f.app.OpenDocumentFile(m_pic);
    QVERIFY(doc);
    // One and a half times the picture's size in bytes, small enough for two picture adjustments
    // to exceed it. Multiplying first matters: 3 / 2 alone would be 1 in integers.
    doc->SetUndoMemoryLimit(doc->GetImage()->Image().sizeInBytes() * 3 / 2);
    // Begin, apply and an accepted end make one step, so the loop leaves two steps, and the status
    // text must report that exactly one was given up.
    for (int b : { 10, 20 }) {
        doc->BeginAdjust(CKorvelDoc::AdjustTarget::Picture)->Apply(LayerAdjustment::MakeLight(b, 0));
        doc->EndAdjust(true);
    }
    QCOMPARE(f.frame->StatusText(), QStringLiteral("撤销记录超出内存上限，最早的 1 步已不能撤销。"));
}

// Closing the last window of a document, or quitting, while its history
// holds work that no completed export wrote asks first, naming the picture:
// also when the layers were cleared or deleted, which only the history
// still holds. "取消" keeps everything; "先导出" exports and then closes.
void TestDocWindows::unexportedLayersAreAskedAbout_data()
{
    using A = CMainFrame::CloseAnswer;
    QTest::addColumn<int>("layers");
    QTest::addColumn<bool>("exported");
    // Keys pressed after that: "a" adds a layer, "q" Ctrl+Q, "z" Ctrl+Z,
    // "u" Alt+Backspace.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("how"); // 0 close the window, 1 File > Close, 2 quit
    QTest::addColumn<A>("answer");
    QTest::addColumn<QString>("question"); // empty: none asked
    // The number counts layers not yet exported, not layers in the document: two exported and one
    // added give "one", although three exist. The third text is for work that only the history
    // holds.
    const QString two = QStringLiteral("“pic.jpg”中有 2 个图层还没有导出，关闭后就会丢失。");
    const QString one = QStringLiteral("“pic.jpg”中有 1 个图层还没有导出，关闭后就会丢失。");
    const QString removed = QStringLiteral("“pic.jpg”中有还没有导出的改动（例如清除或删除的图层），关闭后不能再撤销找回。");
    QTest::newRow("no layers") << 0 << false << "" << 0 << A::Discard << QString();
    QTest::newRow("window, 放弃") << 2 << false << "" << 0 << A::Discard << two;
    QTest::newRow("window, 取消") << 2 << false << "" << 0 << A::Cancel << two;
    QTest::newRow("File > Close, 取消") << 2 << false << "" << 1 << A::Cancel << two;
    QTest::newRow("quit, 取消") << 2 << false << "" << 2 << A::Cancel << two;
    QTest::newRow("quit, 放弃") << 2 << false << "" << 2 << A::Discard << two;
    // Where no question is expected the answer is mostly Cancel, so a question asked by mistake
    // would also keep the window open.
    QTest::newRow("all exported") << 2 << true << "" << 0 << A::Cancel << QString();
    QTest::newRow("one added after the export") << 2 << true << "a" << 1 << A::Discard << one;
    QTest::newRow("cleared, window") << 2 << false << "q" << 0 << A::Cancel << removed;
    QTest::newRow("cleared, quit") << 2 << false << "q" << 2 << A::Discard << removed;
    QTest::newRow("cleared after the export") << 2 << true << "q" << 1 << A::Cancel << removed;
    QTest::newRow("newest deleted after the export") << 2 << true << "z" << 0 << A::Cancel << removed;
    // Taking back the clearing restores both layers and with them the counting question. In the
    // next row both additions are taken back, leaving nothing to lose, so no question is due
    // although they could still be redone.
    QTest::newRow("cleared and taken back") << 2 << false << "qu" << 0 << A::Cancel << two;
    QTest::newRow("drawn and taken back") << 2 << false << "uu" << 0 << A::Cancel << QString();
    QTest::newRow("export first, window") << 2 << false << "" << 0 << A::ExportFirst << two;
    QTest::newRow("export first, quit") << 2 << false << "a" << 2 << A::ExportFirst
                                        << QStringLiteral("“pic.jpg”中有 3 个图层还没有导出，关闭后就会丢失。");
}

void TestDocWindows::unexportedLayersAreAskedAbout()
{
    QFETCH(int, layers);
    QFETCH(bool, exported);
    QFETCH(QString, keys);
    QFETCH(int, how);
    QFETCH(CMainFrame::CloseAnswer, answer);
    QFETCH(QString, question);
    AppFixture f;
    QVERIFY(f.Start());
    QStringList asked;
    bool offered = false;
    // Stands in for the message box: it records the text and whether exporting was offered, then
    // returns the row's answer at once, so no modal loop runs.
    f.frame->SetDiscardQuestion([&](QWidget*, const QString& text, bool canExport) {
        asked << text;
        offered = canExport;
        return answer;
    });
    QTemporaryDir out;
    f.frame->SetExporter([&](CKorvelDoc* d) {
        AnsweringExportUi ui(out.path());
        d->OnFileSave(ui);
    });
    CKorvelDoc* doc = f.app.OpenDocumentFile(m_pic);
    QVERIFY(doc);
    for (int i = 0; i < layers; ++i)
        doc->AddLayer(Rect(i * 20, 0, i * 20 + 15, 15));
    // Runs before the keys, so what they do counts as a change made after the export. One file per
    // layer is expected.
    if (exported) {
        AnsweringExportUi ui(out.path());
        doc->OnFileSave(ui);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), layers);
    }
    QWidget* show = f.frame->ActiveChild()->GetShowView();
    for (const QChar key : keys) {
        if (key == QLatin1Char('a'))
            doc->AddLayer(Rect(100, 100, 120, 130));
        else if (key == QLatin1Char('q'))
            QTest::keyClick(show, Qt::Key_Q, Qt::ControlModifier);
        else if (key == QLatin1Char('z'))
            QTest::keyClick(show, Qt::Key_Z, Qt::ControlModifier);
        else
            QTest::keyClick(show, Qt::Key_Backspace, Qt::AltModifier);
    }
    // Read now because the document may be destroyed by the close below, and doc must not be used
    // after that.
    const int layersBefore = doc->LayerCount();
    // A second window on the document goes without a question.
    f.app.OnWindowNew();
    // Another window still shows the document, so nothing would be lost and the question must wait
    // for the last one.
    f.frame->ActiveChild()->close();
    QVERIFY(asked.isEmpty());

    if (how == 0)
        f.frame->ActiveChild()->close();
    else if (how == 1)
        f.frame->CommandAction(CMainFrame::ID_FILE_CLOSE)->trigger();
    else
        f.frame->close();
    // Comparing the whole list also catches a question asked twice, for instance once by the frame
    // and again by its child window.
    QCOMPARE(asked, question.isEmpty() ? QStringList() : QStringList { question });
    // Exporting first is offered while there are layers to write.
    if (!question.isEmpty())
        QCOMPARE(offered, layersBefore > 0);
    // Cancel keeps the window only if it answered a real question. The "all exported" row has
    // Cancel as its answer too, but is expected to close.
    const bool kept = !question.isEmpty() && answer == CMainFrame::CloseAnswer::Cancel;
    QTRY_COMPARE(f.app.Documents().DocumentCount(), kept ? 1 : 0);
    QCOMPARE(f.frame->ChildFrames().size(), kept ? 1 : 0);
    // Only quitting concerns the frame itself; closing the last document window leaves it visible.
    if (how == 2)
        QCOMPARE(f.frame->isVisible(), kept);
    if (answer == CMainFrame::CloseAnswer::ExportFirst)
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), layersBefore);
}

// "先导出" whose export writes nothing keeps the window.
void TestDocWindows::exportFirstThatFailsKeepsTheWindow()
{
    AppFixture f;
    QVERIFY(f.Start());
    int asked = 0;
    // Counted, as the frame must ask once and then give up closing, not ask again after the export
    // came to nothing.
    f.frame->SetDiscardQuestion([&](QWidget*, const QString&, bool) {
        ++asked;
        return CMainFrame::CloseAnswer::ExportFirst;
    });
    // The save settings dialog was cancelled.
    struct Cancelling : AnsweringExportUi {
        Cancelling()
            : AnsweringExportUi(QString())
        {
        }
        bool AskSettings(SaveSettings&) override { return false; }
    };
    f.frame->SetExporter([&](CKorvelDoc* d) {
        Cancelling ui;
        d->OnFileSave(ui);
    });
    CKorvelDoc* doc = f.app.OpenDocumentFile(m_pic);
    doc->AddLayer(Rect(0, 0, 10, 10));
    doc->AddLayer(Rect(20, 0, 30, 10));
    f.frame->close();
    QCOMPARE(asked, 1);
    QVERIFY(f.frame->isVisible());
    QCOMPARE(f.frame->ChildFrames(doc).size(), 1);
}

// After Ctrl+Q and Ctrl+Z the status bar says what went and how to bring
// it back, with the key of the moment.
void TestDocWindows::removalsSayTheWayBack_data()
{
    QTest::addColumn<bool>("standardKeys");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("status");
    // Kept as plain ints to match the column type; the test turns them back into Qt key and
    // modifier values.
    const int ctrl = Qt::ControlModifier, ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    QTest::newRow("Ctrl+Q") << false << int(Qt::Key_Q) << ctrl << 0
                            << QStringLiteral("已清除 3 个图层。“撤销上一步”(Alt+Backspace) 可以把它们找回。");
    QTest::newRow("Ctrl+Z") << false << int(Qt::Key_Z) << ctrl << 2
                            << QStringLiteral("已删除最后画的图层。“撤销上一步”(Alt+Backspace) 可以把它找回。");
    // The test selects nothing itself, so this row relies on a layer being selected after
    // AddLayer().
    QTest::newRow("Delete") << false << int(Qt::Key_Delete) << 0 << 2
                            << QStringLiteral("已删除选定图层。“撤销上一步”(Alt+Backspace) 可以把它找回。");
    // With standard keys Ctrl+Z is undo, so the removing commands are reached with Ctrl+Alt and
    // the message must name Ctrl+Z as the way back.
    QTest::newRow("standard keys, Ctrl+Alt+Q") << true << int(Qt::Key_Q) << ctrlAlt << 0
                                               << QStringLiteral("已清除 3 个图层。“撤销上一步”(Ctrl+Z) 可以把它们找回。");
    QTest::newRow("standard keys, Ctrl+Alt+Z") << true << int(Qt::Key_Z) << ctrlAlt << 2
                                               << QStringLiteral("已删除最后画的图层。“撤销上一步”(Ctrl+Z) 可以把它找回。");
}

void TestDocWindows::removalsSayTheWayBack()
{
    QFETCH(bool, standardKeys);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, left);
    QFETCH(QString, status);
    AppFixture f;
    QVERIFY(f.Start());
    Preferences prefs;
    prefs.standardKeys = standardKeys;
    // Has to come before the key press, because the preference decides both what the keys do and
    // which key the status text names.
    f.frame->SetPreferences(prefs);
    CKorvelDoc* doc = f.app.OpenDocumentFile(m_pic);
    QVERIFY(doc);
    for (int i = 0; i < 3; ++i)
        doc->AddLayer(Rect(i * 20, 0, i * 20 + 15, 15));
    QWidget* show = f.frame->ActiveChild()->GetShowView();
    show->setFocus();
    QTest::keyClick(show, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(doc->LayerCount(), left);
    QCOMPARE(f.frame->StatusText(), status);
    // The way back is the one named.
    if (standardKeys)
        QTest::keyClick(show, Qt::Key_Z, Qt::ControlModifier);
    else
        QTest::keyClick(show, Qt::Key_Backspace, Qt::AltModifier);
    QCOMPARE(doc->LayerCount(), 3);
}

// The real question: it names the picture and offers 先导出 beside 放弃
// and 取消, which keeps the window.
void TestDocWindows::discardQuestionBox_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("files");
    // The button column has to match the button's text exactly, including the "&" that marks its
    // shortcut letter. The last column is the number of exported files, one for the single layer.
    QTest::newRow("取消") << QStringLiteral("取消") << false << 0;
    QTest::newRow("放弃") << QStringLiteral("放弃(&D)") << true << 0;
    QTest::newRow("先导出") << QStringLiteral("先导出(&E)") << true << 1;
}

void TestDocWindows::discardQuestionBox()
{
    QFETCH(QString, button);
    QFETCH(bool, closed);
    QFETCH(int, files);
    AppFixture f;
    QVERIFY(f.Start());
    QTemporaryDir out;
    f.frame->SetExporter([&](CKorvelDoc* d) {
        AnsweringExportUi ui(out.path());
        d->OnFileSave(ui);
    });
    CKorvelDoc* doc = f.app.OpenDocumentFile(m_pic);
    doc->AddLayer(Rect(0, 0, 10, 10));
    QString text, caption;
    QStringList buttons;
    // No SetDiscardQuestion() here, so the real box appears and close() waits in it until this
    // callback picks a button.
    answerNextModal([&](QWidget* w) {
        caption = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            text = box->text();
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                buttons << b->text();
                if (b->text() == button)
                    chosen = b;
            }
            // If the wanted button is missing the box is still dismissed, so the test goes on to
            // fail at the comparison of buttons instead of blocking.
            if (chosen)
                chosen->click();
            else
                box->reject();
        } else {
            w->close();
        }
    });
    f.frame->ActiveChild()->close();
    QCOMPARE(text, QStringLiteral("“pic.jpg”中有 1 个图层还没有导出，关闭后就会丢失。"));
    QCOMPARE(caption, QStringLiteral("Korvel"));
    // QMessageBox orders its buttons by platform style, so the names are sorted first. The
    // expected list is in string order, not in the order shown on screen.
    buttons.sort();
    QCOMPARE(buttons, (QStringList { QStringLiteral("先导出(&E)"), QStringLiteral("取消"), QStringLiteral("放弃(&D)") }));
    QTRY_COMPARE(f.frame->ChildFrames().size(), closed ? 0 : 1);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), files);
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in a .cpp file; without it the class's meta object code
// would be missing at link time.
QTEST_MAIN(TestDocWindows)
#include "tst_docwindows.moc"
