#include "base/FileName.h"
#include "codec/ExifOrientation.h"
#include "codec/jpeg/JpegDecoder.h"
#include "image/Picture.h"

#include "CutInProcess.h"
#include "HostileFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

QString put(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    return fixtures::writeFile(dir, name, bytes);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entriesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct Run {
    int status = -1;
    QString err;
};

Run cut(const QStringList& args)
{
    Run r;
    r.status = runCutInProcess(args, &r.err);
    return r;
}

QString picture(const QTemporaryDir& dir, const QString& name, int w = 64, int h = 32)
{
    return put(dir, name, fixtures::tjEncode(fixtures::pattern(w, h), TJSAMP_420, 80));
}

// Files named in a manifest, over all its pictures.
int manifestFiles(const QString& path)
{
    const QJsonArray pictures = QJsonDocument::fromJson(readAll(path)).object().value("pictures").toArray();
    int n = 0;
    for (const QJsonValue& p : pictures)
        n += int(p.toObject().value("files").toArray().size());
    return n;
}

} // namespace

// korvel-cut against what a fuzzer, a conformance suite or a hostile
// folder hands it.
class TestHostileCut : public QObject {
    Q_OBJECT

private slots:
    // A file whose DCT values a baseline JPEG cannot code (its own Huffman
    // tables can): copied as they are, the piece would not decode. auto
    // encodes it from the pixels, require refuses it and names it.
    void valuesBeyondBaseline_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QList<int>>("dc");
        QTest::addColumn<QList<int>>("ac");
        QTest::addColumn<bool>("fits");
        QTest::newRow("AC of 8164") << "ac-8164" << QList<int> { 0, 0, 0, 0 } << QList<int> { 0, 8164, 0, 0 } << false;
        QTest::newRow("AC of -1024") << "ac-minus-1024" << QList<int> { 0, 0, 0, 0 } << QList<int> { 0, 0, 0, -1024 }
                                     << false;
        QTest::newRow("DC difference of 2200") << "dc-step-2200" << QList<int> { -1100, 1100, -1100, 1100 }
                                               << QList<int> { 0, 0, 0, 0 } << false;
        QTest::newRow("largest baseline values") << "baseline-edges" << QList<int> { -1000, 1000, -1000, 1000 }
                                                 << QList<int> { 1023, -1023, 0, 5 } << true;
    }
    void valuesBeyondBaseline()
    {
        QFETCH(QString, fault);
        QFETCH(QList<int>, dc);
        QFETCH(QList<int>, ac);
        QFETCH(bool, fits);
        QTemporaryDir dir;
        const QByteArray source = hostile::jpegWithValues(
            std::vector<int>(dc.begin(), dc.end()), std::vector<int>(ac.begin(), ac.end()));
        const QString pic = put(dir, fault + ".jpg", source);
        Picture shown;
        QVERIFY2(shown.Load(pic), qPrintable(shown.LastError()));

        const Run refused = cut({ "--lossless", "require", "--rect", "0,0,16,16", "-o", dir.filePath("r"), pic });
        const QString piece = dir.filePath("r/0.jpg");
        if (fits) {
            QVERIFY2(refused.status == 0, qPrintable(refused.err));
            Picture copy;
            QVERIFY2(copy.Load(piece), qPrintable(copy.LastError()));
            QCOMPARE(copy.Image(), shown.Image());
        } else {
            QCOMPARE(refused.status, 1);
            QVERIFY2(refused.err.contains(piece) && refused.err.contains("DCT"), qPrintable(refused.err));
            QVERIFY(!QFile::exists(piece));
        }

        const Run encoded = cut({ "--lossless", "auto", "--rect", "0,0,16,16", "-o", dir.filePath("a"), pic });
        QVERIFY2(encoded.status == 0 && encoded.err.isEmpty(), qPrintable(encoded.err));
        Picture back;
        QVERIFY2(back.Load(dir.filePath("a/0.jpg")), qPrintable(back.LastError()));
        QCOMPARE(back.Image().size(), QSize(16, 16));
        JpegDecoder dec;
        QVERIFY(dec.OpenFile(dir.filePath("a/0.jpg")));
        QCOMPARE(dec.Metadata().sourceQuality, fits ? 100 : 90); // copied keeps the source's tables
    }

    // An orientation that is not one SHORT is no turn: the piece keeps the
    // pixels as stored and its EXIF says nothing about turning; one SHORT
    // turns the piece upright and says 1.
    void oddOrientationPiecesUpright_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("size");
        QTest::newRow("LONG orientation 6") << 4 << 1 << QSize(32, 16);
        QTest::newRow("two SHORTs 6 6") << 3 << 2 << QSize(32, 16);
        QTest::newRow("one SHORT 6") << 3 << 1 << QSize(16, 32);
    }
    void oddOrientationPiecesUpright()
    {
        QFETCH(int, type);
        QFETCH(int, count);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        const QByteArray jpeg = fixtures::withSegment(fixtures::tjEncode(fixtures::pattern(32, 16), TJSAMP_444), 0xE1,
            hostile::exifWithOrientation(type, quint32(count)));
        const QString pic = put(dir, QStringLiteral("orientation-type%1-count%2.jpg").arg(type).arg(count), jpeg);
        const Run r = cut({ "--exif", "keep", "--rect", "0,0,64,64", "-o", dir.filePath("o"), pic });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QByteArray piece = readAll(dir.filePath("o/0.jpg"));
        QCOMPARE(QImage::fromData(piece).size(), size);
        const qsizetype app1 = piece.indexOf(QByteArray("Exif\0\0", 6));
        QVERIFY(app1 > 0);
        const QByteArray block = piece.mid(app1);
        const int turn = ExifOrientation::Parse(reinterpret_cast<const uchar*>(block.constData()), size_t(block.size()));
        QCOMPARE(turn, size.width() == 16 ? 1 : 0);
        QVERIFY(block.contains("Cam"));
    }

    // A picture whose file name is not UTF-8 is found by its bytes, from
    // the command line too; {stem} turns those bytes into U+FFFD, so the
    // pieces get names every program can show.
    void nameNotUtf8Found()
    {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray raw = folder + "/\xff\xfe-scan.jpg";
        const QByteArray jpeg = fixtures::tjEncode(fixtures::pattern(64, 32), TJSAMP_420, 80);
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, jpeg.constData(), size_t(jpeg.size())), ssize_t(jpeg.size()));
        ::close(fd);
        const QString name = FileName::Decode(raw);
        QCOMPARE(FileName::Encode(name), raw);
        const QString piece = QString(2, QChar(QChar::ReplacementCharacter)) + "-scan_0.jpg";

        const Run r = cut({ "--grid", "2x1", "-n", "{stem}_", "-o", dir.filePath("o"), name });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(QImage(dir.filePath("o/" + piece)).size(), QSize(32, 32));

        // The program itself, handed the name's bytes as they are.
        const QByteArray out = folder + "/o2";
        std::vector<QByteArray> args { KORVEL_CUT_EXE, "--grid", "2x1", "-n", "{stem}_", "-q", "-o", out, raw };
        std::vector<char*> argv;
        for (QByteArray& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        QCOMPARE(::posix_spawn(&pid, KORVEL_CUT_EXE, nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY(QFileInfo(dir.filePath("o2/" + piece)).isFile());
    }

    // A layout file far larger than any layout is refused by its size, as
    // a usage error, instead of being read into memory.
    void hugeLayoutFileRefused()
    {
        QTemporaryDir dir;
        const QString pic = picture(dir, "p.jpg");
        QFile huge(dir.filePath("huge-sparse.json"));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(64LL << 30));
        huge.close();
        const Run r = cut({ "--layers", huge.fileName(), "-o", dir.filePath("o"), pic });
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("huge-sparse.json") && r.err.contains(QStringLiteral("太大")), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(dir.filePath("o")));
    }

    // {stem} of a picture named with dots is never a step out of the folder.
    void stemOfDotsStaysInFolder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("piece");
        QTest::newRow("...jpg") << "...jpg" << "__/p0.jpg";
        QTest::newRow("..jpg") << "..jpg" << "_/p0.jpg";
    }
    void stemOfDotsStaysInFolder()
    {
        QFETCH(QString, file);
        QFETCH(QString, piece);
        QTemporaryDir dir;
        const QString pic = picture(dir, file);
        const QString out = dir.filePath("deep/out");
        QVERIFY(QDir().mkpath(out + "/" + QFileInfo(piece).path()));
        const Run r = cut({ "--grid", "1x1", "-n", "{stem}/p", "-o", out, pic });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(QFileInfo(out + "/" + piece).isFile());
        QVERIFY(!QFileInfo::exists(dir.filePath("deep/p0.jpg")));
        QVERIFY(!QFileInfo::exists(dir.filePath("p0.jpg")));
    }

    // A name longer than a file system takes is found in the plan, before
    // the picture is read, and nothing is written.
    void overlongNamesRefusedUpFront()
    {
        QTemporaryDir dir;
        const QString pic = picture(dir, "p.jpg");
        const QString name = QString(86, QChar(0x5207)); // 263 bytes with the number and ".jpg"
        const Run r = cut({ "--grid", "2x1", "-n", name, "-o", dir.filePath("o"), pic });
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("太长")) && r.err.contains("263"), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(dir.filePath("o")));
    }

    // With --skip-existing a link at a piece's name is never an earlier
    // piece: the run refuses, naming it and what it leads to, and the
    // manifest never vouches for the target; --overwrite replaces the link
    // itself.
    void linkAtPieceName_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to a file") << false;
        QTest::newRow("dangling link") << true;
    }
    void linkAtPieceName()
    {
        QFETCH(bool, dangling);
        QTemporaryDir dir;
        const QString pic = picture(dir, "p.jpg");
        const QString victim = put(dir, "victim.txt", "not a piece");
        const QString out = dir.filePath("o");
        QVERIFY(QDir().mkdir(out));
        const QString target = dangling ? dir.filePath("gone.txt") : victim;
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(out + "/1.jpg").constData()), 0);

        const QString manifest = dir.filePath("m.json");
        Run r = cut({ "--grid", "2x1", "--skip-existing", "--manifest", manifest, "-o", out, pic });
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(out + "/1.jpg") && r.err.contains(target) && r.err.contains(QStringLiteral("链接")),
            qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(out + "/0.jpg"));
        QVERIFY(!QFileInfo::exists(manifest));

        r = cut({ "--grid", "2x1", "--overwrite", "-o", out, pic });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(!QFileInfo(out + "/1.jpg").isSymLink());
        QCOMPARE(QImage(out + "/1.jpg").size(), QSize(32, 32));
        QCOMPARE(readAll(victim), QByteArray("not a piece"));
    }

    // Where a folder offers no unnamed files, a killed run leaves hidden
    // files of the pieces it was writing; the next run removes those of
    // ours that nobody has written to for an hour, and nothing else.
    void staleTemporariesRemoved()
    {
        QTemporaryDir dir;
        const QString pic = picture(dir, "p.jpg");
        const QString out = dir.filePath("o");
        QVERIFY(QDir().mkdir(out));
        const auto leave = [&](const QString& name, int ageSeconds) {
            put(dir, "o/" + name, QByteArray(100, 'x'));
            timeval times[2] {};
            gettimeofday(&times[0], nullptr);
            times[0].tv_sec -= ageSeconds;
            times[1] = times[0];
            QCOMPARE(::utimes(QFile::encodeName(out + "/" + name).constData(), times), 0);
        };
        leave(".kvab12cd34ef", 7200); // killed two hours ago
        leave(".kv0123456789", 7200);
        leave(".kvzzzzzzzzzz", 60); // someone writing it a minute ago
        leave(".kvshort", 7200); // not a name of ours
        leave(".kvAB12CD34EF", 7200);
        QCOMPARE(::symlink("nowhere", QFile::encodeName(out + "/.kvlinkedlink1").constData()), 0);

        const Run r = cut({ "--grid", "2x1", "--skip-existing", "-o", out, pic });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("临时文件")), qPrintable(r.err));
        QCOMPARE(entriesIn(out),
            QStringList({ ".kvAB12CD34EF", ".kvlinkedlink1", ".kvshort", ".kvzzzzzzzzzz", "0.jpg", "1.jpg" }));
    }

    // A folder that takes no file is found once, before any picture is
    // decoded: one message, not one per piece; a folder that cannot be made
    // says why.
    void unwritableFolderOneMessage_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("mentions");
        // sysfs takes no new file, not even from root.
        QTest::newRow("folder without room for files") << "/sys" << QStringLiteral("无法在保存文件夹 /sys 中写入文件");
        QTest::newRow("folder that cannot be made") << "/sys/korvel-cut-test" << QStringLiteral("创建文件夹/sys/korvel-cut-test失败：");
    }
    void unwritableFolderOneMessage()
    {
        QFETCH(QString, folder);
        QFETCH(QString, mentions);
        if (!QFileInfo(QStringLiteral("/sys/kernel")).isDir())
            QSKIP("no sysfs here");
        QTemporaryDir dir;
        const QString pic = picture(dir, "p.jpg", 320, 160);
        const Run r = cut({ "--grid", "10x10", "-o", folder, pic });
        QCOMPARE(r.status, 1);
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY2(r.err.contains(mentions) && !r.err.contains(QStringLiteral("上级文件夹须已存在")), qPrintable(r.err));
    }

    // Two --skip-existing runs of the same job into one folder at once:
    // each piece is written once, a piece the other run wrote first is kept
    // like one found at the start, and both runs end well with a manifest
    // of every piece.
    void twoSkipRunsBothComplete()
    {
        QTemporaryDir dir;
        const QString pic = picture(dir, "p.jpg", 640, 320);
        const QString out = dir.filePath("o");
        QVERIFY(QDir().mkdir(out));
        QProcess a, b;
        const QStringList args { "--tile", "16x16", "--skip-existing", "-j", "1", "-q", "-o", out, pic };
        a.start(QStringLiteral(KORVEL_CUT_EXE), args + QStringList { "--manifest", dir.filePath("a.json") });
        b.start(QStringLiteral(KORVEL_CUT_EXE), args + QStringList { "--manifest", dir.filePath("b.json") });
        QVERIFY(a.waitForFinished(120000) && b.waitForFinished(120000));
        for (QProcess* p : { &a, &b }) {
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 800);
        QCOMPARE(manifestFiles(dir.filePath("a.json")), 800);
        QCOMPARE(manifestFiles(dir.filePath("b.json")), 800);
    }
};

QTEST_GUILESS_MAIN(TestHostileCut)
#include "tst_hostilecut.moc"
