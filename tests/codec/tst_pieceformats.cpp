/*
 * Checks what encoded pieces carry and when a piece may be made by copying JPEG blocks. Sources
 * are built in memory or in a temporary folder and go through Picture or the block cutter; small
 * readers then turn the resulting bytes back into one common ReadBack, so a single test body can
 * judge JPEG, PNG and WebP alike. PNG and WebP are read with libpng and libwebp directly, JPEG
 * through JpegDecoder and Picture. Each test takes its cases from the _data function of the same
 * name. The shared profile and thumbnail are filled in initTestCase, which Qt Test runs before the
 * first test.
 */
#include "codec/ExifOrientation.h"
#include "codec/jpeg/JpegBlockCutter.h"
#include "codec/jpeg/JpegDecoder.h"
#include "codec/jpeg/JpegQuality.h"
#include "pieces/LosslessCheck.h"
#include "image/Picture.h"
#include "codec/PictureMetadata.h"
#include "codec/PieceFormat.h"
#include "codec/RowConverter.h"

#include "Fixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QTemporaryDir>
#include <QtTest>

#include <csetjmp>

#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

using namespace fixtures;

namespace {

// Keeps the rows it is given (RGB32), to look at what came before it.
class RowsKept : public PieceEncoder {
public:
    explicit RowsKept(QImage* rows)
        : m_rows(rows)
    {
    }
    // Allocates the picture that WriteRows fills, so it has to come first. The device is ignored,
    // since the rows go to memory.
    bool Begin(QIODevice*, int width, int height, bool) override
    {
        *m_rows = QImage(width, height, QImage::Format_RGB32);
        return true;
    }
    // May be called with any number of rows at a time: m_written carries the position over from
    // one call to the next. The total must not exceed the height given to Begin, as nothing here
    // checks it.
    bool WriteRows(const uchar* first, qsizetype stride, int count) override
    {
        // Copies width * 4 bytes for each row and steps by stride, so padding at the end of the
        // incoming rows is left out.
        for (int i = 0; i < count; ++i, ++m_written)
            std::memcpy(m_rows->scanLine(m_written), first + i * stride, size_t(m_rows->width()) * 4);
        return true;
    }
    int RowsWritten() const override { return m_written; }
    bool Finish() override { return true; }
    const QString& LastError() const override { return m_error; }

private:
    // Not owned. The picture outlives the encoder, which is how a test can look at the rows after
    // handing the encoder over to a converter.
    QImage* m_rows;
    int m_written = 0;
    QString m_error;
};

// A smooth picture: lossy round trips stay close to it.
QImage smooth(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // The factors keep each channel within 0..255 for the 96 x 64 source: at x = 95, y = 63 the
    // colour is 230, 219, 42. A much larger picture would wrap around and get hard edges, which
    // would spoil the lossy comparison.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(40 + x * 2, 30 + y * 3, 200 - (x + y)));
    return img;
}

// What a piece file says, read back with each format's own library.
struct ReadBack {
    QImage pixels; // RGB32 or Grayscale8
    QByteArray icc;
    // Stays false for WebP, whose reader sets no density; unit, x and y mean something only when
    // this is true.
    bool hasDensity = false;
    int unit = -1; // JFIF units for JPEG; PNG: 1 = per metre
    int x = 0, y = 0;
    QByteArray exif; // "Exif\0\0" + TIFF, whatever the container
    bool ok = false;
};

// Gives the payload of the APP1 segment that findMarker locates, or nothing if there is none. The
// "Exif\0\0" prefix is part of that payload, so the other two readers add it to match.
QByteArray app1(const QByteArray& jpeg)
{
    const int at = findMarker(jpeg, 0xE1);
    if (at < 0)
        return {};
    // The big-endian length follows the two marker bytes and counts itself, hence length - 2 bytes
    // of payload starting at at + 4.
    const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
    return jpeg.mid(at + 4, length - 2);
}

// Metadata comes from JpegDecoder and EXIF from the raw bytes, while the pixels are loaded through
// Picture; ok reports that last step, after the decoder has opened the file.
ReadBack readJpeg(const QByteArray& file)
{
    ReadBack r;
    JpegDecoder dec;
    if (!dec.OpenMemory(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size())))
        return r;
    r.icc = dec.Metadata().iccProfile;
    r.hasDensity = dec.Metadata().hasDensity;
    r.unit = dec.Metadata().densityUnit;
    r.x = dec.Metadata().xDensity;
    r.y = dec.Metadata().yDensity;
    r.exif = app1(file);
    Picture p;
    r.ok = p.LoadData(file);
    r.pixels = p.Image();
    return r;
}

