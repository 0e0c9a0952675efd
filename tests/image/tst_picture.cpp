/*
 * Drives Picture through decoding, editing, encoding, saving and drawing, and checks the pixels,
 * the error text and the files left on disk. Qt Test runs the private slots, calling a slot once
 * per row when a function of the same name ending in _data fills a table for it. Input files are
 * built in memory by the fixtures, often damaged by patching header bytes, then loaded from a file
 * and in many cases from memory too. Expected results come from a second route, such as a
 * reference decode, a copy of the source image or per-pixel arithmetic. Cases share the temporary
 * folder and otherwise keep no state between them.
 */
#include "image/Picture.h"

#include "Fixtures.h"

#include <malloc.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

class TestPicture : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The folder lives as long as the test object, so files from earlier rows are still there.
    // Rows of one case that reuse a name rely on the new bytes replacing the old ones; a file made
    // read-only needs a name of its own.
    QString write(const QString& name, const QByteArray& bytes) { return writeFile(m_dir, name, bytes); }

private slots:
    void badAndOddFiles_data();
    void badAndOddFiles();
    void bmpPixels_data();
    void bmpPixels();
    void bmpEveryPixelIsDefined_data();
    void bmpEveryPixelIsDefined();
    void grayPaletteBmpStaysGray_data();
    void grayPaletteBmpStaysGray();
    void costBoundedByData_data();
    void costBoundedByData();
    void onlyRegularFilesAreRead();
    void grayStaysGray();
    void cmykOpens_data();
    void cmykOpens();
    void progressiveOpens();
    void exifOrientation_data();
    void exifOrientation();
    void loadFromFileEqualsFromMemory();
    void copiesAreIndependent();
    void crop_data();
    void crop();
    void rightAnglesAreExact();
    void saveRoundTrip_data();
    void saveRoundTrip();
    void saveOverReadOnlyFails();
    void saveIntoMissingFolderFails();
    void saveReplacesAtomically();
    void drawMatchesExactStretch_data();
    void drawMatchesExactStretch();
    void drawCostFollowsVisibleArea();
};

