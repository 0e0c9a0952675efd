/*
 * Checks the cutter end to end against the picture libraries themselves: a test writes a source
 * picture into a temporary folder of its own, runs the cutter on it in the same process through
 * runCutInProcess(), then reads the pieces back. For the exact comparisons the reference is the
 * finished file decoded into 16-bit RGBA and cropped, not the pixels handed to the encoder, so a
 * change made while encoding the source cannot count against the cutter. Error cases look at the
 * exit status, the message text and the output folder instead. The tests share no state and can
 * run in any order.
 */
#include "CutInProcess.h"

#include "LibraryPictures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace libpics;

// QTest carries column values from pieces_data() to QFETCH inside a QVariant, which needs the type
// declared. The macro specialises a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(libpics::TiffLayout)

namespace {

// True only if the file opened and took every byte. An existing file is truncated, and the file is
// closed on return, so the cutter can open it straight afterwards.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, just like an empty file; pngDepth() turns
// either into 0.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the bit depth from the PNG header without decoding, since Rgba16 holds 16-bit samples
// whatever the file's depth. The byte follows the 8-byte signature, 4 of chunk length, 4 of chunk
// type and 4 each of width and height: 8 + 4 + 4 + 4 + 4 = 24. It counts bits per sample, not per
// pixel; data too short to hold it gives 0.
int pngDepth(const QByteArray& png)
{
    return png.size() > 25 ? uchar(png[24]) : 0;
}

} // namespace

// korvel-cut on PNG, TIFF and WebP pictures written by their own libraries:
// every piece, written as PNG, holds exactly the pixels the source's library
// decodes for its rectangle, alpha and 16 bits included.
class TestCutFormats : public QObject {
    Q_OBJECT

private slots:
    void pieces_data();
    void pieces();
    void wideBands();
    void jpegFlattened();
    void scaledKeepSixteenBits();
    void webpKeepsAlpha();
    void turnedByOrientation();
    void secondPage();
    void damagedWritesNothing();
};

// pngType matters to the PNG rows alone and the layout to the TIFF rows alone; the others pass 0
// or an unused default. For TIFF the file's real depth comes from the layout, so the depth column
// must be kept equal to bps: it decides whether pieces() insists on 16-bit output.
void TestCutFormats::pieces_data()
{
    QTest::addColumn<QString>("kind"); // png, tiff, webp
    QTest::addColumn<int>("pngType");
    QTest::addColumn<int>("depth");
    QTest::addColumn<TiffLayout>("tiff");
    const TiffLayout none;
    QTest::newRow("PNG RGBA 8") << "png" << int(PNG_COLOR_TYPE_RGBA) << 8 << none;
    QTest::newRow("PNG RGBA 16") << "png" << int(PNG_COLOR_TYPE_RGBA) << 16 << none;
    QTest::newRow("PNG RGB 16") << "png" << int(PNG_COLOR_TYPE_RGB) << 16 << none;
    QTest::newRow("PNG gray 16") << "png" << int(PNG_COLOR_TYPE_GRAY) << 16 << none;
    QTest::newRow("PNG gray 2") << "png" << int(PNG_COLOR_TYPE_GRAY) << 2 << none;
    QTest::newRow("PNG gray+alpha 8") << "png" << int(PNG_COLOR_TYPE_GRAY_ALPHA) << 8 << none;
    // A negative depth asks for interlacing: -4 becomes 4 bits per sample with the interlace flag
    // set when pieces() builds the PngLayout.
    QTest::newRow("PNG palette 4, interlaced") << "png" << int(PNG_COLOR_TYPE_PALETTE) << -4 << none;
    TiffLayout t;
    t.photometric = PHOTOMETRIC_RGB;
    t.spp = 4;
    t.bps = 16;
    // Marks the fourth sample as alpha that is not multiplied into the colours, so colours need no
    // division by alpha before they are compared.
    t.extra = EXTRASAMPLE_UNASSALPHA;
    t.compression = COMPRESSION_DEFLATE;
    t.tiled = true;
    QTest::newRow("TIFF RGBA 16, tiles") << "tiff" << 0 << 16 << t;
    // The row above already holds its own copy of t, so changing t here leaves that row at 16
    // bits. Tiles, deflate and alpha carry over to this one.
    t.bigTiff = true;
    t.bps = 8;
    QTest::newRow("BigTIFF RGBA 8, tiles") << "tiff" << 0 << 8 << t;
    // Starts from a fresh layout, not from t, so that tiling and the alpha sample do not leak into
    // the strip rows.
    TiffLayout strips;
    strips.compression = COMPRESSION_LZW;
    QTest::newRow("TIFF RGB 8, LZW strips") << "tiff" << 0 << 8 << strips;
    TiffLayout gray;
    gray.photometric = PHOTOMETRIC_MINISBLACK;
    gray.spp = 1;
    gray.bps = 16;
    QTest::newRow("TIFF gray 16, strips") << "tiff" << 0 << 16 << gray;
    QTest::newRow("WebP lossless, alpha") << "webp" << 0 << 8 << none;
}