// Read position in a byte array, handed to libpng as its I/O pointer; the array is not copied and
// must outlive the read.
struct PngRead {
    const QByteArray* data;
    qsizetype at = 0;
};

// Runs libpng over the bytes in its required order: header and ancillary chunks first, then the
// transformations, then the pixels.
ReadBack readPng(const QByteArray& file)
{
    ReadBack r;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The source and the row list are declared before setjmp, so an error jump back does not leave
    // their scope without running their destructors.
    PngRead source { &file };
    std::vector<png_bytep> rows;
    // libpng reports errors by jumping here. Locals changed after setjmp have no dependable value
    // then, so a new, empty ReadBack is returned instead of r.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return ReadBack();
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, size_t n) {
        auto* s = static_cast<PngRead*>(png_get_io_ptr(p));
        // png_error does not return, so the copy below never runs past the end of the data.
        if (s->at + qsizetype(n) > s->data->size())
            png_error(p, "short");
        memcpy(out, s->data->constData() + s->at, n);
        s->at += qsizetype(n);
    });
    png_read_info(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length))
        r.icc = QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length));
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit)) {
        r.hasDensity = true;
        r.unit = unit;
        r.x = int(x);
        r.y = int(y);
    }
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    // An eXIf chunk holds the bare TIFF data. The JPEG-style prefix is put in front so that one
    // parser and one set of offsets serve every container; its length is spelled out because the
    // literal contains zero bytes.
    if (png_get_eXIf_1(png, info, &exifLength, &exif))
        r.exif = QByteArray("Exif\0\0", 6) + QByteArray(reinterpret_cast<const char*>(exif), qsizetype(exifLength));
    const bool gray = png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY;
    const int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
    r.pixels = QImage(w, h, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (!gray) {
        // RGB32 lies in memory as blue, green, red and an unused byte on little-endian machines,
        // so libpng swaps the colours and appends 0xFF to get 4 bytes per pixel.
        png_set_bgr(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    // libpng needs a pointer for every row, since png_read_image makes several passes over them if
    // the file is interlaced. The pointers lead into r.pixels, which must not be reassigned until
    // the read is done.
    for (int i = 0; i < h; ++i)
        rows.push_back(r.pixels.scanLine(i));
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    r.ok = true;
    return r;
}

ReadBack readWebp(const QByteArray& file)
{
    ReadBack r;
    // Only points at the bytes of file, which therefore have to stay alive until the last decode
    // call.
    const WebPData data { reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()) };
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux)
        return r;
    WebPChunkIterator chunk;
    // Chunk number 1 is the first of its kind. The iterator is released only when a chunk was
    // found, and its bytes are copied before that.
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        r.icc = QByteArray(reinterpret_cast<const char*>(chunk.chunk.bytes), qsizetype(chunk.chunk.size));
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        r.exif = QByteArray("Exif\0\0", 6)
            + QByteArray(reinterpret_cast<const char*>(chunk.chunk.bytes), qsizetype(chunk.chunk.size));
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    int w = 0, h = 0;
    // The decoder allocates the buffer, tightly packed at w * 4 bytes per row, and it has to be
    // given back with WebPFree.
    uint8_t* bgra = WebPDecodeBGRA(data.bytes, data.size, &w, &h);
    if (!bgra)
        return r;
    r.pixels = QImage(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        memcpy(r.pixels.scanLine(y), bgra + size_t(y) * size_t(w) * 4, size_t(w) * 4);
    WebPFree(bgra);
    r.pixels = r.pixels.convertToFormat(QImage::Format_RGB32); // opaque
    r.ok = true;
    return r;
}

// The chunk types of a PNG file, in order.
QStringList pngChunks(const QByteArray& png)
{
    QStringList types;
    // Starts behind the 8-byte signature. A chunk takes 12 bytes (length, type, CRC) plus its
    // data: an IHDR with 13 bytes of data at 8 puts the next chunk at 33. Fewer than 12 remaining
    // bytes end the walk.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        types << QString::fromLatin1(png.mid(at + 4, 4));
        at += 12 + qsizetype(length);
    }
    return types;
}