// Expected outcome per file: loads (with size) or fails with a reason.
void TestPicture::badAndOddFiles_data()
{
    // Rows stream their values in the order of these columns, and QFETCH finds them by name and
    // exact type, so a new column has to be added to every row and fetched as the type declared
    // here.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QSize>("size");

    const QByteArray good = tjEncode(pattern(64, 48), TJSAMP_420);
    const QByteArray goodProgressive = tjEncode(pattern(64, 48), TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
    // findMarker gives the offset of the marker's 0xFF byte, or -1 when it is absent. The segment
    // length is then at +2 and +3; in a frame header the height is at +5 and +6 and the width at
    // +7 and +8, high byte first. The edits below count on these offsets.
    const int sos = findMarker(good, 0xDA);

    QTest::newRow("valid jpeg") << good << "a.jpg" << true << QSize(64, 48);
    QTest::newRow("jpeg named .bmp") << good << "a.bmp" << true << QSize(64, 48);
    QTest::newRow("zero-length") << QByteArray() << "empty.jpg" << false << QSize();
    QTest::newRow("text named .jpg") << QByteArray("hello, this is not a picture\n") << "t.jpg" << false
                                     << QSize();
    QTest::newRow("only SOI") << QByteArray("\xFF\xD8\xFF", 3) << "soi.jpg" << false << QSize();
    QTest::newRow("truncated in header") << good.left(sos - 10) << "h.jpg" << false << QSize();
    QTest::newRow("truncated in scan")
        << good.left(sos + (good.size() - sos) / 2) << "s.jpg" << false << QSize();
    // The last two bytes are the end marker FF D9. In a single-scan file all pixels have been
    // decoded by then, so the picture still counts as complete; cutting eight bytes also takes six
    // of the coded data and has to be refused.
    QTest::newRow("missing only EOI") << good.left(good.size() - 2) << "eoi.jpg" << true << QSize(64, 48);
    QTest::newRow("missing EOI and last scan bytes")
        << good.left(good.size() - 8) << "eoi8.jpg" << false << QSize();
    // Several scans: a missing end cannot be told from missing scans.
    QTest::newRow("progressive missing only EOI")
        << goodProgressive.left(goodProgressive.size() - 2) << "peoi.jpg" << false << QSize();
    QTest::newRow("truncated progressive")
        << goodProgressive.left(goodProgressive.size() * 2 / 3) << "p.jpg" << false << QSize();
    {
        QByteArray b = good; // a segment length below the minimum
        const int dqt = findMarker(b, 0xDB);
        // A segment length counts its own two bytes, so 2 is the smallest legal value. These bytes
        // state 1, which would make the payload size -1 for a reader that subtracts without
        // checking.
        b[dqt + 2] = 0;
        b[dqt + 3] = 1;
        QTest::newRow("broken marker length") << b << "len.jpg" << false << QSize();
    }
    {
        QByteArray b = good; // a marker where entropy-coded data should be
        const int at = sos + (good.size() - sos) / 2;
        b[at] = char(0xFF);
        // FF D3 is a restart marker. A genuine 0xFF in coded data is followed by a stuffed zero,
        // so the decoder cannot take this pair for picture data.
        b[at + 1] = char(0xD3);
        QTest::newRow("marker inside scan") << b << "rst.jpg" << false << QSize();
    }
    {
        QByteArray b = good; // SOF claims 60000 x 60000 for a 2 KB file
        const int sof = findMarker(b, 0xC0);
        // 60000 is 0xEA60, so the bytes become EA 60 for the height and again for the width. The
        // coded data still describe 64 x 48 pixels.
        b[sof + 5] = char(60000 >> 8);
        b[sof + 6] = char(60000 & 255);
        b[sof + 7] = char(60000 >> 8);
        b[sof + 8] = char(60000 & 255);
        QTest::newRow("jpeg claiming 60000x60000") << b << "big.jpg" << false << QSize();
    }
    {
        QByteArray b = good; // SOF claims a zero height
        const int sof = findMarker(b, 0xC0);
        b[sof + 5] = 0;
        b[sof + 6] = 0;
        QTest::newRow("jpeg zero height") << b << "zero.jpg" << false << QSize();
    }

    {
        // Flat pictures compress to very little; the size guard must let
        // every honest file through.
        QImage flat(2400, 1600, QImage::Format_RGB32);
        // At 4:2:0 this picture is 150 x 100 units of six blocks, 90000 blocks, and on a flat
        // colour a block costs only a few bits. A limit on pixels per byte that is too strict
        // fails here first.
        flat.fill(Qt::white);
        QTest::newRow("flat 2400x1600 baseline")
            << tjEncode(flat, TJSAMP_420, 90) << "flat.jpg" << true << QSize(2400, 1600);
        QTest::newRow("flat 2400x1600 progressive")
            << tjEncode(flat, TJSAMP_420, 90, TJFLAG_PROGRESSIVE) << "flatp.jpg" << true << QSize(2400, 1600);
        QTest::newRow("flat 2400x1600 gray progressive")
            << tjEncode(flat.convertToFormat(QImage::Format_Grayscale8), TJSAMP_GRAY, 50, TJFLAG_PROGRESSIVE)
            << "flatg.jpg" << true << QSize(2400, 1600);
        QTest::newRow("flat 2000x1500 arithmetic")
            << libjpegArith(flat.copy(0, 0, 2000, 1500)) << "flata.jpg" << true << QSize(2000, 1500);
    }
    QTest::newRow("arithmetic") << libjpegArith(pattern(50, 30)) << "arith.jpg" << true << QSize(50, 30);
    {
        QByteArray b = libjpegArith(pattern(50, 30)); // claims 60000 x 60000
        // C9 is the frame header of sequential arithmetic coding. Its fields lie where those of C0
        // do, so the same offsets work; searching for C0 would not find this frame.
        const int sof = findMarker(b, 0xC9);
        b[sof + 5] = b[sof + 7] = char(60000 >> 8);
        b[sof + 6] = b[sof + 8] = char(60000 & 255);
        QTest::newRow("arithmetic claiming 60000x60000") << b << "arbig.jpg" << false << QSize();
    }
    // An empty name makes the test load the temporary folder itself. The empty bytes then serve
    // the memory half of the test, which must fail as well.
    QTest::newRow("folder") << QByteArray() << "" << false << QSize();

    const QByteArray bmp24 = makeBmp(10, 6, 24);
    QTest::newRow("bmp 24") << bmp24 << "a.bmp" << true << QSize(10, 6);
    QTest::newRow("bmp named .jpg") << bmp24 << "a.jpg" << true << QSize(10, 6);
    // A row of 10 pixels takes 30 bytes, padded to 32. Cutting 40 bytes therefore removes more
    // than a whole row, not just padding that a lenient reader could do without.
    QTest::newRow("bmp truncated") << bmp24.left(bmp24.size() - 40) << "t.bmp" << false << QSize();
    // The file header is 14 bytes long, so 20 bytes end inside the info header, before the height
    // is reached.
    QTest::newRow("bmp only file header") << bmp24.left(20) << "h.bmp" << false << QSize();
    {
        QByteArray b = bmp24.left(1024); // claims 100000 x 100000 with 1 KB of data
        b.append(1024 - b.size(), '\x55');
        // BMP fields are little-endian at fixed offsets from the start of the file: data offset at
        // 10, width at 18, height at 22, bits per pixel at 28. The patches in these rows use those
        // numbers directly.
        put32(b, 18, 100000);
        put32(b, 22, 100000);
        QTest::newRow("bmp claiming 100000x100000") << b << "huge.bmp" << false << QSize();
    }
    {
        // The length of run-length data does not follow from width and height, so the row size
        // times height test that settles uncompressed files cannot settle this one; the claim has
        // to be weighed against the data in another way.
        QByteArray b = makeBmp(64, 64, 8, false, true).left(2048);
        put32(b, 18, 100000);
        put32(b, 22, 100000);
        QTest::newRow("rle8 claiming 100000x100000") << b << "hugerle.bmp" << false << QSize();
    }
    {
        const QByteArray rle = makeBmp(64, 64, 8, false, true);
        QTest::newRow("rle8 truncated") << rle.left(rle.size() - 300) << "rlecut.bmp" << false << QSize();
    }
    {
        QByteArray b = bmp24;
        put32(b, 18, 0);
        QTest::newRow("bmp zero width") << b << "w0.bmp" << false << QSize();
    }
    {
        QByteArray b = bmp24;
        // A negative height means rows stored top first, so a reader negates it. The magnitude
        // here is 2147483648, one more than an int can hold, so the value must be refused before
        // it is negated as an int.
        put32(b, 22, qint64(INT_MIN));
        QTest::newRow("bmp height INT_MIN") << b << "hmin.bmp" << false << QSize();
    }
    {
        QByteArray b = bmp24;
        // The offset is 2147483632, only 15 below INT_MAX. Adding the 192 bytes of pixel data in a
        // 32-bit int would overflow, and a wrapped sum could pass for a position inside the file.
        put32(b, 10, 0x7FFFFFF0);
        QTest::newRow("bmp data offset past end") << b << "off.bmp" << false << QSize();
    }
    {
        QByteArray b = bmp24;
        put16(b, 28, 7);
        QTest::newRow("bmp 7 bits per pixel") << b << "bpp7.bmp" << false << QSize();
    }
}

void TestPicture::badAndOddFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(bool, loads);
    QFETCH(QSize, size);

    Picture pic;
    pic.Load(name.isEmpty() ? m_dir.path() : write(name, bytes));
    QCOMPARE(pic.IsValid(), loads);
    if (loads) {
        QCOMPARE(QSize(pic.GetWidth(), pic.GetHeight()), size);
        QVERIFY(pic.LastError().isEmpty());
    } else {
        QCOMPARE(pic.GetWidth(), 0);
        QCOMPARE(pic.GetHeight(), 0);
        QVERIFY2(!pic.LastError().isEmpty(), "a failure must say why");
        if (qEnvironmentVariableIsSet("SHOW_REASONS"))
            qInfo() << pic.LastError();
    }

    // The same outcome from memory.
    Picture fromMemory;
    // No name is passed here, so the outcome has to follow from the bytes alone. This is also why
    // a JPEG named .bmp and a BMP named .jpg are expected to load.
    QCOMPARE(fromMemory.LoadData(bytes), loads);
}

