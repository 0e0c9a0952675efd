// Pictures named on the command line, as a file manager's "open with"
// passes them: in the application object, and through the built program.
#include "AppFixture.h"

#include "doc/CRecentFileList.h"

#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

namespace {

// Answers every modal message box while it lives, keeping their texts.
class MessageCollector {
public:
    MessageCollector()
    {
        // A modal box runs an event loop of its own, so this timer keeps firing while the code
        // that opened the box is blocked. The timer is a member and stops with the object, which
        // keeps the captured pointer valid.
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_texts << box->text();
                // Accepting closes the box, so the next tick does not find it again and each text
                // is stored once.
                box->accept();
            }
        });
        m_timer.start(5);
    }
    const QStringList& Texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};

QStringList WindowTitles(CMainFrame* frame)
{
    QStringList titles;
    for (QMdiSubWindow* w : frame->MdiArea()->subWindowList())
        titles << w->windowTitle();
    // Sorted so that the result does not depend on the order of the windows; the expected lists in
    // the table are alphabetical for this reason.
    titles.sort();
    return titles;
}

// The recent-file list as another process wrote it under configHome.
QStringList RecentFilesIn(const QString& configHome)
{
    // This is where Qt keeps native settings on Linux when XDG_CONFIG_HOME is configHome. A new
    // object on each call lets a polling caller see what another process has written since.
    QSettings settings(QStringLiteral("%1/%2/%3.conf")
                           .arg(configHome, QString::fromUtf8(CRecentFileList::Organization()),
                               QString::fromUtf8(CRecentFileList::Application())),
        QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Recent File List"));
    QStringList entries;
    // Entries are numbered from 1 and keep their order. Unused numbers read as empty and are
    // skipped, and only file names are returned, so callers need not know the folder.
    for (int i = 1; i <= CRecentFileList::kMaxEntries; ++i) {
        const QString path = settings.value(QStringLiteral("File%1").arg(i)).toString();
        if (!path.isEmpty())
            entries << QFileInfo(path).fileName();
    }
    return entries;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void opensEveryPictureNamed_data();
    void opensEveryPictureNamed();
    void builtProgramOpensWhatItIsGiven();

private:
    QTemporaryDir m_dir;
};

void TestCommandLine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(WritePicture(m_dir.filePath(QStringLiteral("good.jpg")), 64, 48));
    QVERIFY(WritePicture(m_dir.filePath(QStringLiteral("other.bmp")), 40, 30, "BMP"));
    QFile bad(m_dir.filePath(QStringLiteral("bad.jpg")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // The first two bytes are the JPEG start marker, so the file begins like a picture but has no
    // image behind it.
    bad.write("\xFF\xD8 not really a JPEG");
    bad.close();
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("a-folder")));
}

void TestCommandLine::init()
{
    // The number of recent files is compared with the number of windows, so entries from an
    // earlier row must not remain.
    QSettings(QString::fromUtf8(CRecentFileList::Organization()), QString::fromUtf8(CRecentFileList::Application()))
        .clear();
}

void TestCommandLine::opensEveryPictureNamed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("windows");
    // Unlike the windows, these are compared by position, so a row lists its failing files in the
    // order of its arguments.
    QTest::addColumn<QStringList>("messagesNaming");

    // "%1" is the folder holding good.jpg, other.bmp, bad.jpg (not a
    // picture) and a-folder; relative paths start there too.
    QTest::newRow("nothing named") << QStringList() << QStringList() << QStringList();
    QTest::newRow("JPEG and BMP")
        << QStringList { "%1/good.jpg", "%1/other.bmp" } << QStringList { "good.jpg", "other.bmp" }
        << QStringList();
    // The failure in the middle must not keep the picture after it from opening.
    QTest::newRow("bad file between two pictures")
        << QStringList { "%1/good.jpg", "%1/bad.jpg", "%1/other.bmp" }
        << QStringList { "good.jpg", "other.bmp" } << QStringList { "bad.jpg" };
    QTest::newRow("missing file and a folder")
        << QStringList { "%1/gone.jpg", "%1/a-folder" } << QStringList() << QStringList { "gone.jpg", "a-folder" };
    // The second mention must give neither another window nor a message, and the recent-file list
    // holds the picture once.
    QTest::newRow("same picture twice")
        << QStringList { "%1/good.jpg", "%1/good.jpg" } << QStringList { "good.jpg" } << QStringList();
    QTest::newRow("file URL and relative path")
        << QStringList { "file://%1/good.jpg", "other.bmp" } << QStringList { "good.jpg", "other.bmp" }
        << QStringList();
    // Arguments that name no file are to be passed over without a message.
    QTest::newRow("unknown option and empty argument")
        << QStringList { "--session-id=7", "", "%1/good.jpg" } << QStringList { "good.jpg" } << QStringList();
}