// Mean absolute difference per channel.
double meanDifference(const QImage& a, const QImage& b)
{
    // Walks over the size of a, so b must be at least as large; the caller compares the sizes
    // first. Alpha does not count. If every channel is off by 3, each pixel adds 9 and the result
    // is 3.0.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// Cuts one rectangle out of the JPEG file at path without going through Picture, and returns the
// piece or, on failure, an empty array with the reason in error.
QByteArray copyBlocks(const QString& path, const Rect& rect, bool keepExif, QString* error)
{
    JpegDecoder dec;
    if (!dec.OpenFile(path)) {
        *error = dec.LastError();
        return {};
    }
    JpegBlockCutter cutter(2);
    cutter.SetMetadata(std::make_shared<PictureMetadata>(dec.Metadata()), keepExif);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bool written = false;
    // The cutter writes through the device callback and reports through the result callback. Both
    // refer to locals of this function, and the buffer is returned only if the result says the
    // piece was written.
    cutter.Cut(
        dec, { rect }, [&](int, QString*) -> QIODevice* { return &buffer; },
        [&](int, const PieceResult& r) {
            written = r.IsWritten();
            *error = r.error;
        });
    return written ? buffer.data() : QByteArray();
}

// The one lossless flag lands in a different field for each kind: webpLossless for WebP,
// Lossless::Require for JPEG. For PNG it changes nothing.
PieceFormat format(PieceFormat::Kind kind, bool lossless = false)
{
    PieceFormat f;
    f.kind = kind;
    f.webpLossless = kind == PieceFormat::Kind::Webp && lossless;
    f.lossless = kind == PieceFormat::Kind::Jpeg && lossless ? PieceFormat::Lossless::Require : PieceFormat::Lossless::Off;
    return f;
}

} // namespace

class TestPieceFormats : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void piecesKeepProfileDensityAndExif_data();
    void piecesKeepProfileDensityAndExif();
    void qualityFromTheSourceTables_data();
    void qualityFromTheSourceTables();
    void sidesTooLongForTheFormat_data();
    void sidesTooLongForTheFormat();
    void alphaLaidOverBackground_data();
    void alphaLaidOverBackground();
    void losslessQuery_data();
    void losslessQuery();

private:
    // Holds the source files for the whole run and removes them when the test object goes.
    QTemporaryDir m_dir;
    QByteArray m_icc;
    QByteArray m_thumbnail;
    QString Source(int orientation, bool gray = false);
};

void TestPieceFormats::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    // An empty profile would let the later comparison pass for pieces that carry none, so the run
    // stops here instead.
    QVERIFY(m_icc.size() > 100);
    m_thumbnail = tjEncode(pattern(32, 24), TJSAMP_420);
}

// A 96 x 64 photo at 300 dpi with a Display P3 profile and an EXIF block
// (thumbnail, size 96 x 64, the given orientation).
QString TestPieceFormats::Source(int orientation, bool gray)
{
    // The name holds both parameters, so sources of different kinds do not overwrite each other; a
    // turned colour photo becomes source-6-0.jpg.
    const QString path = m_dir.filePath(QStringLiteral("source-%1-%2.jpg").arg(orientation).arg(gray));
    ExifFields fields;
    fields.orientation = orientation;
    fields.pixelX = 96;
    fields.pixelY = 64;
    fields.thumbnail = m_thumbnail;
    const QImage img = gray ? smooth(96, 64).convertToFormat(QImage::Format_Grayscale8) : smooth(96, 64);
    // Density unit 1 means dots per inch. JPEG at quality 92 keeps the smooth picture close enough
    // for the tolerance used later.
    QByteArray jpeg = withDensity(tjEncode(img, gray ? TJSAMP_GRAY : TJSAMP_420, 92), 1, 300, 300);
    jpeg = withSegment(withIccProfile(jpeg, m_icc), 0xE1, exifBlock(fields));
    QFile f(path);
    // An empty path tells the caller that the source could not be written in full. The file is
    // closed as f goes out of scope, before anyone opens the path.
    if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size())
        return {};
    return path;
}

