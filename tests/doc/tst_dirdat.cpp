/*
 * Pins the byte format of dir.dat, which remembers the default save folder, and the functions that
 * load and store it. The codec tests push byte arrays through Encode and Decode in both
 * directions, with rows placed where the length prefix changes its width. The folder tests run on
 * temporary folders and share two globals, g_startFolder and g_defaultSaveFolder.
 * LoadDefaultSaveFolder has to come first in such a test, because it sets both and thereby decides
 * which folder's dir.dat a later StoreDefaultSaveFolder writes.
 */
#include "doc/DirDatCodec.h"
#include "doc/SaveFolders.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the tables only
// set prefix and text apart.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Writes the low byte of each UTF-16 unit first: U+56FE becomes fe 56. A character outside the
// basic plane is two units and so four bytes.
QByteArray utf16le(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // A failing QVERIFY or QCOMPARE here returns from this helper only; the test is marked failed,
    // but its caller runs on.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An empty dir.dat is a valid state, so a file that cannot be opened must compare unlike an
    // empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

} // namespace

class TestDirDat : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots; the last test compares against this to see that no load or
    // store moved the working directory.
    void initTestCase() { m_cwd = QDir::currentPath(); }
    void encode_data();
    void encode();
    void prefix_data();
    void prefix();
    void roundTrip_data();
    void roundTrip();
    void decode_data();
    void decode();
    void damaged_data();
    void damaged();
    void damagedDoesNotAllocate();

    void loadWithoutFile();
    void storeAndReload();
    void storeEmptyFolder();
    void loadDamagedFileGivesStartFolder();
    void loadNeverWaitsOnAFifo();
    void otherStartFolderIsIndependent();
    void storeRefusedWhenProtected();
    void fullDiskKeepsDirDat();
    void relativePathsResolveAgainstStartFolder();

private:
    QString m_cwd;
};

void TestDirDat::encode_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << "D:\\out" << hex("06443a5c6f7574");
    // The prefix counts UTF-8 bytes, not characters: three ASCII bytes and two characters of three
    // bytes make 9.
    QTest::newRow("chinese as utf-8") << "D:\\图片" << hex("09443a5ce59bbee78987");
    QTest::newRow("unix path") << "/home/u/out" << (QByteArray("\x0b") + "/home/u/out");
    QTest::newRow("empty: empty file") << "" << QByteArray();
}

void TestDirDat::encode()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, bytes);
    QCOMPARE(DirDatCodec::Encode(folder).toHex(' '), bytes.toHex(' '));
}

void TestDirDat::prefix_data()
{
    QTest::addColumn<qulonglong>("length");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("1") << 1ULL << hex("01");
    // 254 is the largest length that fits in one byte, since FF announces a 16-bit little-endian
    // length: 300 is 0x012C and becomes ff 2c 01.
    QTest::newRow("254") << 254ULL << hex("fe");
    QTest::newRow("255") << 255ULL << hex("ffff00");
    QTest::newRow("300") << 300ULL << hex("ff2c01");
    QTest::newRow("65533") << 65533ULL << hex("fffdff");
    // After FF the 16-bit value FFFE marks wide text and FFFF announces a 32-bit length. 65533 is
    // therefore the last 16-bit length, and 65534 already needs four more bytes.
    QTest::newRow("65534") << 65534ULL << hex("ffffff feff0000");
    QTest::newRow("65535") << 65535ULL << hex("ffffff ffff0000");
    QTest::newRow("70000") << 70000ULL << hex("ffffff 70110100");
}

void TestDirDat::prefix()
{
    QFETCH(qulonglong, length);
    QFETCH(QByteArray, bytes);
    QCOMPARE(DirDatCodec::LengthPrefix(length).toHex(' '), bytes.toHex(' '));
    // Each x is one byte in UTF-8, so the character count equals the length under test and the
    // total size is prefix plus length.
    const QByteArray encoded = DirDatCodec::Encode(QString(qsizetype(length), QLatin1Char('x')));
    QCOMPARE(encoded.left(bytes.size()).toHex(' '), bytes.toHex(' '));
    QCOMPARE(encoded.size(), bytes.size() + qsizetype(length));
}

