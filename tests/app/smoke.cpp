// Starts the real application on whatever display the platform gives
// (xcb under Xvfb in CI), waits until the main window is on screen, checks
// it and quits the normal way. With --screenshot OUT [PICTURE] it instead
// opens PICTURE, cuts a few layers and saves a picture of the main window.
#include "app/CAboutDlg.h"
#include "views/CChildFrame.h"
#include "app/CKorvelApp.h"
#include "app/CMainFrame.h"
#include "doc/CKorvelDoc.h"
#include "views/CPicPartView.h"
#include "views/CPicShowView.h"

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <cstdio>

#ifdef KORVEL_HAVE_XKB
#include <xcb/xcb.h>
// The XKB header has a struct member called explicit, which is a keyword in C++. It gets another
// name for the length of this include and the macro is removed right after, so constructors in
// later headers still compile.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#endif

namespace {

int Fail(const char* what)
{
    // Failures go to stderr and progress lines to stdout. The 1 returned here travels through
    // Smoke or Screenshot to become the exit code of the process.
    std::fprintf(stderr, "smoke: %s\n", what);
    return 1;
}

// On X11 the CAP pane follows the Caps Lock state the keyboard extension
// reports: locked by the test through the same extension, then released.
const char* CheckLockPanes(CMainFrame* frame)
{
    const QLabel* cap = frame->statusBar()->findChild<QLabel*>(QStringLiteral("CAP"));
    if (!cap)
        return "no CAP pane";
#ifdef KORVEL_HAVE_XKB
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Returning nullptr means there is nothing to complain about, so on any platform other than
    // xcb the keyboard part is skipped and only the pane's existence is tested.
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || !x11 || !x11->connection())
        return nullptr;
    xcb_connection_t* c = x11->connection();
    auto lockCaps = [c](bool on) {
        // The first mask says which modifier locks to change and the second gives their new state,
        // so only Caps Lock is touched. The trailing zeros leave the latches and the keyboard
        // group alone. xcb queues requests, hence the flush: without it the request could stay in
        // the buffer while the test waits.
        xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK, on ? XCB_MOD_MASK_LOCK : 0, 0, 0, 0, 0, 0);
        xcb_flush(c);
    };
    // Caps Lock may already be on when the test starts. It is released first so that the later
    // change from empty to CAP really comes from this test.
    if (!cap->text().isEmpty())
        lockCaps(false);
    if (!QTest::qWaitFor([cap] { return cap->text().isEmpty(); }, 5000))
        return "the CAP pane shows while Caps Lock is off";
    lockCaps(true);
    const bool shown = QTest::qWaitFor([cap] { return cap->text() == QStringLiteral("CAP"); }, 5000);
    // Caps Lock belongs to the whole display, so it is released before the result is judged; a
    // failed check then does not leave it on.
    lockCaps(false);
    if (!shown)
        return "the CAP pane stays empty while Caps Lock is on";
    if (!QTest::qWaitFor([cap] { return cap->text().isEmpty(); }, 5000))
        return "the CAP pane stays after Caps Lock went off";
    std::printf("smoke: lock panes follow the keyboard\n");
#endif
    return nullptr;
}

