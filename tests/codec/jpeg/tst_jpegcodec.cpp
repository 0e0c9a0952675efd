/*
 * Checks the JPEG decoder and encoder band by band, with TurboJPEG as a second opinion on pixels
 * and settings. A decoder is opened on bytes in memory, started, read until its next row reaches
 * the height, and then finished; an encoder is begun on a byte array or a device, fed rows and
 * finished. Several tests vary the band size, because neither the pixels nor the file's bytes may
 * depend on it. Others cut the stream, fill the output device or pass wrong counts, and expect the
 * call to fail.
 */
#include "codec/jpeg/JpegDecoder.h"
#include "codec/jpeg/JpegEncoder.h"

#include "Fixtures.h"

#include <QBuffer>
#include <QtTest>

using namespace fixtures;

namespace {

// A device that accepts a number of bytes and then refuses, like a full disk.
class FullDisk : public QIODevice {
public:
    explicit FullDisk(qint64 room)
        : m_room(room)
    {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A write is taken whole or refused whole: when len exceeds the room left, -1 comes back and
    // m_room stays as it was. With 10000 bytes of room, three writes of 4096 succeed twice and
    // then fail with 1808 left.
    qint64 writeData(const char*, qint64 len) override
    {
        if (len > m_room) {
            // The text has to be set before the refusal, as encoderReportsFullDisk() looks for it
            // in the encoder's own LastError().
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        m_room -= len;
        return len;
    }

private:
    qint64 m_room;
};

// Decodes the whole picture in calls of at most band rows; dec must already be open. A failed
// start or read gives a null image, which the caller has to test for.
QImage decodeAll(JpegDecoder& dec, int band)
{
    QImage img(dec.Width(), dec.Height(), dec.IsGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    img.fill(0);
    if (!dec.Start())
        return {};
    while (dec.NextRow() < dec.Height()) {
        // NextRow() picks the target line, so the loop relies on ReadRows() moving it on. The last
        // call may ask for more than is left: with 203 rows and bands of 64 it starts at row 192
        // with 11 to go, and ReadRows() must stop there or it would write past the image.
        const int n = dec.ReadRows(img.scanLine(dec.NextRow()), img.bytesPerLine(), band);
        // Zero counts as failure too, since a call that delivers nothing would keep this loop
        // going for ever.
        if (n <= 0)
            return {};
    }
    return img;
}

} // namespace

class TestJpegCodec : public QObject {
    Q_OBJECT
private slots:
    void decoderAgreesWithTurboJpeg_data();
    void decoderAgreesWithTurboJpeg();
    void headerFacts();
    void truncatedStreamFailsMidway();
    void encoderBandsGiveSameBytes();
    void encoderMatchesSettings();
    void encoderReportsFullDisk();
    void encoderRowCountChecked();
};

void TestJpegCodec::decoderAgreesWithTurboJpeg_data()
{
    QTest::addColumn<int>("subsamp");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QSize>("size");
    // This size leaves partial blocks at both edges: a 4:2:0 unit covers 16 x 16 pixels, so 13
    // columns and 11 rows remain after 18 x 12 whole units.
    QTest::newRow("4:2:0") << int(TJSAMP_420) << 0 << QSize(301, 203);
    QTest::newRow("4:4:4") << int(TJSAMP_444) << 0 << QSize(97, 61);
    QTest::newRow("4:2:2") << int(TJSAMP_422) << 0 << QSize(99, 33);
    QTest::newRow("4:4:0") << int(TJSAMP_440) << 0 << QSize(45, 77);
    QTest::newRow("gray") << int(TJSAMP_GRAY) << 0 << QSize(123, 45);
    QTest::newRow("4:2:0 progressive") << int(TJSAMP_420) << int(TJFLAG_PROGRESSIVE) << QSize(130, 71);
    QTest::newRow("gray progressive") << int(TJSAMP_GRAY) << int(TJFLAG_PROGRESSIVE) << QSize(17, 9);
    QTest::newRow("1x1") << int(TJSAMP_420) << 0 << QSize(1, 1);
}

void TestJpegCodec::decoderAgreesWithTurboJpeg()
{
    QFETCH(int, subsamp);
    QFETCH(int, flags);
    QFETCH(QSize, size);
    const bool gray = subsamp == TJSAMP_GRAY;
    const QImage src = gray ? grayPattern(size.width(), size.height()) : pattern(size.width(), size.height());
    const QByteArray jpeg = tjEncode(src, subsamp, 85, flags);
    QVERIFY(!jpeg.isEmpty());
    const TjDecoded ref = tjDecode(jpeg, gray);
    QVERIFY(ref.ok);

    // One row at a time, a count out of step with the 8 or 16 rows of a JPEG unit, and a count
    // that takes the smaller pictures in one call.
    for (int band : { 1, 7, 64 }) {
        JpegDecoder dec;
        QVERIFY(dec.OpenMemory(reinterpret_cast<const uchar*>(jpeg.constData()), size_t(jpeg.size())));
        QCOMPARE(dec.IsGray(), gray);
        const QImage img = decodeAll(dec, band);
        QVERIFY2(!img.isNull(), qPrintable(dec.LastError()));
        // Only the pixels of a row are compared, not its padding. The reference is packed tightly,
        // while QImage pads rows to four bytes: a gray row of 123 pixels takes 124 bytes here and
        // 123 there.
        const int rowBytes = size.width() * (gray ? 1 : 4);
        for (int y = 0; y < size.height(); ++y) {
            const uchar* ours = img.constScanLine(y);
            const unsigned char* theirs = &ref.pixels[size_t(y) * size_t(rowBytes)];
            for (int i = 0; i < rowBytes; ++i) {
                // The fourth byte is ours to define: opaque.
                const int want = (!gray && i % 4 == 3) ? 0xFF : theirs[i];
                if (ours[i] != want)
                    QFAIL(qPrintable(QStringLiteral("band %1 row %2 byte %3: %4 vs %5")
                                         .arg(band)
                                         .arg(y)
                                         .arg(i)
                                         .arg(ours[i])
                                         .arg(want)));
            }
        }
        QVERIFY(dec.Finish());
    }
}

void TestJpegCodec::headerFacts()
{
    const QByteArray jpeg = withOrientation(tjEncode(pattern(40, 30), TJSAMP_420, 90, TJFLAG_PROGRESSIVE), 6);
    JpegDecoder dec;
    QVERIFY(dec.OpenMemory(reinterpret_cast<const uchar*>(jpeg.constData()), size_t(jpeg.size())));
    QCOMPARE(dec.Width(), 40);
    QCOMPARE(dec.Height(), 30);
    QCOMPARE(dec.Components(), 3);
    QCOMPARE(dec.FileColorSpace(), JpegDecoder::ColorSpace::YCbCr);
    QVERIFY(dec.IsProgressive());
    QCOMPARE(dec.ExifOrientation(), 6);
    QCOMPARE(dec.OutputBytesPerPixel(), 4);

    const QByteArray cmyk = libjpegCmyk(
        8, 8, [](int, int, unsigned char* p) { p[0] = p[1] = p[2] = p[3] = 9; }, true);
    // The same decoder is opened again without being closed, so nothing of the first file may
    // linger: the orientation goes from 6 back to 1 and the progressive flag is cleared.
    QVERIFY(dec.OpenMemory(reinterpret_cast<const uchar*>(cmyk.constData()), size_t(cmyk.size())));
    QCOMPARE(dec.Components(), 4);
    QCOMPARE(dec.FileColorSpace(), JpegDecoder::ColorSpace::CMYK);
    QCOMPARE(dec.ExifOrientation(), 1);
    QVERIFY(!dec.IsProgressive());

    // Four bytes hold the start marker and the next marker without its length, so the header
    // cannot be read. The width must then be 0, not the 8 of the picture opened before.
    QVERIFY(!dec.OpenMemory(reinterpret_cast<const uchar*>("\xFF\xD8\xFF\xE0"), 4));
    QVERIFY(!dec.LastError().isEmpty());
    QCOMPARE(dec.Width(), 0);
    QVERIFY(!dec.OpenFile(QStringLiteral("/nonexistent/x.jpg")));
    QVERIFY(!dec.LastError().isEmpty());
}

// Rows before the damage arrive; the call that meets it fails with a reason,
// and nothing after it is handed out as pixels.
void TestJpegCodec::truncatedStreamFailsMidway()
{
    const QByteArray whole = tjEncode(pattern(64, 256), TJSAMP_420);
    const QByteArray jpeg = whole.left(whole.size() / 2);
    JpegDecoder dec;
    QVERIFY(dec.OpenMemory(reinterpret_cast<const uchar*>(jpeg.constData()), size_t(jpeg.size())));
    QVERIFY(dec.Start());
    QImage img(64, 256, QImage::Format_RGB32);
    int rows = 0, n = 0;
    while ((n = dec.ReadRows(img.scanLine(rows), img.bytesPerLine(), 16)) > 0)
        rows += n;
    // The loop also ends on 0, so this tells a reported failure from a quiet end of the picture.
    QCOMPARE(n, -1);
    QVERIFY(rows < 256);
    QVERIFY(!dec.LastError().isEmpty());
    // The failure lasts: asking again, even for a single row, gives -1.
    QCOMPARE(dec.ReadRows(img.bits(), img.bytesPerLine(), 1), -1);
}

void TestJpegCodec::encoderBandsGiveSameBytes()
{
    for (bool gray : { false, true }) {
        const QImage src = gray ? grayPattern(83, 71) : pattern(83, 71);
        QByteArray whole;
        {
            JpegEncoder enc;
            QVERIFY(enc.Begin(&whole, 83, 71, gray));
            QVERIFY(enc.WriteRows(src.constBits(), src.bytesPerLine(), 71));
            QVERIFY(enc.Finish());
        }
        // None of these divides 71, so each run ends in a shorter call: 16 leaves 7 rows, and 70
        // leaves one.
        for (int band : { 1, 5, 16, 70 }) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            JpegEncoder enc;
            QVERIFY(enc.Begin(&buffer, 83, 71, gray));
            for (int row = 0; row < 71; row += band)
                QVERIFY(enc.WriteRows(src.constScanLine(row), src.bytesPerLine(), std::min(band, 71 - row)));
            QCOMPARE(enc.RowsWritten(), 71);
            QVERIFY(enc.Finish());
            QCOMPARE(buffer.data(), whole);
        }
        // Rows fed bottom-up through a negative stride give the flipped picture's bytes.
        QByteArray flipped;
        JpegEncoder enc;
        QVERIFY(enc.Begin(&flipped, 83, 71, gray));
        // The pointer starts at the last row and the stride steps back, so row i of the output is
        // read from row 70 - i of the source.
        QVERIFY(enc.WriteRows(src.constScanLine(70), -src.bytesPerLine(), 71));
        QVERIFY(enc.Finish());
        QByteArray expected;
        const QImage f = src.mirrored(false, true);
        QVERIFY(enc.Begin(&expected, 83, 71, gray));
        QVERIFY(enc.WriteRows(f.constBits(), f.bytesPerLine(), 71));
        QVERIFY(enc.Finish());
        QCOMPARE(flipped, expected);
    }
}

void TestJpegCodec::encoderMatchesSettings()
{
    // The X byte is ignored: the same colours with garbage in it give the same file.
    QImage a = pattern(32, 16), b = a;
    // The non-const scanLine() detaches b from a, so a keeps its pixels. The product is cut to a
    // byte: 31 * 15 = 465 is stored as 209.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            b.scanLine(y)[x * 4 + 3] = uchar(x * y);
    QByteArray ja, jb;
    JpegEncoder enc;
    QVERIFY(
        enc.Begin(&ja, 32, 16, false) && enc.WriteRows(a.constBits(), a.bytesPerLine(), 16) && enc.Finish());
    QVERIFY(
        enc.Begin(&jb, 32, 16, false) && enc.WriteRows(b.constBits(), b.bytesPerLine(), 16) && enc.Finish());
    QCOMPARE(ja, jb);
    const TjDecoded d = tjDecode(ja, false);
    QCOMPARE(d.subsamp, int(TJSAMP_420));
    QCOMPARE(d.colorspace, int(TJCS_YCbCr));
    // Standard Huffman tables: not optimised, so a DHT with all four tables.
    QVERIFY(findMarker(ja, 0xC4) > 0);
    // Each table is expected under a marker of its own. Compressed pixels cannot add to the count,
    // because there a 0xFF byte is followed by a zero or a restart marker.
    QCOMPARE(ja.count(QByteArray("\xFF\xC4", 2)), 4);
}

void TestJpegCodec::encoderReportsFullDisk()
{
    const QImage src = pattern(640, 480);
    FullDisk disk(10000);
    JpegEncoder enc;
    // The result is carried through all the calls, as an encoder may hold bytes back: the test
    // does not fix which call reports the full device, only that one does.
    bool ok = enc.Begin(&disk, 640, 480, false);
    for (int row = 0; ok && row < 480; row += 16)
        ok = enc.WriteRows(src.constScanLine(row), src.bytesPerLine(), 16);
    ok = ok && enc.Finish();
    QVERIFY(!ok);
    QVERIFY2(enc.LastError().contains("No space"), qPrintable(enc.LastError()));
    // After a failure the encoder can start afresh.
    QByteArray mem;
    QVERIFY(enc.Begin(&mem, 640, 480, false));
    QVERIFY(enc.WriteRows(src.constBits(), src.bytesPerLine(), 480));
    QVERIFY(enc.Finish());
}

void TestJpegCodec::encoderRowCountChecked()
{
    const QImage src = pattern(8, 8);
    QByteArray out;
    JpegEncoder enc;
    QVERIFY(enc.Begin(&out, 8, 4, false));
    // The source really has eight rows, so the fifth is refused because four were announced, not
    // for lack of pixels.
    QVERIFY(!enc.WriteRows(src.constBits(), src.bytesPerLine(), 5));
    QVERIFY(!enc.LastError().isEmpty());
    QVERIFY(enc.Begin(&out, 8, 4, false));
    QVERIFY(enc.WriteRows(src.constBits(), src.bytesPerLine(), 3));
    // One row is still owed, and a picture that is not complete must not pass as finished.
    QVERIFY(!enc.Finish());
    QVERIFY(!enc.Begin(&out, 0, 4, false));
    // JPEG stores each side in 16 bits, so 70000 does not fit. After the refused Begin() no
    // picture is under way, and WriteRows() must refuse as well.
    QVERIFY(!enc.Begin(&out, 70000, 4, false));
    QVERIFY(!enc.WriteRows(src.constBits(), src.bytesPerLine(), 1));
}

QTEST_MAIN(TestJpegCodec)
#include "tst_jpegcodec.moc"
