/*
 * Checks how the cutter lays tiles over a picture: overlap, the three edge rules, blank tiles left
 * out, and what fills the padding. Generated pictures are written to a temporary folder and cut
 * through runCutInProcess, and the output is then held against the manifest and against pixels
 * taken from the source. The tiles test describes each expected file as a Tile and rebuilds its
 * image from the decoded source, so position and content are checked together. The other tests
 * cover clear tiles, refused arguments and the colour or alpha of padded pixels.
 */
#include "image/Picture.h"

#include "CutInProcess.h"
#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One tile as the manifest must tell it: file name, the part of the
// picture cut (x, y, w, h), the whole tile when padded past the picture
// (else empty), row and column from 1, and the pixels shared with the left
// and upper neighbour.
struct Tile {
    // The bare file name; the manifest puts the output folder's name and a slash before it.
    QString name;
    QRect cut;
    // Left null when the tile was not padded, which is also what rectOf gives for a missing
    // "frame" entry.
    QRect frame;
    int row = 0;
    int column = 0;
    QPoint overlap;
};
using Tiles = QList<Tile>;

// 50 x 30 with detail everywhere but the left 32 columns, which are one
// colour give or take a faint shading (paper under uneven light).
QImage picture()
{
    // Over the flat part green runs from 180 at column 0 to 186 at column 31. A tile 20 wide at
    // the left edge therefore spans 180 to 183, and one 25 wide 180 to 184; the blank-tile rows of
    // tiles_data rest on these spreads.
    QImage img = fixtures::pattern(50, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 32; ++x)
            img.setPixel(x, y, qRgb(200, 180 + x / 5, 40));
    return img;
}

// Reads the manifest's [x, y, w, h]. A missing or malformed entry gives a null QRect, so an absent
// "frame" compares equal to a Tile without one, and an absent "rect" fails against a real cut.
QRect rectOf(const QJsonValue& v)
{
    const QJsonArray a = v.toArray();
    return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}

} // namespace

