/*
 * Tests the row sources that read PNG, TIFF and WebP files, and Picture loading on top of them.
 * Files are made with helpers from LibraryPictures.h, written to a temporary folder, opened with
 * OpenRowSource and read in bands; the pixels must equal what the format's own library decodes,
 * compared as 16-bit RGBA whatever the source's format. Most of this is repeated from memory
 * through Picture::LoadData. Other tests cover orientation, pages, animation, gamma, damaged or
 * oversized input with a time limit, and tile decoding on several threads.
 */
#include "codec/OpenRowSource.h"
#include "codec/PictureMetadata.h"
#include "codec/PieceFormat.h"
#include "image/Picture.h"

#include "LibraryPictures.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTransform>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

using namespace libpics;

// Lets TiffLayout travel through a test data column. The macro has to stand outside any namespace
// and before the first use of the type in QVariant.
Q_DECLARE_METATYPE(libpics::TiffLayout)

namespace {

// Gives an empty array when the file cannot be opened, so callers notice a failure only by the
// load that follows.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is closed on return, so the bytes are on their way to disk before a test opens the
// path.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Everything a source gives, read in odd-sized bands.
QImage readAll(RowSource& source)
{
    QImage img(source.Width(), source.Height(), source.Format());
    // NextRow moves on with every band. The request stays at 7 rows even when fewer are left, so a
    // source has to stop at its last row or it would write past the picture. A result of 0 or less
    // gives a null image instead of an endless loop.
    while (source.NextRow() < source.Height())
        if (source.ReadRows(img.scanLine(source.NextRow()), img.bytesPerLine(), 7) <= 0)
            return {};
    return img;
}

// Builds one complete chunk, so that hand-made data passes the CRC check and a test reaches the
// fault it is after.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray c;
    c.resize(4);
    // The length counts the data alone, whereas the CRC covers type and data. With 4 bytes of data
    // the whole chunk is 4 + 4 + 4 + 4 = 16 bytes.
    qToBigEndian<quint32>(quint32(data.size()), c.data());
    const QByteArray body = QByteArray(type, 4) + data;
    c += body;
    QByteArray crc(4, 0);
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc.data());
    return c + crc;
}

// Sets a classic little-endian TIFF's first-page entry to value (SHORT or
// LONG held in the entry itself).
QByteArray patchTiff(QByteArray tiff, int tag, quint32 value)
{
    // Bytes 4 to 7 of the header give the directory's offset. It starts with a 2-byte count,
    // followed by 12-byte entries: tag at 0, type at 2, number of values at 4, the value or its
    // offset at 8.
    const quint32 ifd = qFromLittleEndian<quint32>(tiff.constData() + 4);
    const int count = qFromLittleEndian<quint16>(tiff.constData() + ifd);
    for (int i = 0; i < count; ++i) {
        char* e = tiff.data() + ifd + 2 + 12 * i;
        if (qFromLittleEndian<quint16>(e) != tag)
            continue;
        // A SHORT fills only the first two bytes of the value field, so just the low 16 bits of
        // value are kept. If the tag is missing, the file comes back unchanged.
        if (qFromLittleEndian<quint16>(e + 2) == TIFF_SHORT)
            qToLittleEndian<quint16>(quint16(value), e + 8);
        else
            qToLittleEndian<quint32>(value, e + 8);
    }
    return tiff;
}

} // namespace

class TestRowSources : public QObject {
    Q_OBJECT

private slots:
    void png_data();
    void png();
    void tiff_data();
    void tiff();
    void tiffOrientation();
    void tiffPages();
    void webp_data();
    void webp();
    void webpAnimation();
    void damaged_data();
    void damaged();
    void hugeTextChunk();
    void gammaKept();
    void tilesOnThreads();

private:
    // Shared by all tests; several rows reuse one file name and overwrite the file before them.
    QTemporaryDir m_dir;
};

