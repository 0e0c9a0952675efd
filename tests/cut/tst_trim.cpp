/*
 * Checks trimming: which rectangle remains of each piece, what happens to empty pieces, and how
 * both are reported. One group of tests cuts a generated sprite sheet with transparency, another
 * an opaque page whose paper is nearly white. Files are compared with the same rectangle copied
 * from the source image, and the manifest or the dry run's JSON with the rectangle and its place
 * in the untrimmed cell. Expected areas are Rect values given by their edges, while the JSON holds
 * x, y, width and height.
 */
#include "CutInProcess.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives an empty object when the file cannot be opened or parsed. Lookups in it yield empty
// arrays, so the caller fails on its count of entries.
QJsonObject readJson(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

QJsonArray rectJson(int x, int y, int w, int h)
{
    return QJsonArray { x, y, w, h };
}

// A 4 x 2 sprite sheet of 40 x 30 cells on transparency: cell 0 a sprite
// with a soft edge, cell 1 a sprite touching its cell's right edge, cell 2
// an opaque white sprite filling its cell, cells 3..7 empty but for
// colour under zero alpha.
QImage makeSheet()
{
    // Colour and alpha are kept apart in this format, so the fill's colour stays in the clear
    // pixels. Trimming that looked at colour would take them for content.
    QImage img(160, 60, QImage::Format_ARGB32);
    img.fill(qRgba(90, 20, 200, 0));
    // Columns 10 to 24 and rows 8 to 19. Row 8 has an alpha of just 30 and still belongs to the
    // sprite; losing it would make the piece 11 high instead of 12.
    for (int y = 8; y < 20; ++y)
        for (int x = 10; x < 25; ++x)
            img.setPixel(x, y, qRgba(250, 120, 10, y == 8 ? 30 : 255));
    // Columns 70 to 79 end where the cell does, at 80, so a pad has no room on the right.
    for (int y = 2; y < 5; ++y)
        for (int x = 70; x < 80; ++x)
            img.setPixel(x, y, qRgba(0, 200, 0, 255));
    // White is also the default background, so this cell would vanish if opaque pixels of a
    // transparent picture were matched against it.
    for (int y = 0; y < 30; ++y)
        for (int x = 80; x < 120; ++x)
            img.setPixel(x, y, qRgba(255, 255, 255, 255));
    return img;
}

} // namespace

// korvel-cut --trim: each piece shrinks to its content, read from the
// picture in one pass before anything is cut; the files hold the source's
// pixels of the trimmed rectangle, the manifest says where they lay.
class TestTrim : public QObject {
    Q_OBJECT

private slots:
    void spriteSheet_data();
    void spriteSheet();
    void opaqueBackground();
    void dryRunShowsTrim();
    void scaledCopiesOfTrimmed();
    void usage_data();
    void usage();
};

void TestTrim::spriteSheet_data()
{
    QTest::addColumn<int>("pad");
    QTest::addColumn<bool>("deep");
    QTest::newRow("no pad") << 0 << false;
    // Cell 0 has room on each side and grows to 7, 5, 28, 23. Cell 1 becomes 67, 0, 80, 8: its top
    // would be 2 - 3 = -1 and stops at the cell's edge, as does its right side. Cell 2 cannot
    // grow.
    QTest::newRow("pad 3") << 3 << false;
    QTest::newRow("pad 2, 16-bit source") << 2 << true;
}