// QtTest runs a slot once for each row of the slot with the same name plus _data, so a new case is
// a new row. A failed check ends that row and the next one still runs.
class TestTiling : public QObject {
    Q_OBJECT

private slots:
    // korvel-cut's tiles with overlap, the three edge rules and blank tiles
    // left out: which files, where each lies in the picture, and that its
    // pixels are that part of the picture (padding in the background).
    // Every case runs from a BMP (read whole) and from a JPEG (streamed in
    // bands), compared with the same picture decoded whole.
    void tiles_data()
    {
        QTest::addColumn<QStringList>("args");
        // Tiles are listed in the manifest's order, row by row, because tiles() compares the two
        // by index.
        QTest::addColumn<Tiles>("expected");

        // Tiles advance by 20 - 5 = 15, so columns start at 0, 15 and 30, and the third ends
        // exactly at 50. The second row starts at 15 and has 15 of its 20 rows left. First-column
        // tiles share nothing to the left and first-row tiles nothing above.
        QTest::newRow("overlap in pixels, short tiles kept")
            << QStringList { "--tile", "20x20", "--overlap", "5" }
            << Tiles { { "0.png", { 0, 0, 20, 20 }, {}, 1, 1, { 0, 0 } },
                   { "1.png", { 15, 0, 20, 20 }, {}, 1, 2, { 5, 0 } },
                   { "2.png", { 30, 0, 20, 20 }, {}, 1, 3, { 5, 0 } },
                   { "3.png", { 0, 15, 20, 15 }, {}, 2, 1, { 0, 5 } },
                   { "4.png", { 15, 15, 20, 15 }, {}, 2, 2, { 5, 5 } },
                   { "5.png", { 30, 15, 20, 15 }, {}, 2, 3, { 5, 5 } } };
        // 25% of 20 is the same 5 pixels, so the cuts match the row above. The bottom tiles also
        // get a frame of the full 20 x 20, while the top ones lie wholly inside the picture and
        // get none.
        QTest::newRow("overlap in percent, padded to full tiles")
            << QStringList { "--tile", "20x20", "--overlap", "25%", "--edge", "pad", "--background", "#102030" }
            << Tiles { { "0.png", { 0, 0, 20, 20 }, {}, 1, 1, { 0, 0 } },
                   { "1.png", { 15, 0, 20, 20 }, {}, 1, 2, { 5, 0 } },
                   { "2.png", { 30, 0, 20, 20 }, {}, 1, 3, { 5, 0 } },
                   { "3.png", { 0, 15, 20, 15 }, { 0, 15, 20, 20 }, 2, 1, { 0, 5 } },
                   { "4.png", { 15, 15, 20, 15 }, { 15, 15, 20, 20 }, 2, 2, { 5, 5 } },
                   { "5.png", { 30, 15, 20, 15 }, { 30, 15, 20, 20 }, 2, 3, { 5, 5 } } };
        // The third column would start at 40 and run to 60, so it moves back to 30, and the second
        // row moves from 20 to 10. The overlap of 10 that this makes is reported although no
        // --overlap was given.
        QTest::newRow("shifted inward, every tile whole")
            << QStringList { "--tile", "20x20", "--edge", "shift" }
            << Tiles { { "0.png", { 0, 0, 20, 20 }, {}, 1, 1, { 0, 0 } },
                   { "1.png", { 20, 0, 20, 20 }, {}, 1, 2, { 0, 0 } },
                   { "2.png", { 30, 0, 20, 20 }, {}, 1, 3, { 10, 0 } },
                   { "3.png", { 0, 10, 20, 20 }, {}, 2, 1, { 0, 10 } },
                   { "4.png", { 20, 10, 20, 20 }, {}, 2, 2, { 0, 10 } },
                   { "5.png", { 30, 10, 20, 20 }, {}, 2, 3, { 10, 10 } } };
        // The shared pixels are added before dividing: (50 + 4) / 2 = 27 wide and (30 + 4) / 2 =
        // 17 high. The second column then starts at 27 - 4 = 23 and the second row at 17 - 4 = 13.
        QTest::newRow("grid with overlap")
            << QStringList { "--grid", "2x2", "--overlap", "4" }
            << Tiles { { "0.png", { 0, 0, 27, 17 }, {}, 1, 1, { 0, 0 } },
                   { "1.png", { 23, 0, 27, 17 }, {}, 1, 2, { 4, 0 } },
                   { "2.png", { 0, 13, 27, 17 }, {}, 2, 1, { 0, 4 } },
                   { "3.png", { 23, 13, 27, 17 }, {}, 2, 2, { 4, 4 } } };
        // Tiles 0 and 3 cover columns 0 to 19 and are blank. Tiles 1 and 4 begin on the flat part
        // too, but reach into the detail from column 32 on and so stay.
        QTest::newRow("blank tiles left out, their numbers kept")
            << QStringList { "--tile", "20x20", "--skip-blank" }
            << Tiles { { "1.png", { 20, 0, 20, 20 }, {}, 1, 2, { 0, 0 } },
                   { "2.png", { 40, 0, 10, 20 }, {}, 1, 3, { 0, 0 } },
                   { "4.png", { 20, 20, 20, 10 }, {}, 2, 2, { 0, 0 } },
                   { "5.png", { 40, 20, 10, 10 }, {}, 2, 3, { 0, 0 } } };
        // Same tiles as above, with {n} counting the files written. Row and column still tell the
        // place in the full layout, so the first file is number 0 at column 2.
        QTest::newRow("blank tiles left out, numbers closed up, places kept")
            << QStringList { "--tile", "20x20", "--skip-blank", "--blank-numbers", "close", "-n", "{n}_r{row}c{col}" }
            << Tiles { { "0_r1c2.png", { 20, 0, 20, 20 }, {}, 1, 2, { 0, 0 } },
                   { "1_r1c3.png", { 40, 0, 10, 20 }, {}, 1, 3, { 0, 0 } },
                   { "2_r2c2.png", { 20, 20, 20, 10 }, {}, 2, 2, { 0, 0 } },
                   { "3_r2c3.png", { 40, 20, 10, 10 }, {}, 2, 3, { 0, 0 } } };
        // Green varies by 4 across the left tile, more than the tolerance of 1, so the near-flat
        // tile counts as content.
        QTest::newRow("a tolerance too tight keeps the tile")
            << QStringList { "--tile", "25x30", "--skip-blank", "--blank-tolerance", "1" }
            << Tiles { { "0.png", { 0, 0, 25, 30 }, {}, 1, 1, { 0, 0 } },
                   { "1.png", { 25, 0, 25, 30 }, {}, 1, 2, { 0, 0 } } };
    }
    void tiles()
    {
        QFETCH(QStringList, args);
        QFETCH(Tiles, expected);
        QTemporaryDir dir;
        const QImage img = picture();
        QVERIFY(img.save(dir.filePath("p.bmp")));
        // Solid enough for the blank tile to stay blank after JPEG's rounding.
        QVERIFY(Picture(img).Save(dir.filePath("p.jpg")));
        for (const QString source : { "p.bmp", "p.jpg" }) {
            // Each source gets its own folder and manifest, so files from the BMP run cannot stand
            // in for missing ones in the JPEG run.
            const QString out = dir.filePath(source + "-tiles");
            const QString manifest = dir.filePath(source + "-manifest.json");
            QString err;
            const int status = runCutInProcess(
                args + QStringList { "--format", "png", "-o", out, "--manifest", manifest, dir.filePath(source) }, &err);
            QVERIFY2(status == 0, qPrintable(source + ": " + err));
            QStringList names;
            for (const Tile& t : expected)
                names << t.name;
            // Sorted to match the folder listing. The list must be equal as a whole, so a blank
            // tile that was written after all fails here.
            names.sort();
            QVERIFY2(QDir(out).entryList(QDir::Files, QDir::Name) == names, qPrintable(source + ": " + QDir(out).entryList(QDir::Files, QDir::Name).join(" ")));

            Picture decoded;
            QVERIFY(decoded.Load(dir.filePath(source)));
            // The tiles are held against the decoded source and not against img, because JPEG has
            // already changed the pixels and the comparison below is exact.
            const QImage whole = decoded.Image().convertToFormat(QImage::Format_RGB32);
            QFile file(manifest);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QJsonArray files
                = QJsonDocument::fromJson(file.readAll()).object()["pictures"].toArray()[0].toObject()["files"].toArray();
            QCOMPARE(files.size(), expected.size());
            for (int i = 0; i < expected.size(); ++i) {
                const Tile& t = expected[i];
                const QJsonObject o = files[i].toObject();
                QCOMPARE(o["name"].toString(), QFileInfo(out).fileName() + "/" + t.name);
                QCOMPARE(rectOf(o["rect"]), t.cut);
                QCOMPARE(rectOf(o["frame"]), t.frame);
                QCOMPARE(o["row"].toInt(), t.row);
                QCOMPARE(o["column"].toInt(), t.column);
                QCOMPARE(o["overlap"].toArray(), (QJsonArray { t.overlap.x(), t.overlap.y() }));

                // An unpadded tile is just its cut; a padded one has the size of its frame.
                const QRect frame = t.frame.isNull() ? t.cut : t.frame;
                QImage want(frame.size(), QImage::Format_RGB32);
                // White is the padding colour when none is given. The literal repeats the value in
                // the padded row's arguments, so the two must change together.
                want.fill(args.contains("--background") ? QColor("#102030") : QColor(Qt::white));
                // The cut is drawn at its offset inside the frame. The painter is a temporary, so
                // it has finished with want by the end of this statement, before want is compared.
                QPainter(&want).drawImage(t.cut.topLeft() - frame.topLeft(), whole.copy(t.cut));
                const QImage got = QImage(out + "/" + t.name).convertToFormat(QImage::Format_RGB32);
                QVERIFY2(got == want, qPrintable(source + ": " + t.name));
            }
        }
    }