void TestRowSources::png_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<bool>("trns");
    QTest::addColumn<int>("format");
    const int G = PNG_COLOR_TYPE_GRAY, GA = PNG_COLOR_TYPE_GRAY_ALPHA, RGB = PNG_COLOR_TYPE_RGB,
              RGBA = PNG_COLOR_TYPE_RGBA, P = PNG_COLOR_TYPE_PALETTE;
    // Below 16 bits each gray or palette depth is expanded to 8 bits per channel, so the depth
    // does not show in the resulting format. A tRNS chunk does: it turns gray and RGB32 into
    // ARGB32.
    for (int d : { 1, 2, 4, 8 }) {
        QTest::addRow("gray %d", d) << G << d << false << false << int(QImage::Format_Grayscale8);
        QTest::addRow("gray %d tRNS", d) << G << d << false << true << int(QImage::Format_ARGB32);
        QTest::addRow("palette %d", d) << P << d << false << false << int(QImage::Format_RGB32);
        QTest::addRow("palette %d tRNS", d) << P << d << false << true << int(QImage::Format_ARGB32);
    }
    // 16-bit samples keep their depth: gray stays Grayscale16, and the others get a 64-bit format,
    // with X in place of A if the file has no transparency.
    QTest::newRow("gray 16") << G << 16 << false << false << int(QImage::Format_Grayscale16);
    QTest::newRow("gray 16 tRNS") << G << 16 << false << true << int(QImage::Format_RGBA64);
    QTest::newRow("gray+alpha 8") << GA << 8 << false << false << int(QImage::Format_ARGB32);
    QTest::newRow("gray+alpha 16") << GA << 16 << false << false << int(QImage::Format_RGBA64);
    QTest::newRow("RGB 8") << RGB << 8 << false << false << int(QImage::Format_RGB32);
    QTest::newRow("RGB 8 tRNS") << RGB << 8 << false << true << int(QImage::Format_ARGB32);
    QTest::newRow("RGB 16") << RGB << 16 << false << false << int(QImage::Format_RGBX64);
    QTest::newRow("RGB 16 tRNS") << RGB << 16 << false << true << int(QImage::Format_RGBA64);
    QTest::newRow("RGBA 8") << RGBA << 8 << false << false << int(QImage::Format_ARGB32);
    QTest::newRow("RGBA 16") << RGBA << 16 << false << false << int(QImage::Format_RGBA64);
    // Interlaced files have to give the same rows from top to bottom, although their pixels are
    // stored in seven passes over the whole picture.
    QTest::newRow("interlaced RGBA 8") << RGBA << 8 << true << false << int(QImage::Format_ARGB32);
    QTest::newRow("interlaced gray 1") << G << 1 << true << false << int(QImage::Format_Grayscale8);
    QTest::newRow("interlaced palette 4 tRNS") << P << 4 << true << true << int(QImage::Format_ARGB32);
    QTest::newRow("interlaced RGB 16") << RGB << 16 << true << false << int(QImage::Format_RGBX64);
}

void TestRowSources::png()
{
    QFETCH(int, type);
    QFETCH(int, depth);
    QFETCH(bool, interlaced);
    QFETCH(bool, trns);
    QFETCH(int, format);
    // An odd width makes packed rows end inside a byte: 37 pixels of 1 bit take 5 bytes and leave
    // 3 bits over, which must not turn into pixels.
    const QByteArray file = WritePng(37, 23, PngLayout { type, depth, interlaced, trns });
    QVERIFY(!file.isEmpty());
    const QString path = m_dir.filePath(QStringLiteral("p.png"));
    QVERIFY(writeFile(path, file));
    const Rgba16 expected = ReadPng(file);
    // Makes sure the reference itself was read before anything is compared with it.
    QCOMPARE(expected.w, 37);

    QString error;
    std::unique_ptr<RowSource> source = OpenRowSource(path, 0, &error);
    QVERIFY2(source, qPrintable(error));
    QCOMPARE(int(source->Format()), format);
    const Rgba16 got = FromImage(readAll(*source));
    QVERIFY2(got == expected, qPrintable(got.Difference(expected)));
    // Past the last row a source answers 0 and leaves the buffer alone, so a null pointer is
    // allowed here.
    QCOMPARE(source->ReadRows(nullptr, 0, 1), 0);

    Picture picture;
    QVERIFY2(picture.Load(path), qPrintable(picture.LastError()));
    QVERIFY(FromImage(picture.Image()) == expected);
    // The same bytes from memory must give the same picture as from the file.
    QVERIFY(picture.LoadData(file));
    QVERIFY(FromImage(picture.Image()) == expected);
}

