/*
 * Runs whole exports of cut layers into temporary folders and checks the files, questions,
 * messages and progress that result. A test fills a CKorvelDoc with layers and a ScriptedUi with
 * settings and answers, then calls OnFileSave; where it needs counters, worker count, base folder,
 * layout or its own encoder, it builds an ExportRun and sets that up before Run. The run calls
 * back into ScriptedUi, whose records are read afterwards. Old files hold kOld, so kept and
 * replaced targets can be told apart. The low-memory export runs in a child process, reached
 * through the scenario table in main.
 */
#include "ChildProcess.h"
#include "ExportFixture.h"
#include "FileSizeCap.h"

#include "doc/CKorvelDoc.h"
#include "pieces/ExportNaming.h"
#include "doc/ExportRun.h"
#include "doc/ExportUi.h"
#include "codec/jpeg/JpegDecoder.h"
#include "codec/PictureMetadata.h"
#include "pieces/BandCutter.h"

#include "Fixtures.h"

#include <QColorSpace>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <webp/decode.h>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <thread>

#include <sys/stat.h>

using namespace ExportFixture;

namespace {

// Answers the export's questions from a script and records what was asked.
class ScriptedUi : public ExportUi {
public:
    SaveSettings settings;
    bool acceptSettings = true;
    QList<int> answers; // taken in order; SVTIP_CANCEL once they run out
    int settingsAsked = 0;
    QStringList questions;
    QStringList messages;

    bool AskSettings(SaveSettings& out) override
    {
        // Counted before the answer is given, so tests can tell a dialog that was refused from one
        // that never came up.
        ++settingsAsked;
        // Replaces everything the run proposed, and does so even when the dialog is then refused;
        // the caller must go by the return value, not by what is in out.
        out = settings;
        return acceptSettings;
    }
    std::function<void()> onQuestion; // looks at the disk as the question shows
    int AskReplace(const QString& text) override
    {
        // Recorded before the hook runs, so that inside onQuestion the list already ends with the
        // question being asked and its size is that question's number, counted from 1.
        questions << text;
        if (onQuestion)
            onQuestion();
        // With no answer left the run is cancelled, so a question the test did not expect ends the
        // run instead of replacing a file.
        return answers.isEmpty() ? SVTIP_CANCEL : answers.takeFirst();
    }
    void ShowMessage(const QString& text) override { messages << text; }
    int stopAt = -1; // asks to stop once this many files are done
    QList<int> progress; // every value told
    bool offThread = false; // Progress was told on another thread
    bool Progress(int done, int total) override
    {
        // Once set it stays set, so a single call from another thread is enough to show at the
        // end. The application object's thread is the one the tests run on.
        offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        progress << done;
        // Load, maximum and store are separate steps, so this counts on Progress having one caller
        // at a time; other threads only read the value.
        mostTold = std::max(mostTold.load(), done);
        lastTotal = total;
        // True means go on. With stopAt 3 the values 0 to 2 continue and 3 stops; with 0 the very
        // first call already stops; a negative value never does.
        return stopAt < 0 || done < stopAt;
    }
    // Starts at -1 so that a told 0 differs from nothing told yet. It has to be atomic because an
    // encoder on a writing thread polls it while the run goes on.
    std::atomic<int> mostTold { -1 }; // readable from the writing threads
    int lastTotal = 0;
    int ended = 0;
    // Counted rather than flagged, so that closing the progress display twice would show as well
    // as not closing it.
    void EndProgress() override { ++ended; }
};

// Deliberately no picture, so a file left alone cannot pass for a freshly written one.
const QByteArray kOld("OLD FILE, NOT A JPEG");

mode_t modeOf(const QString& path)
{
    // Zeroed first, so a file that cannot be examined gives mode 0 and fails the comparison. stat
    // follows links, and the mask drops the file type bits.
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

// Qt Test runs an _data slot first and then its partner once per row. Each test makes the folders,
// document and ui it needs anew, so none builds on what another left behind.
class TestExportRun : public QObject {
    Q_OBJECT
private slots:
    void noPictureDoesNothing();
    void noLayersAsksToSelect();
    void cancelledSettingsWriteNothing();
    void freshFolderWritesAllInOrder();
    void numbering_data();
    void numbering();
    void answers_data();
    void answers();
    void questionShowsSlashAndName();
    void manyLayersKeepTheirOrder_data();
    void manyLayersKeepTheirOrder();
    void readOnlyFileIsKeptAndReported();
    void missingFolderIsReported();
    void emptyLayerIsReported();
    void longFailureListIsShort();
    void folderInPlaceOfFileIsReported();
    void numberOverflowIsRefused();
    void fullDiskKeepsTheOldFile();
    void permissionsOfWrittenFiles();
    void failureBeforeCancelIsStillReported();
    void relativeFolderUsesBaseFolder();
    void earlierFilesAreInPlaceBeforeEachQuestion();
    void fileAppearingMeanwhileIsKept();
    void targetsThatAreNotFiles_data();
    void targetsThatAreNotFiles();
    void longNamesAreWritten();
    void lowMemoryEndsInAMessage_data();
    void lowMemoryEndsInAMessage();
    void formats_data();
    void formats();
    void adjustedLayersKeepTheProfile_data();
    void adjustedLayersKeepTheProfile();
    void progressGoesToTheEnd();
    void losslessCopyInTheBackground_data();
    void losslessCopyInTheBackground();
    void stopKeepsWholeFilesOnly_data();
    void stopKeepsWholeFilesOnly();
    void layerNames_data();
    void layerNames();
    void unsafeLayerNameWritesNothing();
    void eachLayerInItsOwnFormat();
    void trimmedLayers_data();
    void trimmedLayers();
    void scaledCopies_data();
    void scaledCopies();
};

void TestExportRun::noPictureDoesNothing()
{
    CKorvelDoc doc;
    ScriptedUi ui;
    doc.OnFileSave(ui);
    // With no picture open the save ends before the settings are asked for, and without a message.
    QCOMPARE(ui.settingsAsked, 0);
    QVERIFY(ui.messages.isEmpty());
}

void TestExportRun::noLayersAsksToSelect()
{
    CKorvelDoc doc;
    makeDocument(doc, 1);
    // The picture stays open and only the layers go, which leads to the message asking for a
    // selection, again before any settings dialog.
    doc.ClearLayers();
    ScriptedUi ui;
    doc.OnFileSave(ui);
    QCOMPARE(ui.settingsAsked, 0);
    QCOMPARE(ui.messages, QStringList { QStringLiteral("请选择您要切割的区域！") });
}

void TestExportRun::cancelledSettingsWriteNothing()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 2);
    ScriptedUi ui;
    // The folder is a good one, so it is the refusal alone that keeps it empty.
    ui.settings.m_strPath = dir.path();
    ui.acceptSettings = false;
    doc.OnFileSave(ui);
    QCOMPARE(ui.settingsAsked, 1);
    // Cancelling the settings is silent: the closing message belongs to runs that really started.
    QVERIFY(ui.messages.isEmpty());
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestExportRun::freshFolderWritesAllInOrder()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 3);
    ScriptedUi ui;
    // The first four values are folder, name, digits setting and first number.
    ui.settings = { dir.path(), QStringLiteral("p"), 0, 0, {} };
    doc.OnFileSave(ui);
    QVERIFY(ui.questions.isEmpty());
    QCOMPARE(ui.messages, QStringList { QStringLiteral("保存完毕") });
    // Hidden files are listed too, so a temporary file left behind would show even under a dotted
    // name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList { "p0.jpg", "p1.jpg", "p2.jpg" }));
    for (int i = 0; i < 3; ++i)
        QVERIFY2(
            holdsBlock(dir.filePath(QStringLiteral("p%1.jpg").arg(i)), i), qPrintable(QString::number(i)));
}

void TestExportRun::numbering_data()
{
    // The setting is one less than the least width: 0 gives one digit, 1 gives two, 3 gives four.
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("files"); // in layer order

    // The width is a minimum. After 99 the number grows to three digits instead of being cut or
    // starting again.
    QTest::newRow("98..100, 2 digits")
        << 1 << 98 << "pic" << QStringList { "pic98.jpg", "pic99.jpg", "pic100.jpg" };
    // The sign counts towards the width, so -1 already fills two places while the following 0 is
    // padded to 00.
    QTest::newRow("-1 with 2 digits") << 1 << -1 << "pic" << QStringList { "pic-1.jpg", "pic00.jpg" };
    QTest::newRow("empty name, 2 digits") << 1 << 1 << "" << QStringList { "01.jpg", "02.jpg" };
    QTest::newRow("4 digits") << 3 << 7 << "a" << QStringList { "a0007.jpg", "a0008.jpg" };
    // Two layers starting at INT_MAX - 1 end exactly on INT_MAX, the last number allowed;
    // numberOverflowIsRefused takes one layer more.
    QTest::newRow("up to int max") << 0 << INT_MAX - 1 << "m"
                                   << QStringList { "m2147483646.jpg", "m2147483647.jpg" };
}

