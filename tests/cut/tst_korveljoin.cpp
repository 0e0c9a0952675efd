// korvel-join, the program: a manifest's pieces joined back into their
// source, run as a user runs it.
#include "image/Picture.h"

#include "ChildProcess.h"
#include "CutInProcess.h"
#include "JpegCoefficients.h"
#include "NoiseImage.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Starts the built binary as a child process and hands back its exit code, its output streams and
// whether it finished, which the tests assert on.
ChildResult join(const QStringList& args)
{
    return runChild(QStringLiteral(KORVEL_JOIN_EXE), args);
}

// Cutting only prepares input here, so it runs inside the test process. The status is returned,
// not asserted: callers put it in QCOMPARE, and the warning shows the cutter's own message before
// that comparison fails.
int cut(const QStringList& args)
{
    QString err;
    const int status = runCutInProcess(args, &err);
    if (status != 0)
        qWarning("korvel-cut: %s", qPrintable(err));
    return status;
}

// Ends the whole run when the picture cannot be written, since the tests have nothing to cut
// without it. QVERIFY is no option here: its bare return does not compile in a function with a
// result.
QString writeJpeg(const QString& path, const QImage& image)
{
    QString error;
    if (!Picture(image).Save(path, &error))
        qFatal("cannot write %s: %s", qPrintable(path), qPrintable(error));
    return path;
}