void TestPicture::bmpPixels_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("topDown");
    QTest::addColumn<bool>("rle8");
    for (int bpp : { 1, 4, 8, 24, 32 }) {
        QTest::addRow("%d-bit bottom-up", bpp) << bpp << false << false;
        QTest::addRow("%d-bit top-down", bpp) << bpp << true << false;
    }
    // The BMP format allows run-length data only in bottom-up pictures, so there is no top-down
    // row for it.
    QTest::newRow("rle8") << 8 << false << true;
}

void TestPicture::bmpPixels()
{
    QFETCH(int, bpp);
    QFETCH(bool, topDown);
    QFETCH(bool, rle8);
    // 13 wide: rows need padding for every depth.
    const int w = 13, h = 7;
    // A row of 13 pixels fills 2, 7, 13, 39 or 52 bytes at 1, 4, 8, 24 or 32 bits, and is stored
    // in 4, 8, 16, 40 or 52. A reader that gets the stride wrong shears the picture from the
    // second row on.
    Picture pic;
    QVERIFY2(pic.Load(write("p.bmp", makeBmp(w, h, bpp, topDown, rle8))), qPrintable(pic.LastError()));
    // Palette depths come out as RGB32 too, which holds only while the palette has a colour in it:
    // one made of grays alone loads as Grayscale8, as grayPaletteBmpStaysGray expects.
    QCOMPARE(pic.Image().format(), QImage::Format_RGB32);
    QCOMPARE(pic.GetWidth(), w);
    QCOMPARE(pic.GetHeight(), h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            QCOMPARE(pic.Image().pixel(x, y), expectedBmpPixel(x, y, bpp));
}

// Every pixel of a loaded BMP is the file's own: what an RLE stream skips
// is palette index 0, an index past the palette is black, and pixel data
// that start inside the headers are refused. Loaded with the heap filled
// with different bytes, the pictures must not differ.
void TestPicture::bmpEveryPixelIsDefined_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("indices"); // top row first; -1 = black; empty = refused
    // The indices are copied into a QList<int> because QFETCH needs exactly the type the column
    // was declared with.
    for (const CraftedBmp& c : craftedBmps())
        QTest::newRow(c.name) << c.file << QList<int>(c.indices.begin(), c.indices.end());
}

void TestPicture::bmpEveryPixelIsDefined()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, indices);
    const QString path = write("d.bmp", file);
    QImage first;
    for (int perturb : { 0x00, 0x55, 0xAA }) {
        // With glibc a nonzero value fills freed memory with that byte and newly allocated memory
        // with its complement: 0x55 gives fresh blocks of 0xAA, and 0xAA gives 0x55. Zero leaves
        // memory unfilled, so the three passes start from different contents, and a pixel the
        // loader never wrote shows up as a difference.
        mallopt(M_PERTURB, perturb);
        Picture pic;
        const bool loaded = pic.Load(path);
        // Switched off before the first check, since a failing QCOMPARE returns from the function
        // at once and would leave the filling on for the cases that follow.
        mallopt(M_PERTURB, 0);
        QCOMPARE(loaded, !indices.isEmpty());
        if (!loaded) {
            QVERIFY(!pic.LastError().isEmpty());
            continue;
        }
        const QImage& img = pic.Image();
        for (int i = 0; i < indices.size(); ++i) {
            const int x = i % img.width(), y = i / img.width();
            const QRgb want = indices[i] < 0 ? qRgb(0, 0, 0) : paletteColour(indices[i]);
            QVERIFY2(img.pixel(x, y) == want,
                qPrintable(QStringLiteral("(%1,%2) %3 want %4").arg(x).arg(y).arg(img.pixel(x, y), 8, 16).arg(want, 8, 16)));
        }
        // The QImage shares its pixels by reference count, so the first pass's picture stays alive
        // after its Picture is destroyed. Later passes are compared with it as a whole.
        if (first.isNull())
            first = img;
        QCOMPARE(img, first);
    }
}