void TestRowSources::tiff_data()
{
    QTest::addColumn<TiffLayout>("layout");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("bySamples"); // compare with the samples libtiff decodes, else its RGBA reader
    // An extra of -1 stands for no extra sample; it differs from both alpha kinds, so tiff() can
    // tell associated alpha by this field.
    const auto layout = [](int photometric, int spp, int bps, int extra, int compression, bool tiled) {
        TiffLayout s;
        s.photometric = photometric;
        s.spp = spp;
        s.bps = bps;
        s.extra = extra;
        s.compression = compression;
        s.tiled = tiled;
        return s;
    };
    const int A = EXTRASAMPLE_ASSOCALPHA, U = EXTRASAMPLE_UNASSALPHA;
    QTest::newRow("gray 8, strips") << layout(PHOTOMETRIC_MINISBLACK, 1, 8, -1, COMPRESSION_NONE, false) << int(QImage::Format_Grayscale8) << true;
    QTest::newRow("gray 16, LZW") << layout(PHOTOMETRIC_MINISBLACK, 1, 16, -1, COMPRESSION_LZW, false) << int(QImage::Format_Grayscale16) << true;
    QTest::newRow("white-is-zero 8, PackBits") << layout(PHOTOMETRIC_MINISWHITE, 1, 8, -1, COMPRESSION_PACKBITS, false) << int(QImage::Format_Grayscale8) << true;
    QTest::newRow("gray+alpha 8, tiles") << layout(PHOTOMETRIC_MINISBLACK, 2, 8, U, COMPRESSION_DEFLATE, true) << int(QImage::Format_ARGB32) << true;
    QTest::newRow("RGB 8, Deflate tiles") << layout(PHOTOMETRIC_RGB, 3, 8, -1, COMPRESSION_ADOBE_DEFLATE, true) << int(QImage::Format_RGB32) << true;
    QTest::newRow("RGB 16, PackBits tiles") << layout(PHOTOMETRIC_RGB, 3, 16, -1, COMPRESSION_PACKBITS, true) << int(QImage::Format_RGBX64) << true;
    QTest::newRow("RGBA 8 unassociated, LZW") << layout(PHOTOMETRIC_RGB, 4, 8, U, COMPRESSION_LZW, false) << int(QImage::Format_ARGB32) << true;
    QTest::newRow("RGBA 8 associated") << layout(PHOTOMETRIC_RGB, 4, 8, A, COMPRESSION_NONE, false) << int(QImage::Format_ARGB32) << true;
    QTest::newRow("RGBA 16 unassociated, tiles") << layout(PHOTOMETRIC_RGB, 4, 16, U, COMPRESSION_DEFLATE, true) << int(QImage::Format_RGBA64) << true;
    QTest::newRow("RGBA 16 associated, tiles") << layout(PHOTOMETRIC_RGB, 4, 16, A, COMPRESSION_LZW, true) << int(QImage::Format_RGBA64) << true;
    QTest::newRow("JPEG RGB, strips") << layout(PHOTOMETRIC_RGB, 3, 8, -1, COMPRESSION_JPEG, false) << int(QImage::Format_RGB32) << true;
    QTest::newRow("JPEG YCbCr, tiles") << layout(PHOTOMETRIC_YCBCR, 3, 8, -1, COMPRESSION_JPEG, true) << int(QImage::Format_RGB32) << true;
    // BigTIFF has 8-byte offsets and larger directory entries, so one tiled and one stripped file
    // check that reading does not depend on the classic layout.
    TiffLayout big = layout(PHOTOMETRIC_RGB, 4, 8, U, COMPRESSION_DEFLATE, true);
    big.bigTiff = true;
    QTest::newRow("BigTIFF RGBA 8, tiles") << big << int(QImage::Format_ARGB32) << true;
    TiffLayout bigStrips = layout(PHOTOMETRIC_MINISBLACK, 1, 16, -1, COMPRESSION_NONE, false);
    bigStrips.bigTiff = true;
    QTest::newRow("BigTIFF gray 16, strips") << bigStrips << int(QImage::Format_Grayscale16) << true;
    // From here on the expected pixels come from libtiff's RGBA reader. All of these layouts
    // arrive as RGB32, even 1-bit gray.
    QTest::newRow("palette 8") << layout(PHOTOMETRIC_PALETTE, 1, 8, -1, COMPRESSION_LZW, false) << int(QImage::Format_RGB32) << false;
    QTest::newRow("palette 4") << layout(PHOTOMETRIC_PALETTE, 1, 4, -1, COMPRESSION_NONE, false) << int(QImage::Format_RGB32) << false;
    QTest::newRow("gray 1") << layout(PHOTOMETRIC_MINISBLACK, 1, 1, -1, COMPRESSION_PACKBITS, false) << int(QImage::Format_RGB32) << false;
    QTest::newRow("CMYK 8") << layout(PHOTOMETRIC_SEPARATED, 4, 8, -1, COMPRESSION_DEFLATE, false) << int(QImage::Format_RGB32) << false;
    TiffLayout planes = layout(PHOTOMETRIC_RGB, 3, 8, -1, COMPRESSION_NONE, false);
    planes.separate = true;
    QTest::newRow("RGB 8, separate planes") << planes << int(QImage::Format_RGB32) << false;
}