    // What cannot be tiled is refused before anything is written, in words.
    // A wholly clear tile of a transparent picture is blank whatever
    // colours its clear pixels hide.
    void clearTilesAreBlank()
    {
        QTemporaryDir dir;
        // This format keeps colour and alpha apart, so the pattern survives under zero alpha. A
        // premultiplied format would turn those pixels to plain zero, and the left tile would be
        // blank for the wrong reason.
        QImage img(40, 20, QImage::Format_ARGB32);
        const QImage detail = fixtures::pattern(40, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                img.setPixel(x, y, (detail.pixel(x, y) & 0xffffff) | (x < 20 ? 0u : 0xff000000u));
        QVERIFY(img.save(dir.filePath("clear.png")));
        QString err;
        QCOMPARE(runCutInProcess({ "--tile", "20x20", "--skip-blank", "--format", "png", "-o", dir.filePath("out"),
                     dir.filePath("clear.png") },
                     &err),
            0);
        // The left tile is clear and is skipped; the opaque right one keeps its number 1.
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList { "1.png" });
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("overlap without tiles") << QStringList { "--rect", "0,0,5,5", "--overlap", "2" } << "--overlap";
        // With an overlap of the full 8 pixels the next tile would advance by 0 and the layout
        // would never end. 100% in the next row comes to the same.
        QTest::newRow("overlap as wide as a tile") << QStringList { "--tile", "8x8", "--overlap", "8" } << "--overlap 8";
        QTest::newRow("overlap of 100%") << QStringList { "--tile", "8x8", "--overlap", "100%" } << "--overlap 100%";
        QTest::newRow("unknown edge") << QStringList { "--tile", "8x8", "--edge", "wrap" } << "--edge wrap";
        QTest::newRow("tolerance without skip-blank")
            << QStringList { "--tile", "8x8", "--blank-tolerance", "3" } << "--blank-tolerance";
        // Two hex digits form no colour; the short form takes three and the usual one six.
        QTest::newRow("no such colour") << QStringList { "--tile", "8x8", "--background", "#12" } << "--background";
        // By the arithmetic of the 2x2 row, five columns would each be (50 + 4 * 50) / 5 = 50 wide
        // and advance by 0.
        QTest::newRow("grid overlap the picture cannot hold")
            << QStringList { "--grid", "5x1", "--overlap", "50" } << "50";
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QVERIFY(picture().save(dir.filePath("p.bmp")));
        QString err;
        const int status = runCutInProcess(args + QStringList { "-o", dir.filePath("out"), dir.filePath("p.bmp") }, &err);
        QVERIFY(status != 0);
        QVERIFY2(err.contains(says), qPrintable(err));
        // The folder may have been made by the time of the refusal, but no file may be in it.
        QVERIFY(!QDir(dir.filePath("out")).exists() || QDir(dir.filePath("out")).isEmpty());
    }

