// A large picture opens while the window goes on: the event loop keeps
// turning, its window shows before the pixels are in with the commands
// that need them disabled, Esc stops it leaving nothing, and a damaged
// file still gets its message and no window.
#include "AppFixture.h"
#include "ModalAnswer.h"

#include "doc/CKorvelDoc.h"
#include "doc/CRecentFileList.h"
#include "image/Picture.h"

#include <QAction>
#include <QMdiArea>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <turbojpeg.h>

// Lets a test table hold key combinations in a column, which QFETCH reads back through the
// meta-type system.
Q_DECLARE_METATYPE(QKeyCombination)

namespace {

// A photo-sized JPEG with detail everywhere, so decoding takes a while.
QByteArray bigJpeg(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        // The values wrap at 256 at different rates per channel, so neighbouring pixels differ and
        // compress badly. For x = 10, y = 2 the red is 76, the green 110 and the blue 110 ^ 26 =
        // 116.
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 7 + y * 3) & 255, (x * x + y * 5) & 255, (x * 11 ^ y * 13) & 255);
    }
    tjhandle t = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // A null buffer with no flags makes the library allocate the output, so it must go back
    // through tjFree, after QByteArray has taken its copy. TJPF_BGRX is how Format_RGB32 lies in
    // memory on a little-endian machine.
    tjCompress2(t, img.constBits(), w, int(img.bytesPerLine()), h, TJPF_BGRX, &buf, &size, TJSAMP_420, 90, 0);
    QByteArray out(reinterpret_cast<const char*>(buf), qsizetype(size));
    tjFree(buf);
    tjDestroy(t);
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// What a 10 ms timer saw while the picture was opening.
struct Watch {
    // Counts only the ticks that found a document still loading. The three flags below are sticky:
    // one sighting during the load sets them for good.
    int ticksWhileLoading = 0;
    bool windowWhileLoading = false;
    bool saveEnabledWhileLoading = false;
    bool adjustEnabledWhileLoading = false;
};

} // namespace

class TestBackgroundOpen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void bigPictureOpensWhileWindowGoesOn();
    void escapeLeavesNothing();
    void zoomChosenWhileLoadingStays_data();
    void zoomChosenWhileLoadingStays();
    void damagedFileGetsItsMessageAndNoWindow_data();
    void damagedFileGetsItsMessageAndNoWindow();

private:
    QTemporaryDir m_dir;
    QString m_big;
    QByteArray m_bigBytes;
};

void TestBackgroundOpen::initTestCase()
{
    // Built once because encoding 24 million pixels is slow. The bytes are kept beside the file,
    // as the reference for the decoded result and as raw material for the damaged files.
    m_bigBytes = bigJpeg(6000, 4000);
    m_big = m_dir.filePath(QStringLiteral("big.jpg"));
    QVERIFY(writeFile(m_big, m_bigBytes));
}

void TestBackgroundOpen::init()
{
    // Each test starts with an empty recent-file list, since the tests count its entries
    // afterwards.
    QSettings(
        QString::fromUtf8(CRecentFileList::Organization()), QString::fromUtf8(CRecentFileList::Application()))
        .clear();
}

