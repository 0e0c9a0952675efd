/*
 * Checks that cutting a JPEG into PNG pieces gives the pixels of one whole decode, whether one
 * reader does the work or several parts share it. Each test makes a JPEG in memory, writes it to a
 * temporary folder, runs BandCutter on a list of pieces and compares the written files with the
 * reference decode through differs. Sound files must yield every piece; damaged ones must fail
 * with the same message on one thread and on four, and leave no broken or stray files.
 */
#include "pieces/BandCutter.h"

#include "base/WorkerThread.h"
#include "codec/PieceFormat.h"

#include "Fixtures.h"

#include <QDir>
#include <QRandomGenerator>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

namespace {

// Test rows hold these as int and cast them back, since the enum is not declared to Qt's meta
// types. The Restart kinds have a restart marker after each row of MCUs.
enum class Kind { Yuv420, Restart420, Restart422, RestartGray };

QByteArray makeJpeg(Kind kind, int w, int h)
{
    if (kind == Kind::Yuv420)
        return tjEncode(noisyPattern(w, h), TJSAMP_420, 92);
    if (kind == Kind::RestartGray) {
        const QImage gray = grayPattern(w, h);
        // The first callback adjusts the encoder's settings, the second hands out row y. Rows are
        // fetched by scan line because QImage pads them: 333 gray pixels take 336 bytes.
        return libjpegEncode(
            w, h, 1, JCS_GRAYSCALE, [](jpeg_compress_struct& c) { c.restart_in_rows = 1; },
            [&](int y) { return gray.constScanLine(y); });
    }
    const QImage colour = noisyPattern(w, h);
    return libjpegEncode(
        w, h, 4, JCS_EXT_BGRX,
        [&](jpeg_compress_struct& c) {
            // A restart marker resets the decoder's state, so decoding can begin at any row of
            // MCUs without the rows above it.
            c.restart_in_rows = 1;
            // Sampling luma 2x1 makes an MCU 8 rows high, where 4:2:0 has 16, so the same tile
            // heights fall differently on the MCU rows.
            if (kind == Kind::Restart422) {
                c.comp_info[0].h_samp_factor = 2;
                c.comp_info[0].v_samp_factor = 1;
            }
        },
        [&](int y) { return colour.constScanLine(y); });
}

std::vector<CutPiece> tiles(const QString& dir, int w, int h, int tw, int th)
{
    std::vector<CutPiece> pieces;
    // Tiles run row by row, and the last of a row or column is cut to the picture: at 100x96 on
    // 333x1200 the corner tile is 33x48. The file number is the piece's index in the list.
    for (int y = 0; y < h; y += th)
        for (int x = 0; x < w; x += tw)
            pieces.push_back(CutPiece { Rect(x, y, std::min(w, x + tw), std::min(h, y + th)),
                QDir(dir).filePath(QString("t%1.png").arg(pieces.size())) });
    return pieces;
}

// Whether the PNG at path shows exactly the whole decode's pixels in rect.
QString differs(const QString& path, const Rect& rect, const TjDecoded& whole, bool gray)
{
    // An empty answer means the piece matches; otherwise it says what is wrong. A missing file
    // also loads as a null image.
    const QImage piece(path);
    if (piece.isNull())
        return "unreadable";
    if (piece.width() != rect.Width() || piece.height() != rect.Height())
        return "wrong size";
    const int bpp = gray ? 1 : 4;
    for (int y = 0; y < rect.Height(); ++y) {
        // The reference is packed without row padding, so the offset is row times width plus
        // column, times bytes per pixel. For a gray piece at left 64, top 77 that is 77 * 333 + 64
        // = 25705. The cast comes first so the product is not computed in int.
        const uchar* want = whole.pixels.data() + (size_t(rect.top + y) * whole.width + rect.left) * bpp;
        for (int x = 0; x < rect.Width(); ++x) {
            const QRgb got = piece.pixel(x, y);
            const bool same = gray ? qGray(got) == want[x] && qRed(got) == want[x]
                                   : qBlue(got) == want[4 * x] && qGreen(got) == want[4 * x + 1]
                    && qRed(got) == want[4 * x + 2];
            if (!same)
                return QString("pixel %1,%2 of the piece").arg(x).arg(y);
        }
    }
    return {};
}

PieceFormat png()
{
    // PNG is lossless, which is what lets differs ask for exact equality.
    PieceFormat f;
    f.kind = PieceFormat::Kind::Png;
    return f;
}

} // namespace

class TestBandCutter : public QObject {
    Q_OBJECT
private slots:
    void partsGiveTheWholeDecode_data();
    void partsGiveTheWholeDecode();
    void damageStopsOnlyWhatItReaches_data();
    void damageStopsOnlyWhatItReaches();
};