void TestRowSources::tiff()
{
    QFETCH(TiffLayout, layout);
    QFETCH(int, format);
    QFETCH(bool, bySamples);
    const QString path = m_dir.filePath(QStringLiteral("t.tif"));
    // Neither 41 nor 29 is a multiple of 16, as tile sides must be, so the last tiles reach past
    // the picture and their surplus has to be dropped.
    QVERIFY(WriteTiff(path, 41, 29, layout));

    QString error;
    std::unique_ptr<RowSource> source = OpenRowSource(path, 0, &error);
    QVERIFY2(source, qPrintable(error));
    QCOMPARE(int(source->Format()), format);
    Rgba16 got = FromImage(readAll(*source));
    // A failed read gives a null image, so the width catches it and the source's own error is
    // shown instead of a pixel difference.
    QVERIFY2(got.w == 41, qPrintable(source->LastError()));
    Rgba16 expected = bySamples ? ReadTiffSamples(path) : ReadTiffRgba(path);
    QCOMPARE(expected.w, 41);
    // The picture holds straight alpha while the file stores colours already multiplied by it.
    // Multiplying again is compared, not dividing, because division cannot bring back colour lost
    // at low alpha.
    if (layout.extra == EXTRASAMPLE_ASSOCALPHA)
        got = Premultiplied(got, layout.bps); // what the file stores
    QVERIFY2(got == expected, qPrintable(got.Difference(expected)));

    Picture picture;
    QVERIFY2(picture.LoadData(readFile(path)), qPrintable(picture.LastError()));
    Rgba16 fromMemory = FromImage(picture.Image());
    if (layout.extra == EXTRASAMPLE_ASSOCALPHA)
        fromMemory = Premultiplied(fromMemory, layout.bps);
    QVERIFY(fromMemory == expected);
}