void TestDirDat::roundTrip_data()
{
    QTest::addColumn<QString>("folder");
    // The lengths lie on both sides of each change of prefix width: 254 and 255, then 65533 and
    // 65534.
    for (int n : { 1, 254, 255, 300, 65533, 65534, 70000 })
        QTest::addRow("ascii %d", n) << QString(n, QLatin1Char('a' + n % 26));
    // 127 would fit a one-byte prefix, 381 does not; counting characters instead of bytes would
    // break this row.
    QTest::newRow("chinese 127 chars = 381 bytes") << QString(127, QChar(0x56FE));
    QTest::newRow("mixed") << QStringLiteral("/媒体/照片 2024/out");
    // UTF-8 decoders often drop a leading U+FEFF as a byte order mark; here it belongs to the
    // folder's name and must survive.
    QTest::newRow("starting with U+FEFF") << (QChar(0xFEFF) + QStringLiteral("out"));
}

void TestDirDat::roundTrip()
{
    QFETCH(QString, folder);
    QString back;
    QVERIFY(DirDatCodec::Decode(DirDatCodec::Encode(folder), &back));
    QCOMPARE(back, folder);
}

void TestDirDat::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("folder");
    QTest::newRow("empty file") << QByteArray() << "";
    QTest::newRow("single zero byte") << hex("00") << "";
    QTest::newRow("extra bytes ignored") << hex("06443a5c6f7574 0531323334 ff") << "D:\\out";
    QTest::newRow("stops at a zero byte") << hex("06443a00 6f7574") << "D:";
    // A wider prefix than the length needs is accepted on reading, though Encode picks the
    // shortest.
    QTest::newRow("16-bit prefix, short text") << (hex("ff0300") + "abc") << "abc";
    QTest::newRow("32-bit prefix, short text") << (hex("ffffff03000000") + "abc") << "abc";
    // Wide text starts with ff fe ff, and its length then counts UTF-16 units: 06 stands for
    // twelve bytes.
    QTest::newRow("wide") << (hex("fffeff06") + utf16le(QStringLiteral("D:\\out"))) << "D:\\out";
    QTest::newRow("wide chinese") << (hex("fffeff05") + utf16le(QStringLiteral("D:\\图片"))) << "D:\\图片";
    QTest::newRow("wide 16-bit prefix")
        << (hex("fffeffff2c01") + utf16le(QString(300, QLatin1Char('w')))) << QString(300, QLatin1Char('w'));
    // The second FFFE comes after the wide marker, so it is no marker again but the plain length
    // 65534.
    QTest::newRow("wide 16-bit FFFE is a length")
        << (hex("fffeff fffeff") + utf16le(QString(65534, QLatin1Char('v'))))
        << QString(65534, QLatin1Char('v'));
    QTest::newRow("wide 32-bit prefix")
        << (hex("fffeff ffffff 04000000") + utf16le(QStringLiteral("wxyz"))) << "wxyz";
    QTest::newRow("wide stops at zero unit")
        << (hex("fffeff04") + utf16le(QStringLiteral("ab")) + hex("00000000")) << "ab";
    QTest::newRow("wide extra bytes ignored")
        << (hex("fffeff01") + utf16le(QStringLiteral("q")) + "junk") << "q";
}

void TestDirDat::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, folder);
    // Starts out non-empty, so that the rows expecting an empty folder prove that Decode really
    // overwrites the result.
    QString back = QStringLiteral("stale");
    QVERIFY(DirDatCodec::Decode(bytes, &back));
    QCOMPARE(back, folder);
}

void TestDirDat::damaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ends inside 8-bit text") << hex("06443a");
    QTest::newRow("ends inside 16-bit prefix") << hex("ff2c");
    QTest::newRow("only FF") << hex("ff");
    QTest::newRow("ends inside 32-bit prefix") << hex("ffffff0100");
    // 0x012C announces 300 bytes and 299 follow, so the text is one byte short.
    QTest::newRow("16-bit length past end") << (hex("ff2c01") + QByteArray(299, 'a'));
    QTest::newRow("announces gigabytes") << (hex("ffffff ffffff7f") + "abc");
    QTest::newRow("wide ends inside prefix") << hex("fffe");
    QTest::newRow("wide ends after marker") << hex("fffeff");
    // Two units need four bytes and only three are there.
    QTest::newRow("wide odd byte short") << (hex("fffeff02") + "abc");
    QTest::newRow("wide announces 4G units") << (hex("fffeff ffffff ffffffff") + "abcd");
    QTest::newRow("not utf-8") << hex("05443a5cb5ff");
    // The second unit is DE06, a low surrogate without the high one that must precede it.
    QTest::newRow("wide half of a surrogate pair") << (hex("fffeff02") + hex("4400 06de"));
}