void TestBandCutter::partsGiveTheWholeDecode_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("inParts");
    // Tiles 96 rows high start on rows of MCUs; 100 rows high, inside them.
    QTest::newRow("restarts, tiles on MCU rows") << int(Kind::Restart420) << "tiles 100x96" << 4 << true;
    // The second row of tiles starts at row 100, four rows into the MCU row that covers 96 to 111.
    QTest::newRow("restarts, tiles inside MCU rows") << int(Kind::Restart420) << "tiles 90x100" << 6 << true;
    QTest::newRow("restarts, bands with gaps") << int(Kind::Restart420) << "gaps" << 3 << true;
    QTest::newRow("restarts 4:2:2") << int(Kind::Restart422) << "tiles 100x100" << 5 << true;
    // Gray MCUs are 8 rows high, so a tile starting at row 77 begins five rows into one.
    QTest::newRow("restarts, gray") << int(Kind::RestartGray) << "tiles 64x77" << 4 << true;
    // Without restart markers every part passes over the rows above it:
    // parts pay on many cores only, and one reader does better on two.
    QTest::newRow("no restarts, tiles") << int(Kind::Yuv420) << "tiles 100x48" << 6 << true;
    QTest::newRow("no restarts, tiles inside MCU rows") << int(Kind::Yuv420) << "tiles 50x50" << 8 << true;
    QTest::newRow("no restarts, two threads") << int(Kind::Yuv420) << "tiles 100x48" << 2 << false;
    // Pieces reaching far down each other: one reader, several threads.
    QTest::newRow("restarts, tall overlapping") << int(Kind::Restart420) << "overlapping" << 4 << false;
    // Pieces anywhere: parts or not, the pixels are the same.
    QTest::newRow("restarts, random") << int(Kind::Restart420) << "random" << 6 << true;
    QTest::newRow("no restarts, random") << int(Kind::Yuv420) << "random" << 6 << false;
}

void TestBandCutter::partsGiveTheWholeDecode()
{
    QFETCH(int, kind);
    QFETCH(QString, layout);
    QFETCH(int, threads);
    QFETCH(bool, inParts);
    const int w = 333, h = 1200;
    const bool gray = Kind(kind) == Kind::RestartGray;
    const QByteArray jpeg = makeJpeg(Kind(kind), w, h);
    QVERIFY(!jpeg.isEmpty());
    const TjDecoded whole = tjDecode(jpeg, gray);
    QVERIFY(whole.ok);
    QTemporaryDir dir;
    const QString pic = writeFile(dir, "p.jpg", jpeg);
    const QString out = dir.filePath("out");
    QVERIFY(QDir().mkdir(out));

    std::vector<CutPiece> pieces;
    if (layout.startsWith("tiles")) {
        // Skips the six characters of "tiles ", so "tiles 100x96" leaves 100 and 96.
        const QStringList size = layout.mid(6).split('x');
        pieces = tiles(out, w, h, size[0].toInt(), size[1].toInt());
    } else if (layout == "random") {
        QRandomGenerator rng(11);
        for (int i = 0; i < 40; ++i) {
            // The corner stays at least 21 pixels from the right and bottom edges, so each piece
            // has room for its 10 pixel minimum. At x 312 the added width is 0 to 10, and the
            // right edge is at most 332 of 333.
            const int x = int(rng.bounded(w - 20)), y = int(rng.bounded(h - 20));
            const Rect r(x, y, x + 10 + int(rng.bounded(std::min(150, w - x - 10))), y + 10 + int(rng.bounded(std::min(200, h - y - 10))));
            pieces.push_back(CutPiece { r, QDir(out).filePath(QString("r%1.png").arg(pieces.size())) });
        }
    } else {
        // With gaps, no piece needs rows 150 to 399, 421 to 699 or 800 to 1099. The overlapping
        // set has three columns 1100 rows tall, each starting 50 rows below the one before.
        const std::vector<Rect> rects = layout == "gaps"
            ? std::vector<Rect> { Rect(0, 37, 120, 150), Rect(100, 40, 333, 90), Rect(5, 400, 300, 421),
                  Rect(0, 700, 333, 800), Rect(200, 1100, 333, 1190) }
            : std::vector<Rect> { Rect(0, 0, 100, 1100), Rect(100, 50, 200, 1150), Rect(200, 100, 333, 1200),
                  Rect(0, 1100, 333, 1200) };
        for (const Rect& r : rects)
            pieces.push_back(CutPiece { r, QDir(out).filePath(QString("r%1.png").arg(pieces.size())) });
    }

    BandCutter cutter(threads);
    cutter.SetFormat(png(), nullptr);
    // Told on this thread, ending with all of it done.
    long long lastDone = -1, lastTotal = 0;
    const Qt::HANDLE caller = QThread::currentThreadId();
    bool elsewhere = false;
    cutter.SetProgress([&](long long done, long long total) {
        elsewhere = elsewhere || QThread::currentThreadId() != caller;
        lastDone = done;
        lastTotal = total;
    });
    std::vector<PieceResult> outcomes;
    QVERIFY2(cutter.CutJpeg(pic, pieces, &outcomes), qPrintable(cutter.PictureError()));
    QVERIFY(!elsewhere);
    QVERIFY(lastTotal > 0);
    QCOMPARE(lastDone, lastTotal);
    // Parts run no more at once than the cores this test may use: with
    // fewer, whether they pay is the cutter's to weigh.
    if (WorkerThread::UsableCores() >= threads || !inParts)
        QCOMPARE(cutter.Parts() > 1, inParts);
    for (size_t i = 0; i < pieces.size(); ++i) {
        QVERIFY2(outcomes[i].IsWritten(), qPrintable(outcomes[i].error));
        const QString why = differs(pieces[i].path, pieces[i].rect, whole, gray);
        QVERIFY2(why.isEmpty(), qPrintable(QString("piece %1: %2").arg(i).arg(why)));
    }
    // One file per piece, so nothing extra was left beside them.
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), qsizetype(pieces.size()));
}