// A BMP whose palette holds only grays is a gray picture, and its layers
// are written as one-component JPEGs, as a gray JPEG's are.
void TestPicture::grayPaletteBmpStaysGray_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("gray");
    QTest::addColumn<QList<int>>("levels"); // expected gray of each pixel, top row first

    BmpParts p;
    p.width = 4, p.height = 2, p.bpp = 8;
    for (int i = 0; i < 256; ++i)
        p.palette.push_back(qRgb(i, i, i));
    p.pixels = bytes({ 0, 64, 128, 255, 1, 2, 3, 4 }); // bottom row first
    // Rows are 4 bytes wide and need no padding. The file holds the bottom row first, so its
    // second four bytes, 1 to 4, are the top row and lead the expected levels.
    QTest::newRow("8-bit gray ramp") << makeBmp(p) << true << QList<int> { 1, 2, 3, 4, 0, 64, 128, 255 };
    // No pixel uses entry 200, yet the picture must now load as colour: the palette decides, not
    // the indices that occur in the data.
    p.palette[200] = qRgb(200, 10, 10);
    QTest::newRow("one colour among the grays") << makeBmp(p) << false << QList<int> {};
    BmpParts bw;
    bw.width = 8, bw.height = 1, bw.bpp = 1, bw.palette = { qRgb(0, 0, 0), qRgb(255, 255, 255) };
    // 0xA5 is 10100101 in binary and the highest bit is the leftmost pixel, which gives 255, 0,
    // 255, 0, 0, 255, 0, 255. The three zero bytes pad the row to four.
    bw.pixels = bytes({ 0xA5, 0, 0, 0 });
    QTest::newRow("1-bit black and white") << makeBmp(bw) << true << QList<int> { 255, 0, 255, 0, 0, 255, 0, 255 };
    BmpParts rle;
    rle.width = 3, rle.height = 1, rle.bpp = 8, rle.compression = 1;
    rle.palette = { qRgb(9, 9, 9), qRgb(90, 90, 90) };
    // The pair 2, 1 is a run of two pixels of index 1, and 0, 1 ends the bitmap. The third pixel
    // is never written and so takes index 0, level 9, which gives 90, 90, 9.
    rle.pixels = bytes({ 2, 1, 0, 1 });
    QTest::newRow("rle8 grays") << makeBmp(rle) << true << QList<int> { 90, 90, 9 };
}

void TestPicture::grayPaletteBmpStaysGray()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, gray);
    QFETCH(QList<int>, levels);
    Picture pic;
    QVERIFY2(pic.Load(write("g.bmp", file)), qPrintable(pic.LastError()));
    QCOMPARE(pic.Image().format(), gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    // Reading one byte per pixel is right only for Grayscale8. The colour row has no levels, so
    // the loop does not run for it.
    for (int i = 0; i < levels.size(); ++i)
        QCOMPARE(int(pic.Image().constScanLine(i / pic.GetWidth())[i % pic.GetWidth()]), levels[i]);
    // The gray format has to survive two steps, the crop into a new picture and the encoding of
    // that picture, for the JPEG to end up with a single component.
    Picture layer;
    QVERIFY(pic.Crop(Rect(0, 0, 2, 1), &layer));
    QByteArray jpeg;
    QVERIFY(layer.EncodeJpeg(&jpeg));
    const TjDecoded d = tjDecode(jpeg, gray);
    QVERIFY(d.ok);
    QCOMPARE(d.subsamp == int(TJSAMP_GRAY), gray);
}

// What a JPEG may cost follows from what its data can back, per coding
// mode; the hostile ones are refused before the work or the memory is
// spent, the honest ones open.
void TestPicture::costBoundedByData_data()
{
    QTest::addColumn<QByteArray>("file");
    // The text is matched as a substring of LastError, which ties the test to the Chinese wording:
    // "声称" (claims) for a size the data cannot back, "工作" (work) for too much decoding. Rewording
    // those messages means changing these rows.
    QTest::addColumn<QString>("refusal"); // part of the reason; empty = opens

    {
        // 1.1 MB of arithmetic-coded gray claiming 65500 x 65500, turned by
        // its EXIF tag: two 4 GB pictures for a megabyte.
        QImage flat(64, 64, QImage::Format_Grayscale8);
        flat.fill(128);
        QByteArray b = libjpegEncode(64, 64, 1, JCS_GRAYSCALE, [](jpeg_compress_struct& c) { c.arith_code = TRUE; },
            [&](int y) { return flat.constScanLine(y); });
        const int sof = findMarker(b, 0xC9);
        // 65500 is 0xFFDC, close to the format's limit of 65535 per side. At one gray byte per
        // pixel that is 4290250000 bytes, and orientation 6 swaps the sides, so turning the
        // picture needs a second buffer of that size.
        b[sof + 5] = b[sof + 7] = char(65500 >> 8);
        b[sof + 6] = b[sof + 8] = char(65500 & 255);
        QTest::newRow("arithmetic gray claiming 65500x65500, turned")
            << paddedTo(withOrientation(b, 6), 1100 * 1000) << "声称";
    }
    // One DC scan for 20000 x 20000 (781 KB, one bit a block): the other
    // scans are absent, the coefficient buffers would take 800 MB.
    QTest::newRow("progressive with only a DC scan, 20000x20000") << handmadeProgressive(20000, -1) << "声称";
    // 16384 x 16384 with 63 x 11 scans of end-of-band runs: minutes of work
    // for 700 KB.
    QTest::newRow("progressive with 694 scans, 16384x16384") << handmadeProgressive(16384, 10) << "工作";
    // The same shape at an honest size opens, however many scans.
    QTest::newRow("progressive with 694 scans, 512x512") << handmadeProgressive(512, 10) << "";
    QImage noise(1200, 900, QImage::Format_RGB32);
    // A fixed seed gives the same file on every run. The multiplication wraps modulo 2^32 by the
    // rules of unsigned arithmetic, and the shift drops the low byte, whose bits repeat soonest in
    // such a generator.
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
    QTest::newRow("real progressive") << tjEncode(noise, TJSAMP_420, 85, TJFLAG_PROGRESSIVE) << "";
}

void TestPicture::costBoundedByData()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, refusal);
    Picture pic;
    const bool loaded = pic.Load(write("c.jpg", file));
    if (qEnvironmentVariableIsSet("SHOW_REASONS"))
        qInfo() << pic.LastError();
    QCOMPARE(loaded, refusal.isEmpty());
    // An empty refusal is contained in any text, so this line tests something only for the refused
    // rows; there it makes sure the file was turned down for the expected reason and not for some
    // other damage.
    QVERIFY2(pic.LastError().contains(refusal), qPrintable(pic.LastError()));
    Picture fromMemory;
    QCOMPARE(fromMemory.LoadData(file), loaded);
}