void TestPieceFormats::piecesKeepProfileDensityAndExif_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("lossless");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("keepExif");
    const int jpeg = int(PieceFormat::Kind::Jpeg), png = int(PieceFormat::Kind::Png),
              webp = int(PieceFormat::Kind::Webp);
    QTest::newRow("JPEG") << jpeg << false << 1 << false;
    QTest::newRow("JPEG, turned photo, EXIF kept") << jpeg << false << 6 << true;
    // The block-copying rows use orientation 1, because copied blocks keep the stored direction
    // and a turned photo cannot be cut that way; losslessQuery checks that refusal.
    QTest::newRow("JPEG blocks copied") << jpeg << true << 1 << false;
    QTest::newRow("JPEG blocks copied, EXIF kept") << jpeg << true << 1 << true;
    QTest::newRow("PNG") << png << false << 1 << false;
    QTest::newRow("PNG, turned photo, EXIF kept") << png << false << 8 << true;
    QTest::newRow("WebP lossy") << webp << false << 1 << false;
    QTest::newRow("WebP lossless, EXIF kept") << webp << true << 3 << true;
}

// Every piece carries the source's profile and density (WebP has no
// density) and, only when asked, its EXIF block with orientation 1, the
// piece's size and no thumbnail; its pixels are the picture as shown.
void TestPieceFormats::piecesKeepProfileDensityAndExif()
{
    QFETCH(int, kind);
    QFETCH(bool, lossless);
    QFETCH(int, orientation);
    QFETCH(bool, keepExif);
    const QString path = Source(orientation);
    QVERIFY(!path.isEmpty());
    Picture picture;
    QVERIFY2(picture.Load(path), qPrintable(picture.LastError()));
    // Left, top, right, bottom: a 44 x 34 piece. Its corner lies on the 16-pixel grid that copying
    // blocks needs, and it fits both the 96 x 64 picture and the 64 x 96 one that orientations 6
    // and 8 show.
    const Rect rect(16, 16, 60, 50);
    Picture piece;
    QVERIFY(picture.Crop(rect, &piece));

    PieceFormat f = format(PieceFormat::Kind(kind), lossless);
    f.keepExif = keepExif;
    QByteArray file;
    QString error;
    // Block copying starts from the file rather than the cropped picture. The same rectangle fits
    // both only because orientation 1 makes stored and shown coordinates agree.
    if (f.CopiesBlocks()) {
        QVERIFY(LosslessCheck::WouldCopy(piece, f));
        file = copyBlocks(path, rect, keepExif, &error);
    } else {
        QVERIFY(piece.Encode(f, &file, &error));
    }
    QVERIFY2(!file.isEmpty(), qPrintable(error));

    const ReadBack r = kind == int(PieceFormat::Kind::Png) ? readPng(file)
        : kind == int(PieceFormat::Kind::Webp)              ? readWebp(file)
                                                            : readJpeg(file);
    QVERIFY(r.ok);
    QCOMPARE(r.pixels.size(), QSize(44, 34));
    QCOMPARE(r.icc, m_icc);
    if (kind == int(PieceFormat::Kind::Jpeg)) {
        QVERIFY(r.hasDensity);
        QCOMPARE(r.unit, 1);
        QCOMPARE(r.x, 300);
        QCOMPARE(r.y, 300);
    } else if (kind == int(PieceFormat::Kind::Png)) {
        QVERIFY(r.hasDensity);
        QCOMPARE(r.unit, PNG_RESOLUTION_METER);
        // PNG stores pixels per metre: 300 / 0.0254 = 11811.02, rounded to 11811.
        QCOMPARE(r.x, 11811); // 300 per inch
        QCOMPARE(r.y, 11811);
    }

    if (kind == int(PieceFormat::Kind::Png)) {
        // One eXIf chunk at most, before the pixels.
        const QStringList chunks = pngChunks(file);
        QCOMPARE(chunks.count(QStringLiteral("eXIf")), keepExif ? 1 : 0);
        if (keepExif)
            QVERIFY2(chunks.indexOf(QStringLiteral("eXIf")) < chunks.indexOf(QStringLiteral("IDAT")), qPrintable(chunks.join(' ')));
    }
    if (!keepExif) {
        QVERIFY(r.exif.isEmpty());
    } else {
        QVERIFY(!r.exif.isEmpty());
        const auto* exif = reinterpret_cast<const unsigned char*>(r.exif.constData());
        QCOMPARE(ExifOrientation::Parse(exif, size_t(r.exif.size())), 1);
        // The start of the thumbnail is enough to find it, and would also give away one that was
        // only cut short.
        QVERIFY(!r.exif.contains(m_thumbnail.left(48)));
        QVERIFY(r.exif.contains("2024:01:02 03:04:05"));
        // 6 bytes of prefix, 50 to the EXIF directory inside the TIFF data, 2 for its entry count,
        // 12 for its first entry and 8 to the value of the second one. The next entry's value lies
        // 12 bytes further. Width is read as four bytes and height as two, so a change to the
        // fixture's layout has to be followed here.
        const uchar* dims = exif + 6 + 50 + 2 + 12 + 8; // PixelXDimension, then PixelYDimension
        QCOMPARE(qFromBigEndian<quint32>(dims), 44u);
        QCOMPARE(qFromBigEndian<quint16>(dims + 12), 34u);
    }

    const QImage shown = piece.Image();
    // Only PNG and lossless WebP must match bit for bit. JPEG pieces are held to the mean
    // difference, block copies included.
    const bool exact = kind == int(PieceFormat::Kind::Png) || (kind == int(PieceFormat::Kind::Webp) && lossless);
    if (exact)
        QCOMPARE(r.pixels, shown);
    else
        QVERIFY2(meanDifference(r.pixels, shown) < 3.0, qPrintable(QString::number(meanDifference(r.pixels, shown))));
}