void TestBandCutter::damageStopsOnlyWhatItReaches_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("cutAt"); // percent of the file kept
    QTest::addColumn<int>("garbleAt"); // percent where bytes are garbled (0: none)
    QTest::newRow("restarts, cut short") << int(Kind::Restart420) << 70 << 0;
    QTest::newRow("restarts, garbled") << int(Kind::Restart420) << 100 << 45;
    QTest::newRow("no restarts, cut short") << int(Kind::Yuv420) << 60 << 0;
    QTest::newRow("no restarts, garbled") << int(Kind::Yuv420) << 100 << 40;
}

void TestBandCutter::damageStopsOnlyWhatItReaches()
{
    // The cut fails with the reason one decoder gives, every piece one
    // decoder writes is written too, every file written is whole and
    // right, and nothing else is left in the folder.
    QFETCH(int, kind);
    QFETCH(int, cutAt);
    QFETCH(int, garbleAt);
    const int w = 333, h = 1200;
    const QByteArray good = makeJpeg(Kind(kind), w, h);
    // The reference comes from the undamaged bytes, so a piece written from the damaged file must
    // still show the true picture.
    const TjDecoded whole = tjDecode(good, false);
    QVERIFY(whole.ok);
    const QByteArray jpeg = damagedJpeg(good, cutAt, garbleAt);
    QTemporaryDir dir;
    const QString pic = writeFile(dir, "p.jpg", jpeg);

    // Each run gets its own folder, so the files of one cannot stand in for those of the other.
    // The tiles make 3 columns and 13 rows, 39 pieces in the same order both times.
    const auto cut = [&](int threads, const QString& name, std::vector<PieceResult>* outcomes, QString* error,
                         std::vector<CutPiece>* pieces) {
        const QString out = dir.filePath(name);
        QDir().mkdir(out);
        *pieces = tiles(out, w, h, 111, 96);
        BandCutter cutter(threads);
        cutter.SetFormat(png(), nullptr);
        cutter.SetBandRows(16); // so both end their last band at the same row
        const bool ok = cutter.CutJpeg(pic, *pieces, outcomes);
        *error = cutter.PictureError();
        return ok;
    };
    std::vector<PieceResult> one, many;
    std::vector<CutPiece> onePieces, pieces;
    QString oneError, manyError;
    QVERIFY(!cut(1, "one", &one, &oneError, &onePieces));
    QVERIFY(!cut(4, "many", &many, &manyError, &pieces));
    QVERIFY(!oneError.isEmpty());
    QCOMPARE(manyError, oneError);
    qsizetype written = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // This holds one way only: several threads may write pieces that one thread did not, but
        // must not lose any that it wrote.
        if (one[i].IsWritten())
            QVERIFY2(many[i].IsWritten(), qPrintable(QString("piece %1").arg(i)));
        if (!many[i].IsWritten()) {
            QVERIFY(!many[i].error.isEmpty());
            QVERIFY(!QFile::exists(pieces[i].path));
            continue;
        }
        ++written;
        const QString why = differs(pieces[i].path, pieces[i].rect, whole, false);
        QVERIFY2(why.isEmpty(), qPrintable(QString("piece %1: %2").arg(i).arg(why)));
    }
    // At least one piece has to fail, or the damage would have reached nothing and the test would
    // prove little.
    QVERIFY(written < qsizetype(pieces.size()));
    // Hidden files are counted too, so a leftover with a dotted name would also show.
    QCOMPARE(QDir(dir.filePath("many")).entryList(QDir::Files | QDir::Hidden).size(), written);
}

QTEST_GUILESS_MAIN(TestBandCutter)
#include "tst_bandcutter.moc"