// A FIFO or a device is refused at once: opening it would wait for a
// writer, or read forever.
void TestPicture::onlyRegularFilesAreRead()
{
    const QString fifo = m_dir.filePath("fifo.jpg");
    // Nothing ever opens the writing end, so a blocking open for reading would hang the whole run.
    // The type of the file has to be found out before it is opened or read.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : { fifo, QStringLiteral("/dev/zero") }) {
        Picture pic;
        QVERIFY(!pic.Load(path));
        QVERIFY2(pic.LastError().contains(QStringLiteral("不是普通文件")), qPrintable(pic.LastError()));
    }
}

void TestPicture::grayStaysGray()
{
    const QImage src = grayPattern(40, 24);
    Picture pic;
    QVERIFY(pic.LoadData(tjEncode(src, TJSAMP_GRAY, 100)));
    QCOMPARE(pic.Image().format(), QImage::Format_Grayscale8);
    QCOMPARE(pic.GetWidth(), 40);
    // Saving keeps one component.
    QByteArray out;
    QVERIFY(pic.EncodeJpeg(&out));
    const TjDecoded d = tjDecode(out, true);
    QVERIFY(d.ok);
    QCOMPARE(d.subsamp, int(TJSAMP_GRAY));
    QCOMPARE(d.colorspace, int(TJCS_GRAY));
}

void TestPicture::cmykOpens_data()
{
    QTest::addColumn<bool>("adobe");
    QTest::addColumn<bool>("progressive");
    QTest::newRow("adobe inverted") << true << false;
    QTest::newRow("plain cmyk") << false << false;
    QTest::newRow("adobe progressive") << true << true;
}

void TestPicture::cmykOpens()
{
    QFETCH(bool, adobe);
    QFETCH(bool, progressive);
    // Four flat 8x8 blocks per colour so compression keeps them nearly exact.
    const QRgb colours[4] = { qRgb(200, 30, 60), qRgb(20, 180, 90), qRgb(250, 250, 250), qRgb(10, 10, 120) };
    // Each colour covers a 16 x 16 square, numbered left to right and then down: pixel (20, 5)
    // gives 1 + 2 * 0, colour 1, and (5, 20) gives 0 + 2 * 1, colour 2.
    const auto colourAt = [&](int x, int y) { return colours[(x / 16) + 2 * (y / 16)]; };
    const QByteArray jpeg = libjpegCmyk(
        32, 32,
        [&](int x, int y, unsigned char* p) {
            const QRgb c = colourAt(x, y);
            // No black ink, so each ink is just the missing primary.
            if (adobe) { // stored inverted: 255 = no ink
                // For the first colour (200, 30, 60) this stores 200, 30, 60, 255, while the plain
                // branch stores 55, 225, 195, 0. Both must decode to the same RGB value.
                p[0] = uchar(qRed(c)), p[1] = uchar(qGreen(c)), p[2] = uchar(qBlue(c)), p[3] = 255;
            } else {
                p[0] = uchar(255 - qRed(c)), p[1] = uchar(255 - qGreen(c)), p[2] = uchar(255 - qBlue(c)),
                p[3] = 0;
            }
        },
        adobe, progressive);
    Picture pic;
    QVERIFY2(pic.LoadData(jpeg), qPrintable(pic.LastError()));
    QCOMPARE(pic.Image().format(), QImage::Format_RGB32);
    // Steps of 4 from 2 hit positions 2 and 6 of each 8-pixel block in both directions, so every
    // block is sampled four times.
    for (int y = 2; y < 32; y += 4) {
        for (int x = 2; x < 32; x += 4) {
            const QRgb got = pic.Image().pixel(x, y);
            const QRgb want = colourAt(x, y);
            QVERIFY2(qAbs(qRed(got) - qRed(want)) <= 3 && qAbs(qGreen(got) - qGreen(want)) <= 3
                    && qAbs(qBlue(got) - qBlue(want)) <= 3 && qAlpha(got) == 255,
                qPrintable(
                    QStringLiteral("(%1,%2) got %3 want %4").arg(x).arg(y).arg(got, 8, 16).arg(want, 8, 16)));
        }
    }

    // Black ink darkens: K at half strength halves every channel.
    const QByteArray dark = libjpegCmyk(
        16, 16, [&](int, int, unsigned char* p) { p[0] = p[1] = p[2] = adobe ? 255 : 0, p[3] = 128; }, adobe);
    // Loading into a Picture that already holds one must replace it. The stored K of 128 reads
    // differently per variant: inverted it leaves 128 of 255, plain it takes 128 away and leaves
    // 127, hence the two expected values.
    QVERIFY(pic.LoadData(dark));
    const int v = qRed(pic.Image().pixel(8, 8));
    QVERIFY2(qAbs(v - (adobe ? 128 : 127)) <= 3, qPrintable(QString::number(v)));
}

void TestPicture::progressiveOpens()
{
    const QImage src = pattern(77, 45);
    const QByteArray jpeg = tjEncode(src, TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
    // Makes sure the encoder really wrote a progressive frame (marker C2); otherwise the test
    // could pass on a baseline file.
    QVERIFY(findMarker(jpeg, 0xC2) > 0);
    Picture pic;
    QVERIFY2(pic.LoadData(jpeg), qPrintable(pic.LastError()));
    QCOMPARE(QSize(pic.GetWidth(), pic.GetHeight()), QSize(77, 45));
    const TjDecoded ref = tjDecode(jpeg, false);
    QVERIFY(ref.ok);
    // Rows are compared byte for byte, 77 * 4 = 308 bytes each, so the reference decode has to use
    // the memory layout of RGB32, the unused fourth byte included. No tolerance is given: both
    // decodes must agree exactly.
    for (int y = 0; y < 45; ++y)
        QVERIFY(memcmp(pic.Image().constScanLine(y), &ref.pixels[size_t(y) * 77 * 4], 77 * 4) == 0);
}

void TestPicture::exifOrientation_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("bigEndian");
    // Even orientations are written big-endian and odd ones little-endian, so both byte orders are
    // covered without doubling the table. The extra row for 6 repeats one orientation in the other
    // order.
    for (int o = 1; o <= 8; ++o)
        QTest::addRow("%d", o) << o << (o % 2 == 0);
    QTest::newRow("6 little-endian") << 6 << false;
    QTest::newRow("out of range 9 is ignored") << 9 << true;
}