void TestCutFormats::pieces()
{
    QFETCH(QString, kind);
    QFETCH(int, pngType);
    QFETCH(int, depth);
    QFETCH(TiffLayout, tiff);
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("source.") + kind);
    Rgba16 source;
    if (kind == QLatin1String("png")) {
        const QByteArray file = WritePng(70, 53, PngLayout { pngType, std::abs(depth), depth < 0, pngType == PNG_COLOR_TYPE_PALETTE });
        QVERIFY(writeFile(picture, file));
        source = ReadPng(file);
    } else if (kind == QLatin1String("tiff")) {
        // The TIFF is written to and read back from its path, while PNG and WebP are built in
        // memory, saved, and decoded from the same bytes.
        QVERIFY(WriteTiff(picture, 70, 53, tiff));
        source = ReadTiffSamples(picture);
    } else {
        const QByteArray file = WriteWebp(NoiseArgb(70, 53), true);
        QVERIFY(writeFile(picture, file));
        source = ReadWebp(file);
    }
    // Stops here if the source did not decode to the expected width, before reference pieces are
    // cropped from it.
    QCOMPARE(source.w, 70);

    QString err;
    const QString out = dir.filePath(QStringLiteral("out"));
    QCOMPARE(runCutInProcess({ QStringLiteral("--tile"), QStringLiteral("32x20"), QStringLiteral("--format"), QStringLiteral("png"),
                                 QStringLiteral("-q"), QStringLiteral("-o"), out, QStringLiteral("-n"), QStringLiteral("t"), picture },
                 &err),
        0);
    const QStringList files = QDir(out).entryList({ QStringLiteral("*.png") }, QDir::Files, QDir::Name);
    // 70 columns in steps of 32 give widths 32, 32 and 6; 53 rows in steps of 20 give heights 20,
    // 20 and 13: 3 x 3 pieces.
    QCOMPARE(files.size(), 9);
    int i = 0;
    // Pieces are numbered from 0 along each row, then down, so i advances together with x. Piece
    // 5, for example, starts at x = 64, y = 20.
    for (int y = 0; y < 53; y += 20)
        for (int x = 0; x < 70; x += 32, ++i) {
            const QByteArray piece = readFile(QDir(out).filePath(QStringLiteral("t%1.png").arg(i)));
            if (std::abs(depth) == 16)
                QCOMPARE(pngDepth(piece), 16);
            // Pieces at the right and bottom edges are cut short, not padded: piece 8 at (64, 40)
            // is 6 x 13.
            const Rgba16 expected = source.Crop(x, y, std::min(32, 70 - x), std::min(20, 53 - y));
            const Rgba16 got = ReadPng(piece);
            QVERIFY2(got == expected, qPrintable(QStringLiteral("piece %1: ").arg(i) + got.Difference(expected)));
        }
}