void TestBackgroundOpen::bigPictureOpensWhileWindowGoesOn()
{
    AppFixture f;
    QVERIFY(f.Start());
    Watch watch;
    QTimer tick;
    // The timer starts just before OpenDocumentFile and stops just after it, so it can fire only
    // if that call itself turns the event loop. That is what the tick count proves.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const QList<CChildFrame*> frames = f.frame->ChildFrames();
        CKorvelDoc* doc = f.app.Documents().DocumentCount() ? f.app.Documents().Documents().front().get() : nullptr;
        // Ticks before the document exists or after its load has ended say nothing about the
        // loading state and are dropped.
        if (!doc || !doc->IsLoading())
            return;
        ++watch.ticksWhileLoading;
        watch.windowWhileLoading = watch.windowWhileLoading || !frames.isEmpty();
        if (!frames.isEmpty()) {
            // The or-assignment keeps a single enabled moment visible to the checks at the end,
            // even if the command was disabled again on the next tick.
            watch.saveEnabledWhileLoading |= f.frame->CommandAction(CMainFrame::ID_FILE_SAVE)->isEnabled();
            watch.adjustEnabledWhileLoading |= f.frame->CommandAction(CMainFrame::ID_IMAGE_BRIGHTCONTRAST)->isEnabled();
        }
    });
    tick.start(10);
    CKorvelDoc* doc = f.app.OpenDocumentFile(m_big);
    tick.stop();
    QVERIFY(doc);
    QVERIFY(!doc->IsLoading());
    QVERIFY2(watch.ticksWhileLoading >= 2, qPrintable(QString::number(watch.ticksWhileLoading)));
    QVERIFY(watch.windowWhileLoading);
    QVERIFY(!watch.saveEnabledWhileLoading);
    QVERIFY(!watch.adjustEnabledWhileLoading);
    QVERIFY(f.frame->CommandAction(CMainFrame::ID_FILE_SAVE)->isEnabled());
    QVERIFY(f.frame->CommandAction(CMainFrame::ID_IMAGE_BRIGHTCONTRAST)->isEnabled());
    QCOMPARE(f.frame->ChildFrames(doc).size(), 1);
    Picture plain;
    // The same bytes decoded directly serve as the reference, so opening in the background must
    // give an equal image.
    QVERIFY(plain.LoadData(m_bigBytes));
    QVERIFY(doc->GetImage()->Image() == plain.Image());
    QCOMPARE(f.app.RecentFiles().Entries().size(), 1);
}

void TestBackgroundOpen::escapeLeavesNothing()
{
    AppFixture f;
    QVERIFY(f.Start());
    bool pressed = false, asked = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Looked at on every tick, because stopping a load is the user's choice and must not bring
        // up a message box. The wait after the open call lets a few more ticks catch a late one.
        asked = asked || QApplication::activeModalWidget();
        const QList<CChildFrame*> frames = f.frame->ChildFrames();
        // Esc is sent once, and only when the window is there and its document still loads, so the
        // test covers a load broken off midway.
        if (!pressed && !frames.isEmpty() && frames.front()->GetDocument()->IsLoading()) {
            QTest::keyClick(f.frame, Qt::Key_Escape);
            pressed = true;
        }
    });
    tick.start(10);
    CKorvelDoc* doc = f.app.OpenDocumentFile(m_big);
    QTest::qWait(50);
    tick.stop();
    QVERIFY(pressed);
    QVERIFY(!doc);
    QVERIFY(!asked);
    QVERIFY(f.frame->MdiArea()->subWindowList().isEmpty());
    // Polled, since the document may be let go only after the open call has returned.
    QTRY_COMPARE(f.app.Documents().DocumentCount(), 0);
    QVERIFY(f.app.RecentFiles().Entries().isEmpty());
    QVERIFY(!f.frame->findChild<QWidget*>(QStringLiteral("StatusProgress"))->isVisible());
}

// A zoom chosen while the picture opens, and where the view was scrolled,
// stay when the load ends; a drag meanwhile says why it draws nothing.
void TestBackgroundOpen::zoomChosenWhileLoadingStays_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QPoint>("scroll");
    // Each row pairs a zoom key with a scroll target. Fitting to the width leaves only vertical
    // scrolling, and fitting to the window leaves none, hence the zeros in the last two rows.
    QTest::newRow("Ctrl+2") << (Qt::CTRL | Qt::Key_2) << QPoint(300, 200);
    QTest::newRow("Ctrl+1") << (Qt::CTRL | Qt::Key_1) << QPoint(1200, 900);
    QTest::newRow("fit to width") << (Qt::CTRL | Qt::Key_3) << QPoint(0, 150);
    QTest::newRow("fit to the window") << (Qt::CTRL | Qt::SHIFT | Qt::Key_3) << QPoint(0, 0);
}