// out(x', y') = stored(f(x', y')) as the EXIF tag defines it.
void TestPicture::exifOrientation()
{
    QFETCH(int, orientation);
    QFETCH(bool, bigEndian);
    const int W = 24, H = 16;
    // Both pictures are decoded from the same coded data, so the JPEG loss is the same in each and
    // the pixels can be compared exactly.
    const QByteArray plain = tjEncode(pattern(W, H), TJSAMP_444, 95);
    Picture stored, shown;
    QVERIFY(stored.LoadData(plain));
    QVERIFY(shown.LoadData(withOrientation(plain, orientation, bigEndian)));
    const bool swapped = orientation >= 5 && orientation <= 8;
    QCOMPARE(shown.GetWidth(), swapped ? H : W);
    QCOMPARE(shown.GetHeight(), swapped ? W : H);
    for (int y = 0; y < shown.GetHeight(); ++y) {
        for (int x = 0; x < shown.GetWidth(); ++x) {
            QPoint s;
            // Maps a shown pixel back to the stored one. With orientation 6, shown (0, 0) comes
            // from stored (0, 15), the bottom-left corner, which is a clockwise quarter turn; with
            // 8 it comes from (23, 0), the top-right corner. From 5 on the shown picture is 16 x
            // 24, so x and y trade places. An unknown value falls to the default and changes
            // nothing.
            switch (orientation) {
            case 2:
                s = { W - 1 - x, y };
                break;
            case 3:
                s = { W - 1 - x, H - 1 - y };
                break;
            case 4:
                s = { x, H - 1 - y };
                break;
            case 5:
                s = { y, x };
                break;
            case 6:
                s = { y, H - 1 - x };
                break;
            case 7:
                s = { W - 1 - y, H - 1 - x };
                break;
            case 8:
                s = { W - 1 - y, x };
                break;
            default:
                s = { x, y };
                break;
            }
            QCOMPARE(shown.Image().pixel(x, y), stored.Image().pixel(s));
        }
    }
}

void TestPicture::loadFromFileEqualsFromMemory()
{
    const QByteArray jpeg = tjEncode(pattern(300, 200), TJSAMP_420);
    Picture a, b;
    QVERIFY(a.Load(write("same.jpg", jpeg)));
    QVERIFY(b.LoadData(jpeg));
    QCOMPARE(a.Image(), b.Image());
}

void TestPicture::copiesAreIndependent()
{
    Picture a(pattern(20, 10));
    Picture b = a;
    QVERIFY(b.Mirror());
    // The expected image is generated afresh instead of kept from before, since a saved QImage
    // might share its pixels with the very data under test.
    QCOMPARE(a.Image(), pattern(20, 10));
    Picture c;
    c = a;
    // Image() on a non-const Picture hands out the image for writing. The write must reach only c,
    // even though c was just assigned from a.
    c.Image().setPixel(0, 0, qRgb(1, 2, 3));
    QCOMPARE(a.Image().pixel(0, 0), pattern(20, 10).pixel(0, 0));
}

void TestPicture::crop_data()
{
    // Rect holds left, top, right and bottom with the last two exclusive, while QRect takes a
    // position and a size. Rect(7, 9, 8, 10) is thus the single pixel QRect(7, 9, 1, 1), and
    // Rect(60, 0, 100, 5) is cut at 64 and leaves 4 columns.
    QTest::addColumn<Rect>("rect");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QRect>("expected"); // in source pixels

    // Picture is 64 x 48.
    QTest::newRow("inside") << Rect(0, 0, 10, 5) << true << QRect(0, 0, 10, 5);
    QTest::newRow("one pixel") << Rect(7, 9, 8, 10) << true << QRect(7, 9, 1, 1);
    QTest::newRow("bottom-right pixel") << Rect(63, 47, 64, 48) << true << QRect(63, 47, 1, 1);
    QTest::newRow("whole") << Rect(0, 0, 64, 48) << true << QRect(0, 0, 64, 48);
    QTest::newRow("past right edge") << Rect(60, 0, 100, 5) << true << QRect(60, 0, 4, 5);
    QTest::newRow("past every edge") << Rect(-5, -6, 70, 50) << true << QRect(0, 0, 64, 48);
    QTest::newRow("touches right edge only") << Rect(64, 0, 70, 5) << false << QRect();
    QTest::newRow("touches bottom edge only") << Rect(0, 48, 5, 60) << false << QRect();
    // The right edge 0 is exclusive, so the area ends just before the first column and nothing is
    // left.
    QTest::newRow("left of picture") << Rect(-10, 0, 0, 5) << false << QRect();
    QTest::newRow("empty") << Rect(5, 5, 5, 9) << false << QRect();
    QTest::newRow("inverted") << Rect(9, 9, 5, 5) << false << QRect();
    // The width of this rectangle is 4294967295, which overflows an int. The edges have to be
    // clipped to the picture before they are subtracted.
    QTest::newRow("extreme ints") << Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX) << true << QRect(0, 0, 64, 48);
}

void TestPicture::crop()
{
    QFETCH(Rect, rect);
    QFETCH(bool, ok);
    QFETCH(QRect, expected);
    const QImage src = pattern(64, 48);
    const Picture pic(src);
    Picture out(pattern(3, 3)); // any old content must go
    QCOMPARE(pic.Crop(rect, &out), ok);
    QCOMPARE(out.IsValid(), ok);
    if (ok)
        QCOMPARE(out.Image(), src.copy(expected));
    else
        QCOMPARE(out.GetWidth(), 0);
    QCOMPARE(pic.Image(), src);
}