void TestCutFormats::wideBands()
{
    // Wide enough that the cutter reads it in bands of 16 rows: pieces cross
    // several bands, and each still gets its rows in order.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("wide.png"));
    const QByteArray file = WritePng(34000, 70, PngLayout { PNG_COLOR_TYPE_RGBA, 16, false, false });
    QVERIFY(writeFile(picture, file));
    const Rgba16 source = ReadPng(file);
    QString err;
    const QString out = dir.filePath(QStringLiteral("out"));
    // With 16-row bands the first rectangle, rows 3 to 62, touches bands 0 to 3 and starts and
    // ends inside one. The second, rows 17 to 69, runs into the short last band, which holds rows
    // 64 to 69, and ends exactly at the right edge: 33990 + 10 = 34000.
    QCOMPARE(runCutInProcess({ QStringLiteral("--rect"), QStringLiteral("100,3,40,60"), QStringLiteral("--rect"),
                                 QStringLiteral("33990,17,10,53"), QStringLiteral("--format"), QStringLiteral("png"), QStringLiteral("-q"),
                                 QStringLiteral("-o"), out, picture },
                 &err),
        0);
    // Pieces of several --rect options are numbered in the order the options were given.
    QVERIFY(ReadPng(readFile(QDir(out).filePath(QStringLiteral("0.png")))) == source.Crop(100, 3, 40, 60));
    QVERIFY(ReadPng(readFile(QDir(out).filePath(QStringLiteral("1.png")))) == source.Crop(33990, 17, 10, 53));
}

// A scaled copy of a 16-bit picture is averaged from its 16 bits and
// keeps them: each output pixel is the area average of the source pixels
// it covers (to the nearest 16-bit level, give or take one for the float
// sums).
void TestCutFormats::scaledKeepSixteenBits()
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("deep.png"));
    const QByteArray file = WritePng(40, 30, PngLayout { PNG_COLOR_TYPE_RGBA, 16, false, false });
    QVERIFY(writeFile(picture, file));
    // The reference is cropped before averaging, so pixels outside the rectangle must not bleed
    // into the edges of the scaled piece.
    const Rgba16 part = ReadPng(file).Crop(5, 6, 21, 14);
    QString err;
    const QString out = dir.filePath(QStringLiteral("out"));
    QCOMPARE(runCutInProcess({ QStringLiteral("--rect"), QStringLiteral("5,6,21,14"), QStringLiteral("--scale"), QStringLiteral("0.45"),
                                 QStringLiteral("--format"), QStringLiteral("png"), QStringLiteral("-q"), QStringLiteral("-o"), out, picture },
                 &err),
        0);
    const QStringList files = QDir(out).entryList({ QStringLiteral("*.png") }, QDir::Files);
    QCOMPARE(files.size(), 1);
    const QByteArray piece = readFile(QDir(out).filePath(files.front()));
    QCOMPARE(pngDepth(piece), 16);
    const Rgba16 got = ReadPng(piece);
    // Exact output dimensions are not fixed here; the averages below use whatever size came back,
    // so the rounding of 21 x 0.45 = 9.45 is left to the cutter.
    QVERIFY(got.w < part.w && got.h < part.h);
    // Source column x covers [x * ow, (x + 1) * ow), output column k
    // covers [k * fw, (k + 1) * fw); the same down.
    const auto share = [](int x, int k, int from, int to) {
        // Multiplying the edges by both widths keeps them whole numbers, so the overlap is exact
        // until the final division. With 21 columns going to 9, output column 0 covers [0, 21):
        // source columns 0, 1 and 2 overlap it by 9, 9 and 3, giving weights 9/21, 9/21 and 3/21,
        // which add up to 1.
        const long long lo = std::max<long long>((long long)x * to, (long long)k * from);
        const long long hi = std::min<long long>((long long)(x + 1) * to, (long long)(k + 1) * from);
        return hi > lo ? double(hi - lo) / from : 0.0;
    };
    int most = 0;
    for (int j = 0; j < got.h; ++j)
        for (int k = 0; k < got.w; ++k)
            for (int c = 0; c < 4; ++c) {
                // Each channel is averaged on its own, alpha included; colours are not weighted by
                // alpha, so a scaler that did so would fail on this picture's partly transparent
                // pixels.
                double sum = 0;
                for (int y = 0; y < part.h; ++y)
                    for (int x = 0; x < part.w; ++x)
                        sum += share(x, k, part.w, got.w) * share(y, j, part.h, got.h) * part.at(x, y)[c];
                // Keeps the largest deviation over all pixels and channels, so a failure reports
                // how far off the worst sample was.
                most = std::max(most, std::abs(int(std::lround(sum)) - int(got.at(k, j)[c])));
            }
    QVERIFY2(most <= 1, qPrintable(QString::number(most)));
}

