/*
 * Checks that AtomicFile either publishes a file whole or leaves the folder as it was, whatever
 * holds the target's name and however the write ends. Tests work in fresh temporary folders and
 * judge the outcome by file contents, file types and complete folder listings, so a stray
 * temporary file fails them too. Two scenarios run as child processes, picked by name from the
 * table in main: one dies by a signal, the other switches on a process-wide refusal inside the
 * linkat defined here, which also counts the calls AtomicFile makes.
 */
#include "base/AtomicFile.h"
#include "image/Picture.h"

#include "ChildProcess.h"
#include "FileSizeCap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that can't be opened reads as empty, the same as an empty one, so compare the result only
// with non-empty contents.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Aborts the whole run on failure: a test whose starting files are missing would prove nothing.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Hidden shows dot files, and System shows fifos and dangling links, which QDir otherwise leaves
// out. Sorting by name lets callers compare against a fixed list.
QStringList leftovers(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// lstat looks at the name itself, so a symlink gives S_IFLNK rather than the type of its target. 0
// means nothing holds the name.
mode_t typeOf(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Child: writes part of a file and is killed before it commits.
int killedWhileWriting(const QStringList& args)
{
    AtomicFile file(args.value(0));
    if (!file.Open())
        return 3;
    // 1 MiB, so that real data is pending when the signal arrives. SIGKILL can't be caught and no
    // destructor runs, so AtomicFile gets no chance to clean up.
    file.write(QByteArray(1 << 20, 'k'));
    ::raise(SIGKILL);
    return 4;
}

using Publish = AtomicFile::Publish;

// A kernel before 6.10 refuses an unprivileged link by descriptor (ENOENT);
// the scenario below plays one.
std::atomic<bool> refuseLinkByDescriptor { false };
// Counts refused calls as well as those passed on.
std::atomic<int> linkCalls { 0 };

} // namespace

// Defined in the executable, this takes precedence over the C library's linkat for dynamically
// linked callers. Only calls with AT_EMPTY_PATH, which name the source by descriptor, can be
// refused; links through a /proc path always reach the real function. The signature must match the
// library's exactly.
extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    // RTLD_NEXT finds the next definition after this one; a plain call to linkat here would
    // recurse forever.
    static const auto real = reinterpret_cast<int (*)(int, const char*, int, const char*, int)>(dlsym(RTLD_NEXT, "linkat"));
    ++linkCalls;
    if (refuseLinkByDescriptor.load() && (flags & AT_EMPTY_PATH)) {
        errno = ENOENT;
        return -1;
    }
    return real(fromDir, from, toDir, to, flags);
}