void TestPicture::rightAnglesAreExact()
{
    for (const QImage& src : { pattern(5, 3), QImage(grayPattern(5, 3)) }) {
        Picture p(src);
        // The sides differ, so exchanged axes cannot go unnoticed. In the 3 x 5 result (0, 0)
        // comes from source (0, 2) and (2, 0) from source (0, 0).
        QVERIFY(p.RotateRight());
        QCOMPARE(p.GetWidth(), 3);
        QCOMPARE(p.GetHeight(), 5);
        QCOMPARE(p.Image().format(), src.format());
        // Clockwise: the left column becomes the top row.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 3; ++x)
                QCOMPARE(p.Image().pixel(x, y), src.pixel(y, 2 - x));
        QVERIFY(p.RotateLeft());
        QCOMPARE(p.Image(), src);

        Picture m(src);
        QVERIFY(m.Mirror());
        QCOMPARE(m.Image().pixel(0, 1), src.pixel(4, 1));
        // Works on the already mirrored picture, so both changes add up to a half turn: the
        // top-left pixel is now the source's bottom-right one, (4, 2).
        QVERIFY(m.Flip());
        QCOMPARE(m.Image().pixel(0, 0), src.pixel(4, 2));
    }
    Picture empty;
    QVERIFY(!empty.Mirror());
    QVERIFY(!empty.RotateLeft());
    QVERIFY(!empty.IsValid());
}

void TestPicture::saveRoundTrip_data()
{
    QTest::addColumn<bool>("gray");
    QTest::newRow("colour") << false;
    QTest::newRow("gray") << true;
}