    // Tiles padded past the picture's edge: clear where the file keeps alpha
    // and the picture has it, or where "transparent" asks for it; the
    // background colour everywhere else. The cut part is the picture's.
    void paddingTransparent_data()
    {
        QTest::addColumn<QString>("picture"); // alpha, opaque, gray
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QRgb>("pad"); // what a padded pixel holds (alpha 0: only alpha counts)
        // File 1 is the second 32 x 32 tile. It starts at picture column 32, so it holds 18
        // picture columns and 30 rows, and the rest is padding.
        QTest::newRow("alpha to PNG") << "alpha" << QStringList { "--format", "png" } << "1.png" << qRgba(0, 0, 0, 0);
        // The pixels are compared exactly for WebP as well, so this row needs a lossless file.
        QTest::newRow("alpha to WebP") << "alpha" << QStringList { "--format", "webp", "--lossless", "auto" } << "1.webp" << qRgba(0, 0, 0, 0);
        QTest::newRow("alpha to JPEG: background") << "alpha" << QStringList { "--format", "jpeg", "--background", "#204080" } << "1.jpg" << qRgb(0x20, 0x40, 0x80);
        QTest::newRow("opaque to PNG: white") << "opaque" << QStringList { "--format", "png" } << "1.png" << qRgb(255, 255, 255);
        QTest::newRow("opaque to PNG, asked clear") << "opaque" << QStringList { "--format", "png", "--background", "transparent" } << "1.png" << qRgba(0, 0, 0, 0);
        // The source has a single gray channel and no alpha, so the tile has to gain alpha for its
        // padding to be clear.
        QTest::newRow("gray to PNG, asked clear") << "gray" << QStringList { "--format", "png", "--background", "transparent" } << "1.png" << qRgba(0, 0, 0, 0);
        // JPEG has no alpha, so a request for clear padding falls back to white.
        QTest::newRow("opaque to JPEG, asked clear: white") << "opaque" << QStringList { "--format", "jpeg", "--background", "transparent" } << "1.jpg" << qRgb(255, 255, 255);
    }
    void paddingTransparent()
    {
        // This string hides the picture() helper inside the function; the image is built here
        // instead.
        QFETCH(QString, picture);
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        QFETCH(QRgb, pad);
        // The alpha picture is itself clear from column 45 on, which is column 13 of the tile, so
        // the picture's own clear pixels are tested next to the padding.
        QImage img(50, 30, picture == "alpha" ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 50; ++x)
                img.setPixel(x, y, picture == "alpha" ? qRgba(200, 10 * (x % 20), 40, x < 45 ? 255 : 0) : qRgb(90, 60 + y, 140));
        if (picture == "gray")
            img = img.convertToFormat(QImage::Format_Grayscale8);
        QTemporaryDir dir;
        QVERIFY(img.save(dir.filePath("p.png")));
        const QString out = dir.filePath("out");
        QString err;
        QCOMPARE(runCutInProcess(args + QStringList { "--tile", "32x32", "--edge", "pad", "-q", "-o", out, dir.filePath("p.png") }, &err), 0);
        Picture tile;
        QVERIFY2(tile.Load(QDir(out).filePath(file)), qPrintable(tile.LastError()));
        const QImage got = tile.Image().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(got.size(), QSize(32, 32));
        const bool lossy = file.endsWith(".jpg");
        // The order of arguments matters: b is the expected pixel. When b is clear, a must be
        // clear too and its colour is ignored; otherwise alpha must match exactly and each channel
        // within d, which is 8 for JPEG and 0 for the rest.
        const auto near = [&](QRgb a, QRgb b) {
            if (qAlpha(b) == 0)
                return qAlpha(a) == 0;
            const int d = lossy ? 8 : 0;
            return qAlpha(a) == qAlpha(b) && std::abs(qRed(a) - qRed(b)) <= d && std::abs(qGreen(a) - qGreen(b)) <= d
                && std::abs(qBlue(a) - qBlue(b)) <= d;
        };
        // Past the right edge (x 50..63) and the bottom (y 30, 31); a JPEG
        // blurs the rows next to the picture, so it is looked at further off.
        for (const QPoint at : { QPoint(20, 5), QPoint(31, 31), QPoint(5, 30) })
            if (!lossy || at.x() >= 20)
                QVERIFY2(near(got.pixel(at), pad), qPrintable(QString::number(got.pixel(at), 16)));
        // Taken from img after the gray conversion, so the gray case is compared with gray values.
        // Tile column 0 is picture column 32; the points checked are columns 32 and 44, both
        // opaque, and 49, which is clear in the alpha picture.
        const QImage source = img.convertToFormat(QImage::Format_ARGB32);
        if (!lossy)
            for (const QPoint at : { QPoint(0, 0), QPoint(12, 29), QPoint(17, 3) })
                QVERIFY2(near(got.pixel(at), source.pixel(at + QPoint(32, 0))), qPrintable(QString::number(got.pixel(at), 16)));
    }
};

QTEST_GUILESS_MAIN(TestTiling)
#include "tst_tiling.moc"