void TestExportRun::numbering()
{
    QFETCH(int, digits);
    QFETCH(int, start);
    QFETCH(QString, name);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    CKorvelDoc doc;
    // As many layers as names in the row, so the last name is also the last file of the run.
    makeDocument(doc, int(files.size()));
    ScriptedUi ui;
    ui.settings = { dir.path(), name, digits, start, {} };
    doc.OnFileSave(ui);
    QCOMPARE(ui.messages, QStringList { QStringLiteral("保存完毕") });
    for (int i = 0; i < files.size(); ++i)
        QVERIFY2(holdsBlock(dir.filePath(files[i]), i), qPrintable(files[i]));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), files.size());
}

void TestExportRun::answers_data()
{
    // existing: 'x' = the file exists before the run; result per file:
    // 'n' = new picture written, 'o' = old file untouched, '-' = no file.
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QList<int>>("script");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("closingMessage");

    QTest::newRow("yes to each") << "xxx" << QList<int> { SVTIP_YES, SVTIP_YES, SVTIP_YES } << 3 << "nnn"
                                 << true;
    // One answer is enough for three files: after ALL the later ones are replaced without a
    // question.
    QTest::newRow("all on first") << "xxx" << QList<int> { SVTIP_ALL } << 1 << "nnn" << true;
    QTest::newRow("yes then all") << "xxx" << QList<int> { SVTIP_YES, SVTIP_ALL } << 2 << "nnn" << true;
    QTest::newRow("no to each") << "xxx" << QList<int> { SVTIP_NO, SVTIP_NO, SVTIP_NO } << 3 << "ooo" << true;
    // NO concerns only the file asked about; the run goes on and the third file is asked about
    // again.
    QTest::newRow("no on the second of three")
        << "xxx" << QList<int> { SVTIP_YES, SVTIP_NO, SVTIP_YES } << 3 << "non" << true;
    QTest::newRow("cancel on first") << "xxx" << QList<int> { SVTIP_CANCEL } << 1 << "ooo" << false;
    QTest::newRow("cancel on first, none exist after")
        << "x--" << QList<int> { SVTIP_CANCEL } << 1 << "o--" << false;
    // The first layer is new and already approved when the question comes, so it is written;
    // CANCEL on the second also drops the third, although that would have needed no question.
    QTest::newRow("cancel on second") << "-x-" << QList<int> { SVTIP_CANCEL } << 1 << "no-" << false;
    // The free name in between is written without a question, so the second answer goes to the
    // third file.
    QTest::newRow("no, then later file asked")
        << "x-x" << QList<int> { SVTIP_NO, SVTIP_YES } << 2 << "onn" << true;
    QTest::newRow("all stops later questions") << "x-x" << QList<int> { SVTIP_ALL } << 1 << "nnn" << true;
    QTest::newRow("none exist") << "---" << QList<int> {} << 0 << "nnn" << true;
}

void TestExportRun::answers()
{
    QFETCH(QString, existing);
    QFETCH(QList<int>, script);
    QFETCH(int, questions);
    QFETCH(QString, result);
    QFETCH(bool, closingMessage);

    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, int(existing.size()));
    // Numbering starts at 1 in the settings below, so layer 0 goes to s1.jpg.
    auto file = [&](int i) { return dir.filePath(QStringLiteral("s%1.jpg").arg(i + 1)); };
    for (int i = 0; i < existing.size(); ++i)
        if (existing[i] == QLatin1Char('x'))
            writeAll(file(i), kOld);

    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("s"), 0, 1, {} };
    ui.answers = script;
    doc.OnFileSave(ui);

    QCOMPARE(ui.questions.size(), questions);
    // A cancelled run with no failures says nothing at all, not even that it is done.
    QCOMPARE(ui.messages, closingMessage ? QStringList { QStringLiteral("保存完毕") } : QStringList {});
    for (int i = 0; i < result.size(); ++i) {
        const QString what = QStringLiteral("file %1").arg(i + 1);
        if (result[i] == QLatin1Char('n'))
            QVERIFY2(holdsBlock(file(i), i), qPrintable(what));
        else if (result[i] == QLatin1Char('o'))
            QVERIFY2(readAll(file(i)) == kOld, qPrintable(what));
        else
            QVERIFY2(!QFile::exists(file(i)), qPrintable(what));
    }
    // Nothing but the targets: no temporary files left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
        result.count(QLatin1Char('n')) + result.count(QLatin1Char('o')));
}

void TestExportRun::questionShowsSlashAndName()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 2);
    writeAll(dir.filePath("pic8.jpg"), kOld);
    ScriptedUi ui;
    // The folder ends in a slash, yet the question shows a single slash before the name. Counting
    // from 7 makes the second layer pic8.jpg, the one that exists.
    ui.settings = { dir.path() + QStringLiteral("/"), QStringLiteral("pic"), 0, 7, {} };
    ui.answers = { SVTIP_YES };
    doc.OnFileSave(ui);
    QCOMPARE(ui.questions, QStringList { QStringLiteral("文件/pic8.jpg已存在,是否替换？") });
    QVERIFY(holdsBlock(dir.filePath("pic7.jpg"), 0));
    QVERIFY(holdsBlock(dir.filePath("pic8.jpg"), 1));
}

void TestExportRun::manyLayersKeepTheirOrder_data()
{
    QTest::addColumn<int>("workers");
    QTest::newRow("1 worker") << 1;
    QTest::newRow("2 workers") << 2;
    QTest::newRow("4 workers") << 4;
}

void TestExportRun::manyLayersKeepTheirOrder()
{
    // Encodes run ahead on worker threads while answers arrive in order:
    // every file must still hold its own layer, and skipped ones stay old.
    QFETCH(int, workers);
    // Far more layers than workers, so encodes keep overlapping with questions and with files
    // being put in place.
    const int count = 40;
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, count);
    QList<int> script;
    // Every third file exists, 0 to 39, which makes 14 questions. The answers alternate, starting
    // with YES: file 0 is replaced, 3 kept, 6 replaced, 9 kept.
    for (int i = 0; i < count; i += 3) {
        writeAll(dir.filePath(QStringLiteral("m%1.jpg").arg(i)), kOld);
        script << ((i / 3) % 2 ? SVTIP_NO : SVTIP_YES);
    }
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("m"), 0, 0, {} };
    ui.answers = script;
    ExportRun run(layersOf(doc), ui);
    // Has to be set before Run. With one worker and with four the outcome must be the same.
    run.SetWorkerCount(workers);
    run.Run();
    QCOMPARE(ui.questions.size(), script.size());
    QCOMPARE(ui.messages, QStringList { QStringLiteral("保存完毕") });
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("m%1.jpg").arg(i));
        // The same rule as for the script: for i = 9, 9 / 3 is odd, so the answer was NO and the
        // old bytes must still be there. Any other file must hold its own layer.
        const bool kept = i % 3 == 0 && (i / 3) % 2;
        QVERIFY2(kept ? readAll(path) == kOld : holdsBlock(path, i), qPrintable(path));
    }
}

void TestExportRun::readOnlyFileIsKeptAndReported()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 3);
    const QString protectedFile = dir.filePath("r2.jpg");
    writeAll(protectedFile, kOld);
    QFile::setPermissions(protectedFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("r"), 0, 1, {} };
    // The user does agree to the replacement. The question still comes, but the protection of the
    // file outweighs the answer, and the refusal ends up in the message.
    ui.answers = { SVTIP_YES };
    ExportRun run(layersOf(doc), ui);
    run.Run();
    QCOMPARE(ui.questions.size(), 1);
    QCOMPARE(readAll(protectedFile), kOld);
    QVERIFY(holdsBlock(dir.filePath("r1.jpg"), 0));
    QVERIFY(holdsBlock(dir.filePath("r3.jpg"), 2));
    // A kept file does not count as written, and the layer after it is still exported.
    QCOMPARE(run.WrittenCount(), 2);
    QCOMPARE(ui.messages.size(), 1);
    // Only the start is compared, up to the colon after the name; the reason that follows is left
    // open.
    QVERIFY2(ui.messages[0].startsWith(QStringLiteral("保存完毕\n1 个文件保存失败：\nr2.jpg：")),
        qPrintable(ui.messages[0]));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