void TestPieceFormats::qualityFromTheSourceTables_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("gray");
    for (int q : { 20, 50, 75, 90, 97, 100 })
        QTest::addRow("quality %d", q) << q << false;
    QTest::newRow("gray, quality 60") << 60 << true;
}

// The estimate is exact for files libjpeg wrote, and "same quality as the
// source" gives pieces the source's very tables.
void TestPieceFormats::qualityFromTheSourceTables()
{
    QFETCH(int, quality);
    QFETCH(bool, gray);
    const QImage img = gray ? grayPattern(64, 48) : pattern(64, 48);
    const QByteArray source = tjEncode(img, gray ? TJSAMP_GRAY : TJSAMP_420, quality);
    JpegDecoder dec;
    QVERIFY(dec.OpenMemory(reinterpret_cast<const uchar*>(source.constData()), size_t(source.size())));
    // The decoder works the quality out from the quantization tables when it opens the file, so no
    // pixel needs decoding here.
    QCOMPARE(dec.Metadata().sourceQuality, quality);

    Picture picture;
    QVERIFY(picture.LoadData(source));
    PieceFormat f;
    f.sourceQuality = true;
    QByteArray piece;
    QVERIFY(picture.Encode(f, &piece));
    JpegDecoder back;
    QVERIFY(back.OpenMemory(reinterpret_cast<const uchar*>(piece.constData()), size_t(piece.size())));
    // A JPEG has up to four table slots. Empty ones are compared too, flag and contents, so
    // BlockLayout has to leave them alike in both decoders.
    for (int t = 0; t < 4; ++t) {
        QCOMPARE(back.BlockLayout().hasQuant[t], dec.BlockLayout().hasQuant[t]);
        QVERIFY(std::equal(back.BlockLayout().quant[t], back.BlockLayout().quant[t] + 64, dec.BlockLayout().quant[t]));
    }
    // Without the option the default quality holds.
    QVERIFY(picture.Encode(PieceFormat(), &piece));
    // Opens a second file on the same decoder, so this also relies on OpenMemory replacing
    // everything known about the first.
    QVERIFY(back.OpenMemory(reinterpret_cast<const uchar*>(piece.constData()), size_t(piece.size())));
    QCOMPARE(back.Metadata().sourceQuality, 90);
    // Without any tables there is nothing to estimate from, and 0 stands for unknown.
    QCOMPARE(JpegQuality::Estimate(nullptr, nullptr), 0);
}

