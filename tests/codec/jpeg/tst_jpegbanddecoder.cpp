/*
 * Checks that a JPEG decoded by several threads gives the same rows, byte for byte, as one thread
 * does, and the same error when the file is damaged. Test pictures are encoded in memory with
 * varied chroma sampling and restart markers, then run through decodeRows, which takes the decoder
 * from thread count to Start, reads and Finish. The one-thread result is the reference, and is
 * itself held against TurboJPEG for the kinds other than CMYK. A last test abandons a decoder
 * early.
 */
#include "codec/jpeg/JpegBandDecoder.h"
#include "codec/jpeg/JpegDecoder.h"

#include "Fixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace fixtures;

namespace {

enum class Kind {
    Yuv420,
    Yuv422,
    Yuv444,
    Yuv440,
    Gray,
    RestartEveryRow,
    RestartEveryThirdRow,
    RestartInBlocks,
    Restart422,
    Restart444,
    Restart440,
    RestartGray,
    Cmyk
};

// Builds a picture of the wanted kind. The plain kinds go through TurboJPEG; the restart and CMYK
// kinds go through libjpeg, where the restart fields can be set.
QByteArray makeJpeg(Kind kind, int w, int h)
{
    const QImage colour = noisyPattern(w, h);
    // Luma sampled hs x vs against chroma's 1 x 1 (0: the default 2 x 2).
    const auto restarts = [&](int rows, int blocks, int hs = 0, int vs = 0) {
        return libjpegEncode(
            w, h, 4, JCS_EXT_BGRX,
            [&](jpeg_compress_struct& c) {
                // A row count above 0 makes libjpeg work out the interval itself and overrule
                // restart_interval, so each kind passes 0 for one of the two.
                c.restart_in_rows = rows;
                c.restart_interval = unsigned(blocks);
                if (hs > 0) {
                    // Only luma is changed: 2 x 1 against chroma's 1 x 1 gives 4:2:2, 1 x 1 gives
                    // 4:4:4 and 1 x 2 gives 4:4:0.
                    c.comp_info[0].h_samp_factor = hs;
                    c.comp_info[0].v_samp_factor = vs;
                }
            },
            [&](int y) { return colour.constScanLine(y); });
    };
    switch (kind) {
    case Kind::Yuv420:
        return tjEncode(colour, TJSAMP_420, 92);
    case Kind::Yuv422:
        return tjEncode(colour, TJSAMP_422, 92);
    case Kind::Yuv444:
        return tjEncode(colour, TJSAMP_444, 92);
    case Kind::Yuv440:
        return tjEncode(colour, TJSAMP_440, 92);
    case Kind::Gray:
        return tjEncode(grayPattern(w, h), TJSAMP_GRAY, 92);
    case Kind::RestartEveryRow:
        return restarts(1, 0);
    case Kind::RestartEveryThirdRow:
        return restarts(3, 0);
    case Kind::RestartInBlocks:
        // Intervals that end mid-row: only some start a row.
        return restarts(0, 7);
    case Kind::Restart422:
        return restarts(1, 0, 2, 1);
    case Kind::Restart444:
        return restarts(1, 0, 1, 1);
    case Kind::Restart440:
        return restarts(1, 0, 1, 2);
    case Kind::RestartGray: {
        const QImage gray = grayPattern(w, h);
        return libjpegEncode(
            w, h, 1, JCS_GRAYSCALE, [](jpeg_compress_struct& c) { c.restart_in_rows = 1; },
            [&](int y) { return gray.constScanLine(y); });
    }
    case Kind::Cmyk:
        return libjpegCmyk(
            w, h,
            [](int x, int y, unsigned char* p) {
                p[0] = uchar(x * 5 + y);
                p[1] = uchar(y * 3);
                p[2] = uchar(x ^ y);
                p[3] = uchar(200 + (x + y) % 50);
            },
            true);
    }
    return {};
}

// Every row through a decoder with `threads` threads, read in steps of
// `step` rows (0: into a whole-picture destination).
std::vector<uchar> decodeRows(JpegDecoder& dec, int threads, int step, int* used)
{
    // Failure at Start, in a read or at Finish comes back as an empty vector, so a decode that is
    // only partly done can't pass for a picture. The caller's decoder keeps its error and its row
    // position for a look afterwards.
    const int bpp = dec.OutputBytesPerPixel();
    const qsizetype stride = qsizetype(dec.Width()) * bpp;
    std::vector<uchar> out(size_t(stride) * size_t(dec.Height()), 0);
    // Threads and destination are set ahead of Start; the count in use is read after it, as it may
    // be lower than asked.
    dec.SetDecodeThreads(threads);
    if (step == 0)
        dec.SetDestination(out.data(), stride);
    if (!dec.Start())
        return {};
    *used = dec.DecodeThreads();
    const int rows = step == 0 ? dec.Height() : step;
    // NextRow drives the loop, so a read that gives fewer rows than asked is simply followed by
    // another. With 517 rows in steps of 64, eight full reads reach row 512 and the last asks for
    // 5.
    while (dec.NextRow() < dec.Height()) {
        const int row = dec.NextRow();
        if (dec.ReadRows(out.data() + row * stride, stride, std::min(rows, dec.Height() - row)) <= 0)
            return {};
    }
    if (!dec.Finish())
        return {};
    return out;
}

} // namespace