void TestCommandLine::opensEveryPictureNamed()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, windows);
    QFETCH(QStringList, messagesNaming);

    const QString dir = m_dir.path();
    const QString oldCwd = QDir::currentPath();
    // Must come before InitInstance, as the bare other.bmp is found through the current folder.
    QDir::setCurrent(dir);

    // The first argument is the program's name and is not opened as a picture.
    QStringList argv { QStringLiteral("korvel") };
    for (const QString& a : arguments)
        argv << (a.contains(QLatin1String("%1")) ? a.arg(dir) : a);
    // Created before the application, so that a box opened during InitInstance is answered too;
    // otherwise it would block the test.
    MessageCollector messages;
    CKorvelApp app;
    QVERIFY(app.InitInstance(argv));
    CMainFrame* frame = app.GetMainWnd();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    // Polled, so the check holds whether the pictures open within InitInstance or later from the
    // event loop.
    QTRY_COMPARE(WindowTitles(frame), windows);
    QTRY_COMPARE(messages.Texts().size(), messagesNaming.size());
    QDir::setCurrent(oldCwd);

    // One usual message per file that did not open, each naming its file.
    for (int i = 0; i < messagesNaming.size(); ++i) {
        QVERIFY2(messages.Texts()[i].startsWith(QStringLiteral("无法打开图片文件“")), qPrintable(messages.Texts()[i]));
        QVERIFY2(messages.Texts()[i].contains(messagesNaming[i]), qPrintable(messages.Texts()[i]));
    }
    // Only files that opened are remembered: with good, bad and other on the command line the list
    // has two entries.
    QCOMPARE(app.RecentFiles().Entries().size(), windows.size());
    frame->close();
}

// The real executable, two at a time: the first gets two pictures with a
// bad file between them, the second starts while the first still runs.
// What they opened shows in the recent-file list they keep on disk.
void TestCommandLine::builtProgramOpensWhatItIsGiven()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString one = dir.filePath(QStringLiteral("one.jpg"));
    const QString two = dir.filePath(QStringLiteral("two.bmp"));
    const QString three = dir.filePath(QStringLiteral("three.jpg"));
    QVERIFY(WritePicture(one, 64, 48));
    QVERIFY(WritePicture(two, 40, 30, "BMP"));
    QVERIFY(WritePicture(three, 30, 20));
    QFile bad(dir.filePath(QStringLiteral("bad.jpg")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The children need no display this way, and their settings go to the temporary folder, where
    // RecentFilesIn looks and the user's own list is left alone.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    QProcess first;
    QProcess second;
    for (QProcess* p : { &first, &second }) {
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    first.start(QStringLiteral(KORVEL_EXE), { one, bad.fileName(), two });
    QVERIFY(first.waitForStarted());
    // The newest comes first, so opening one.jpg and then two.bmp gives two, one, and bad.jpg
    // leaves no entry. The parentheses keep the macro from splitting the list at its comma.
    QTRY_COMPARE_WITH_TIMEOUT(RecentFilesIn(dir.filePath(QStringLiteral("config"))),
        (QStringList { "two.bmp", "one.jpg" }), 60000);

    second.start(QStringLiteral(KORVEL_EXE), { three });
    QVERIFY(second.waitForStarted());
    // The second process has to add to the list that the first one saved: three.jpg goes on top
    // and the older two stay below it.
    QTRY_COMPARE_WITH_TIMEOUT(RecentFilesIn(dir.filePath(QStringLiteral("config"))),
        (QStringList { "three.jpg", "two.bmp", "one.jpg" }), 60000);

    // Both still running: the first shows its message about bad.jpg.
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(second.state(), QProcess::Running);
    for (QProcess* p : { &first, &second }) {
        // Nobody answers the first program's message box, so the processes are ended by force.
        // Waiting for each lets it finish before the QProcess objects and the temporary folder are
        // destroyed.
        p->kill();
        p->waitForFinished();
    }
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