void TestExportRun::missingFolderIsReported()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 3);
    ScriptedUi ui;
    // The folder is never made, neither by the test nor by the run: a mistyped path must not
    // quietly create one.
    ui.settings = { dir.filePath("gone"), QStringLiteral("g"), 0, 0, {} };
    doc.OnFileSave(ui);
    QCOMPARE(ui.messages.size(), 1);
    // The run does not stop at the first failure; each layer gets a line of its own, in layer
    // order, below the line with the count.
    QCOMPARE(ui.messages[0],
        QStringLiteral("保存完毕\n3 "
                       "个文件保存失败：\ng0.jpg：文件夹不存在\ng1.jpg：文件夹不存在\ng2.jpg：文件夹不存在"));
    QVERIFY(!QFileInfo::exists(dir.filePath("gone")));
}

void TestExportRun::emptyLayerIsReported()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 2);
    // A layer outside the picture keeps an empty picture.
    doc.AddLayer(Rect(1000, 1000, 1010, 1010));
    // Makes sure the layer really has no image, since otherwise the failure expected below would
    // have no cause.
    QVERIFY(!doc.Layer(2)->GetImage().IsValid());
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("e"), 0, 0, {} };
    ExportRun run(layersOf(doc), ui);
    run.Run();
    QCOMPARE(run.WrittenCount(), 2);
    // The empty layer is a failure of its own and does not keep the two good ones from being
    // written.
    QCOMPARE(run.Failures().size(), size_t(1));
    QCOMPARE(
        ui.messages, QStringList { QStringLiteral("保存完毕\n1 个文件保存失败：\ne2.jpg：图层没有图像") });
    QVERIFY(!QFile::exists(dir.filePath("e2.jpg")));
}

void TestExportRun::longFailureListIsShort()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 25);
    ScriptedUi ui;
    ui.settings = { dir.filePath("gone"), QStringLiteral("g"), 0, 0, {} };
    doc.OnFileSave(ui);
    QCOMPARE(ui.messages.size(), 1);
    const QStringList lines = ui.messages[0].split(QLatin1Char('\n'));
    // Two heading lines, ten failures and one closing line: the list is cut at ten so that the
    // message box stays small, and 25 - 10 leaves the 15 named in the last line.
    QCOMPARE(lines.size(), 2 + 10 + 1);
    QCOMPARE(lines[1], QStringLiteral("25 个文件保存失败："));
    QCOMPARE(lines.last(), QStringLiteral("……另有 15 个"));
}

void TestExportRun::folderInPlaceOfFileIsReported()
{
    // A folder with the target's name is not asked about and not replaced.
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 1);
    // The name is taken by something that can never be replaced by a picture, so asking would
    // offer a choice that does not exist.
    QVERIFY(QDir(dir.path()).mkdir("d0.jpg"));
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("d"), 0, 0, {} };
    doc.OnFileSave(ui);
    QVERIFY(ui.questions.isEmpty());
    QVERIFY(QFileInfo(dir.filePath("d0.jpg")).isDir());
    QCOMPARE(ui.messages.size(), 1);
    QVERIFY(ui.messages[0].startsWith(QStringLiteral("保存完毕\n1 个文件保存失败：\nd0.jpg：")));
}

void TestExportRun::numberOverflowIsRefused()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 3);
    ScriptedUi ui;
    // Three layers would need INT_MAX + 1 for the last. The run works this out beforehand and
    // writes nothing, instead of stopping after two files or wrapping to a negative number.
    ui.settings = { dir.path(), QStringLiteral("o"), 0, INT_MAX - 1, {} };
    doc.OnFileSave(ui);
    QCOMPARE(ui.messages.size(), 1);
    QVERIFY(ui.messages[0].contains(QStringLiteral("2147483647")));
    // A refused run must not open with the words for a finished one.
    QVERIFY(!ui.messages[0].startsWith(QStringLiteral("保存完毕")));
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestExportRun::fullDiskKeepsTheOldFile()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 2);
    writeAll(dir.filePath("f0.jpg"), kOld);
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("f"), 0, 0, {} };
    // Everything is approved for replacement, so the cap alone is what saves the old file.
    ui.answers = { SVTIP_ALL };
    ExportRun run(layersOf(doc), ui);
    {
        // Scoped to the run alone, because the checks after the block should not work under the
        // cap.
        const FileSizeCap full(64); // far less than any JPEG
        run.Run();
    }
    QCOMPARE(readAll(dir.filePath("f0.jpg")), kOld);
    QVERIFY(!QFile::exists(dir.filePath("f1.jpg")));
    // The half-written data must be gone as well: only the old file is left, under its own name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "f0.jpg" });
    QCOMPARE(run.WrittenCount(), 0);
    QCOMPARE(ui.messages.size(), 1);
    QVERIFY2(ui.messages[0].startsWith(QStringLiteral("保存完毕\n2 个文件保存失败：\nf0.jpg：写入失败")),
        qPrintable(ui.messages[0]));
}

void TestExportRun::permissionsOfWrittenFiles()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 2);
    writeAll(dir.filePath("m1.jpg"), kOld);
    // 0640 differs from what the umask below would give a new file, so a mode that was not carried
    // over shows.
    QFile::setPermissions(dir.filePath("m1.jpg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // The umask belongs to the whole process, so it is pinned for the run and put back before the
    // checks. A new file then gets 0666 without 022, which is 0644.
    const mode_t mask = ::umask(022);
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("m"), 0, 0, {} };
    ui.answers = { SVTIP_YES };
    doc.OnFileSave(ui);
    ::umask(mask);
    // A new file as any program would create it; a replaced one keeps its mode.
    QCOMPARE(modeOf(dir.filePath("m0.jpg")), mode_t(0644));
    QCOMPARE(modeOf(dir.filePath("m1.jpg")), mode_t(0640));
    QVERIFY(holdsBlock(dir.filePath("m1.jpg"), 1));
}

void TestExportRun::failureBeforeCancelIsStillReported()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    // The pixels are never set, as this test looks only at messages and at the old file.
    doc.OpenPicture(Picture(QImage(8, 8, QImage::Format_RGB32)));
    doc.AddLayer(Rect(100, 100, 110, 110)); // misses the picture: empty layer
    doc.AddLayer(Rect(0, 0, 4, 4));
    writeAll(dir.filePath("c1.jpg"), kOld);
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("c"), 0, 0, {} };
    ui.answers = { SVTIP_CANCEL };
    doc.OnFileSave(ui);
    // A cancelled run drops the opening words for a finished one, but a failure met before the
    // cancel is still told; with no failure it would be silent.
    QCOMPARE(ui.messages, QStringList { QStringLiteral("1 个文件保存失败：\nc0.jpg：图层没有图像") });
    QCOMPARE(readAll(dir.filePath("c1.jpg")), kOld);
}

void TestExportRun::relativeFolderUsesBaseFolder()
{
    QTemporaryDir base;
    QVERIFY(QDir(base.path()).mkdir("out"));
    // Noted so that the end can show that the base folder was applied by joining paths, not by
    // changing directory.
    const QString cwd = QDir::currentPath();
    CKorvelDoc doc;
    makeDocument(doc, 2);
    // Lies in the folder as seen from the base. The question about it proves that the look for
    // existing files resolves the relative path as the writing does.
    writeAll(base.filePath("out/q1.jpg"), kOld);
    ScriptedUi ui;
    ui.settings = { QStringLiteral("out"), QStringLiteral("q"), 0, 0, {} };
    ui.answers = { SVTIP_NO };
    ExportRun run(layersOf(doc), ui);
    // Must come before Run; without a base the relative folder would depend on where the program
    // was started.
    run.SetBaseFolder(base.path());
    run.Run();
    QCOMPARE(ui.questions, QStringList { QStringLiteral("文件/q1.jpg已存在,是否替换？") });
    QVERIFY(holdsBlock(base.filePath("out/q0.jpg"), 0));
    QCOMPARE(readAll(base.filePath("out/q1.jpg")), kOld);
    QCOMPARE(QDir::currentPath(), cwd);
}

// Layers big enough that encoding takes a while, so a writer that lags
// behind the questions would show.
void makeBigDocument(CKorvelDoc& doc, int layers)
{
    const int side = 900;
    QImage image(side * layers, side, QImage::Format_RGB32);
    // A fixed seed gives the same noise on each run. Noise compresses badly, which keeps both the
    // encoding and the files large.
    quint32 seed = 1;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Relies on unsigned 32-bit arithmetic wrapping round; with a signed type the overflow
            // would be undefined.
            seed = seed * 1664525u + 1013904223u;
            // The top byte is forced to FF, as Format_RGB32 expects.
            line[x] = seed | 0xFF000000u;
        }
    }
    doc.OpenPicture(Picture(image));
    // The layers stand side by side without overlap, the right edge being exclusive: layer 1
    // covers x from 900 to 1799. The width of 900 later serves as the sign of a whole file.
    for (int i = 0; i < layers; ++i)
        doc.AddLayer(Rect(i * side, 0, (i + 1) * side, side));
}

