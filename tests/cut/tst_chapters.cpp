// korvel-cut on chapters: long strips cut at blank bands within a height
// limit, the round trip checked (--verify) and reversed (--rejoin).
#include "cut/CutOptions.h"
#include "cut/CutRunner.h"
#include "image/Picture.h"

#include "CutInProcess.h"
#include "JpegCoefficients.h"
#include "NoiseImage.h"
#include "SyntheticPages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <numeric>
#include <QTest>


namespace {

// The status starts at -1, which matches none of the exit codes the tests expect. A result that
// was never filled in therefore can't pass for a success or for a known kind of failure.
struct RunResult {
    int status = -1;
    QString err;
    QString out;
};

// Calls the tool inside the test process and collects its exit status, error text and normal
// output. The tests read these exit codes: 0 for success, 1 when the work or the check fails, 2
// when the arguments or the manifest can't be used.
RunResult runCut(const QStringList& args)
{
    RunResult r;
    r.status = runCutInProcess(args, &r.err, &r.out);
    return r;
}

// Returns the path so that a page can be written and named in one expression. QVERIFY can't be
// used here because it returns without a value, so a failed write ends the whole run through
// qFatal.
QString writeJpeg(const QString& path, const QImage& image)
{
    QString error;
    if (!Picture(image).Save(path, &error))
        qFatal("cannot write %s: %s", qPrintable(path), qPrintable(error));
    return path;
}

// Tries Picture first and falls back to Qt's own reader. Both ways end in RGB32 because QImage's
// == reports images of different formats as unequal even when they look the same. If neither can
// read the file, the result is a null image, which a size check catches.
QImage decoded(const QString& path)
{
    Picture picture;
    if (picture.Load(path))
        return picture.Image().convertToFormat(QImage::Format_RGB32);
    QImageReader reader(path);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

QByteArray coefficients(const QString& path)
{
    return jpegCoefficients(path);
}

// A file that can't be opened or parsed gives an empty object, not an error of its own, so a
// broken manifest shows up in the checks the caller makes afterwards.
QJsonObject readJson(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

// A tall page of panels on white: panels of 200 to 900 rows with gutters of
// 30 to 90 rows between them and 40 above and below. Returns the panels'
// rows [first, end).
QImage chapterPage(int width, int height, quint32 seed, std::vector<std::pair<int, int>>* panels)
{
    // The fixed seed makes the same page on each run, so a failing cut can be reproduced. The
    // panels also come from this generator, so adding or reordering calls to it changes the rows
    // that follow.
    QRandomGenerator rng(seed);
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(qRgb(255, 255, 255));
    QPainter p(&page);
    int y = 40;
    // A panel starts only if 200 rows and the 40 blank ones below it still fit, so the min() below
    // can't give a panel under 200 rows. When less is left the loop stops, and the blank foot can
    // then be taller than 40 rows.
    while (y + 200 + 40 <= height) {
        const int h = std::min(200 + int(rng.bounded(700)), height - 40 - y);
        p.drawImage(QPoint(0, y), synthetic::photoContent(width, h, rng));
        // Rows are appended to what the caller's vector already holds. The end is exclusive, so a
        // cut at y + h lies just below the panel and touches none of it.
        panels->emplace_back(y, y + h);
        y += h + 30 + int(rng.bounded(60));
    }
    return page;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. A failed
// QVERIFY or QCOMPARE returns from the slot at once, so later steps may rely on earlier ones. The
// temporary folder is removed on that path too, by its destructor.
class TstChapters : public QObject {
    Q_OBJECT

private slots:
    void verifyPassesAndNamesEachFault_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("untouched") << QString();
        QTest::newRow("changed") << "changed";
        QTest::newRow("removed") << "removed";
        QTest::newRow("swapped") << "swapped";
        QTest::newRow("replaced by a link") << "link";
        QTest::newRow("rectangle missing from the list") << "gap";
        QTest::newRow("rectangles overlap") << "overlap";
    }
    // Cuts a picture into six tiles of 100 x 100, spoils one thing per row, and expects --verify
    // to fail and name what was spoilt. Tiles are numbered from 0 along the rows, so 1 starts at
    // 100,0 and 5 at 200,100.
    void verifyPassesAndNamesEachFault()
    {
        QFETCH(QString, fault);
        QTemporaryDir dir;
        const QString src = writeJpeg(dir.filePath("src.jpg"), noiseImage(300, 200, 7));
        const QString out = dir.filePath("out");
        const QString manifest = dir.filePath("m.json");
        RunResult r = runCut({ "-q", "--grid", "3x2", "--manifest", manifest, "-o", out, src });
        QCOMPARE(r.status, 0);
        if (fault == "changed") {
            // A byte added after the end of a JPEG normally leaves the picture decodable at the
            // same size, so the check has to look at the file's bytes and not merely open it.
            QFile f(out + "/4.jpg");
            QVERIFY(f.open(QIODevice::Append));
            f.write("x");
        } else if (fault == "removed") {
            QVERIFY(QFile::remove(out + "/2.jpg"));
        } else if (fault == "swapped") {
            // QFile::rename won't replace an existing file, hence the detour through a third name.
            // The two tiles have the same size and both are intact, so only their contents show
            // the swap, and both names must be reported.
            QVERIFY(QFile::rename(out + "/0.jpg", out + "/t"));
            QVERIFY(QFile::rename(out + "/1.jpg", out + "/0.jpg"));
            QVERIFY(QFile::rename(out + "/t", out + "/1.jpg"));
        } else if (fault == "link") {
            // The link leads to the very bytes the manifest describes, so a check of contents
            // alone would pass. The row demands that a link in place of the file is itself
            // reported.
            QVERIFY(QFile::rename(out + "/3.jpg", dir.filePath("elsewhere.jpg")));
            QVERIFY(QFile::link(dir.filePath("elsewhere.jpg"), out + "/3.jpg"));
        } else if (fault == "gap" || fault == "overlap") {
            // The JSON classes hand out copies, so a change deep inside has no effect until each
            // level is put back into the one above it, from the file list out to the root object.
            QJsonObject o = readJson(manifest);
            QJsonArray pictures = o["pictures"].toArray();
            QJsonObject picture = pictures[0].toObject();
            QJsonArray files = picture["files"].toArray();
            if (fault == "gap") {
                // Drops the entry for the last tile while its file stays on disk. The fault is
                // then a hole in the source's area, so the message must name the source and the
                // corner 200,100, not a file.
                files.removeAt(5);
            } else {
                QJsonObject f = files[1].toObject();
                // The tile really starts at 100,0. Moved to 90, it covers columns 90 to 189 and
                // shares ten of them with tile 0, so the message must name both tiles and the
                // corner 90,0.
                f["rect"] = QJsonArray { 90, 0, 100, 100 };
                files[1] = f;
            }
            picture["files"] = files;
            pictures[0] = picture;
            o["pictures"] = pictures;
            // This file object lives until the end of the block, and its destructor closes and
            // flushes it. The --verify run below would otherwise read a manifest that is not fully
            // written.
            QFile f(manifest);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QJsonDocument(o).toJson());
        }
        r = runCut({ "--verify", manifest });
        if (fault.isEmpty()) {
            QCOMPARE(r.status, 0);
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
            QVERIFY(r.out.contains("6"));
            return;
        }
        QCOMPARE(r.status, 1);
        // Lists the texts the error output must contain for each fault. A fault without an entry
        // here yields an empty list and the loop below checks nothing, so a new data row needs its
        // entry too.
        const QMap<QString, QStringList> named {
            { "changed", { "out/4.jpg" } }, { "removed", { "out/2.jpg" } }, { "swapped", { "out/0.jpg", "out/1.jpg" } },
            { "link", { "out/3.jpg" } }, { "gap", { "src.jpg", "200,100" } }, { "overlap", { "out/1.jpg", "out/0.jpg", "90,0" } },
        };
        for (const QString& name : named[fault])
            QVERIFY2(r.err.contains(name), qPrintable(r.err));
    }

    // sameBlocks marks the rows whose pieces are copied blocks and can be held to the source
    // exactly. Their tile sides of 64, 48 and 32 are multiples of 16, so the cuts fall on the
    // block grid.
    void rejoinGivesTheSourceBack_data()
    {
        QTest::addColumn<QStringList>("cut");
        QTest::addColumn<QString>("rejoined");
        QTest::addColumn<bool>("sameBlocks");
        QTest::newRow("PNG pieces to PNG") << QStringList { "--tile", "96x80", "--format", "png" } << "back.png" << false;
        QTest::newRow("JPEG pieces to PNG") << QStringList { "--grid", "3x3" } << "back.png" << false;
        QTest::newRow("copied JPEG blocks to JPEG") << QStringList { "--tile", "64x48", "--lossless", "require" } << "back.jpg" << true;
        QTest::newRow("copied strips to JPEG") << QStringList { "--tile", "300x32", "--lossless", "require" } << "back.jpg" << true;
    }
    void rejoinGivesTheSourceBack()
    {
        QFETCH(QStringList, cut);
        QFETCH(QString, rejoined);
        QFETCH(bool, sameBlocks);
        QTemporaryDir dir;
        // 300 x 203: the last column and row of blocks are partial.
        const QString src = writeJpeg(dir.filePath("src.jpg"), noiseImage(300, 203, 11));
        const QString manifest = dir.filePath("m.json");
        RunResult r = runCut(QStringList { "-q", "--manifest", manifest, "-o", dir.filePath("out") } + cut + QStringList { src });
        QCOMPARE(r.status, 0);
        r = runCut({ "--rejoin", manifest, dir.filePath(rejoined) });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // How strict the check is depends on the pieces. PNG pieces must give the source's decoded
        // pixels exactly and copied blocks its coefficients as well, while ordinary JPEG pieces
        // have been encoded a second time and are held to the size alone.
        const QImage back = decoded(dir.filePath(rejoined));
        QCOMPARE(back.size(), QSize(300, 203));
        if (rejoined.endsWith(".png") && cut.contains("png"))
            QCOMPARE(back, decoded(src));
        if (sameBlocks) {
            // The decoded pictures are compared as well as the coefficients, because equal
            // coefficients under different quantisation tables would still show different pixels.
            QCOMPARE(coefficients(dir.filePath(rejoined)), coefficients(src));
            QCOMPARE(back, decoded(src));
        }
        // Written whole or not at all: a second rejoin keeps the first.
        r = runCut({ "--rejoin", manifest, dir.filePath(rejoined) });
        QCOMPARE(r.status, 1);
    }

    // The first row cuts 300 columns at 100 and 200. Column 100 is not a multiple of 8, so those
    // tiles can't be plain copies of blocks and no block-exact JPEG can be built from them; the
    // message must point to PNG. The second row covers just one corner of the source.
    void rejoinRefuses_data()
    {
        QTest::addColumn<QStringList>("cut");
        QTest::addColumn<QString>("rejoined");
        QTest::addColumn<QString>("says");
        QTest::newRow("re-encoded pieces as JPEG blocks") << QStringList { "--grid", "3x2" } << "back.jpg" << "PNG";
        QTest::newRow("a gap") << QStringList { "--rect", "0,0,100,100" } << "back.png" << "src.jpg";
        QTest::newRow("unknown ending") << QStringList { "--grid", "2x2" } << "back.tif" << ".png";
    }
    void rejoinRefuses()
    {
        QFETCH(QStringList, cut);
        QFETCH(QString, rejoined);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString src = writeJpeg(dir.filePath("src.jpg"), noiseImage(300, 200, 3));
        const QString manifest = dir.filePath("m.json");
        QCOMPARE(runCut(QStringList { "-q", "--manifest", manifest, "-o", dir.filePath("out") } + cut + QStringList { src }).status, 0);
        const RunResult r = runCut({ "--rejoin", manifest, dir.filePath(rejoined) });
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        // A refusal must leave nothing at the target path, not even a partly written picture.
        QVERIFY(!QFile::exists(dir.filePath(rejoined)));
    }

    // Blank tiles skipped and edges trimmed off are left out on purpose:
    // the manifest says so, the check passes, and the rejoin refuses to
    // rebuild a picture it does not have whole.
    void leftOutOnPurpose_data()
    {
        QTest::addColumn<QStringList>("cut");
        QTest::newRow("trimmed") << QStringList { "--trim" };
        QTest::newRow("blank tiles skipped") << QStringList { "--skip-blank" };
        QTest::newRow("blank tiles skipped, numbers closed up") << QStringList { "--skip-blank", "--blank-numbers", "close" };
    }
    void leftOutOnPurpose()
    {
        QFETCH(QStringList, cut);
        QTemporaryDir dir;
        // Red fills columns 10 to 69 of the first 100 x 100 tile and blue columns 220 to 289 of
        // the last; the four tiles between are fully transparent. Both squares keep clear of their
        // tile's edges, so --trim also has something to remove.
        QImage sheet(300, 200, QImage::Format_ARGB32);
        sheet.fill(Qt::transparent);
        for (int y = 20; y < 80; ++y)
            for (int x = 10; x < 70; ++x)
                sheet.setPixel(x, y, qRgba(200, 40, 40, 255));
        for (int y = 120; y < 190; ++y)
            for (int x = 220; x < 290; ++x)
                sheet.setPixel(x, y, qRgba(40, 40, 200, 255));
        const QString src = dir.filePath("sheet.png");
        QVERIFY(sheet.save(src));
        const QString manifest = dir.filePath("m.json");
        RunResult r = runCut(QStringList { "-q", "--grid", "3x2", "-f", "png", "--manifest", manifest, "-o", dir.filePath("out") } + cut + QStringList { src });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // The manifest must list what was left out under "left". Without that record, --verify
        // could not tell an intended hole from a lost file, and the first would fail like the
        // second.
        QVERIFY(!readJson(manifest)["pictures"].toArray()[0].toObject()["left"].toArray().isEmpty());
        r = runCut({ "--verify", manifest });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        r = runCut({ "--rejoin", manifest, dir.filePath("back.png") });
        QCOMPARE(r.status, 1);
        // The tool's messages are in Chinese; this word says that parts were left out. It
        // separates this refusal from one about a missing or damaged piece.
        QVERIFY2(r.err.contains(QStringLiteral("略去")), qPrintable(r.err));
        QVERIFY(!QFile::exists(dir.filePath("back.png")));

        // A file gone is still a fault.
        const QJsonArray files = readJson(manifest)["pictures"].toArray()[0].toObject()["files"].toArray();
        // The name is read from the manifest since the numbering differs between rows when blank
        // tiles close up. It is relative to the manifest's folder, here the temporary one.
        QVERIFY(QFile::remove(dir.filePath(files[0].toObject()["name"].toString())));
        QCOMPARE(runCut({ "--verify", manifest }).status, 1);
    }

    // A chapter strip cut within a height limit: every cut in a gutter, no
    // piece over the limit, the pieces' heights adding up to the strip's.
    void bandsWithinTheLimit()
    {
        QTemporaryDir dir;
        std::vector<std::pair<int, int>> panels;
        // A gutter is within reach of each cut: panels stay under 900 rows and gutters under 90,
        // so from any row of a gutter the next one starts fewer than 1280 rows further down.
        const QImage page = chapterPage(600, 6000, 5, &panels);
        const QString src = writeJpeg(dir.filePath("strip.jpg"), page);
        const QString manifest = dir.filePath("m.json");
        const RunResult r = runCut({ "-q", "--detect", "bands", "--max-height", "1280", "--manifest", manifest, "-o", dir.filePath("out"), src });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // This text belongs to the warning for cuts made at the quietest rows for want of a blank
        // band. With gutters in reach it must not appear.
        QVERIFY2(!r.err.contains("最平静"), qPrintable(r.err));
        const QJsonArray files = readJson(manifest)["pictures"].toArray()[0].toObject()["files"].toArray();
        int sum = 0;
        for (const QJsonValue& v : files) {
            const QJsonArray rect = v.toObject()["rect"].toArray();
            const int top = rect[1].toInt(), h = rect[3].toInt();
            QVERIFY2(h <= 1280, qPrintable(QString("piece of %1 rows").arg(h)));
            // Checking the top of each piece is enough, since the bottom of one is the top of the
            // next. For a panel on rows 40 to 499, kept as 40 and 500, a cut at 40 or 500 passes
            // and one at 41 or 499 fails.
            for (const auto& [first, end] : panels)
                QVERIFY2(top <= first || top >= end, qPrintable(QString("cut at %1 inside panel %2-%3").arg(top).arg(first).arg(end)));
            sum += h;
        }
        QCOMPARE(sum, 6000);
        // Four pieces of at most 1280 rows reach only 5120, so 6000 rows need five or more.
        QVERIFY(files.size() >= 5);
        QCOMPARE(runCut({ "--verify", manifest }).status, 0);
    }

    // No gutter anywhere: cut at the quietest rows, said as a warning, and
    // still never a piece over the limit.
    void noGutterCutsAtQuietRows()
    {
        QTemporaryDir dir;
        QImage page = noiseImage(200, 2800, 9);
        {
            // Quieter rows at 950 and 1900, none blank.
            QPainter p(&page);
            p.fillRect(QRect(0, 950, 200, 6), QColor(120, 120, 120));
            p.fillRect(QRect(0, 1900, 200, 6), QColor(120, 120, 120));
        }
        // The noise goes on after the grey bars, so they become quiet but not blank; in the other
        // order they would be true gutters. The painter's block has ended by now, so nothing is
        // still painting on the image when its pixels change.
        synthetic::addNoise(page, 20, 4);
        const QString src = writeJpeg(dir.filePath("busy.jpg"), page);
        const QString manifest = dir.filePath("m.json");
        const RunResult r = runCut({ "-q", "--detect", "bands", "--max-height", "1000", "--manifest", manifest, "-o", dir.filePath("out"), src });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // The run succeeds, yet the warning has to come through with -q and give the limit that
        // forced the cuts.
        QVERIFY2(r.err.contains("1000"), qPrintable(r.err));
        const QJsonArray files = readJson(manifest)["pictures"].toArray()[0].toObject()["files"].toArray();
        int sum = 0;
        for (const QJsonValue& v : files) {
            QVERIFY(v.toObject()["rect"].toArray()[3].toInt() <= 1000);
            sum += v.toObject()["rect"].toArray()[3].toInt();
        }
        QCOMPARE(sum, 2800);
        // 2800 rows need at least three pieces of 1000. Cutting at the bars gives about 950, 950
        // and 900 rows, so both bars can be used without a fourth piece.
        QCOMPARE(files.size(), 3);
        // The cuts go through the quiet rows.
        const int first = files[1].toObject()["rect"].toArray()[1].toInt();
        const int second = files[2].toObject()["rect"].toArray()[1].toInt();
        // The bar covers rows 950 to 955. The two or so rows of slack on either side allow for the
        // noise and the JPEG coding, which blur where the quiet rows begin and end.
        QVERIFY2(first >= 948 && first <= 958, qPrintable(QString::number(first)));
        QVERIFY2(second >= 1898 && second <= 1908, qPrintable(QString::number(second)));
    }

    // With --lossless auto the cuts go to block rows, so every piece is a
    // copy of the source's blocks.
    void losslessBandCutsOnBlockRows()
    {
        QTemporaryDir dir;
        std::vector<std::pair<int, int>> panels;
        const QString src = writeJpeg(dir.filePath("strip.jpg"), chapterPage(400, 5000, 8, &panels));
        const QString manifest = dir.filePath("m.json");
        const RunResult r = runCut({ "-q", "--detect", "bands", "--max-height", "1280", "--lossless", "require", "--manifest", manifest,
            "-o", dir.filePath("out"), src });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // A cut can satisfy both the gutter and the block grid, because any 30 rows in a run hold
        // a multiple of 16: a gutter on rows 501 to 530 has 512 and 528.
        for (const QJsonValue& v : readJson(manifest)["pictures"].toArray()[0].toObject()["files"].toArray())
            QCOMPARE(v.toObject()["rect"].toArray()[1].toInt() % 16, 0);
        QCOMPARE(runCut({ "--rejoin", manifest, dir.filePath("back.jpg") }).status, 0);
        // 5000 rows are 312 and a half blocks of 16. The partial row belongs to the last piece,
        // where it is still the picture's foot, so it can be copied like the others.
        QCOMPARE(coefficients(dir.filePath("back.jpg")), coefficients(src));
    }

    // A chapter of 40 pages (JPEG and PNG, 800 wide, 1000 to 3000 tall)
    // joined and cut within 1280 rows: no piece taller, no cut through a
    // panel, the heights adding up; the round trip proven.
    void chapterJoinedAndCut()
    {
        QTemporaryDir dir;
        QStringList pages;
        std::vector<std::pair<int, int>> panels; // in the chapter
        QRandomGenerator rng(26);
        int at = 0;
        for (int i = 0; i < 40; ++i) {
            std::vector<std::pair<int, int>> own;
            const int height = 1000 + int(rng.bounded(2001));
            const QImage page = chapterPage(800, height, 100 + i, &own);
            // Every third page is a PNG, which mixes both formats in one strip. The pages are
            // passed as separate arguments, so their order comes from the list and not from the
            // names.
            const QString path = dir.filePath(QString("p%1.%2").arg(i, 2, 10, QChar('0')).arg(i % 3 == 2 ? "png" : "jpg"));
            if (path.endsWith(".png"))
                QVERIFY(page.save(path, "PNG"));
            else
                writeJpeg(path, page);
            pages << path;
            // Moves the panels from page rows to chapter rows. Each page is blank for 40 rows at
            // its top and at least as many at its foot, so a seam lies inside a gutter of 80 rows
            // or more.
            for (const auto& [first, end] : own)
                panels.emplace_back(at + first, at + end);
            at += height;
        }
        const QString manifest = dir.filePath("m.json");
        const RunResult r = runCut(QStringList { "-q", "--join", "v", "--detect", "bands", "--max-height", "1280", "--format", "png",
                                       "--manifest", manifest, "-o", dir.filePath("out") }
            + pages);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QJsonObject source = readJson(manifest)["pictures"].toArray()[0].toObject()["source"].toObject();
        QCOMPARE(source["width"].toInt(), 800);
        QCOMPARE(source["height"].toInt(), at);
        const QJsonArray files = readJson(manifest)["pictures"].toArray()[0].toObject()["files"].toArray();
        int sum = 0;
        for (const QJsonValue& v : files) {
            const QJsonArray rect = v.toObject()["rect"].toArray();
            const int top = rect[1].toInt(), h = rect[3].toInt();
            QVERIFY2(h <= 1280, qPrintable(QString("piece of %1 rows").arg(h)));
            for (const auto& [first, end] : panels)
                QVERIFY2(top <= first || top >= end, qPrintable(QString("cut at %1 inside panel %2-%3").arg(top).arg(first).arg(end)));
            sum += h;
        }
        QCOMPARE(sum, at);
        QCOMPARE(runCut({ "--verify", manifest }).status, 0);
        // Joined back, the PNG pieces are the pages one below the other,
        // pixel for pixel.
        QVERIFY(runCut({ "--rejoin", manifest, dir.filePath("back.png") }).status == 0);
        const QImage back = decoded(dir.filePath("back.png"));
        QCOMPARE(back.size(), QSize(800, at));
        // Walks down the rejoined picture page by page. Exact equality is fair for the JPEG pages
        // too, because the PNG pieces store the pixels as decoded, with no second lossy step.
        int y = 0;
        for (const QString& page : pages) {
            const QImage want = decoded(page);
            QVERIFY2(back.copy(0, y, 800, want.height()) == want, qPrintable(page));
            y += want.height();
        }
    }

    // Joined JPEG pages cut losslessly: a piece within one page, on its
    // block grid, is that page's blocks; a piece across a seam is encoded
    // from the strip's pixels. Every piece shows the strip's pixels.
    void losslessJoinCopiesWithinPages()
    {
        QTemporaryDir dir;
        // 1000 rows is not a whole number of 16-row blocks: the pages after
        // it lie off the strip's first grid, each on a grid of its own.
        // Cuts in a band that holds a seam go through the seam.
        const QList<int> heights { 1024, 960, 1344, 1000, 1200, 1104 };
        QStringList pages;
        // The reference strip is painted from the decoded files, not from the pages as drawn,
        // since writing them as JPEG has already changed their pixels. The tops are 0, 1024, 1984,
        // 3328, 4328 and 5528.
        QImage strip(480, std::accumulate(heights.begin(), heights.end(), 0), QImage::Format_RGB32);
        std::vector<int> tops;
        int at = 0;
        for (int i = 0; i < heights.size(); ++i) {
            std::vector<std::pair<int, int>> panels;
            pages << writeJpeg(dir.filePath(QString("p%1.jpg").arg(i)), chapterPage(480, heights[i], 300 + i, &panels));
            const QImage page = decoded(pages.last());
            QPainter(&strip).drawImage(0, at, page);
            tops.push_back(at);
            at += heights[i];
        }
        const QString manifest = dir.filePath("m.json");
        const RunResult r = runCut(QStringList { "-q", "--join", "v", "--detect", "bands", "--max-height", "1280", "--lossless", "auto",
                                       "--manifest", manifest, "-o", dir.filePath("out") }
            + pages);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        int copied = 0, encoded = 0;
        for (const QJsonValue& v : readJson(manifest)["pictures"].toArray()[0].toObject()["files"].toArray()) {
            const QJsonArray rect = v.toObject()["rect"].toArray();
            // The manifest stores left, top, width and height, while Rect is built from four
            // edges, so the sizes are added to the corner. The bottom edge is exclusive, as the
            // comparison with the page's end below relies on.
            const Rect piece(rect[0].toInt(), rect[1].toInt(), rect[0].toInt() + rect[2].toInt(), rect[1].toInt() + rect[3].toInt());
            const QString file = dir.filePath(v.toObject()["name"].toString());
            int page = 0;
            // Finds the last page that starts at or above the piece. A piece starting at 4328,
            // exactly on a seam, goes to the page below it, since 4328 <= 4328 still advances the
            // index.
            while (page + 1 < heights.size() && tops[size_t(page + 1)] <= piece.top)
                ++page;
            // The block grid is counted from the page and not from the strip: strip row 4408 is 8
            // rows off a multiple of 16, but it is row 80 of the page that starts at 4328 and so a
            // valid cut.
            const int top = piece.top - tops[size_t(page)];
            const bool within = piece.bottom <= tops[size_t(page)] + heights[page];
            // Cuts within a page go to its own block rows (counted from
            // its first row), so every piece within one page is a copy.
            QVERIFY2(!within || top % 16 == 0, qPrintable(QString("%1 starts at row %2 of page %3").arg(file).arg(top).arg(page)));
            if (within) {
                QVERIFY2(sameBlocksAt(jpegBlocks(file), jpegBlocks(pages[page]), 0, top), qPrintable(file));
                ++copied;
            } else {
                ++encoded;
            }
            // Whichever way it was written, it shows the strip there.
            const QImage got = decoded(file);
            const QImage want = strip.copy(piece.toQRect());
            QCOMPARE(got.size(), want.size());
            double sum = 0;
            for (int y = 0; y < got.height(); ++y)
                for (int x = 0; x < got.width(); ++x) {
                    const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
                    sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                }
            // The mean difference per colour channel has to stay under 2 of 255 levels. That
            // leaves room for the loss in pieces encoded again, while a piece shifted or taken
            // from the wrong place should differ by far more.
            QVERIFY2(sum / (3.0 * got.width() * got.height()) < 2.0, qPrintable(file));
        }
        // Guards against a run that passes by encoding everything, in which case the block
        // comparison above would never be reached.
        QVERIFY2(copied >= 5, qPrintable(QString("%1 copied, %2 encoded").arg(copied).arg(encoded)));
        QCOMPARE(runCut({ "--verify", manifest }).status, 0);
    }

    // A chapter of JPEG pages of one coding, each a whole number of block
    // rows tall: cut within the limit with --lossless require, every piece
    // is the pages' own blocks, copied or joined across seams, and joined
    // back into one JPEG each page's blocks stand where the page stood.
    void losslessChapterRoundTrip()
    {
        QTemporaryDir dir;
        const QList<int> heights { 1024, 1600, 832, 1200, 2048, 944, 1120 };
        QStringList pages;
        std::vector<int> tops;
        int at = 0;
        QRandomGenerator rng(7);
        for (int i = 0; i < heights.size(); ++i) {
            std::vector<std::pair<int, int>> panels;
            QImage page = chapterPage(480, heights[i], 500 + i, &panels);
            // A panel running on from the second page into the third: no
            // blank band at that seam.
            if (i == 1)
                QPainter(&page).drawImage(0, heights[i] - 300, synthetic::photoContent(480, 300, rng));
            // With the photo at the foot of the page before, rows 2324 to 2823 of the strip are
            // covered around the seam at 2624. Cuts in blank rows must keep outside them, which
            // leaves a piece holding the seam.
            if (i == 2)
                QPainter(&page).drawImage(0, 0, synthetic::photoContent(480, 200, rng));
            pages << writeJpeg(dir.filePath(QString("p%1.jpg").arg(i)), page);
            tops.push_back(at);
            at += heights[i];
        }
        const QString manifest = dir.filePath("m.json");
        const RunResult r = runCut(QStringList { "-q", "--join", "v", "--detect", "bands", "--max-height", "1280", "--lossless", "require",
                                       "--manifest", manifest, "-o", dir.filePath("out") }
            + pages);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        int across = 0;
        for (const QJsonValue& v : readJson(manifest)["pictures"].toArray()[0].toObject()["files"].toArray()) {
            const QJsonArray rect = v.toObject()["rect"].toArray();
            QVERIFY(rect[3].toInt() <= 1280);
            const int top = rect[1].toInt(), bottom = top + rect[3].toInt();
            // Counts seams strictly inside a piece; one that falls on a cut is not crossed. The
            // first top is skipped because row 0 is the start of the chapter and not a seam.
            across += int(std::count_if(tops.begin() + 1, tops.end(), [&](int seam) { return seam > top && seam < bottom; }));
        }
        QVERIFY2(across > 0, "no piece crosses a seam: the joining is not tried");
        const QString back = dir.filePath("back.jpg");
        QVERIFY2(runCut({ "--rejoin", manifest, back }).status == 0, "rejoin");
        const JpegBlocks joined = jpegBlocks(back);
        // Each page is looked for in the rejoined JPEG at the row where it stood in the strip, so
        // lost, shifted or re-encoded blocks would all show up here.
        for (int i = 0; i < pages.size(); ++i)
            QVERIFY2(sameBlocksAt(jpegBlocks(pages[i]), joined, 0, tops[size_t(i)]), qPrintable(pages[i]));
    }

    // --lossless require on joined pages: a piece within a page is its
    // blocks; one across a seam is the blocks of both pages where they join
    // on the block grid with the same tables, and is refused, with the
    // reason, where they do not (nothing is written then).
    void losslessRequireAcrossSeams_data()
    {
        // The pages start at rows 0, 1024, 2024 and 3048. The piece from 1008 meets the seam 16
        // rows down, on the grid; the one from 2016 meets it after 8 rows, off the grid. The piece
        // from 3032 meets its seam after 16 rows, so there the tables are the one obstacle.
        QTest::addColumn<QString>("rect");
        QTest::addColumn<QString>("refused");
        QTest::newRow("within the second page") << "0,1040,320,96" << QString();
        QTest::newRow("the whole second page") << "0,1024,320,1000" << QString();
        QTest::newRow("across a seam on the grid") << "0,1008,320,32" << QString();
        QTest::newRow("across three pages") << "64,1008,192,1048" << "块网格";
        QTest::newRow("off the page's grid") << "0,1032,320,96" << "块";
        QTest::newRow("a seam off the grid") << "0,2016,320,32" << "块网格";
        QTest::newRow("pages of other tables") << "0,3032,320,32" << "量化表";
    }
    void losslessRequireAcrossSeams()
    {
        QFETCH(QString, rect);
        QFETCH(QString, refused);
        QTemporaryDir dir;
        // Heights 1024, 1000 (not a whole number of blocks), 1024, 1024;
        // the third page written at another quality, its tables its own.
        QStringList pages { writeJpeg(dir.filePath("a.jpg"), noiseImage(320, 1024, 1)), writeJpeg(dir.filePath("b.jpg"), noiseImage(320, 1000, 2)),
            dir.filePath("c.jpg"), writeJpeg(dir.filePath("d.jpg"), noiseImage(320, 1024, 4)) };
        // Saved through Qt at quality 70 and not with writeJpeg, which gives this page
        // quantisation tables unlike its neighbours'. Blocks under different tables can't share
        // one JPEG component without being coded again.
        QVERIFY(noiseImage(320, 1024, 3).save(pages[2], "JPG", 70));
        const RunResult r = runCut(QStringList { "-q", "--join", "v", "--rect", rect, "--lossless", "require", "--name", "x", "-o", dir.filePath("out") } + pages);
        const QString piece = dir.filePath("out/x0.jpg");
        if (!refused.isEmpty()) {
            QVERIFY(r.status != 0);
            QVERIFY2(r.err.contains(refused), qPrintable(r.err));
            QVERIFY(!QFile::exists(piece));
            return;
        }
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const int x = rect.section(',', 0, 0).toInt(), top = rect.section(',', 1, 1).toInt();
        const JpegBlocks got = jpegBlocks(piece);
        if (top >= 1024) {
            QVERIFY(sameBlocksAt(got, jpegBlocks(pages[1]), x, top - 1024));
        } else {
            // The rows above the seam from the first page, those below from
            // the second.
            const int above = (1024 - top) / 16;
            // For the row that starts at 1008, above is (1024 - 1008) / 16 = 1: the piece's first
            // row of blocks must be the first page's last, and what follows must start at the top
            // of the second page.
            QVERIFY(sameBlocksAt(got, jpegBlocks(pages[0]), x, top, 0, above));
            QVERIFY(sameBlocksAt(got, jpegBlocks(pages[1]), x, 0, above));
        }
        // The blocks alone don't settle the picture's height. The whole second page is 1000 rows
        // but fills 63 block rows, or 1008, so the piece has to state the exact size.
        QCOMPARE(decoded(piece).size(), QSize(rect.section(',', 2, 2).toInt(), rect.section(',', 3, 3).toInt()));
    }

    void joinOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("other widths refused with --same-width") << QStringList { "--same-width" } << 1 << "b.jpg";
        QTest::newRow("a folder, pages in number order") << QStringList { "FOLDER" } << 0 << "";
        QTest::newRow("a list file") << QStringList { "LIST" } << 0 << "";
        QTest::newRow("--align without --join") << QStringList { "NOJOIN", "--align", "left" } << 2 << "--join";
        QTest::newRow("a bad direction") << QStringList { "BADJOIN" } << 2 << "--join";
    }
    // The words in capitals are marks that choose a command line below and are not passed to the
    // tool. Any other row joins two pages of 64 and 70 columns, with its own options added.
    void joinOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QDir().mkdir(dir.filePath("pages"));
        // page10 sorts after page9 only when numbers count as numbers.
        writeJpeg(dir.filePath("pages/page9.jpg"), noiseImage(64, 40, 1));
        writeJpeg(dir.filePath("pages/page10.jpg"), noiseImage(64, 24, 2));
        writeJpeg(dir.filePath("b.jpg"), noiseImage(70, 24, 2));
        QFile list(dir.filePath("list.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // The paths are relative to the list's own folder, and the empty line between them must be
        // skipped and not taken for a page.
        list.write("pages/page9.jpg\n\npages/page10.jpg\n");
        list.close();
        QStringList run { "-q", "--grid", "1x2", "--manifest", dir.filePath("m.json"), "-o", dir.filePath("out") };
        if (args.contains("FOLDER"))
            run << "--join" << "v" << dir.filePath("pages");
        else if (args.contains("LIST"))
            run << "--join" << "v" << dir.filePath("list.txt");
        else if (args.contains("NOJOIN"))
            run << "--align" << "left" << dir.filePath("b.jpg");
        else if (args.contains("BADJOIN"))
            run << "--join" << "x" << dir.filePath("b.jpg");
        else
            run << "--join" << "v" << args << dir.filePath("pages/page9.jpg") << dir.filePath("b.jpg");
        const RunResult r = runCut(run);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        if (status == 0) {
            // Two halves of the 64 x 64 strip, page9 on top.
            const QImage top = decoded(dir.filePath("out/0.jpg"));
            QCOMPARE(top.size(), QSize(64, 32));
            const QImage page9 = decoded(dir.filePath("pages/page9.jpg"));
            // Takes the largest difference in green along one row, with a wide margin because the
            // piece was encoded again. Row 5 lies in whichever page comes first, so page10 on top
            // would put different noise there.
            int off = 0;
            for (int x = 0; x < 64; ++x)
                off = std::max(off, std::abs(qGreen(top.pixel(x, 5)) - qGreen(page9.pixel(x, 5))));
            QVERIFY(off < 60);
        }
    }

    void manifestModesUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("verify with a picture") << QStringList { "--verify", "m.json", "a.jpg" };
        QTest::newRow("rejoin without a target") << QStringList { "--rejoin", "m.json" };
        QTest::newRow("both") << QStringList { "--verify", "m.json", "--rejoin", "m.json", "x.png" };
        QTest::newRow("rejoin with layers") << QStringList { "--rejoin", "m.json", "--grid", "2x2", "x.png" };
        QTest::newRow("max height without bands") << QStringList { "--grid", "2x2", "--max-height", "100", "a.jpg" };
        QTest::newRow("target above the limit") << QStringList { "--detect", "bands", "--max-height", "100", "--target-height", "200", "a.jpg" };
    }
    // The test creates none of the files named in the rows, so the refusal has to come from the
    // combination of arguments itself.
    void manifestModesUsage()
    {
        QFETCH(QStringList, args);
        QCOMPARE(runCut(args).status, int(CutRunner::UsageError));
    }

    void damagedManifest_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not JSON") << QByteArray("{\"pictures\": [");
        QTest::newRow("no pictures") << QByteArray("{}");
        QTest::newRow("name outside the folder") << QByteArray(
            "{\"pictures\":[{\"source\":{\"name\":\"a\",\"width\":4,\"height\":4},\"files\":[{\"name\":\"../x.jpg\",\"rect\":[0,0,4,4],\"size\":[4,4],\"sha256\":\"\"}]}]}");
        QTest::newRow("no size") << QByteArray("{\"pictures\":[{\"source\":{\"name\":\"a\"},\"files\":[]}]}");
    }
    // Each text is broken at a different depth: the syntax, the list of pictures, a file's name,
    // the source's size. The third covers its 4 x 4 source completely, so the path leading out of
    // the folder is what must be refused. Status 2 sets an unusable manifest apart from faulty
    // pieces, which give 1.
    void damagedManifest()
    {
        QFETCH(QByteArray, json);
        QTemporaryDir dir;
        QFile f(dir.filePath("m.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        // Closing writes out the buffered text before the tool opens the same file by its path.
        f.close();
        const RunResult r = runCut({ "--verify", dir.filePath("m.json") });
        QCOMPARE(r.status, 2);
        QVERIFY(r.err.contains("m.json"));
    }
};

// Supplies main() for the test program. The class has Q_OBJECT inside a .cpp file, so the
// generated .moc must be included after it, or its meta-object code would be missing when linking.
QTEST_MAIN(TstChapters)
#include "tst_chapters.moc"