namespace {

// Child: writes new files and replaces one where links by descriptor are
// refused; prints how many links each file took.
int linksRefusedByDescriptor(const QStringList& args)
{
    refuseLinkByDescriptor = true;
    QTextStream out(stdout);
    // The first argument is the folder, the rest are file names, each written with its own name as
    // contents. All go through one process, so what AtomicFile learns from the first refusal can
    // show in the later counts.
    for (const QString& name : args.mid(1)) {
        linkCalls = 0;
        QString why;
        if (!AtomicFile::Write(QDir(args.value(0)).filePath(name), name.toUtf8(), &why)) {
            out << why << Qt::endl;
            return 3;
        }
        out << linkCalls.load() << ' ';
    }
    return 0;
}

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT
private slots:
    void writesWholeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.bin");
        QString reason;
        QVERIFY(AtomicFile::Write(path, QByteArray(100000, 'x'), &reason));
        QCOMPARE(readAll(path).size(), 100000);
        QCOMPARE(leftovers(dir.path()), QStringList { "a.bin" });
    }

    // What holds the target's name decides what each way of publishing
    // does; nothing outside the folder is ever written, and nothing but the
    // target's own name changes inside it.
    void publishing_data()
    {
        QTest::addColumn<QString>("before"); // what holds the name "t"
        // Publish travels as an int and is cast back at the call to Write, which spares it a
        // meta-type registration.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("reason"); // part of it, when refused

        const int replace = int(Publish::Replace), keep = int(Publish::NoReplace);
        QTest::newRow("nothing, no-replace") << "none" << keep << true << "";
        QTest::newRow("nothing, replace") << "none" << replace << true << "";
        QTest::newRow("file, replace") << "file" << replace << true << "";
        QTest::newRow("file, no-replace") << "file" << keep << false << "已";
        QTest::newRow("link to a file outside, replace") << "link" << replace << true << "";
        QTest::newRow("link to a file outside, no-replace") << "link" << keep << false << "已";
        QTest::newRow("chain of links, replace") << "chain" << replace << true << "";
        QTest::newRow("dangling link, no-replace") << "dangling" << keep << false << "已";
        // rename needs write permission on the folder, not on the file it replaces, so this
        // refusal has to come from AtomicFile itself.
        QTest::newRow("read-only file, replace") << "readonly" << replace << false << "只读";
        QTest::newRow("folder, replace") << "folder" << replace << false << "文件夹";
        QTest::newRow("fifo, replace") << "fifo" << replace << true << "";
        QTest::newRow("fifo, no-replace") << "fifo" << keep << false << "已";
    }
    void publishing()
    {
        QFETCH(QString, before);
        QFETCH(int, mode);
        QFETCH(bool, written);
        QFETCH(QString, reason);

        QTemporaryDir outside;
        const QString victim = outside.filePath("victim");
        writeAll(victim, "outside");
        QTemporaryDir dir;
        const QString t = dir.filePath("t");
        if (before == "file" || before == "readonly")
            writeAll(t, "old");
        if (before == "readonly")
            QFile::setPermissions(t, QFile::ReadOwner);
        if (before == "link")
            QVERIFY(QFile::link(victim, t));
        if (before == "chain") {
            QVERIFY(QFile::link(victim, outside.filePath("middle")));
            QVERIFY(QFile::link(outside.filePath("middle"), t));
        }
        if (before == "dangling")
            QVERIFY(QFile::link(outside.filePath("nowhere"), t));
        if (before == "folder")
            QVERIFY(QDir().mkdir(t));
        if (before == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(t).constData(), 0600), 0);
        // Taken after the setup and before the write, so it holds just what the row put there.
        const QStringList entries = leftovers(dir.path());
        const mode_t typeBefore = typeOf(t);

        QString why;
        QCOMPARE(AtomicFile::Write(t, "new", &why, Publish(mode)), written);
        // Rows that succeed have an empty reason, which any string contains.
        QVERIFY2(why.contains(reason), qPrintable(why));
        if (written) {
            // For the link rows this shows that the link itself was replaced: writing through it
            // would leave S_IFLNK here and change the victim.
            QCOMPARE(typeOf(t), mode_t(S_IFREG));
            QCOMPARE(readAll(t), QByteArray("new"));
        } else {
            QCOMPARE(typeOf(t), typeBefore);
            if (before == "file" || before == "readonly")
                QCOMPARE(readAll(t), QByteArray("old"));
        }
        QCOMPARE(readAll(victim), QByteArray("outside"));
        if (before == "chain")
            QCOMPARE(typeOf(outside.filePath("middle")), mode_t(S_IFLNK));
        // The victim alone, or the victim and the middle link for the chain.
        QCOMPARE(leftovers(outside.path()).size(), before == "chain" ? 2 : 1);
        QCOMPARE(leftovers(dir.path()), before == "none" ? QStringList { "t" } : entries);
    }

    // Never replacing holds when the file appears while the data are written.
    void fileAppearingMeanwhileIsKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("race.jpg");
        AtomicFile file(path);
        QVERIFY(file.Open());
        QCOMPARE(file.write("mine"), qint64(4));
        // The name was free at Open and is taken by now, so only a check made at the moment of
        // Commit can notice.
        writeAll(path, "theirs");
        QVERIFY(!file.Commit(Publish::NoReplace));
        QVERIFY2(file.Reason().contains("已存在"), qPrintable(file.Reason()));
        QCOMPARE(readAll(path), QByteArray("theirs"));
        QCOMPARE(leftovers(dir.path()), QStringList { "race.jpg" });
    }

    // Any name the file system takes can be written: the temporary data
    // need no name of their own.
    void longestNameIsWritten()
    {
        QTemporaryDir dir;
        // The character takes 3 bytes in UTF-8: 81 × 3 + 6 = 249, and 85 × 3 = 255, the usual
        // limit for one name. A temporary name made by adding a suffix to the target's would not
        // fit.
        const QString name = QString(81, QChar(0x56FE)) + QStringLiteral("12.jpg"); // 243 + 6 bytes
        QCOMPARE(QFile::encodeName(name).size(), 249);
        const QString longest = QString(85, QChar(0x56FE)); // 255 bytes
        for (const QString& n : { name, longest }) {
            QString why;
            QVERIFY2(AtomicFile::Write(dir.filePath(n), "x", &why), qPrintable(why));
            // The second write finds the name taken and so covers the replacing path too.
            QVERIFY2(AtomicFile::Write(dir.filePath(n), "y", &why), qPrintable(why));
            QCOMPARE(readAll(dir.filePath(n)), QByteArray("y"));
        }
        QCOMPARE(leftovers(dir.path()).size(), 2);
    }

    // The pattern varies from pixel to pixel, so the encoded picture stays well above the
    // 4096-byte cap and saving fails partway. The old file is written before the cap applies, and
    // the checks run after its scope ends.
    void fullDiskKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("layer.jpg");
        QImage big(1500, 1000, QImage::Format_RGB32);
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x)
                big.setPixel(x, y, qRgb(x * 7 + y, y * 3, x ^ y));
        QVERIFY(AtomicFile::Write(path, "good old file", nullptr));
        QString error;
        bool saved = true;
        {
            FileSizeCap cap(4096);
            saved = Picture(big).Save(path, &error);
        }
        QVERIFY(!saved);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(path), QByteArray("good old file"));
        QCOMPARE(leftovers(dir.path()), QStringList { "layer.jpg" });
    }

    // Destroying an opened AtomicFile without Commit drops the data: neither the target nor any
    // other entry may appear.
    void discardLeavesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("b.bin");
        {
            AtomicFile f(path);
            QVERIFY(f.Open());
            QCOMPARE(f.write("partial"), qint64(7));
        } // destroyed without Commit
        QVERIFY(!QFile::exists(path));
        QVERIFY(leftovers(dir.path()).isEmpty());
    }

    // A process killed in the middle of a write leaves nothing behind.
    void killLeavesNothing()
    {
        QTemporaryDir dir;
        const ChildResult r = runScenario("killed-while-writing", { dir.filePath("k.bin") });
        // Exit codes 3 and 4 would mean that the child failed to open the file or outlived the
        // signal, and the empty folder would then prove nothing about a kill.
        QVERIFY(!r.finished);
        QVERIFY2(leftovers(dir.path()).isEmpty(), qPrintable(leftovers(dir.path()).join(' ')));
    }

    // Where the kernel takes links only through /proc, every file still
    // lands whole, and only the first pays for finding that out.
    void linksThroughProcWhereDescriptorsAreRefused()
    {
        QTemporaryDir dir;
        writeAll(dir.filePath("old.bin"), "before");
        const ChildResult r = runScenario("links-refused", { dir.path(), "a.bin", "b.bin", "old.bin", "c.bin" });
        QVERIFY2(r.finished && r.exitCode == 0, r.out.constData());
        // a: refused, then through /proc; b and c: through /proc at once;
        // old (replaced): the taken name twice, then a hidden name renamed.
        QCOMPARE(r.out.trimmed(), QByteArray("2 1 3 1"));
        // Each file must hold its own name, which also shows that old.bin lost its "before".
        for (const char* name : { "a.bin", "b.bin", "old.bin", "c.bin" })
            QCOMPARE(readAll(dir.filePath(name)), QByteArray(name));
        QCOMPARE(leftovers(dir.path()), (QStringList { "a.bin", "b.bin", "c.bin", "old.bin" }));
    }

    // Write doesn't create missing parent folders; it fails and the reason mentions the folder.
    void missingFolderIsReported()
    {
        QTemporaryDir dir;
        QString why;
        QVERIFY(!AtomicFile::Write(dir.filePath("gone/x.jpg"), "x", &why));
        QVERIFY2(why.contains("文件夹"), qPrintable(why));
    }
};

// The names here must match those passed to runScenario.
int main(int argc, char** argv)
{
    return testMainWithScenarios<TestAtomicFile>(argc, argv, { { "killed-while-writing", killedWhileWriting }, { "links-refused", linksRefusedByDescriptor } });
}

#include "tst_atomicfile.moc"