void TestExportRun::earlierFilesAreInPlaceBeforeEachQuestion()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeBigDocument(doc, 6);
    auto file = [&](int i) { return dir.filePath(QStringLiteral("b%1.jpg").arg(i)); };
    for (int i : { 2, 4, 5 })
        writeAll(file(i), kOld);
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("b"), 0, 0, {} };
    // The three questions concern b2, b4 and b5. Before the second, b2 was approved and b3 was
    // free, so 0 to 3 must be there; b4 is refused, so the third question expects the same four.
    ui.answers = { SVTIP_YES, SVTIP_NO, SVTIP_YES };
    // Files approved before each question: whole pictures on disk by then.
    const QList<QList<int>> approvedBefore { { 0, 1 }, { 0, 1, 2, 3 }, { 0, 1, 2, 3 } };
    // Problems are collected and judged after the run, because a QVERIFY inside the hook would
    // return only from the hook.
    QStringList missing;
    ui.onQuestion = [&] {
        // The current question is already in the list, hence the minus one. value() gives an empty
        // list past the end, so an extra question is caught by the count below and not by a crash.
        for (int i : approvedBefore.value(int(ui.questions.size()) - 1)) {
            // b2 existed before as text that is no picture, so loading it at full width also
            // proves that it was replaced and not merely present.
            Picture p;
            if (!p.Load(file(i)) || p.GetWidth() != 900)
                missing << QStringLiteral("question %1: b%2.jpg").arg(ui.questions.size()).arg(i);
        }
    };
    doc.OnFileSave(ui);
    QCOMPARE(ui.questions.size(), 3);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    QCOMPARE(readAll(file(4)), kOld);
}

// The user was not asked about a file that did not exist; if one appears
// before the layer is put in place, it is kept and the layer reported.
void TestExportRun::fileAppearingMeanwhileIsKept()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 3);
    const QString contested = dir.filePath("a1.jpg");
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("a"), 0, 0, {} };
    ExportRun run(layersOf(doc), ui);
    // Stands in for the run's encoder and must be set before Run. It may be called on a writing
    // thread, so from the ui it reads only the atomic value.
    run.SetEncoding([&](const Picture& picture, QIODevice& file, QString* reason) {
        // The encoder is not told which layer it has, so it recognises the second one by the
        // colour of its block.
        if (picture.Image().pixel(0, 0) == blockColor(1).rgb()) {
            // Another program is quicker, after the run looked for a1.jpg:
            // the run tells progress 2 only once it has passed that look.
            // Pieces are encoded ahead of the looks, so without the wait the
            // file could be there in time to be asked about.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Bounded by ten seconds, so a run that never tells progress 2 fails its checks
            // instead of hanging.
            while (ui.mostTold.load() < 2 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Happens before the encoder returns, so the other program's file is in place before
            // this layer can be moved to the name.
            writeAll(contested, kOld);
        }
        // Layers of other colours go straight here, and the contested one is still encoded
        // normally: it is the placing that must fail, not the encoding.
        return picture.WriteJpeg(file, reason);
    });
    run.Run();
    // The name was free when the run looked, so there was nothing to ask; overwriting now would
    // replace a file the user never agreed to lose.
    QVERIFY(ui.questions.isEmpty());
    QCOMPARE(readAll(contested), kOld);
    QVERIFY(holdsBlock(dir.filePath("a0.jpg"), 0));
    QVERIFY(holdsBlock(dir.filePath("a2.jpg"), 2));
    QCOMPARE(run.WrittenCount(), 2);
    QCOMPARE(ui.messages.size(), 1);
    QVERIFY2(ui.messages[0].contains(QStringLiteral("a1.jpg：文件已存在")), qPrintable(ui.messages[0]));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// Whatever holds a target's name, writing never goes through it to
// somewhere else, and nothing waits on a FIFO.
void TestExportRun::targetsThatAreNotFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("written");
    // A link to a real file counts as existing and is asked about. YES then replaces the link
    // itself by a regular file and leaves what it pointed to alone.
    QTest::newRow("link to a file outside, replaced") << "link" << 1 << true;
    // Looking through the link finds nothing, so no question is asked, but the name is taken all
    // the same and the layer is reported instead of written.
    QTest::newRow("link leading nowhere") << "dangling" << 0 << false;
    QTest::newRow("fifo") << "fifo" << 0 << false;
}

void TestExportRun::targetsThatAreNotFiles()
{
    QFETCH(QString, kind);
    QFETCH(int, questions);
    QFETCH(bool, written);
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim.jpg");
    // Lives in a folder of its own, so that anything written through a link would show there.
    writeAll(victim, kOld);
    QTemporaryDir dir;
    const QString target = dir.filePath("t0.jpg");
    if (kind == "link")
        QVERIFY(QFile::link(victim, target));
    else if (kind == "dangling")
        QVERIFY(QFile::link(outside.filePath("nowhere.jpg"), target));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    CKorvelDoc doc;
    makeDocument(doc, 2);
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("t"), 0, 0, {} };
    // Used up only in the link row; the other two kinds are never asked about.
    ui.answers = { SVTIP_YES };
    doc.OnFileSave(ui);
    QCOMPARE(ui.questions.size(), questions);
    QCOMPARE(readAll(victim), kOld);
    // Still just the victim: writing through the dangling link would have created nowhere.jpg
    // beside it.
    QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
    // The odd target stops only its own layer, and the next one is written in all three rows.
    QVERIFY(holdsBlock(dir.filePath("t1.jpg"), 1));
    const QFileInfo info(target);
    // In one go: the target is a regular file holding layer 0 exactly when the row says written.
    // The link and type checks come first, so the FIFO is never opened for reading, which would
    // block.
    QCOMPARE(!info.isSymLink() && info.isFile() && holdsBlock(target, 0), written);
    QCOMPARE(ui.messages.size(), 1);
    QCOMPARE(ui.messages[0] == QStringLiteral("保存完毕"), written);
}

void TestExportRun::longNamesAreWritten()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 2);
    ScriptedUi ui;
    // 80 Chinese characters: 240 bytes, 245 with the number and ".jpg".
    ui.settings = { dir.path(), QString(80, QChar(0x5207)), 0, 0, {} };
    // Common Linux file systems allow 255 bytes in a name. With 245 used, a temporary name made by
    // adding more than ten bytes to the target's would be refused.
    doc.OnFileSave(ui);
    QCOMPARE(ui.messages, QStringList { QStringLiteral("保存完毕") });
    QVERIFY(holdsBlock(dir.filePath(QString(80, QChar(0x5207)) + "1.jpg"), 1));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// The format the settings chose: the extension follows it, PNG holds the
// layer's pixels exactly, the default JPEG keeps its bytes, and with
// lossless export a layer on the JPEG's block grid is the source's own
// blocks (its quality, its pixels) while one off the grid is encoded at 90,
// as is every layer once the file changed since it was opened.
void TestExportRun::formats_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("lossless");
    QTest::addColumn<bool>("sourceReplaced");
    QTest::addColumn<QString>("extension");
    const int jpeg = int(PieceFormat::Kind::Jpeg);
    QTest::newRow("default JPEG") << jpeg << false << false << "jpg";
    QTest::newRow("JPEG, lossless where possible") << jpeg << true << false << "jpg";
    // Differs from the row above only in that the source file changes on disk after it was opened,
    // so its blocks no longer belong to the picture on screen.
    QTest::newRow("JPEG, lossless, file replaced meanwhile") << jpeg << true << true << "jpg";
    QTest::newRow("PNG") << int(PieceFormat::Kind::Png) << false << false << "png";
    QTest::newRow("WebP lossless") << int(PieceFormat::Kind::Webp) << true << false << "webp";
}