void TestRowSources::tiffOrientation()
{
    // Turned upright like an EXIF orientation: 180° as libtiff itself turns
    // it, 90° against the stored samples turned by hand.
    TiffLayout s;
    s.orientation = ORIENTATION_BOTRIGHT;
    // The same path is written again for the second orientation, so the later Load has to read the
    // file anew.
    const QString path = m_dir.filePath(QStringLiteral("o.tif"));
    QVERIFY(WriteTiff(path, 20, 11, s));
    Picture picture;
    QVERIFY2(picture.Load(path), qPrintable(picture.LastError()));
    QVERIFY(FromImage(picture.Image()) == ReadTiffRgba(path));

    s.orientation = ORIENTATION_RIGHTTOP; // 6: turn 90° clockwise to show
    QVERIFY(WriteTiff(path, 20, 11, s));
    QVERIFY(picture.Load(path));
    QCOMPARE(picture.Image().size(), QSize(11, 20));
    const Rgba16 stored = ReadTiffSamples(path);
    Rgba16 turned { 11, 20, std::vector<quint16>(11 * 20 * 4) };
    // Turning clockwise takes pixel x, y from column y and row 10 - x of the stored 20 x 11
    // picture: the top left corner shown is the bottom left one stored. Eight bytes are the four
    // 16-bit channels of one pixel.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 11; ++x)
            std::memcpy(turned.at(x, y), stored.at(y, 10 - x), 8);
    QVERIFY(FromImage(picture.Image()) == turned);
}

void TestRowSources::tiffPages()
{
    TiffLayout s;
    s.pages = 3;
    const QString path = m_dir.filePath(QStringLiteral("pages.tif"));
    QVERIFY(WriteTiff(path, 16, 9, s));
    QString error;
    std::unique_ptr<RowSource> first = OpenRowSource(path, 0, &error);
    QVERIFY(first);
    // Opening the first page of several leaves a note with the page count, so that the user learns
    // there is more.
    QVERIFY(first->Note().contains(QStringLiteral("3 页")));
    // Page numbers count from 0 here but from 1 in messages: asking for page 3 of three fails with
    // a text about page 4. The first source is still open meanwhile, so two can read one file.
    std::unique_ptr<RowSource> second = OpenRowSource(path, 1, &error);
    QVERIFY2(second, qPrintable(error));
    QVERIFY(FromImage(readAll(*second)) == ReadTiffSamples(path, 1));
    // If the helper wrote equal pages, the comparison above could not tell the second from the
    // first.
    QVERIFY(!(ReadTiffSamples(path, 0) == ReadTiffSamples(path, 1)));
    QVERIFY(!OpenRowSource(path, 3, &error));
    QVERIFY2(error.contains(QStringLiteral("没有第 4 页")), qPrintable(error));
}

void TestRowSources::webp_data()
{
    QTest::addColumn<bool>("lossless");
    QTest::addColumn<bool>("alpha");
    QTest::newRow("lossy") << false << false;
    QTest::newRow("lossy, alpha") << false << true;
    QTest::newRow("lossless") << true << false;
    QTest::newRow("lossless, alpha") << true << true;
}