void TestCutFormats::jpegFlattened()
{
    // Left half transparent red, right half opaque blue: a JPEG piece lays
    // the transparent half over the background colour, white unless told.
    QImage img(32, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            img.setPixel(x, y, x < 16 ? qRgba(255, 0, 0, 0) : qRgba(0, 0, 255, 255));
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("sprite.png"));
    QVERIFY(img.save(picture));
    for (const auto& [args, background] : std::vector<std::pair<QStringList, QRgb>> {
             { {}, qRgb(255, 255, 255) }, { { QStringLiteral("--background"), QStringLiteral("#204060") }, qRgb(0x20, 0x40, 0x60) } }) {
        // The red value keeps the two runs in separate folders: out255 for white and out32 for
        // #204060.
        const QString out = dir.filePath(QStringLiteral("out%1").arg(qRed(background)));
        QString err;
        QCOMPARE(runCutInProcess(QStringList { QStringLiteral("--grid"), QStringLiteral("1x1"), QStringLiteral("-q"), QStringLiteral("-o"), out }
                                     + args + QStringList { picture },
                     &err),
            0);
        // No --format is passed, so this also relies on JPEG being what the cutter writes by
        // default for this PNG source.
        const QImage piece(QDir(out).filePath(QStringLiteral("0.jpg")));
        QCOMPARE(piece.size(), QSize(32, 16));
        // JPEG is lossy, so each channel may be off by up to 6 levels.
        const auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 && std::abs(qBlue(a) - qBlue(b)) <= 6;
        };
        // Both sampled points lie at least 11 pixels from the colour edge at x = 16, away from the
        // ringing and chroma blur JPEG leaves around it.
        QVERIFY2(near(piece.pixel(4, 8), background), qPrintable(QString::number(piece.pixel(4, 8), 16)));
        QVERIFY(near(piece.pixel(27, 8), qRgb(0, 0, 255)));
    }
    QString err;
    // A colour that cannot be parsed must end as a usage error, not fall back to white, and the
    // message has to name the option.
    QCOMPARE(runCutInProcess({ QStringLiteral("--grid"), QStringLiteral("1x1"), QStringLiteral("--background"), QStringLiteral("nocolour"), picture }, &err), int(CutRunner::UsageError));
    QVERIFY2(err.contains(QStringLiteral("--background")), qPrintable(err));
}

void TestCutFormats::webpKeepsAlpha()
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("a.png"));
    // 8 bits per channel, since WebP stores no more; a 16-bit source could not come back exactly.
    const QByteArray file = WritePng(40, 30, PngLayout { PNG_COLOR_TYPE_RGBA, 8, false, false });
    QVERIFY(writeFile(picture, file));
    QString err;
    const QString out = dir.filePath(QStringLiteral("out"));
    QCOMPARE(runCutInProcess({ QStringLiteral("--rect"), QStringLiteral("5,6,20,14"), QStringLiteral("--format"), QStringLiteral("webp"),
                                 QStringLiteral("--lossless"), QStringLiteral("auto"), QStringLiteral("-q"), QStringLiteral("-o"), out, picture },
                 &err),
        0);
    const Rgba16 got = ReadWebp(readFile(QDir(out).filePath(QStringLiteral("0.webp"))));
    // The comparison has no tolerance, so although --lossless is only auto, the piece must be
    // encoded without loss.
    QVERIFY2(got == ReadPng(file).Crop(5, 6, 20, 14), qPrintable(got.Difference(ReadPng(file).Crop(5, 6, 20, 14))));
}