void TestDirDat::damaged()
{
    QFETCH(QByteArray, bytes);
    QString back;
    QVERIFY(!DirDatCodec::Decode(bytes, &back));
}

void TestDirDat::damagedDoesNotAllocate()
{
    // A 32-bit prefix announcing 4 GB in front of a tiny file is refused
    // before anything is read; the device is left just after the prefix.
    QByteArray bytes = hex("ffffff ffffffff") + "tail";
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QString back;
    QVERIFY(!DirDatCodec::Decode(buffer, &back));
    // The prefix is FF, then FFFF, then four length bytes: 1 + 2 + 4 = 7.
    QCOMPARE(buffer.pos(), 7);
}

void TestDirDat::loadWithoutFile()
{
    QTemporaryDir dir;
    LoadDefaultSaveFolder(dir.path());
    QCOMPARE(g_startFolder, dir.path());
    QCOMPARE(g_defaultSaveFolder, dir.path());
}

void TestDirDat::storeAndReload()
{
    QTemporaryDir dir;
    LoadDefaultSaveFolder(dir.path());
    QVERIFY(StoreDefaultSaveFolder(QStringLiteral("D:\\out")));
    QCOMPARE(g_defaultSaveFolder, QStringLiteral("D:\\out"));
    QCOMPARE(readFile(dir.filePath("dir.dat")).toHex(' '), hex("06443a5c6f7574").toHex(' '));
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "dir.dat" });

    // Cleared so that the value checked next can only come from the file.
    g_defaultSaveFolder.clear();
    LoadDefaultSaveFolder(dir.path());
    QCOMPARE(g_defaultSaveFolder, QStringLiteral("D:\\out"));

    const QString chinese = dir.filePath(QStringLiteral("图片"));
    QVERIFY(StoreDefaultSaveFolder(chinese));
    LoadDefaultSaveFolder(dir.path());
    QCOMPARE(g_defaultSaveFolder, chinese);
}

void TestDirDat::storeEmptyFolder()
{
    QTemporaryDir dir;
    LoadDefaultSaveFolder(dir.path());
    QVERIFY(StoreDefaultSaveFolder(QStringLiteral("/somewhere")));
    QVERIFY(StoreDefaultSaveFolder(QString()));
    // In this run the default is empty; the file is empty; after a restart
    // the start folder is offered.
    QCOMPARE(g_defaultSaveFolder, QString());
    QCOMPARE(readFile(dir.filePath("dir.dat")), QByteArray());
    LoadDefaultSaveFolder(dir.path());
    QCOMPARE(g_defaultSaveFolder, dir.path());
}

void TestDirDat::loadDamagedFileGivesStartFolder()
{
    QTemporaryDir dir;
    // Three of these fail to decode. The single zero byte decodes well, to an empty folder, and
    // must lead to the start folder too.
    for (const QByteArray& bytes :
        { hex("ff2c"), hex("ffffff ffffff7f") + "x", hex("00"), hex("fffeff08") + "ab" }) {
        writeFile(dir.filePath("dir.dat"), bytes);
        g_defaultSaveFolder = QStringLiteral("stale");
        LoadDefaultSaveFolder(dir.path());
        QCOMPARE(g_defaultSaveFolder, dir.path());
    }
}

// A FIFO named dir.dat is no settings file: the start goes on at once with
// the start folder as the default (the window would never appear).
void TestDirDat::loadNeverWaitsOnAFifo()
{
    QTemporaryDir dir;
    // Opening a FIFO for reading normally blocks until a writer opens it, and none does here, so a
    // plain open would hang the test.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("dir.dat")).constData(), 0600), 0);
    g_defaultSaveFolder = QStringLiteral("stale");
    LoadDefaultSaveFolder(dir.path());
    QCOMPARE(g_defaultSaveFolder, dir.path());
}