void TestTrim::spriteSheet()
{
    QFETCH(int, pad);
    QFETCH(bool, deep);
    const QString format = QStringLiteral("png");
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("sheet.png"));
    const QImage sheet = makeSheet();
    // The deep source holds the same 8-bit values widened to 16 bits, so the pieces can be
    // compared with the 8-bit sheet after converting back.
    QVERIFY(deep ? sheet.convertToFormat(QImage::Format_RGBA64).save(picture) : sheet.save(picture));
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString manifest = dir.filePath(QStringLiteral("m.json"));
    QStringList args { QStringLiteral("--grid"), QStringLiteral("4x2"), QStringLiteral("--trim"), QStringLiteral("--format"), format,
        QStringLiteral("-q"), QStringLiteral("-o"), out, QStringLiteral("--manifest"), manifest, picture };
    if (pad)
        args << QStringLiteral("--trim-pad") << QString::number(pad);
    QString err;
    QCOMPARE(runCutInProcess(args, &err), 0);

    // Sprite, clipped pad, whole opaque cell; the empty cells are named, not written.
    const Rect expected[] = { Rect(10 - pad, 8 - pad, 25 + pad, 20 + pad), Rect(70 - pad, std::max(0, 2 - pad), 80, 5 + pad),
        Rect(80, 0, 120, 30) };
    // Numbers 0 to 2 belong to the first three cells of the top row; the five empty cells after
    // them leave no file.
    QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name),
        QStringList({ QStringLiteral("0.") + format, QStringLiteral("1.") + format, QStringLiteral("2.") + format }));
    for (int i = 0; i < 3; ++i) {
        const QImage piece(QDir(out).filePath(QStringLiteral("%1.%2").arg(i).arg(format)));
        const Rect& r = expected[i];
        QCOMPARE(piece.size(), QSize(r.Width(), r.Height()));
        QCOMPARE(piece.convertToFormat(QImage::Format_ARGB32), sheet.copy(r.toQRect()));
    }
    // The empty pieces are reported by file name even though -q is given, so a missing file can be
    // explained.
    for (int i = 3; i < 8; ++i)
        QVERIFY2(err.contains(QStringLiteral("%1.%2").arg(i).arg(format)), qPrintable(err));
    // The message also has to give the count: 8 cells less 3 written.
    QVERIFY2(err.contains(QStringLiteral("5 个图层")), qPrintable(err));

    const QJsonArray files = readJson(manifest)[QLatin1String("pictures")][0][QLatin1String("files")].toArray();
    QCOMPARE(files.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject f = files[i].toObject();
        const Rect& r = expected[i];
        // The three written pieces all lie in the top row, so top and bottom are fixed at 0 and
        // 30.
        const Rect cell((i % 4) * 40, 0, (i % 4) * 40 + 40, 30);
        QCOMPARE(f[QLatin1String("rect")].toArray(), rectJson(r.left, r.top, r.Width(), r.Height()));
        QCOMPARE(f[QLatin1String("untrimmed")].toArray(), rectJson(cell.left, cell.top, 40, 30));
        // The offset runs from the cell's corner to the trimmed piece, so a sprite can be put back
        // in place. With a pad of 3, cell 1 gives 67 - 40 = 27 across and 0 down.
        QCOMPARE(f[QLatin1String("offset")].toArray(), (QJsonArray { r.left - cell.left, r.top - cell.top }));
    }
}

void TestTrim::opaqueBackground()
{
    // A scanned page: near-white paper, two marks. Within the tolerance the
    // paper goes, past it (or off --background) it stays.
    QImage page(120, 80, QImage::Format_RGB32);
    // The paper is 5, 4 and 7 short of white in red, green and blue, close enough for the default
    // tolerance but not for 0.
    page.fill(qRgb(250, 251, 248));
    for (int y = 20; y < 30; ++y)
        for (int x = 30; x < 60; ++x)
            page.setPixel(x, y, qRgb(20, 20, 30));
    // A single pixel 55 short of white. It stretches the default result to 101 x 71 as right and
    // bottom edges, since those lie one past the last content pixel.
    page.setPixel(100, 70, qRgb(200, 200, 200));
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("page.png"));
    QVERIFY(page.save(picture));
    struct Case {
        QStringList args;
        Rect expected;
    };
    // At a tolerance of 60 the gray pixel counts as paper and the dark mark alone remains. At 0
    // against white the paper is content and nothing is trimmed. #fafbf8 is exactly 250, 251, 248,
    // so 0 works once that is the background.
    const Case cases[] = {
        { {}, Rect(30, 20, 101, 71) },
        { { QStringLiteral("--trim-tolerance"), QStringLiteral("60") }, Rect(30, 20, 60, 30) },
        { { QStringLiteral("--trim-tolerance"), QStringLiteral("0") }, Rect(0, 0, 120, 80) },
        { { QStringLiteral("--background"), QStringLiteral("#fafbf8"), QStringLiteral("--trim-tolerance"), QStringLiteral("0") },
            Rect(30, 20, 101, 71) },
    };
    int run = 0;
    for (const Case& c : cases) {
        // A folder for each case, because they all write 0.png.
        const QString out = dir.filePath(QStringLiteral("out%1").arg(run++));
        QString err;
        QCOMPARE(runCutInProcess(QStringList { QStringLiteral("--grid"), QStringLiteral("1x1"), QStringLiteral("--trim"),
                                     QStringLiteral("--format"), QStringLiteral("png"), QStringLiteral("-q"), QStringLiteral("-o"), out }
                                     + c.args + QStringList { picture },
                     &err),
            0);
        const QImage piece(QDir(out).filePath(QStringLiteral("0.png")));
        QCOMPARE(piece.size(), QSize(c.expected.Width(), c.expected.Height()));
        QCOMPARE(piece.convertToFormat(QImage::Format_RGB32), page.copy(c.expected.toQRect()));
    }
}