// A TIFF whose orientation tag stands it on its side is read whole and
// turned upright, and its pieces still keep 16 bits and alpha.
void TestCutFormats::turnedByOrientation()
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("side.tif"));
    TiffLayout s;
    s.spp = 4;
    s.bps = 16;
    s.extra = EXTRASAMPLE_UNASSALPHA;
    // In this orientation the stored first row is the right-hand side of the upright picture and
    // the stored first column is its top, a quarter turn clockwise, which is why width and height
    // swap below.
    s.orientation = ORIENTATION_RIGHTTOP;
    QVERIFY(WriteTiff(picture, 30, 20, s));
    const Rgba16 stored = ReadTiffSamples(picture);
    Rgba16 upright { 20, 30, std::vector<quint16>(20 * 30 * 4) };
    // Builds the reference by hand: upright (x, y) comes from stored column y, row 19 - x. The
    // upright top left (0, 0) is thus stored (0, 19), and the top right (19, 0) is stored (0, 0).
    // The 8 bytes copied are one pixel of four 16-bit samples.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            std::memcpy(upright.at(x, y), stored.at(y, 19 - x), 8);
    QString err;
    const QString out = dir.filePath(QStringLiteral("out"));
    // Tiles are laid over the upright 20 x 30 picture, giving one column of two pieces, 16 and 14
    // rows high.
    QCOMPARE(runCutInProcess({ QStringLiteral("--tile"), QStringLiteral("20x16"), QStringLiteral("--format"), QStringLiteral("png"),
                                 QStringLiteral("-q"), QStringLiteral("-o"), out, picture },
                 &err),
        0);
    const QByteArray top = readFile(QDir(out).filePath(QStringLiteral("0.png")));
    QCOMPARE(pngDepth(top), 16);
    QVERIFY(ReadPng(top) == upright.Crop(0, 0, 20, 16));
    QVERIFY(ReadPng(readFile(QDir(out).filePath(QStringLiteral("1.png")))) == upright.Crop(0, 16, 20, 14));
}

void TestCutFormats::secondPage()
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("pages.tif"));
    TiffLayout s;
    s.pages = 2;
    QVERIFY(WriteTiff(picture, 24, 18, s));
    QString err;
    const QString out = dir.filePath(QStringLiteral("out"));
    QCOMPARE(runCutInProcess({ QStringLiteral("--grid"), QStringLiteral("1x1"), QStringLiteral("--page"), QStringLiteral("2"),
                                 QStringLiteral("--format"), QStringLiteral("png"), QStringLiteral("-q"), QStringLiteral("-o"), out, picture },
                 &err),
        0);
    // --page counts from 1 while ReadTiffSamples() counts from 0, so page 2 is index 1.
    QVERIFY(ReadPng(readFile(QDir(out).filePath(QStringLiteral("0.png")))) == ReadTiffSamples(picture, 1));
    // One past the last page must fail; the test asks for a non-zero status without fixing which.
    QVERIFY(runCutInProcess({ QStringLiteral("--grid"), QStringLiteral("1x1"), QStringLiteral("--page"), QStringLiteral("3"),
                                QStringLiteral("-q"), QStringLiteral("-o"), dir.filePath(QStringLiteral("none")), picture },
                &err)
        != 0);
    QVERIFY2(err.contains(picture) && err.contains(QStringLiteral("没有第 3 页")), qPrintable(err));
    // Listing a folder that does not exist gives an empty list, so this holds whether the folder
    // was never made or was left empty.
    QVERIFY(QDir(dir.filePath(QStringLiteral("none"))).entryList(QDir::Files).isEmpty());
}

void TestCutFormats::damagedWritesNothing()
{
    // Data ending half way: the message names the file and the fault, and
    // no piece is left behind.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("cut.png"));
    const QByteArray file = WritePng(50, 400, PngLayout { PNG_COLOR_TYPE_RGB, 8, false, false });
    QVERIFY(writeFile(picture, file.left(file.size() / 2)));
    QString err;
    const QString out = dir.filePath(QStringLiteral("out"));
    // Rows of a PNG that is not interlaced are stored top to bottom, so half the data ends near
    // row 200 if it compresses evenly. Rows 300 to 349 are well past that, and the cutter cannot
    // finish the piece from what is there.
    QVERIFY(runCutInProcess({ QStringLiteral("--rect"), QStringLiteral("0,300,50,50"), QStringLiteral("--format"), QStringLiteral("png"),
                                QStringLiteral("-q"), QStringLiteral("-o"), out, picture },
                &err)
        != 0);
    QVERIFY2(err.contains(picture) && err.contains(QStringLiteral("不完整")), qPrintable(err));
    QVERIFY(QDir(out).entryList(QDir::Files).isEmpty());
}

// Runs under QCoreApplication, so no display is needed; QImage works without one. As the class is
// declared in this source file, the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestCutFormats)
#include "tst_cutformats.moc"