class TestJpegBandDecoder : public QObject {
    Q_OBJECT
private slots:
    void rowsAreTheWholeDecode_data();
    void rowsAreTheWholeDecode();
    void damageFailsAsOneDecoderDoes_data();
    void damageFailsAsOneDecoderDoes();
    void stoppingEarlyLetsGo();
};

void TestJpegBandDecoder::rowsAreTheWholeDecode_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("inMemory");
    // 333 x 517 ends mid-block both ways: in blocks of 16 it takes 21 x 33, or 336 x 528, so 3
    // columns and 11 rows are padding.
    QTest::newRow("4:2:0, ring, 3 threads") << int(Kind::Yuv420) << QSize(333, 517) << 3 << 64 << false;
    QTest::newRow("4:2:0, destination, 4 threads") << int(Kind::Yuv420) << QSize(333, 517) << 4 << 0 << true;
    // Steps of 7 don't divide the 16-row blocks, so reads end inside them and straddle their
    // borders.
    QTest::newRow("4:2:0, odd steps, 2 threads") << int(Kind::Yuv420) << QSize(1000, 300) << 2 << 7 << false;
    QTest::newRow("4:2:2") << int(Kind::Yuv422) << QSize(257, 401) << 3 << 50 << true;
    QTest::newRow("4:4:4") << int(Kind::Yuv444) << QSize(200, 333) << 5 << 0 << false;
    QTest::newRow("4:4:0") << int(Kind::Yuv440) << QSize(123, 450) << 3 << 16 << false;
    QTest::newRow("gray") << int(Kind::Gray) << QSize(301, 299) << 4 << 33 << true;
    QTest::newRow("restart every row, file") << int(Kind::RestartEveryRow) << QSize(310, 700) << 4 << 64 << false;
    QTest::newRow("restart every row, memory, destination") << int(Kind::RestartEveryRow) << QSize(310, 700) << 6 << 0 << true;
    QTest::newRow("restart every third row") << int(Kind::RestartEveryThirdRow) << QSize(97, 900) << 3 << 40 << false;
    // 160 pixels are 10 blocks of 16, so a marker every 7 falls on a row's start only after 70
    // blocks, that is at every seventh block row.
    QTest::newRow("restart every 7 blocks") << int(Kind::RestartInBlocks) << QSize(160, 640) << 4 << 0 << false;
    // Without chroma at half height a band starts at its own restart marker.
    QTest::newRow("restart every row, 4:2:2") << int(Kind::Restart422) << QSize(250, 700) << 4 << 40 << false;
    QTest::newRow("restart every row, 4:4:4, destination") << int(Kind::Restart444) << QSize(203, 500) << 5 << 0 << false;
    QTest::newRow("restart every row, 4:4:0") << int(Kind::Restart440) << QSize(150, 640) << 3 << 24 << true;
    QTest::newRow("restart every row, gray") << int(Kind::RestartGray) << QSize(301, 555) << 4 << 16 << false;
    QTest::newRow("CMYK") << int(Kind::Cmyk) << QSize(150, 260) << 3 << 64 << true;
}