void TestBackgroundOpen::zoomChosenWhileLoadingStays()
{
    QFETCH(QKeyCombination, key);
    QFETCH(QPoint, scroll);
    AppFixture f;
    QVERIFY(f.Start());
    bool done = false;
    double zoom = 0;
    QPoint scrolled;
    QString status;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const QList<CChildFrame*> frames = f.frame->ChildFrames();
        if (done || frames.isEmpty() || !frames.front()->GetDocument()->IsLoading())
            return;
        // Set before any input is sent, so the steps below run on one tick only.
        done = true;
        CPicShowView* show = frames.front()->GetShowView();
        QTest::keyClick(show, key.key(), key.keyboardModifiers());
        show->ScrollToPosition(scroll);
        // Zoom and position are read back from the program instead of assumed, so a target the
        // view has clamped still compares correctly after the load.
        zoom = frames.front()->GetDocument()->GetZoom();
        scrolled = show->GetScrollPosition();
        QWidget* vp = show->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(vp, QPoint(60, 50));
        QTest::mouseMove(vp, QPoint(90, 80));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(90, 80));
        // Read while the load is still going on, because the message is gone once the picture is
        // in.
        status = f.frame->StatusText();
    });
    tick.start(10);
    CKorvelDoc* doc = f.app.OpenDocumentFile(m_big);
    tick.stop();
    QVERIFY(doc);
    QVERIFY(done);
    // Guards the comparison below: had the key done nothing, an unchanged zoom would match as
    // well.
    QVERIFY(zoom != 1.0);
    QCOMPARE(status, QStringLiteral("正在打开…，请稍候"));
    // Said no longer once the drag would draw.
    QCOMPARE(f.frame->StatusText(), QStringLiteral("就绪"));
    QCOMPARE(doc->GetZoom(), zoom);
    CPicShowView* show = f.frame->ActiveChild()->GetShowView();
    QCOMPARE(show->GetScrollPosition(), scrolled);
    QCOMPARE(doc->LayerCount(), 0);
}

void TestBackgroundOpen::damagedFileGetsItsMessageAndNoWindow_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("windowMayShowMeanwhile");
    QTest::newRow("cut short") << m_bigBytes.left(m_bigBytes.size() / 2) << false;
    // Every marker in place, a stretch of coded data gone: only decoding
    // finds it, after the window has shown.
    int from = m_bigBytes.size() / 3, to = 2 * m_bigBytes.size() / 3;
    // In JPEG data 0xFF begins a marker or an escaped byte pair. Both cut points move forward
    // until neither neighbour is 0xFF, so the joint neither splits such a pair nor forms a new
    // one. In a 900-byte file the cuts start at 300 and 600, and about a third of the bytes goes.
    while (uchar(m_bigBytes[from - 1]) == 0xFF || uchar(m_bigBytes[from]) == 0xFF)
        ++from;
    while (uchar(m_bigBytes[to - 1]) == 0xFF || uchar(m_bigBytes[to]) == 0xFF)
        ++to;
    QTest::newRow("coded data missing") << m_bigBytes.left(from) + m_bigBytes.mid(to) << true;
}

void TestBackgroundOpen::damagedFileGetsItsMessageAndNoWindow()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, windowMayShowMeanwhile);
    const QString path = m_dir.filePath(QStringLiteral("damaged.jpg"));
    QVERIFY(writeFile(path, file));
    AppFixture f;
    QVERIFY(f.Start());
    bool windowShown = false;
    QObject::connect(f.frame->MdiArea(), &QMdiArea::subWindowActivated, [&](QMdiSubWindow* w) {
        // The signal also comes with a null pointer when no window is active any more, so only a
        // real window sets the flag.
        windowShown = windowShown || w;
    });
    QString text;
    // Set up before the open call, because a modal message keeps that call from returning until
    // something closes it.
    answerNextModal(
        [&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                text = box->text();
            w->close();
        },
        60000);
    QVERIFY(!f.app.OpenDocumentFile(path));
    QVERIFY2(text.contains(QStringLiteral("damaged.jpg")), qPrintable(text));
    Picture plain;
    QVERIFY(!plain.Load(path));
    // Loading the file directly gives the expected reason, so the message must carry the same
    // error text as the plain route.
    QVERIFY2(text.contains(plain.LastError()), qPrintable(text));
    if (!windowMayShowMeanwhile)
        QVERIFY(!windowShown);
    QVERIFY(f.frame->MdiArea()->subWindowList().isEmpty());
    QTRY_COMPARE(f.app.Documents().DocumentCount(), 0);
    QVERIFY(f.app.RecentFiles().Entries().isEmpty());
}

// The test class is declared in a source file, so its generated meta-object code is included
// below, after the declaration.
QTEST_MAIN(TestBackgroundOpen)
#include "tst_backgroundopen.moc"