void TestExportRun::formats()
{
    QFETCH(int, kind);
    QFETCH(bool, lossless);
    QFETCH(bool, sourceReplaced);
    QFETCH(QString, extension);
    QTemporaryDir dir;
    // 4:2:0 sampling gives blocks of 16 x 16 pixels. Quality 70 differs from the 90 used for
    // encoding, so the quality of a piece tells how it was made.
    const QByteArray source = fixtures::tjEncode(fixtures::pattern(96, 64), TJSAMP_420, 70);
    const QString path = fixtures::writeFile(dir, "source.jpg", source);
    CKorvelDoc doc;
    QVERIFY(doc.OnOpenDocument(path));
    // The first corner, 16 and 32, lies on the 16-pixel grid; its size of 45 x 21 need not be a
    // multiple. The second starts at x = 8, inside a block, and cannot be copied.
    const QList<Rect> rects { Rect(16, 32, 16 + 45, 32 + 21), Rect(8, 0, 8 + 30, 20) };
    for (const Rect& r : rects)
        doc.AddLayer(r);
    // Both the content and the length change, while the file remains a readable JPEG with the same
    // measures.
    if (sourceReplaced)
        writeAll(path, fixtures::tjEncode(fixtures::pattern(96, 64).mirrored(), TJSAMP_420, 70) + "longer");

    ScriptedUi ui;
    ui.settings.m_strPath = dir.path();
    ui.settings.m_strName = QStringLiteral("p");
    ui.settings.m_format.kind = PieceFormat::Kind(kind);
    ui.settings.m_format.webpLossless = lossless;
    ui.settings.m_format.lossless = lossless ? PieceFormat::Lossless::Auto : PieceFormat::Lossless::Off;
    doc.OnFileSave(ui);
    QCOMPARE(ui.messages, QStringList { QStringLiteral("保存完毕") });

    // Fast upsampling repeats each colour sample without mixing in its neighbours. The smoother
    // kind would blend across the cut edge, so a copied piece could decode differently there from
    // the whole picture.
    const fixtures::TjDecoded exact = fixtures::tjDecode(source, false, TJFLAG_FASTUPSAMPLE);
    for (int i = 0; i < 2; ++i) {
        const QString file = dir.filePath(QStringLiteral("p%1.%2").arg(i).arg(extension));
        const QByteArray bytes = readAll(file);
        QVERIFY2(!bytes.isEmpty(), qPrintable(file));
        const Picture layer = doc.Layer(i)->GetImage();
        if (kind == int(PieceFormat::Kind::Png)) {
            QCOMPARE(QImage(file).convertToFormat(QImage::Format_RGB32), layer.Image());
        } else if (kind == int(PieceFormat::Kind::Webp)) {
            // Only the container's signature is checked here; eachLayerInItsOwnFormat compares
            // WebP pixels.
            QVERIFY(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP");
        } else if (!lossless) {
            // With lossless copying off, the file must equal the layer's own encoding byte for
            // byte.
            QByteArray expected;
            QVERIFY(layer.EncodeJpeg(&expected));
            QCOMPARE(bytes, expected);
        } else {
            // A copy is expected only for the layer on the grid, and only while the source file is
            // still the one that was opened.
            const bool copied = i == 0 && !sourceReplaced;
            JpegDecoder decoder;
            QVERIFY(decoder.OpenFile(file));
            QCOMPARE(decoder.Metadata().sourceQuality, copied ? 70 : 90);
            if (!copied)
                continue;
            const fixtures::TjDecoded piece = fixtures::tjDecode(bytes, false, TJFLAG_FASTUPSAMPLE);
            const Rect& r = rects[i];
            QCOMPARE(QSize(piece.width, piece.height), QSize(r.Width(), r.Height()));
            // Compares row by row at four bytes a pixel. The source is 96 pixels wide, so for the
            // first row of the piece at 16, 32 the source pixel is 32 * 96 + 16 = 3088.
            for (int y = 0; y < r.Height(); ++y)
                QVERIFY(std::equal(&piece.pixels[size_t(y) * r.Width() * 4],
                    &piece.pixels[size_t(y + 1) * r.Width() * 4], &exact.pixels[(size_t(r.top + y) * 96 + r.left) * 4]));
        }
    }
}

// Brightness and contrast change a layer's pixels, not what its file said
// about them: the pieces still carry the source's colour profile.
void TestExportRun::adjustedLayersKeepTheProfile_data()
{
    QTest::addColumn<int>("how");
    // The three ways change pixels by different routes: on the layer directly, from a kept copy as
    // a live preview does, and on the whole picture with the layers cut again after it.
    QTest::newRow("layer") << 0;
    QTest::newRow("layer, live preview") << 1;
    QTest::newRow("whole picture, layers cut again") << 2;
}

void TestExportRun::adjustedLayersKeepTheProfile()
{
    QFETCH(int, how);
    QTemporaryDir dir;
    const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    // Guards against an empty profile, with which the comparison at the end would prove nothing.
    QVERIFY(profile.size() > 100);
    const QString path = fixtures::writeFile(
        dir, "p3.jpg", fixtures::withIccProfile(fixtures::tjEncode(fixtures::pattern(64, 48), TJSAMP_420), profile));
    CKorvelDoc doc;
    QVERIFY(doc.OnOpenDocument(path));
    doc.AddLayer(Rect(0, 0, 32, 48));
    // The layer rows adjust whatever is selected, so the selection has to come before BeginAdjust.
    doc.SelectLayer(0);
    const QImage before = doc.Layer(0)->GetImage().Image();
    CutLayer* target
        = doc.BeginAdjust(how == 2 ? CKorvelDoc::AdjustTarget::Picture : CKorvelDoc::AdjustTarget::SelectedLayer);
    QVERIFY(target);
    // Copied before the change, because the preview computes from this state and not from the
    // target's current pixels.
    const CutLayer kept = *target;
    QVERIFY(how == 1 ? target->ApplyLightFrom(kept, 40, 10) : target->Apply(LayerAdjustment::MakeLight(40, 10)));
    // Closes the adjustment before the layers are cut again or exported.
    doc.EndAdjust(true);
    if (how == 2)
        QVERIFY(doc.RecutAllLayers());
    // Proves that the adjustment took effect; otherwise an untouched layer would pass with its
    // profile intact.
    QVERIFY(doc.Layer(0)->GetImage().Image() != before);

    ScriptedUi ui;
    ui.settings.m_strPath = dir.path();
    ui.settings.m_strName = QStringLiteral("a");
    doc.OnFileSave(ui);
    QCOMPARE(ui.messages, QStringList { QStringLiteral("保存完毕") });
    JpegDecoder decoder;
    QVERIFY(decoder.OpenFile(dir.filePath("a0.jpg")));
    QCOMPARE(decoder.Metadata().iccProfile, profile);
}

// Child: a document of big layers exported with the address space capped
// a little above what the process uses. Prints the closing message.
int exportUnderCap(const QStringList& args)
{
    // The document is built before the cap is set, so that memory runs out in the export and not
    // in the preparation.
    CKorvelDoc doc;
    makeBigDocument(doc, 5);
    ScriptedUi ui;
    ui.settings = { args.value(0), QStringLiteral("m"), 0, 0, {} };
    // The second argument is the number of megabytes left above present use; the first is the
    // target folder.
    capAddressSpace(args.value(1).toLongLong());
    doc.OnFileSave(ui);
    std::printf("%s", ui.messages.join('|').toUtf8().constData());
    // Success means exactly one message, whatever it says. A run that ends silently or reports
    // twice fails, and the parent judges the text.
    return ui.messages.size() == 1 ? 0 : 1;
}

void TestExportRun::lowMemoryEndsInAMessage_data()
{
    QTest::addColumn<int>("extraMb");
    // From nothing to spare up to plenty, so that memory gives out at different points of the run;
    // only the last row has to finish.
    for (int mb : { 0, 1, 3, 8, 200 })
        QTest::addRow("%d MB above use", mb) << mb;
}

// Memory running out while exporting ends the run with a message; every
// file in the folder is whole and nothing else is left there.
void TestExportRun::lowMemoryEndsInAMessage()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves more address space than any cap allows");
#endif
    QFETCH(int, extraMb);
    QTemporaryDir dir;
    // Run in a child so that the cap, and a crash if there is one, stays out of the test process.
    const ChildResult r = runScenario("export-under-cap", { dir.path(), QString::number(extraMb) });
    // Dying is the one outcome never allowed, so it is told apart from a bad exit code and shown
    // with the end of the error output.
    QVERIFY2(r.finished, qPrintable("the child died: " + QString::fromLocal8Bit(r.err.right(300))));
    const QString message = QString::fromUtf8(r.out);
    QVERIFY2(r.exitCode == 0, qPrintable(message));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // A temporary file or a half-written picture would fail here, as each name found must load at
    // the full layer width of 900.
    for (const QString& name : files) {
        Picture p;
        QVERIFY2(p.Load(dir.filePath(name)) && p.GetWidth() == 900, qPrintable(name));
    }
    // With 200 MB the run must succeed. Below that either outcome is accepted, but if fewer than
    // five files arrived the message has to admit it.
    if (extraMb >= 200)
        QCOMPARE(message, QStringLiteral("保存完毕"));
    else if (files.size() < 5)
        QVERIFY2(message.contains(QStringLiteral("失败")) || message.contains(QStringLiteral("内存不足")), qPrintable(message));
}