void TestJpegBandDecoder::rowsAreTheWholeDecode()
{
    QFETCH(int, kind);
    QFETCH(QSize, size);
    QFETCH(int, threads);
    QFETCH(int, step);
    QFETCH(bool, inMemory);
    const QByteArray jpeg = makeJpeg(Kind(kind), size.width(), size.height());
    QVERIFY(!jpeg.isEmpty());
    QTemporaryDir dir;
    const QString path = writeFile(dir, "p.jpg", jpeg);

    JpegDecoder one;
    QVERIFY(inMemory ? one.OpenMemory(reinterpret_cast<const uchar*>(jpeg.constData()), size_t(jpeg.size()))
                     : one.OpenFile(path));
    int used = 0;
    // The reference uses steps of 64 whatever the data row asks, so the second decode may differ
    // in step and destination as well as threads.
    const std::vector<uchar> expected = decodeRows(one, 1, 64, &used);
    QVERIFY(!expected.empty());
    if (Kind(kind) != Kind::Cmyk) { // TurboJPEG's whole decode, where it reads the file
        const TjDecoded tj = tjDecode(jpeg, Kind(kind) == Kind::Gray || Kind(kind) == Kind::RestartGray);
        QVERIFY(tj.ok);
        QVERIFY(tj.pixels == expected);
    }

    JpegDecoder many;
    QVERIFY(inMemory ? many.OpenMemory(reinterpret_cast<const uchar*>(jpeg.constData()), size_t(jpeg.size()))
                     : many.OpenFile(path));
    const std::vector<uchar> got = decodeRows(many, threads, step, &used);
    QVERIFY2(!got.empty(), qPrintable(many.LastError()));
    // At least two threads must really have run, or the comparison would only set one decoder
    // against another of its kind.
    QVERIFY2(used >= 2 && used <= threads, qPrintable(QString::number(used)));
    const size_t stride = size_t(size.width()) * size_t(many.OutputBytesPerPixel());
    for (int y = 0; y < size.height(); ++y)
        QVERIFY2(std::memcmp(got.data() + y * stride, expected.data() + y * stride, stride) == 0,
            qPrintable(QStringLiteral("row %1 differs").arg(y)));
}

void TestJpegBandDecoder::damageFailsAsOneDecoderDoes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("cutAt"); // percent of the file kept
    QTest::addColumn<int>("garbleAt"); // percent where bytes are garbled (0: none)
    QTest::newRow("cut short, no restarts") << int(Kind::Yuv420) << 60 << 0;
    QTest::newRow("cut short, restarts") << int(Kind::RestartEveryRow) << 70 << 0;
    QTest::newRow("garbled, no restarts") << int(Kind::Yuv420) << 100 << 40;
    QTest::newRow("garbled, restarts") << int(Kind::RestartEveryRow) << 100 << 55;
}

void TestJpegBandDecoder::damageFailsAsOneDecoderDoes()
{
    QFETCH(int, kind);
    QFETCH(int, cutAt);
    QFETCH(int, garbleAt);
    // Both runs get the same damaged bytes: 60 and 0 keep the first 60 percent, 100 and 40 keep
    // the length and garble at 40 percent.
    const QByteArray jpeg = damagedJpeg(makeJpeg(Kind(kind), 400, 800), cutAt, garbleAt);
    const auto run = [&](int threads, QString* error) {
        JpegDecoder dec;
        if (!dec.OpenMemory(reinterpret_cast<const uchar*>(jpeg.constData()), size_t(jpeg.size()))) {
            *error = dec.LastError();
            // Sets a failed open apart from a decode that failed at row 0.
            return -1;
        }
        int used = 0;
        const bool ok = !decodeRows(dec, threads, 16, &used).empty();
        *error = dec.LastError();
        return ok ? dec.Height() : dec.NextRow();
    };
    QString oneError, manyError;
    const int oneRows = run(1, &oneError);
    const int manyRows = run(4, &manyError);
    // Without this, two decodes that both missed the damage would count as agreeing.
    QVERIFY(!oneError.isEmpty());
    QCOMPARE(manyError, oneError);
    // Rows come in steps of 16 from both; a band may end a step sooner.
    QVERIFY2(std::abs(manyRows - oneRows) <= 16, qPrintable(QStringLiteral("%1 vs %2").arg(manyRows).arg(oneRows)));
}

void TestJpegBandDecoder::stoppingEarlyLetsGo()
{
    // A reader that stops after a few rows lets the threads go at once.
    const QByteArray jpeg = makeJpeg(Kind::Yuv420, 600, 2000);
    for (int threads : { 2, 5 }) {
        JpegDecoder dec;
        QVERIFY(dec.OpenMemory(reinterpret_cast<const uchar*>(jpeg.constData()), size_t(jpeg.size())));
        dec.SetDecodeThreads(threads);
        QVERIFY(dec.Start());
        std::vector<uchar> row(600 * 4 * 16);
        QCOMPARE(dec.ReadRows(row.data(), 600 * 4, 16), 16);
        // 1984 of the 2000 rows are unread, so Finish must report failure; the decoder is then
        // destroyed with the picture unfinished.
        QVERIFY(!dec.Finish()); // rows left
    }
}

QTEST_GUILESS_MAIN(TestJpegBandDecoder)
#include "tst_jpegbanddecoder.moc"