void TestPicture::saveRoundTrip()
{
    QFETCH(bool, gray);
    // Smooth content: quality 90 keeps it within a few levels.
    QImage src(61, 37, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    // The ramps stay inside a byte: gray ends at 60 + 120 + 36 = 216, red at 40 + 180 = 220 and
    // green at 200 - 72 = 128. A wrap would put a sharp edge in the picture and break the small
    // error allowed below.
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            if (gray)
                src.scanLine(y)[x] = uchar(60 + x * 2 + y);
            else
                src.setPixel(x, y, qRgb(40 + x * 3, 200 - y * 2, 120));
        }
    const Picture pic(src);
    const QString path = m_dir.filePath(gray ? "gray.jpg" : "colour.jpg");
    QString error;
    QVERIFY2(pic.Save(path, &error), qPrintable(error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    // Same bytes through memory.
    QByteArray mem;
    QVERIFY(pic.EncodeJpeg(&mem));
    QCOMPARE(mem, bytes);

    // JFIF, baseline, quality 90 tables, 4:2:0 or one component.
    QVERIFY(bytes.mid(2, 2) == QByteArray("\xFF\xE0", 2));
    // Two bytes of start marker, two of APP0 marker and two of length come before the identifier,
    // which therefore begins at offset 6 and includes its closing zero.
    QCOMPARE(bytes.mid(6, 5), QByteArray("JFIF\0", 5));
    QVERIFY(findMarker(bytes, 0xC0) > 0);
    QCOMPARE(findMarker(bytes, 0xC2), -1);
    const int dqt = findMarker(bytes, 0xDB);
    QVERIFY(dqt > 0);
    // Standard luminance table scaled for quality 90: (q * 20 + 50) / 100.
    static const int stdLuma[8] = { 16, 11, 10, 16, 24, 40, 51, 61 }; // first row, natural order
    // A JPEG stores its table in zigzag order; these are the places where the entries of the first
    // natural row end up.
    static const int zigzagRow0[8] = { 0, 1, 5, 6, 14, 15, 27, 28 };
    // The table starts 5 bytes after the marker's offset: marker, length and one byte for
    // precision and table number. For i = 3 the value 16 gives (16 * 20 + 50) / 100 = 3, expected
    // at zigzag place 6, which is dqt + 11; for i = 7 the value 61 gives 12 at place 28.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(int(uchar(bytes[dqt + 5 + zigzagRow0[i]])), std::max(1, (stdLuma[i] * 20 + 50) / 100));

    const TjDecoded d = tjDecode(bytes, gray);
    QVERIFY(d.ok);
    QCOMPARE(d.width, 61);
    QCOMPARE(d.height, 37);
    QCOMPARE(d.subsamp, int(gray ? TJSAMP_GRAY : TJSAMP_420));
    QCOMPARE(d.colorspace, int(gray ? TJCS_GRAY : TJCS_YCbCr));
    int worst = 0;
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 61; ++x) {
            if (gray) {
                worst = std::max(worst, qAbs(int(d.pixels[size_t(y) * 61 + x]) - src.scanLine(y)[x]));
            } else {
                // The colour decode has four bytes per pixel in the order blue, green, red, so red
                // is p[2]. The gray one has a single byte per pixel, hence the different index
                // above.
                const unsigned char* p = &d.pixels[(size_t(y) * 61 + x) * 4];
                const QRgb s = src.pixel(x, y);
                worst = std::max(
                    { worst, qAbs(p[2] - qRed(s)), qAbs(p[1] - qGreen(s)), qAbs(p[0] - qBlue(s)) });
            }
        }
    QVERIFY2(worst <= 6, qPrintable(QString::number(worst)));

    // And it opens again as what it was saved as.
    Picture back;
    QVERIFY(back.Load(path));
    QCOMPARE(back.Image().format(), src.format());
}

void TestPicture::saveOverReadOnlyFails()
{
    const QString path = write("readonly.jpg", "precious");
    // On POSIX systems replacing a file by renaming another over it needs write permission on the
    // folder, not on the file, so the rename alone would not be stopped by this. Save has to
    // respect the target's own permission.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QString error;
    QVERIFY(!Picture(pattern(8, 8)).Save(path, &error));
    QVERIFY(!error.isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("precious"));
    // The only match may be the target itself; a second one would be a leftover file with a name
    // derived from it.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).filter("readonly").size(), 1);
}

void TestPicture::saveIntoMissingFolderFails()
{
    const QString folder = m_dir.filePath("missing");
    QString error;
    QVERIFY(!Picture(pattern(8, 8)).Save(folder + "/a.jpg", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(folder));
    // An empty picture is refused too, creating nothing.
    QVERIFY(!Picture().Save(m_dir.filePath("nothing.jpg"), &error));
    QVERIFY(!QFileInfo::exists(m_dir.filePath("nothing.jpg")));
}

void TestPicture::saveReplacesAtomically()
{
    // Uses a folder of its own, because the final listing must not see files written by other
    // cases.
    QTemporaryDir dir;
    const QString path = dir.filePath("x.jpg");
    QVERIFY(Picture(pattern(16, 16)).Save(path));
    // The second picture differs in size and in format, so reading back a width of 9 proves that
    // the old file was replaced.
    QVERIFY(Picture(grayPattern(9, 9)).Save(path));
    Picture back;
    QVERIFY(back.Load(path));
    QCOMPARE(back.GetWidth(), 9);
    // Nothing but the target is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "x.jpg" });
}

void TestPicture::drawMatchesExactStretch_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("target");
    QTest::addColumn<QRect>("clip");
    QTest::addColumn<QPoint>("translate");
    QTest::addColumn<bool>("gray");
    QTest::newRow("zoom in, odd ratio")
        << QSize(7, 5) << QRect(3, 2, 23, 17) << QRect(5, 4, 9, 11) << QPoint() << false;
    QTest::newRow("zoom out") << QSize(50, 40) << QRect(1, 1, 17, 13) << QRect(4, 3, 10, 8) << QPoint()
                              << false;
    QTest::newRow("exact x10") << QSize(6, 4) << QRect(0, 0, 60, 40) << QRect(13, 7, 25, 21) << QPoint()
                               << false;
    // The clip is given in painter coordinates. Moved by (-5, -7) it covers device columns -3 to
    // 16 and rows -4 to 10, so the device edge cuts it as well.
    QTest::newRow("translated painter")
        << QSize(7, 5) << QRect(-20, -10, 70, 50) << QRect(2, 3, 20, 15) << QPoint(-5, -7) << false;
    // Only the middle of the target is on the device. Column 0 shows source column 100 * 9 / 300 =
    // 3 and column 39 shows 139 * 9 / 300 = 4, so drawing has to start inside the picture.
    QTest::newRow("target beyond device")
        << QSize(9, 9) << QRect(-100, -100, 300, 300) << QRect(0, 0, 40, 30) << QPoint() << false;
    QTest::newRow("gray") << QSize(7, 5) << QRect(3, 2, 23, 17) << QRect(5, 4, 9, 11) << QPoint() << true;
}

void TestPicture::drawMatchesExactStretch()
{
    QFETCH(QSize, picture);
    QFETCH(QRect, target);
    QFETCH(QRect, clip);
    QFETCH(QPoint, translate);
    QFETCH(bool, gray);
    const QImage src = gray ? QImage(grayPattern(picture.width(), picture.height()))
                            : pattern(picture.width(), picture.height());
    const Picture pic(src);
    const QRgb background = qRgb(1, 2, 3);
    QImage canvas(40, 30, QImage::Format_RGB32);
    canvas.fill(background);
    {
        // The block ends the painter before the canvas is read. The translation is set before the
        // clip, so the clip is taken in translated coordinates, which is how the loop below tests
        // it.
        QPainter p(&canvas);
        p.translate(translate);
        p.setClipRect(clip);
        pic.Draw(p, target);
    }
    // 64-bit so that offset times picture size is computed without overflow before the division.
    const qint64 W = picture.width(), H = picture.height();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const int cx = x - translate.x(), cy = y - translate.y(); // painter coordinates
            QRgb want = background;
            if (clip.contains(cx, cy) && target.contains(cx, cy)) {
                // Nearest pixel, rounded down; the test on the target above keeps the offset from
                // being negative. In the first row canvas pixel (10, 8) is 7 and 6 into the
                // target, which gives 7 * 7 / 23 = 2 and 6 * 5 / 17 = 1, source pixel (2, 1).
                const int sx = int((cx - target.x()) * W / target.width());
                const int sy = int((cy - target.y()) * H / target.height());
                want = src.pixel(sx, sy);
            }
            QCOMPARE(canvas.pixel(x, y), want);
        }
    }
}

// A 150-megapixel canvas at zoom 10 is never materialised: drawing into a
// small device takes a moment whatever the zoom.
void TestPicture::drawCostFollowsVisibleArea()
{
    const Picture pic(pattern(300, 200));
    QImage canvas(200, 150, QImage::Format_RGB32);
    QElapsedTimer t;
    t.start();
    {
        QPainter p(&canvas);
        // The full target would be 3000000 x 2000000 pixels, far too many to scale first and clip
        // afterwards. The time limit is generous for the 200 x 150 that are visible.
        pic.Draw(p, QRect(-40000, -30000, 3000000, 2000000)); // zoom 10000
    }
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    // Device (0, 0) lies 40000 and 30000 into the target: 40000 * 300 / 3000000 = 4 and 30000 *
    // 200 / 2000000 = 3.
    QCOMPARE(canvas.pixel(0, 0), pic.Image().pixel(4, 3));
}

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc source has to be
// included after it for its slots to be found and linked.
QTEST_MAIN(TestPicture)
#include "tst_picture.moc"