// The progress climbs to every file and the display is closed once.
void TestExportRun::progressGoesToTheEnd()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 7);
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("p"), 0, 0, {} };
    doc.OnFileSave(ui);
    QCOMPARE(ui.messages, QStringList { QStringLiteral("保存完毕") });
    QCOMPARE(ui.lastTotal, 7);
    // Checked first, because taking the last element of an empty list is not allowed.
    QVERIFY(!ui.progress.isEmpty());
    QCOMPARE(ui.progress.constLast(), 7);
    // Equal neighbours are accepted, a step back is not: finished files may be told twice but
    // never taken back.
    QVERIFY(std::is_sorted(ui.progress.begin(), ui.progress.end()));
    QCOMPARE(ui.ended, 1);
}

// Stopped from the progress display: the files already handed over are
// whole at their names, nothing else is there (no temporary file either),
// and the message says how many were written.
void TestExportRun::stopKeepsWholeFilesOnly_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<int>("written");
    QTest::newRow("at once") << 0 << 0;
    // Told 3, the ui asks to stop. Exactly three files must then be in place, though later layers
    // may already have been encoded ahead.
    QTest::newRow("in the middle") << 3 << 3;
}
void TestExportRun::stopKeepsWholeFilesOnly()
{
    QFETCH(int, stopAt);
    QFETCH(int, written);
    QTemporaryDir dir;
    CKorvelDoc doc;
    // Large layers, so that encodes are likely still under way when the stop arrives and would
    // have something to leave behind.
    makeBigDocument(doc, 8);
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("s"), 0, 0, {} };
    ui.stopAt = stopAt;
    doc.OnFileSave(ui);
    QCOMPARE(ui.messages,
        QStringList { QStringLiteral("已取消。已保存 %1 个文件，没有留下不完整的文件。").arg(written) });
    QStringList expected;
    for (int i = 0; i < written; ++i)
        expected << QStringLiteral("s%1.jpg").arg(i);
    // System entries are listed as well, and the comparison is exact, so the files must be the
    // first ones in order with nothing beside them.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
    for (const QString& name : expected) {
        Picture p;
        QVERIFY2(p.Load(dir.filePath(name)) && p.GetWidth() == 900, qPrintable(name));
    }
    QCOMPARE(ui.ended, 1);
    QCOMPARE(doc.UnexportedLayerCount(), 8); // a stopped run exported nothing for good
}

// The lossless copy reads the source on a thread of its own while the ui
// is told how far it is, on the calling thread; 取消 during it leaves no
// file at all (nothing is in place before the copy ends), and the replace
// questions come after it in list order.
void TestExportRun::losslessCopyInTheBackground_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<QString>("existing"); // 'x': p<i>.jpg is there already
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("expected"); // per layer: c copied, e encoded, o old file kept, - nothing
    QTest::newRow("whole run") << -1 << "-------" << QList<int> {} << "cccccce";
    QTest::newRow("stopped at once") << 0 << "-------" << QList<int> {} << "-------";
    // The first step past 0 is told while the copy is still running, so the stop lands in the
    // middle of it, and still no file may appear.
    QTest::newRow("stopped while copying") << 1 << "-------" << QList<int> {} << "-------";
    // Files 1, 4 and 6 exist and are answered YES, NO, YES: 1 becomes a copy, 4 stays old and 6,
    // off the grid, is encoded anew.
    QTest::newRow("questions in order") << -1 << "-x--x-x" << QList<int> { SVTIP_YES, SVTIP_NO, SVTIP_YES }
                                        << "ccccoce";
}

void TestExportRun::losslessCopyInTheBackground()
{
    QFETCH(int, stopAt);
    QFETCH(QString, existing);
    QFETCH(QList<int>, answers);
    QFETCH(QString, expected);
    // The source has a folder of its own, so the target folder can be compared name for name.
    QTemporaryDir sourceDir, dir;
    const QString path
        = fixtures::writeFile(sourceDir, "source.jpg", fixtures::tjEncode(fixtures::pattern(256, 128), TJSAMP_420, 70));
    CKorvelDoc doc;
    QVERIFY(doc.OnOpenDocument(path));
    // Corners are multiples of 16 in both directions, which suits the 4:2:0 blocks. The layers are
    // 40 wide at steps of 32, so neighbours overlap and one source block can go into two files.
    for (int i = 0; i < 6; ++i)
        doc.AddLayer(Rect(32 * i, 16 * (i % 2), 32 * i + 40, 16 * (i % 2) + 64)); // on the grid
    // Starts at x = 8, in the middle of a block, so it has to be encoded even though copying is
    // on.
    doc.AddLayer(Rect(8, 64, 60, 100)); // off it
    const auto name = [&](int i) { return dir.filePath(QStringLiteral("p%1.jpg").arg(i)); };
    for (int i = 0; i < existing.size(); ++i)
        if (existing[i] == 'x')
            writeAll(name(i), kOld);

    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("p"), 0, 0, {} };
    // Set after the whole settings were assigned, as that assignment would reset it.
    ui.settings.m_format.lossless = PieceFormat::Lossless::Auto;
    ui.stopAt = stopAt;
    ui.answers = answers;
    QStringList asked;
    ui.onQuestion = [&] { asked << ui.questions.constLast(); };
    doc.OnFileSave(ui);

    // The copy has its own thread, but its progress must arrive on the calling one, where a real
    // ui may touch its windows.
    QVERIFY(!ui.offThread);
    QVERIFY(!ui.progress.isEmpty());
    QVERIFY(std::is_sorted(ui.progress.begin(), ui.progress.end()));
    QCOMPARE(ui.ended, 1);
    if (stopAt >= 0)
        QCOMPARE(ui.messages,
            QStringList { QStringLiteral("已取消。已保存 0 个文件，没有留下不完整的文件。") });
    else
        QCOMPARE(ui.progress.constLast(), 7);
    QStringList questionsExpected;
    // Questions are expected in layer order and only in runs that were not stopped, since the copy
    // comes before any of them.
    for (int i = 0; i < existing.size(); ++i)
        if (existing[i] == 'x' && stopAt < 0)
            questionsExpected << QStringLiteral("文件%1已存在,是否替换？").arg(ExportNaming::ShownPart(name(i)));
    QCOMPARE(asked, questionsExpected);

    // No temporary file is left; each file is what was asked for.
    QStringList files;
    for (int i = 0; i < expected.size(); ++i) {
        const QChar what = expected[i];
        // Where nothing is written and nothing was there, the name must stay free. Had an old file
        // been there, it falls through to the comparison with kOld.
        if (what == '-' && existing[i] != 'x') {
            QVERIFY2(!QFile::exists(name(i)), qPrintable(name(i)));
            continue;
        }
        files << QFileInfo(name(i)).fileName();
        const QByteArray bytes = readAll(name(i));
        if (what == 'o' || what == '-') {
            QCOMPARE(bytes, kOld);
            continue;
        }
        JpegDecoder decoder;
        QVERIFY(decoder.OpenFile(name(i)));
        // A copy keeps the source's quality; an encoded piece is at 90.
        QCOMPARE(decoder.Metadata().sourceQuality, what == 'c' ? 70 : 90);
    }
    // The names p0 to p6 sort in layer order, so the list collected in the loop can be compared
    // directly with the sorted folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), files);
}


// {name} puts each layer's own name in its file name, the number where a
// layer has none; without {name} the names change nothing. Two files of
// one name stop the run before anything is written.
void TestExportRun::layerNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("layerNames");
    QTest::addColumn<QStringList>("files"); // empty: refused
    QTest::newRow("{name}") << "{name}" << QStringList { "sky", "", "sea" } << QStringList { "sky.jpg", "1.jpg", "sea.jpg" };
    // The stem comes from the document's path, which the test sets to pic.jpg; only the path is
    // used, as no such file is made.
    QTest::newRow("stem and name") << "{stem}-{name}" << QStringList { "sky", "", "sea" }
                                   << QStringList { "pic-sky.jpg", "pic-1.jpg", "pic-sea.jpg" };
    QTest::newRow("no {name}: as ever") << "p" << QStringList { "sky", "", "sea" } << QStringList { "p0.jpg", "p1.jpg", "p2.jpg" };
    QTest::newRow("nothing named") << "{name}" << QStringList { "", "", "" } << QStringList { "0.jpg", "1.jpg", "2.jpg" };
    // The first and the third layer would both become a.jpg, and the later one would replace the
    // earlier within a single run.
    QTest::newRow("clash of two names") << "{name}" << QStringList { "a", "b", "a" } << QStringList {};
    QTest::newRow("clash of a name and a number") << "{name}" << QStringList { "1", "", "x" } << QStringList {};
}