void TestRowSources::webp()
{
    QFETCH(bool, lossless);
    QFETCH(bool, alpha);
    QImage img = NoiseArgb(33, 21);
    // RGB32 drops the alpha before encoding, so the file has none and the source must report RGB32
    // as well.
    if (!alpha)
        img = img.convertToFormat(QImage::Format_RGB32);
    const QByteArray file = WriteWebp(img, lossless);
    const QString path = m_dir.filePath(QStringLiteral("w.webp"));
    QVERIFY(writeFile(path, file));
    QString error;
    std::unique_ptr<RowSource> source = OpenRowSource(path, 0, &error);
    QVERIFY2(source, qPrintable(error));
    QCOMPARE(source->Format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const Rgba16 got = FromImage(readAll(*source));
    // Lossy files can be compared exactly too, because both sides decode the same bytes and
    // neither is held against the original picture.
    const Rgba16 expected = ReadWebp(file);
    QVERIFY2(got == expected, qPrintable(got.Difference(expected)));
    if (lossless && alpha) // the library keeps what is visible; so do we
        QVERIFY(Premultiplied(got, 8) == Premultiplied(FromImage(img), 8));
    // A still picture has nothing to remark on; only the animation below leaves a note.
    QVERIFY(source->Note().isEmpty());
}

void TestRowSources::webpAnimation()
{
    WebPAnimEncoderOptions options;
    QVERIFY(WebPAnimEncoderOptionsInit(&options));
    WebPAnimEncoder* enc = WebPAnimEncoderNew(24, 16, &options);
    QVERIFY(enc);
    WebPConfig config;
    QVERIFY(WebPConfigInit(&config));
    config.lossless = 1;
    const QImage first = NoiseArgb(24, 16);
    QImage second = first;
    // One opaque colour, clearly unlike the noise of the first frame, so that showing the wrong
    // frame or a blend of both would be noticed.
    second.fill(qRgba(10, 200, 30, 255));
    int timestamp = 0;
    for (const QImage& frame : { first, second }) {
        WebPPicture pic;
        QVERIFY(WebPPictureInit(&pic));
        // Lossless encoding works from ARGB samples; without this flag the import would convert
        // the picture to YUV and lose detail.
        pic.use_argb = 1;
        pic.width = 24;
        pic.height = 16;
        QVERIFY(WebPPictureImportBGRA(&pic, frame.constBits(), int(frame.bytesPerLine())));
        QVERIFY(WebPAnimEncoderAdd(enc, &pic, timestamp, &config));
        WebPPictureFree(&pic);
        timestamp += 100;
    }
    // A null frame closes the animation. Its timestamp, 200 after frames at 0 and 100, is what
    // gives the last frame its duration.
    WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    QVERIFY(WebPAnimEncoderAssemble(enc, &data));
    WebPAnimEncoderDelete(enc);
    // Copies the bytes, because the next line frees the ones that libwebp allocated.
    const QByteArray file(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
    WebPDataClear(&data);

    Picture picture;
    QVERIFY2(picture.LoadData(file), qPrintable(picture.LastError()));
    QVERIFY(picture.LoadNote().contains(QStringLiteral("第一帧")));
    // The first frame as shown: its visible colour, wherever it is not transparent.
    QVERIFY(Premultiplied(FromImage(picture.Image()), 8) == Premultiplied(FromImage(first), 8));
}

void TestRowSources::damaged_data()
{
    // The second column is a part of the message expected, so a file must be refused for its own
    // fault and not for just any.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("fault");
    const QByteArray png = WritePng(64, 48, PngLayout { PNG_COLOR_TYPE_RGBA, 8, false, false });
    QTest::newRow("PNG cut short") << png.left(png.size() * 6 / 10) << QStringLiteral("不完整");
    QByteArray badCrc = png;
    // The position of the type, not of the chunk: 20 further on is the 17th byte of the compressed
    // data. The stored CRC stays as it was and no longer fits.
    const int idat = int(badCrc.indexOf("IDAT"));
    badCrc[idat + 20] = char(badCrc[idat + 20] ^ 0x55);
    QTest::newRow("PNG IDAT with a wrong CRC") << badCrc << QStringLiteral("CRC");
    QByteArray header = png;
    header[18] = 0x7F; // width 0x7f000040
    QTest::newRow("PNG IHDR with a wrong CRC") << header << QStringLiteral("CRC");
    // A header claiming 100000 x 100000 pixels over a few bytes of data.
    QByteArray ihdr(13, 0);
    qToBigEndian<quint32>(100000, ihdr.data());
    qToBigEndian<quint32>(100000, ihdr.data() + 4);
    // Bit depth 8 and colour type 6, RGBA; the zeros left behind mean the standard compression and
    // filter and no interlacing. At 4 bytes a pixel the claim amounts to 40 GB. pngChunk gives it
    // a valid CRC, so the size is what gets it refused.
    ihdr[8] = 8;
    ihdr[9] = 6;
    const QByteArray claim = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr)
        + pngChunk("IDAT", QByteArray::fromHex("789c030000000001")) + pngChunk("IEND", {});
    QTest::newRow("PNG claiming 10 gigapixels") << claim << QStringLiteral("不可能装下");
    QTest::newRow("PNG signature only") << QByteArray("\x89PNG\r\n\x1a\n", 8) << QStringLiteral("不完整");

    TiffLayout s;
    s.tiled = true;
    // One 64 x 64 tile covers the whole picture, so its offset is a single value held in the
    // directory entry, which is what patchTiff can change.
    s.tile = 64;
    // The process number keeps two test runs at the same time from using each other's file; it is
    // removed as soon as it is read.
    const QString path = QDir::temp().filePath(QStringLiteral("korvel-damaged-%1.tif").arg(QCoreApplication::applicationPid()));
    WriteTiff(path, 64, 64, s);
    const QByteArray tiff = readFile(path);
    QFile::remove(path);
    QTest::newRow("TIFF cut short") << tiff.left(tiff.size() / 2) << QStringLiteral("TIFF");
    QTest::newRow("TIFF of unknown compression") << patchTiff(tiff, TIFFTAG_COMPRESSION, 34999) << QStringLiteral("压缩方式");
    // An offset of nearly 2 GB, far beyond the end of this small file.
    QTest::newRow("TIFF tile past the end") << patchTiff(tiff, TIFFTAG_TILEOFFSETS, 0x7FFF0000u) << QStringLiteral("TIFF 文件已损坏");
    QTest::newRow("TIFF claiming 10 gigapixels")
        << patchTiff(patchTiff(tiff, TIFFTAG_IMAGEWIDTH, 100000), TIFFTAG_IMAGELENGTH, 100000) << QStringLiteral("TIFF");
    // A valid header whose directory should start at byte 8, exactly where the file ends.
    QTest::newRow("TIFF header only") << QByteArray("II*\0\x08\0\0\0", 8) << QStringLiteral("TIFF");

    const QByteArray webp = WriteWebp(NoiseArgb(40, 30), false);
    QTest::newRow("WebP cut short") << webp.left(webp.size() / 2) << QStringLiteral("WebP");
    QByteArray webpBits = webp;
    // The first 40 bytes stay as they were, then every third byte is overwritten, so the file is
    // still recognised as WebP and fails further in.
    for (qsizetype i = 40; i < webpBits.size(); i += 3)
        webpBits[i] = char(0xFF);
    QTest::newRow("WebP with scrambled data") << webpBits << QStringLiteral("WebP");
}

void TestRowSources::damaged()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, fault);
    // The extension says nothing about the format, so it has to be recognised by content, as it is
    // for data in memory.
    const QString path = m_dir.filePath(QStringLiteral("damaged.bin"));
    QVERIFY(writeFile(path, file));
    QElapsedTimer clock;
    clock.start();
    Picture picture;
    QVERIFY(!picture.Load(path));
    QVERIFY2(picture.LastError().contains(fault), qPrintable(picture.LastError()));
    // A failed load leaves no half-read picture behind.
    QVERIFY(!picture.IsValid());
    QVERIFY(!picture.LoadData(file));
    QVERIFY2(picture.LastError().contains(fault), qPrintable(picture.LastError()));
    // Covers both loads. Huge claimed sizes must be turned down from the header, before memory is
    // reserved or rows are decoded.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestRowSources::hugeTextChunk()
{
    // 256 MB of text squeezed into a quarter megabyte: we keep no text, so
    // it is passed over, never inflated, and the picture opens.
    const QByteArray text(256 << 20, ' ');
    // An upper limit to size the buffer by; compress2 replaces it with the true length, to which
    // the buffer is then cut.
    uLongf packedSize = compressBound(uLong(text.size()));
    QByteArray packed(qsizetype(packedSize), 0);
    QCOMPARE(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(text.constData()),
                 uLong(text.size()), 9),
        Z_OK);
    packed.resize(qsizetype(packedSize));
    // A zTXt chunk starts with the keyword, a zero byte and the compression method 0. The count of
    // 9 is needed because the literal would otherwise end at its first zero.
    const QByteArray chunk = pngChunk("zTXt", QByteArray("Comment\0\0", 9) + packed);
    const QByteArray file = WritePng(30, 20, PngLayout { PNG_COLOR_TYPE_RGB, 8, false, false }, chunk);
    QElapsedTimer clock;
    clock.start();
    Picture picture;
    QVERIFY2(picture.LoadData(file), qPrintable(picture.LastError()));
    QVERIFY(FromImage(picture.Image()) == ReadPng(file));
    // The time includes the reference reading in the line above. Inflating 256 MB of text, or
    // building a string of it, should not fit in.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