void TestTrim::dryRunShowsTrim()
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("sheet.png"));
    QVERIFY(makeSheet().save(picture));
    QString err, out;
    QCOMPARE(runCutInProcess({ QStringLiteral("--grid"), QStringLiteral("4x2"), QStringLiteral("--trim"), QStringLiteral("--format"),
                                 QStringLiteral("png"), QStringLiteral("--dry-run"), QStringLiteral("-o"), dir.filePath(QStringLiteral("o")), picture },
                 &err, &out),
        0);
    // The dry run prints its plan as JSON on standard output, which must hold nothing else or the
    // parse gives no pieces.
    const QJsonArray pieces = QJsonDocument::fromJson(out.toUtf8()).object()[QLatin1String("pictures")][0][QLatin1String("pieces")].toArray();
    // Unlike the manifest, which lists written files, the plan lists all 8 cells and marks the
    // empty ones.
    QCOMPARE(pieces.size(), 8);
    QCOMPARE(pieces[0][QLatin1String("rect")].toArray(), rectJson(10, 8, 15, 12));
    QCOMPARE(pieces[0][QLatin1String("size")].toArray(), (QJsonArray { 15, 12 }));
    // Equal to the rectangle's corner because cell 0 starts at the picture's origin.
    QCOMPARE(pieces[0][QLatin1String("offset")].toArray(), (QJsonArray { 10, 8 }));
    QCOMPARE(pieces[5][QLatin1String("empty")].toBool(), true);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("o"))));
}

void TestTrim::scaledCopiesOfTrimmed()
{
    // Each copy is reduced from the trimmed piece.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("sheet.png"));
    QVERIFY(makeSheet().save(picture));
    const QString out = dir.filePath(QStringLiteral("out"));
    QString err;
    QCOMPARE(runCutInProcess({ QStringLiteral("--rect"), QStringLiteral("0,0,40,30"), QStringLiteral("--trim"), QStringLiteral("--scale"),
                                 QStringLiteral("1,0.5"), QStringLiteral("--format"), QStringLiteral("png"), QStringLiteral("-q"),
                                 QStringLiteral("-o"), out, QStringLiteral("-n"), QStringLiteral("s{scale}"), picture },
                 &err),
        0);
    QCOMPARE(QImage(QDir(out).filePath(QStringLiteral("s0@2x.png"))).size(), QSize(15, 12));
    // Half of the trimmed 15 x 12 is 7.5 x 6, and 7.5 rounds up to 8. Reducing the whole 40 x 30
    // cell would have given 20 x 15.
    QCOMPARE(QImage(QDir(out).filePath(QStringLiteral("s0@1x.png"))).size(), QSize(8, 6));
}

void TestTrim::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named");
    QTest::newRow("pad without trim") << QStringList { QStringLiteral("--grid"), QStringLiteral("2x2"), QStringLiteral("--trim-pad"), QStringLiteral("2") } << "--trim-pad";
    QTest::newRow("negative pad") << QStringList { QStringLiteral("--grid"), QStringLiteral("2x2"), QStringLiteral("--trim"), QStringLiteral("--trim-pad"), QStringLiteral("-1") } << "--trim-pad";
    // Colour channels end at 255, so 256 is the first tolerance out of range.
    QTest::newRow("tolerance past 255") << QStringList { QStringLiteral("--grid"), QStringLiteral("2x2"), QStringLiteral("--trim"), QStringLiteral("--trim-tolerance"), QStringLiteral("256") } << "--trim-tolerance";
    QTest::newRow("with a pyramid") << QStringList { QStringLiteral("--pyramid"), QStringLiteral("deepzoom"), QStringLiteral("--trim") } << "--trim";
}

void TestTrim::usage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("sheet.png"));
    QVERIFY(makeSheet().save(picture));
    QString err;
    // Asks for the usage status itself and not just a failure, so an error while reading or
    // cutting the picture cannot pass for a refusal. The cast gives QCOMPARE the same type on both
    // sides.
    QCOMPARE(runCutInProcess(args + QStringList { QStringLiteral("-o"), dir.filePath(QStringLiteral("o")), picture }, &err), int(CutRunner::UsageError));
    QVERIFY2(err.contains(named), qPrintable(err));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("o"))));
}

QTEST_GUILESS_MAIN(TestTrim)
#include "tst_trim.moc"