void TestExportRun::layerNames()
{
    QFETCH(QString, name);
    QFETCH(QStringList, layerNames);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 3);
    // Has to be set before the export, because {stem} is taken from it.
    doc.SetPathName(dir.filePath("pic.jpg"));
    for (int i = 0; i < 3; ++i)
        QVERIFY(doc.RenameLayer(i, layerNames[i]));
    ScriptedUi ui;
    ui.settings = { dir.path(), name, 0, 0, {} };
    doc.OnFileSave(ui);
    if (files.isEmpty()) {
        QCOMPARE(ui.messages.size(), 1);
        // One message says that nothing was saved, and the folder is empty: even the layers whose
        // names do not clash are held back.
        QVERIFY2(ui.messages.front().contains(QStringLiteral("没有保存任何文件")), qPrintable(ui.messages.front()));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        return;
    }
    QCOMPARE(ui.messages, QStringList { QStringLiteral("保存完毕") });
    for (int i = 0; i < files.size(); ++i)
        QVERIFY2(holdsBlock(dir.filePath(files[i]), i), qPrintable(files[i]));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), files.size());
}

// A name that would lead out of the folder is refused before anything is
// written, however it came to the run.
void TestExportRun::unsafeLayerNameWritesNothing()
{
    QTemporaryDir dir;
    // The target lies one level below the temporary folder, so a file that climbed out through
    // ../x would land where the test can see it.
    QVERIFY(QDir().mkdir(dir.filePath("out")));
    CKorvelDoc doc;
    makeDocument(doc, 2);
    // The layout hands the names straight to the run and so passes by RenameLayer; the run must
    // check them itself.
    ExportPreview layout;
    layout.width = doc.GetImage()->GetWidth();
    layout.height = doc.GetImage()->GetHeight();
    for (int i = 0; i < 2; ++i) {
        layout.layers.push_back(ExportPlan::Layer { doc.Layer(i)->SourceRect(), QSize(), 0 });
        // Only the second name is bad. The first is fine and would be written if the check came
        // file by file instead of beforehand.
        layout.layers.back().name = i == 1 ? "../x" : "a";
    }
    ScriptedUi ui;
    ui.settings = { dir.filePath("out"), QStringLiteral("{name}"), 0, 0, {} };
    ExportRun run(layersOf(doc), ui);
    run.SetLayout(layout);
    run.Run();
    QCOMPARE(ui.messages.size(), 1);
    QVERIFY2(ui.messages.front().contains(QStringLiteral("../x")), qPrintable(ui.messages.front()));
    // Nothing was written outside the target folder, and the next line shows that nothing was
    // written inside it either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList { "out" });
    QVERIFY(QDir(dir.filePath("out")).isEmpty());
}

// One run, three formats: a layer's own format wins over the dialog's, and
// its file gets that format's extension and bytes; a layer that asks
// nothing is written exactly as ever.
void TestExportRun::eachLayerInItsOwnFormat()
{
    QTemporaryDir dir;
    CKorvelDoc doc;
    makeDocument(doc, 3);
    // The third layer gets no setting, and so shows that the dialog's JPEG still holds for it in
    // the same run.
    LayerOutput png, webp;
    png.kind = PieceFormat::Kind::Png;
    webp.kind = PieceFormat::Kind::Webp;
    webp.lossless = true;
    QVERIFY(doc.SetLayerOutput(0, png));
    QVERIFY(doc.SetLayerOutput(1, webp));
    // Only the first layer has a name, so the other two files fall back to their numbers, 1 and 2.
    QVERIFY(doc.RenameLayer(0, QStringLiteral("top")));
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("{name}"), 0, 0, {} };
    // The manifest is asked for after the braces assignment, which replaces the settings as a
    // whole.
    ui.settings.m_bManifest = true;
    doc.OnFileSave(ui);
    QCOMPARE(ui.messages, QStringList { QStringLiteral("保存完毕") });
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({ "1.webp", "2.jpg", "manifest.json", "top.png" }));
    // The manifest names the layer a file was cut for, where it has a name.
    const QJsonArray files = QJsonDocument::fromJson(readAll(dir.filePath("manifest.json")))
                                 .object()["pictures"].toArray()[0].toObject()["files"].toArray();
    // Three entries for three pictures: manifest.json does not list itself.
    QCOMPARE(files.size(), 3);
    QCOMPARE(files[0].toObject()["layer"].toString(), QStringLiteral("top"));
    QCOMPARE(files[0].toObject()["name"].toString(), QStringLiteral("top.png"));
    QVERIFY(!files[1].toObject().contains("layer"));
    QCOMPARE(QImage(dir.filePath("top.png")).convertToFormat(QImage::Format_RGB32), doc.Layer(0)->GetImage().Image());
    const QByteArray bytes = readAll(dir.filePath("1.webp"));
    int w = 0, h = 0;
    // The buffer belongs to the caller and must go back through WebPFree. Its B, G, R, A byte
    // order is that of a 32-bit QImage on a little-endian machine.
    uint8_t* bgra = WebPDecodeBGRA(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), &w, &h);
    QVERIFY(bgra);
    const QImage layer1 = doc.Layer(1)->GetImage().Image();
    QCOMPARE(QSize(w, h), layer1.size());
    bool same = true;
    // Goes row by row, taking the image's own line address each time. The alpha byte is compared
    // as well, so the file must decode as opaque.
    for (int y = 0; y < h; ++y)
        same = same && memcmp(bgra + size_t(y) * size_t(w) * 4, layer1.constScanLine(y), size_t(w) * 4) == 0;
    // Released before the check, since a failing QVERIFY returns at once and would leak the
    // buffer.
    WebPFree(bgra);
    QVERIFY(same);
    QByteArray expected;
    QVERIFY(doc.Layer(2)->GetImage().EncodeJpeg(&expected));
    QCOMPARE(readAll(dir.filePath("2.jpg")), expected);
}

int main(int argc, char** argv)
{
    // Links the name passed to runScenario with the function that the child process then runs in
    // place of the tests.
    return testMainWithScenarios<TestExportRun>(argc, argv, { { "export-under-cap", exportUnderCap } });
}

void TestExportRun::trimmedLayers_data()
{
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<int>("pad");
    // The margins 0 and 2 on transparency and 1 on paper show that the padding works with both
    // kinds of emptiness.
    QTest::newRow("sprites on transparency") << true << 0;
    QTest::newRow("sprites on transparency, pad 2") << true << 2;
    QTest::newRow("marks on white paper, pad 1") << false << 1;
}