// Both sides of a comparison go through here, so RGB32 makes QCOMPARE judge colours and not
// storage formats. What Picture does not load is left to Qt's own reader.
QImage pixels(const QString& path)
{
    Picture picture;
    if (picture.Load(path))
        return picture.Image().convertToFormat(QImage::Format_RGB32);
    return QImageReader(path).read().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TstKorvelJoin : public QObject {
    Q_OBJECT

private slots:
    // Block-copied JPEG pieces give the source's blocks; PNG pieces its
    // pixels. The picture is written once; only --overwrite replaces it.
    void joinsBackAndReplacesOnlyWhenTold_data()
    {
        QTest::addColumn<QStringList>("cutArgs");
        QTest::addColumn<QString>("out");
        // Tiles of 64 x 48 start on multiples of 16, so the cuts fall between blocks. The last
        // column is 300 - 256 = 44 pixels wide, the last row 203 - 192 = 11 high.
        QTest::newRow("copied JPEG blocks to JPEG") << QStringList { "--tile", "64x48", "--lossless", "require" } << "back.jpg";
        QTest::newRow("PNG pieces to PNG") << QStringList { "--grid", "3x2", "--format", "png" } << "back.png";
    }
    void joinsBackAndReplacesOnlyWhenTold()
    {
        QFETCH(QStringList, cutArgs);
        QFETCH(QString, out);
        QTemporaryDir dir;
        // 300 x 203: the last row and column of blocks are partial.
        const QString src = writeJpeg(dir.filePath("src.jpg"), noiseImage(300, 203, 5));
        const QString manifest = dir.filePath("manifest.json");
        QCOMPARE(cut(QStringList { "-q", "--manifest", manifest, "-o", dir.filePath("out") } + cutArgs + QStringList { src }), 0);
        const QString back = dir.filePath(out);
        ChildResult r = join({ manifest, back });
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        QVERIFY(r.err.isEmpty());
        QCOMPARE(pixels(back), pixels(src));
        // Equal coefficients show that the blocks were copied; equal pixels alone would not prove
        // it. The PNG row has none to compare.
        if (out.endsWith(".jpg"))
            QCOMPARE(jpegCoefficients(back), jpegCoefficients(src));

        // Cutting the output to 10 bytes makes a silent rewrite visible: a second join would
        // otherwise produce the same picture again. The size must survive the refusal, and the
        // pixels must come back with --overwrite.
        QFile::resize(back, 10);
        r = join({ manifest, back });
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith("korvel-join: "), r.err.constData());
        QCOMPARE(QFileInfo(back).size(), 10);
        r = join({ "--overwrite", manifest, back });
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(pixels(back), pixels(src));
    }

    // A manifest of two pictures: one is chosen by its name.
    void sourceChosenByName()
    {
        QTemporaryDir dir;
        // The two pictures differ in size and in noise, so a join of the wrong one cannot pass the
        // last comparison.
        const QString a = writeJpeg(dir.filePath("a.jpg"), noiseImage(120, 90, 1));
        const QString b = writeJpeg(dir.filePath("b.jpg"), noiseImage(100, 70, 2));
        const QString manifest = dir.filePath("m.json");
        QCOMPARE(cut({ "-q", "--grid", "2x2", "--format", "png", "--name", "{stem}_", "--manifest", manifest, "-o",
                     dir.filePath("out"), a, b }),
            0);
        // Without --source the choice is open: the message has to offer both names, and no picture
        // may be written.
        ChildResult r = join({ manifest, dir.filePath("back.png") });
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("a.jpg") && r.err.contains("b.jpg"), r.err.constData());
        QVERIFY(!QFile::exists(dir.filePath("back.png")));
        r = join({ "--source", "nothing.jpg", manifest, dir.filePath("back.png") });
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("nothing.jpg"), r.err.constData());

        // No --overwrite is needed, because both refusals above left this path free.
        r = join({ "--source", "b.jpg", manifest, dir.filePath("back.png") });
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(pixels(dir.filePath("back.png")), pixels(b));
    }

    // A piece that no longer matches the manifest: named, nothing written.
    void changedPieceWritesNothing()
    {
        QTemporaryDir dir;
        const QString src = writeJpeg(dir.filePath("src.jpg"), noiseImage(160, 128, 9));
        const QString manifest = dir.filePath("m.json");
        QCOMPARE(cut({ "-q", "--grid", "2x2", "--format", "png", "--name", "p", "--manifest", manifest, "-o", dir.filePath("out"), src }), 0);
        const QString piece = QDir(dir.filePath("out")).entryList({ "*.png" }, QDir::Files, QDir::Name).at(1);
        // A quarter of 160 x 128 is 80 x 64, so the replacement has the size of the piece it
        // overwrites and only its content differs. Comparing dimensions would not find it.
        QVERIFY(noiseImage(80, 64, 77).save(dir.filePath("out/" + piece), "PNG"));
        const ChildResult r = join({ manifest, dir.filePath("back.png") });
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains(piece), r.err.constData());
        QVERIFY(!QFile::exists(dir.filePath("back.png")));
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("nothing") << QStringList {} << 2 << "--help";
        QTest::newRow("no picture") << QStringList { "m.json" } << 2 << "--help";
        QTest::newRow("three names") << QStringList { "m.json", "a.png", "b.png" } << 2 << "--help";
        // --grid is an option of korvel-cut, which this program has to reject by name.
        QTest::newRow("unknown option") << QStringList { "--grid", "2x2", "m.json", "a.png" } << 2 << "grid";
        QTest::newRow("no such manifest") << QStringList { "none.json", "a.png" } << 2 << "none.json";
        QTest::newRow("not a manifest") << QStringList { "junk.json", "a.png" } << 2 << "junk.json";
    }
    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QFile junk(dir.filePath("junk.json"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // The JSON breaks off before its closing brace, so it cannot be parsed.
        junk.write("{\"pictures\": 7");
        junk.close();
        // Started directly because join() takes no working directory. The rows use bare names such
        // as junk.json and a.png, which must resolve inside the temporary directory.
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(KORVEL_JOIN_EXE), args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), status);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(says), qPrintable(err));
        QVERIFY(!QFile::exists(dir.filePath("a.png")));
    }

    void helpAndVersion()
    {
        // Help that was asked for goes to standard output with status 0; the usage errors above go
        // to standard error with status 2.
        ChildResult r = join({ "--help" });
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QString::fromUtf8(r.out).contains("korvel-join [选项] MANIFEST PICTURE"));
        QVERIFY(QString::fromUtf8(r.out).contains("--overwrite"));
        r = join({ "--version" });
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith("korvel-join "));
    }
};

QTEST_GUILESS_MAIN(TstKorvelJoin)
#include "tst_korveljoin.moc"