int Smoke(QApplication& app)
{
    CKorvelApp korvel;
    // Only the program's name: the smoke options are not pictures to open.
    if (!korvel.InitInstance({ QApplication::arguments().constFirst() }))
        return Fail("the main window was not created");
    // The guarded pointer turns null if the window is destroyed, which may have happened by the
    // time the event loop returns and the frame is looked at again.
    QPointer<CMainFrame> frame = korvel.GetMainWnd();
    if (!QTest::qWaitForWindowExposed(frame, 20000))
        return Fail("the main window never showed");
    if (!(frame->windowState() & Qt::WindowMaximized))
        return Fail("the main window is not maximised");
    if (frame->windowTitle() != QStringLiteral("Korvel"))
        return Fail("wrong caption");
    if (frame->menuBar()->actions().size() != 3 || frame->CurrentMenu() != CMainFrame::IDR_MAINFRAME)
        return Fail("wrong menu");
    if (!frame->MdiArea()->subWindowList().isEmpty())
        return Fail("a document window is open at start");
    if (frame->StatusText() != QStringLiteral("就绪"))
        return Fail("the status bar is not idle");
    std::printf("smoke: %s, %dx%d on %s\n", qPrintable(QGuiApplication::platformName()), frame->width(),
        frame->height(), qPrintable(frame->screen()->name()));
    if (const char* failure = CheckLockPanes(frame))
        return Fail(failure);

    // Quit through the File menu, as a user would.
    QTimer::singleShot(0, frame, [frame]() { frame->CommandAction(CMainFrame::ID_APP_EXIT)->trigger(); });
    // If the exit command does not end the loop, this timer does so after 20 seconds. The flag is
    // tested before rc, so a hang is reported as such and not as an ordinary error code.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&watchdog, &QTimer::timeout, [&]() {
        timedOut = true;
        QApplication::exit(2);
    });
    watchdog.start(20000);
    const int rc = app.exec();
    if (timedOut)
        return Fail("the program did not quit");
    if (rc != 0)
        return Fail("the event loop ended with an error");
    // A null frame means that the window is already deleted, which counts as closed.
    if (frame && frame->isVisible())
        return Fail("the main window is still open");
    std::printf("smoke: ok\n");
    return 0;
}

void Drag(QWidget* viewport, QPoint from, QPoint to)
{
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    // The button is held through a halfway move and a final one, so the view sees a real drag and
    // not a jump. From (30, 30) to (180, 140) the halfway point is (105, 85).
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

int Screenshot(const QString& out, const QString& picture)
{
    CKorvelApp korvel;
    korvel.InitInstance({ QApplication::arguments().constFirst() });
    CMainFrame* frame = korvel.GetMainWnd();
    if (!QTest::qWaitForWindowExposed(frame, 20000))
        return Fail("the main window never showed");
    if (!picture.isEmpty()) {
        if (!korvel.OpenDocumentFile(picture))
            return Fail("could not open the picture");
        CChildFrame* child = frame->ActiveChild();
        // Gives the new window time to lay itself out and paint before fixed viewport positions
        // are used on it.
        QTest::qWait(200);
        QWidget* vp = child->GetShowView()->viewport();
        Drag(vp, QPoint(30, 30), QPoint(180, 140));
        Drag(vp, QPoint(220, 60), QPoint(400, 260));
        Drag(vp, QPoint(60, 200), QPoint(160, 330));
        QTest::mouseMove(vp, QPoint(300, 300));
    }
    QTest::qWait(300);
    if (!frame->grab().save(out))
        return Fail("could not save the screenshot");
    // The File menu and the About box, next to the main picture.
    const QString base = out.left(out.lastIndexOf(QLatin1Char('.')));
    if (QMenu* file = frame->menuBar()->actions().constFirst()->menu()) {
        // popup() returns at once, where exec() would block until the menu closed and leave no
        // chance to grab it. The About box is opened with show() for the same reason.
        file->popup(frame->mapToGlobal(QPoint(0, frame->menuBar()->height())));
        QTest::qWait(200);
        file->grab().save(base + QStringLiteral("-menu.png"));
        file->hide();
    }
    CAboutDlg about(frame);
    about.show();
    QTest::qWait(200);
    about.grab().save(base + QStringLiteral("-about.png"));
    about.hide();
    frame->close();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const int shot = args.indexOf(QStringLiteral("--screenshot"));
    // With the arguments smoke, --screenshot, a.png and b.jpg, shot is 1, OUT is at index 2 and
    // PICTURE at index 3. Without PICTURE an empty string is passed and the bare window is saved;
    // without OUT the smoke run is done instead.
    if (shot >= 0 && shot + 1 < args.size())
        return Screenshot(args[shot + 1], shot + 2 < args.size() ? args[shot + 2] : QString());
    return Smoke(app);
}