// With trimming ticked, each layer's file holds its content and the margin
// asked for; a layer with nothing left is named in the closing message,
// not written; the manifest says where each file lay in the layer.
void TestExportRun::trimmedLayers()
{
    QFETCH(bool, transparent);
    QFETCH(int, pad);
    // Transparent pixels are white as well, so in that case only alpha can tell them from the
    // opaque white of the second layer.
    const QRgb empty = transparent ? qRgba(255, 255, 255, 0) : qRgb(255, 255, 255);
    QImage image(120, 40, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(empty);
    // A red mark 7 wide and 10 high inside the first layer, with room on each side for the largest
    // margin.
    for (int y = 10; y < 20; ++y)
        for (int x = 5; x < 12; ++x)
            image.setPixel(x, y, qRgba(200, 30, 30, 255));
    // On transparency opaque white is content. On white paper the same colour would be trimmed
    // away, so there the layer is filled with a near-black instead.
    for (int y = 0; y < 40; ++y) // the second layer is filled whole: white, opaque
        for (int x = 40; x < 80; ++x)
            image.setPixel(x, y, transparent ? qRgba(255, 255, 255, 255) : qRgb(10, 10, 10));
    QTemporaryDir dir;
    CKorvelDoc doc;
    doc.OpenPicture(Picture(image));
    doc.SetPathName(dir.filePath(QStringLiteral("sheet.png")));
    // The third layer, from x = 80 to 119, is never drawn on and so has nothing left after
    // trimming.
    for (int i = 0; i < 3; ++i)
        doc.AddLayer(Rect(i * 40, 0, i * 40 + 40, 40));
    ScriptedUi ui;
    ui.settings = { dir.path(), QStringLiteral("s"), 0, 0, {} };
    ui.settings.m_format.kind = PieceFormat::Kind::Png;
    ui.settings.m_bManifest = true;
    ui.settings.m_bTrim = true;
    ui.settings.m_nTrimPad = pad;
    doc.OnFileSave(ui);
    QCOMPARE(ui.messages.size(), 1);
    // Not counted as a failed save: the message has separate wording for layers with nothing left
    // and names the file that would have been written.
    QVERIFY2(ui.messages.front().startsWith(QStringLiteral("保存完毕\n1 个图层裁剪后什么也不剩")), qPrintable(ui.messages.front()));
    QVERIFY2(ui.messages.front().contains(QStringLiteral("s2.png")), qPrintable(ui.messages.front()));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("s2.png"))));
    // With pad 2 the first content grows from 5, 10, 12, 20 to 3, 8, 14, 22. The second fills its
    // layer, so its margin is held at the layer's edge and does not reach into the neighbours.
    const Rect kept[] = { Rect(5 - pad, 10 - pad, 12 + pad, 20 + pad), Rect(40, 0, 80, 40) };
    const QJsonArray files = QJsonDocument::fromJson(readAll(dir.filePath(QStringLiteral("manifest.json"))))
                                 .object()[QLatin1String("pictures")][0][QLatin1String("files")]
                                 .toArray();
    QCOMPARE(files.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QImage file(dir.filePath(QStringLiteral("s%1.png").arg(i)));
        QCOMPARE(file.size(), QSize(kept[i].Width(), kept[i].Height()));
        // Compared with the picture itself, margin included, so the padding must be real
        // surrounding pixels; converting first brings both to one format.
        QCOMPARE(file.convertToFormat(image.format()), image.copy(kept[i].toQRect()));
        const QJsonObject f = files[i].toObject();
        // rect is given in picture coordinates as left, top, width and height, for the file as
        // trimmed.
        QCOMPARE(f[QLatin1String("rect")].toArray(), (QJsonArray { kept[i].left, kept[i].top, kept[i].Width(), kept[i].Height() }));
        QCOMPARE(f[QLatin1String("untrimmed")].toArray(), (QJsonArray { i * 40, 0, 40, 40 }));
        // The offset counts from the layer's own corner: with pad 2 the first file is at 3, 8. The
        // layers start at y = 0, so the top needs no subtraction.
        QCOMPARE(f[QLatin1String("offset")].toArray(), (QJsonArray { kept[i].left - i * 40, kept[i].top }));
    }
}

// Scales chosen: every layer once per scale, the copies sharing the layer's
// number and named by {scale} (put at the end when there are several), each
// reduced from the layer's own pixels as korvel-cut reduces a piece (the
// same bytes as its band cutter writes for those pixels); the manifest
// gives each copy's factor and size. A maximum size shrinks only what is
// bigger.
void TestExportRun::scaledCopies_data()
{
    QTest::addColumn<QString>("scales");
    QTest::addColumn<QString>("maxSize");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<QSize>>("sizes");
    // Half of 51 x 33 is 25.5 x 16.5 and becomes 26 x 17, so halves round up. The label is
    // relative to the smallest scale: 1 against 0.5 is @2x.
    QTest::newRow("two scales") << "1,0.5" << "" << "p"
                                << QStringList { "p0@2x.jpg", "p0@1x.jpg", "p1@2x.jpg", "p1@1x.jpg" }
                                << QList<QSize> { { 90, 60 }, { 45, 30 }, { 51, 33 }, { 26, 17 } };
    // Neither copy has the layer's full size, yet the labels are again @2x and @1x, as 0.5 is
    // twice 0.25. A quarter of 51 x 33 is 12.75 x 8.25 and becomes 13 x 8.
    QTest::newRow("scale placed in the name") << "0.5,0.25" << "" << "p{n}_{scale}_"
                                              << QStringList { "p0_@2x_.jpg", "p0_@1x_.jpg", "p1_@2x_.jpg", "p1_@1x_.jpg" }
                                              << QList<QSize> { { 45, 30 }, { 23, 15 }, { 26, 17 }, { 13, 8 } };
    // A single scale changes the size but adds no label, as there are no copies to tell apart.
    QTest::newRow("one scale: names as ever") << "0.5" << "" << "p" << QStringList { "p0.jpg", "p1.jpg" }
                                              << QList<QSize> { { 45, 30 }, { 26, 17 } };
    // 90 x 60 is limited by its width and shrinks by two thirds to 60 x 40, keeping its shape; 51
    // x 33 already fits and is not enlarged.
    QTest::newRow("maximum size") << "" << "60x60" << "p" << QStringList { "p0.jpg", "p1.jpg" }
                                  << QList<QSize> { { 60, 40 }, { 51, 33 } };
}

void TestExportRun::scaledCopies()
{
    QFETCH(QString, scales);
    QFETCH(QString, maxSize);
    QFETCH(QString, name);
    QFETCH(QStringList, files);
    QFETCH(QList<QSize>, sizes);
    QTemporaryDir dir;
    CKorvelDoc doc;
    doc.OpenPicture(Picture(fixtures::pattern(160, 100)));
    doc.AddLayer(Rect(0, 0, 90, 60));
    doc.AddLayer(Rect(100, 50, 151, 83));
    ScriptedUi ui;
    ui.settings = { dir.path(), name, 0, 0, {} };
    ui.settings.m_bManifest = true;
    if (!scales.isEmpty())
        QVERIFY(PieceScales::ParseFactors(scales, &ui.settings.m_scales.factors));
    if (!maxSize.isEmpty())
        QVERIFY(PieceScales::ParseSize(maxSize, &ui.settings.m_scales.maxSize));
    doc.OnFileSave(ui);
    QCOMPARE(ui.messages, QStringList { QStringLiteral("保存完毕") });
    // Progress counts files, not layers: two layers at two scales make a total of 4.
    QCOMPARE(ui.lastTotal, int(files.size()));
    QStringList written = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // Taken out so that only pictures are compared; the manifest is read separately below.
    written.removeAll(QStringLiteral("manifest.json"));
    // The row lists files layer by layer in scale order, where @2x comes before @1x, while the
    // folder is listed by name.
    QStringList sorted = files;
    sorted.sort();
    QCOMPARE(written, sorted);
    QCOMPARE(doc.UnexportedLayerCount(), 0); // every copy written: the layers count as exported

    QFile json(dir.filePath("manifest.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonArray listed = QJsonDocument::fromJson(json.readAll())
                                  .object()[QLatin1String("pictures")][0][QLatin1String("files")]
                                  .toArray();
    QCOMPARE(listed.size(), files.size());
    // The copies of one layer follow each other, so dividing gives the layer: with four files and
    // two layers, k = 3 belongs to layer 1.
    const int copies = int(files.size()) / doc.LayerCount();
    for (int k = 0; k < files.size(); ++k) {
        const QString path = dir.filePath(files[k]);
        const Picture& layer = doc.Layer(k / copies)->GetImage();
        QCOMPARE(QImage(path).size(), sizes[k]);
        const QSize own(layer.GetWidth(), layer.GetHeight());
        QByteArray expected;
        // A copy at the layer's own size must not pass through the scaler; it equals the plain
        // encoding of the layer byte for byte.
        if (sizes[k] == own) {
            QVERIFY(layer.EncodeJpeg(&expected));
        } else {
            // What the band cutter writes for the same pixels at that size.
            QTemporaryDir other;
            // The piece covers the whole layer image and asks for the scaled size, so the cutter
            // does nothing but reduce and encode the same pixels.
            CutPiece piece { Rect(0, 0, own.width(), own.height()), other.filePath("x.jpg"), false, {}, sizes[k] };
            std::vector<PieceResult> got;
            BandCutter(1).CutImage(layer.Image(), { piece }, &got);
            // Makes sure the reference exists before it is read, so that a failure of the cutter
            // is not taken for a difference between the files.
            QVERIFY(got.front().IsWritten());
            expected = readAll(piece.path);
        }
        QVERIFY2(readAll(path) == expected, qPrintable(files[k]));
        // The manifest lists the copies in the same order as the row, layer by layer, so the same
        // index serves both.
        const QJsonObject f = listed[k].toObject();
        QCOMPARE(f[QLatin1String("name")].toString(), files[k]);
        QCOMPARE(f[QLatin1String("size")].toArray(), (QJsonArray { sizes[k].width(), sizes[k].height() }));
        // Only the presence of a positive factor is checked, because rounded sizes do not give
        // back the exact one.
        if (sizes[k] != own)
            QVERIFY(f[QLatin1String("scale")].toDouble() > 0);
    }
}

#include "tst_exportrun.moc"