void TestPieceFormats::sidesTooLongForTheFormat_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("written");
    // libjpeg stops at 65500 pixels a side and the JPEG header has 16 bits for each; WebP has 14
    // bits, hence 16383. PNG takes 70000 with ease. Sides of 1 or 2 pixels keep these pictures
    // small: 70000 x 1 is 280 KB.
    QTest::newRow("JPEG 65500 wide") << int(PieceFormat::Kind::Jpeg) << QSize(65500, 1) << true;
    QTest::newRow("JPEG 65536 wide") << int(PieceFormat::Kind::Jpeg) << QSize(65536, 1) << false;
    QTest::newRow("JPEG 70000 tall") << int(PieceFormat::Kind::Jpeg) << QSize(2, 70000) << false;
    QTest::newRow("WebP 16383 wide") << int(PieceFormat::Kind::Webp) << QSize(16383, 1) << true;
    QTest::newRow("WebP 16384 tall") << int(PieceFormat::Kind::Webp) << QSize(1, 16384) << false;
    QTest::newRow("PNG 70000 wide") << int(PieceFormat::Kind::Png) << QSize(70000, 1) << true;
}

// A piece the format cannot hold fails with a reason that names PNG,
// rather than becoming a broken file.
void TestPieceFormats::sidesTooLongForTheFormat()
{
    QFETCH(int, kind);
    QFETCH(QSize, size);
    QFETCH(bool, written);
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray out;
    QString error;
    QCOMPARE(Picture(img).Encode(format(PieceFormat::Kind(kind)), &out, &error), written);
    // A refused piece must leave no bytes behind, not even a header.
    QCOMPARE(out.isEmpty(), !written);
    if (!written)
        QVERIFY2(error.contains(QLatin1String("PNG")), qPrintable(error));
}

void TestPieceFormats::alphaLaidOverBackground_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QRgb>("background");
    QTest::newRow("8 bits over white") << int(QImage::Format_ARGB32) << qRgb(255, 255, 255);
    QTest::newRow("8 bits over a colour") << int(QImage::Format_ARGB32) << qRgb(0x20, 0x40, 0xf7);
    QTest::newRow("16 bits over black") << int(QImage::Format_RGBA64) << qRgb(0, 0, 0);
}

// An encoder without alpha gets every pixel laid over the background,
// c * a + b * (255 - a) over 255 rounded to the nearest, at every alpha and
// for colours across the range; 16-bit rows are rounded to 8 bits first.
void TestPieceFormats::alphaLaidOverBackground()
{
    QFETCH(int, format);
    QFETCH(QRgb, background);
    QImage rows(256, 64, QImage::Format_ARGB32);
    // The column is the alpha value and the row picks the colour, so 256 x 64 pixels cover every
    // alpha with 64 colours. Blue runs from 255 down to 3.
    for (int y = 0; y < rows.height(); ++y)
        for (int a = 0; a < 256; ++a)
            rows.setPixel(a, y, qRgba((y * 37) & 255, (y * 91 + 5) & 255, 255 - y * 4, a));
    const QImage in = rows.convertToFormat(QImage::Format(format));
    QImage out;
    // The converter takes the encoder over, so the result is reached through out, which Begin
    // replaces with a picture of the right size.
    RowConverter converter(std::make_unique<RowsKept>(&out), in.format(), QImage::Format_RGB32, background);
    QBuffer device;
    QVERIFY(converter.Begin(&device, in.width(), in.height(), false));
    QVERIFY(converter.WriteRows(in.constBits(), in.bytesPerLine(), in.height()));
    // For example c = 200 over b = 255 at a = 128: (25600 + 32385) / 255 = 227.4, which gives 227.
    const auto over = [](int c, int b, int a) { return int(std::lround((c * a + b * (255.0 - a)) / 255.0)); };
    for (int y = 0; y < rows.height(); ++y)
        for (int a = 0; a < 256; ++a) {
            const QRgb c = rows.pixel(a, y);
            const QRgb want = qRgb(over(qRed(c), qRed(background), a), over(qGreen(c), qGreen(background), a),
                over(qBlue(c), qBlue(background), a));
            // Compared by hand to name the first wrong row and alpha. Both sides have alpha 255,
            // since out is RGB32 and qRgb sets it.
            if (out.pixel(a, y) != want)
                QFAIL(qPrintable(QStringLiteral("row %1, alpha %2: %3, not %4")
                                     .arg(y).arg(a).arg(out.pixel(a, y), 8, 16).arg(want, 8, 16)));
        }
}