void TestDirDat::otherStartFolderIsIndependent()
{
    QTemporaryDir first;
    QTemporaryDir second;
    LoadDefaultSaveFolder(first.path());
    QVERIFY(StoreDefaultSaveFolder(QStringLiteral("/first/out")));

    LoadDefaultSaveFolder(second.path());
    QCOMPARE(g_defaultSaveFolder, second.path());
    QVERIFY(StoreDefaultSaveFolder(QStringLiteral("/second/out")));
    // The second store must not reach the first folder. The prefixes are the text lengths, 10 and
    // 11.
    QCOMPARE(readFile(first.filePath("dir.dat")), QByteArray("\x0a/first/out"));
    QCOMPARE(readFile(second.filePath("dir.dat")), QByteArray("\x0b/second/out"));
}

void TestDirDat::storeRefusedWhenProtected()
{
    QTemporaryDir dir;
    LoadDefaultSaveFolder(dir.path());
    QVERIFY(StoreDefaultSaveFolder(QStringLiteral("/kept")));

    // A protected dir.dat is not replaced, even though the folder would allow a rename.
    QFile::setPermissions(dir.filePath("dir.dat"), QFile::ReadOwner);
    QVERIFY(!StoreDefaultSaveFolder(QStringLiteral("/new")));
    // A refused store leaves the value in memory as it was too, so memory and file stay in step.
    QCOMPARE(g_defaultSaveFolder, QStringLiteral("/kept"));
    QCOMPARE(readFile(dir.filePath("dir.dat")), QByteArray("\x05/kept"));

    // A read-only start folder without dir.dat: nothing can be written.
    if (runningAsRoot())
        QSKIP("folder permissions do not bind root");
    QTemporaryDir ro;
    LoadDefaultSaveFolder(ro.path());
    QFile::setPermissions(ro.path(), QFile::ReadOwner | QFile::ExeOwner);
    // The result is only noted here. Permissions are restored before the checks, since a failing
    // check returns at once and would leave QTemporaryDir a read-only folder to clean up.
    const bool stored = StoreDefaultSaveFolder(QStringLiteral("/new"));
    QFile::setPermissions(ro.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!stored);
    QCOMPARE(g_defaultSaveFolder, ro.path());
    QVERIFY(!QFile::exists(ro.filePath("dir.dat")));
}

void TestDirDat::fullDiskKeepsDirDat()
{
    QTemporaryDir dir;
    LoadDefaultSaveFolder(dir.path());
    QVERIFY(StoreDefaultSaveFolder(QStringLiteral("/kept")));
    bool stored = true;
    {
        rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process; ignored,
        // it lets the write fail with an error as on a full disk.
        auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Only the soft limit is lowered, so it can be raised again. The 500 letters and their
        // prefix go well past 100 bytes, the file already there does not.
        limit.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        stored = StoreDefaultSaveFolder(QString(500, QLatin1Char('z')));
        // Put back before any check, because the limit binds the whole process, its test log
        // included.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }
    QVERIFY(!stored);
    QCOMPARE(g_defaultSaveFolder, QStringLiteral("/kept"));
    QCOMPARE(readFile(dir.filePath("dir.dat")), QByteArray("\x05/kept"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "dir.dat" });
}

void TestDirDat::relativePathsResolveAgainstStartFolder()
{
    QTemporaryDir dir;
    LoadDefaultSaveFolder(dir.path());
    // A relative path is joined to the start folder; an absolute and an empty one come back
    // unchanged.
    QCOMPARE(ResolveFromStartFolder(QStringLiteral("out")), dir.path() + QStringLiteral("/out"));
    QCOMPARE(ResolveFromStartFolder(QStringLiteral("/abs")), QStringLiteral("/abs"));
    QCOMPARE(ResolveFromStartFolder(QString()), QString());
    // The working directory is never changed.
    QCOMPARE(QDir::currentPath(), m_cwd);
}

QTEST_GUILESS_MAIN(TestDirDat)
#include "tst_dirdat.moc"