void TestRowSources::gammaKept()
{
    // gAMA says how the samples were meant; a PNG piece says the same.
    QByteArray gama(4, 0);
    // gAMA holds the gamma times 100000, so 45455 is 1 / 2.2.
    qToBigEndian<quint32>(45455, gama.data());
    const QByteArray file = WritePng(12, 8, PngLayout { PNG_COLOR_TYPE_RGBA, 8, false, false }, pngChunk("gAMA", gama));
    Picture picture;
    QVERIFY(picture.LoadData(file));
    QCOMPARE(picture.Metadata()->pngGamma, 45455);
    PieceFormat png;
    png.kind = PieceFormat::Kind::Png;
    QByteArray piece;
    QVERIFY(picture.Encode(png, &piece));
    const int at = int(piece.indexOf("gAMA"));
    QVERIFY(at > 0);
    // The search finds the chunk's type, and its value follows those four bytes. Position 0 would
    // be impossible, as the signature comes first.
    QCOMPARE(qFromBigEndian<quint32>(piece.constData() + at + 4), 45455u);
    // The samples themselves must stay as they were: the gamma is passed on, not applied.
    QVERIFY(FromImage(picture.Image()) == ReadPng(piece));
}

// A tiled TIFF file read with several decoding threads gives the rows one
// thread gives; cut short, it fails with libtiff's reason on any of them.
void TestRowSources::tilesOnThreads()
{
    TiffLayout t;
    t.spp = 4;
    t.extra = EXTRASAMPLE_ASSOCALPHA;
    t.tiled = true;
    t.compression = COMPRESSION_DEFLATE;
    const QString path = m_dir.filePath(QStringLiteral("threads.tif"));
    QVERIFY(WriteTiff(path, 300, 70, t));
    // Unlike the helper of the same name, this reads into plain bytes without padding and keeps
    // the reason for a failure: 300 pixels of 4 bytes make rows of 1200 bytes, 84000 in all.
    const auto readAll = [&](int threads, QByteArray* rows, QString* error) {
        const std::unique_ptr<RowSource> source = OpenRowSource(path, 0, error);
        if (!source)
            return false;
        // Set before the first row is read, so that the whole file is decoded with this number of
        // threads.
        source->SetDecodeThreads(threads);
        const qsizetype stride = qsizetype(source->Width()) * source->BytesPerPixel();
        rows->resize(stride * source->Height());
        while (source->NextRow() < source->Height()) {
            // Bands of 7 rows end inside a row of tiles, so tiles already decoded have to be kept
            // from one call to the next.
            const int n = source->ReadRows(reinterpret_cast<uchar*>(rows->data()) + source->NextRow() * stride, stride, 7);
            if (n <= 0) {
                *error = source->LastError();
                return false;
            }
        }
        return true;
    };
    QByteArray one, four;
    QString error;
    QVERIFY2(readAll(1, &one, &error), qPrintable(error));
    QVERIFY2(readAll(4, &four, &error), qPrintable(error));
    QCOMPARE(four, one);

    // Tiles past the first ones made garbage (the directory stays whole):
    // the tile that no longer inflates fails the read, on whichever thread.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Overwrites a third of the file starting at 30 percent, so it ends near 63 percent and the
    // file keeps its length.
    QVERIFY(file.seek(file.size() * 3 / 10));
    QVERIFY(file.write(QByteArray(int(file.size() / 3), '\xA5')) > 0);
    file.close();
    // Cleared so that the text checked below can only come from this read.
    error.clear();
    QVERIFY(!readAll(4, &four, &error));
    QVERIFY2(error.contains(QStringLiteral("TIFF")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestRowSources)
#include "tst_rowsources.moc"