void TestPieceFormats::losslessQuery_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("gray");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("change"); // 0 none, 1 layer brightness, 2 whole picture mirrored first
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QSize>("block");
    const int jpeg = int(PieceFormat::Kind::Jpeg);
    // Only the left and top edges have to lie on the grid: 16 and 32 do, while the 23 x 7 size is
    // free.
    QTest::newRow("aligned") << 1 << false << QRect(16, 32, 23, 7) << 0 << jpeg << true << QSize(16, 16);
    QTest::newRow("to the picture's corner") << 1 << false << QRect(80, 48, 16, 16) << 0 << jpeg << true << QSize(16, 16);
    // Clipped to the picture, this piece starts at 0, 0 and so lies on the grid.
    QTest::newRow("reaching past the picture") << 1 << false << QRect(-5, -5, 30, 30) << 0 << jpeg << true << QSize(16, 16);
    QTest::newRow("left off the grid") << 1 << false << QRect(8, 16, 20, 20) << 0 << jpeg << false << QSize(16, 16);
    QTest::newRow("top off the grid") << 1 << false << QRect(16, 17, 20, 20) << 0 << jpeg << false << QSize(16, 16);
    // 8 and 24 are multiples of 8 but not of 16: without subsampled colour the blocks are smaller
    // and more cuts fit.
    QTest::newRow("gray on its 8-pixel grid") << 1 << true << QRect(8, 24, 20, 20) << 0 << jpeg << true << QSize(8, 8);
    QTest::newRow("layer adjusted") << 1 << false << QRect(16, 16, 20, 20) << 1 << jpeg << false << QSize(16, 16);
    QTest::newRow("cut after a picture change") << 1 << false << QRect(16, 16, 20, 20) << 2 << jpeg << false << QSize(16, 16);
    // A turned photo has no usable block grid, so the expected size is an invalid QSize.
    QTest::newRow("turned photo") << 6 << false << QRect(0, 0, 16, 16) << 0 << jpeg << false << QSize();
    QTest::newRow("PNG chosen") << 1 << false << QRect(16, 16, 20, 20) << 0 << int(PieceFormat::Kind::Png) << false << QSize(16, 16);
}

void TestPieceFormats::losslessQuery()
{
    QFETCH(int, orientation);
    QFETCH(bool, gray);
    QFETCH(QRect, rect);
    QFETCH(int, change);
    QFETCH(int, kind);
    QFETCH(bool, copied);
    QFETCH(QSize, block);
    Picture picture;
    QVERIFY(picture.Load(Source(orientation, gray)));
    // Asked before any change, as it describes the file the picture was loaded from.
    QCOMPARE(LosslessCheck::BlockSize(picture), block);
    // The order matters: the mirror comes before the crop, so the piece has to inherit the change,
    // while the brightness below is applied to the piece alone.
    if (change == 2)
        QVERIFY(picture.Mirror());
    Picture piece;
    QVERIFY(picture.Crop(Rect::fromQRect(rect), &piece));
    if (change == 1)
        QVERIFY(piece.Light(10, 0));
    PieceFormat f = format(PieceFormat::Kind(kind), true);
    // Replaces the Require that format() sets for JPEG. Under Auto a refusal is an ordinary
    // answer, and an empty text means the blocks can be copied.
    f.lossless = PieceFormat::Lossless::Auto;
    const QString why = LosslessCheck::Refusal(piece, f);
    QVERIFY2(why.isEmpty() == copied, qPrintable(why));

    // Whatever may change pixels ends the copy: even a writable look.
    if (copied) {
        // The non-const Image() ends the copy for this Picture alone; the one it was copied from
        // still qualifies.
        Picture touched = piece;
        touched.Image();
        QVERIFY(!LosslessCheck::WouldCopy(touched, f));
        QVERIFY(LosslessCheck::WouldCopy(piece, f));
    }
    // A Picture made from bare pixels has no file to copy blocks from. std::as_const picks the
    // reading overload, so piece itself is not touched.
    QVERIFY(!LosslessCheck::WouldCopy(Picture(std::as_const(piece).Image()), f));
}

QTEST_MAIN(TestPieceFormats)
#include "tst_pieceformats.moc"
