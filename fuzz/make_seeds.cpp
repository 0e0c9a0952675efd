// Writes the fuzzers' seed corpus into the folder given (fuzz/seeds/ in the
// repository): load/ small valid JPEGs (4:2:0, 4:4:4, gray, progressive,
// arithmetic, CMYK, EXIF-oriented, with restart markers) and BMPs (1/4/8/24/32
// bits, top-down, RLE8) beside the crafted hostile files the tests use;
// layers/ korvel-cut layers files; dirdat/ dir.dat files.

#include "Fixtures.h"
#include "HostileFixtures.h"

#include "doc/DirDatCodec.h"

#include <QDir>
#include <QFile>

using namespace fixtures;

// An empty array is a valid seed: write returns 0, which equals its size, and a file of no bytes
// is left.
static void save(const QString& dir, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(dir);
    QFile f(QDir(dir).filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
}

// Turns a fixture's title into a file name: "a, b" becomes "a-b". Titles that differ only in
// commas, or in a space against a hyphen, would share one file, and the later would overwrite the
// earlier.
static QString fileName(QString name)
{
    return name.replace(QLatin1Char(' '), QLatin1Char('-')).replace(QLatin1Char(','), QString());
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString load = root + "/load";
    // The sizes leave partly filled blocks at the edges. A 4:2:0 unit is 16 by 16 pixels, so 33 by
    // 17 needs 3 by 2 units, the last column and row holding one pixel line each.
    save(load, "420.jpg", tjEncode(pattern(33, 17), TJSAMP_420, 75));
    save(load, "444.jpg", tjEncode(pattern(16, 16), TJSAMP_444, 60));
    save(load, "422.jpg", tjEncode(pattern(20, 9), TJSAMP_422, 50));
    save(load, "gray.jpg", tjEncode(grayPattern(19, 11), TJSAMP_GRAY, 70));
    save(load, "progressive.jpg", tjEncode(pattern(24, 24), TJSAMP_420, 70, TJFLAG_PROGRESSIVE));
    save(load, "gray-progressive.jpg", tjEncode(grayPattern(16, 8), TJSAMP_GRAY, 70, TJFLAG_PROGRESSIVE));
    save(load, "arith.jpg", libjpegRgb32(pattern(21, 13), true));
    save(load, "restart.jpg", libjpegRgb32(pattern(40, 40), false, 1));
    // Kept in a variable because blocks/ gets the same file below.
    const QByteArray cmykAdobe = libjpegCmyk(
        16, 16,
        [](int x, int y, unsigned char* p) {
            // The factors keep the ramps inside a byte: column 15 gives 240 here, and column 11 of
            // the 12-pixel picture below gives 220.
            p[0] = uchar(x * 16), p[1] = uchar(y * 16), p[2] = 99, p[3] = 200;
        },
        true);
    save(load, "cmyk-adobe.jpg", cmykAdobe);
    save(load, "cmyk-plain-progressive.jpg",
        libjpegCmyk(
            12, 12,
            [](int x, int y, unsigned char* p) {
                p[0] = uchar(x * 20), p[1] = uchar(y * 20), p[2] = 9, p[3] = 20;
            },
            false, true));
    // Orientations 6 and 5 both swap the sides, so a reader that honours them shows this 16 by 8
    // picture as 8 by 16.
    save(load, "exif6.jpg", withOrientation(tjEncode(pattern(16, 8), TJSAMP_420, 60), 6));
    save(load, "exif5-le.jpg", withOrientation(tjEncode(grayPattern(8, 16), TJSAMP_GRAY, 60), 5, false));
    // BMP rows are padded to 4 bytes, and the widths test that: 11 pixels take 2 bytes at 1 bit,
    // stored as 4, and 33 bytes at 24 bits, stored as 36. At 32 bits no padding is needed.
    for (int bpp : { 1, 4, 8, 24, 32 }) {
        save(load, QStringLiteral("bmp%1.bmp").arg(bpp), makeBmp(11, 5, bpp));
        save(load, QStringLiteral("bmp%1-topdown.bmp").arg(bpp), makeBmp(6, 3, bpp, true));
    }
    // Bottom-up, because BMP allows no compressed top-down picture.
    save(load, "rle8.bmp", makeBmp(20, 6, 8, false, true));

    // The crafted ones: what the tests show the reader must survive.
    for (const CraftedBmp& c : craftedBmps())
        save(load, fileName(QString::fromUtf8(c.name)) + ".bmp", c.file);
    save(load, "progressive-many-scans.jpg", handmadeProgressive(128, 10));
    save(load, "progressive-dc-only.jpg", handmadeProgressive(1024, -1));
    {
        QImage flat(16, 16, QImage::Format_Grayscale8);
        flat.fill(128);
        QByteArray b = libjpegEncode(
            16, 16, 1, JCS_GRAYSCALE, [](jpeg_compress_struct& c) { c.arith_code = TRUE; },
            [&](int y) { return flat.constScanLine(y); });
        // 0xC9 marks the frame header of a sequential arithmetic-coded JPEG. After the 2-byte
        // marker, 2-byte length and 1-byte precision come the height at +5 and the width at +7,
        // high byte first. 4096 is stored as 16, 0, so 16 by 16 pixels of data claim 4096 by 4096.
        const int sof = findMarker(b, 0xC9);
        b[sof + 5] = b[sof + 7] = char(4096 >> 8);
        b[sof + 6] = b[sof + 8] = char(4096 & 255);
        save(load, "arith-claiming-4096-turned.jpg", paddedTo(withOrientation(b, 6), 4000));
    }

    const QString layers = root + "/layers";
    save(layers, "list.json", "[[0, 0, 10, 20], [5, 5, 1, 1]]");
    // An entry may be an object or a plain array, and this list mixes both.
    save(layers, "objects.json", "{\"layers\": [{\"x\": -4, \"y\": 3, \"w\": 8, \"h\": 2}, [1, 2, 3, 4]]}");
    // 2147483000 is only 647 below the largest 32-bit int, so adding a modest offset to it would
    // overflow.
    save(layers, "settings.json",
        "{\"layers\": [[0, 0, 2147483000, 5]], \"out\": \"o\", \"name\": \"{stem}_\", \"start\": -7, \"digits\": 3}");
    // fuzz_layers aborts if the parser accepts a name holding a slash or "..", and this one has
    // both.
    save(layers, "name-climbs-out.json", "{\"layers\": [[0, 0, 1, 1]], \"name\": \"../../x_\"}");
    // 1e309 is beyond the range of a double, and 0.5 is not a whole number.
    save(layers, "numbers.json", "[[1e3, 0.5, -0, 1e309]]");

    // blocks/: JPEGs for the block copier (every layout, and values beyond
    // a baseline file's range) and EXIF blocks for the editor.
    const QString blocks = root + "/blocks";
    save(blocks, "420.jpg", tjEncode(pattern(40, 24), TJSAMP_420, 75));
    save(blocks, "422.jpg", tjEncode(pattern(20, 9), TJSAMP_422, 50));
    save(blocks, "444-restart.jpg", libjpegRgb32(pattern(24, 16), false, 1));
    save(blocks, "gray.jpg", tjEncode(grayPattern(19, 11), TJSAMP_GRAY, 70));
    save(blocks, "progressive.jpg", tjEncode(pattern(24, 24), TJSAMP_420, 70, TJFLAG_PROGRESSIVE));
    save(blocks, "cmyk-adobe.jpg", cmykAdobe);
    // 8164 needs 13 bits, while a baseline AC value has at most 10.
    save(blocks, "ac-8164.jpg", hostile::jpegWithValues({ 0, 0, 0, 0 }, { 0, 8164, 0, 0 }));
    // Each byte holds the horizontal factor in its high half and the vertical in its low half. The
    // vertical factors are 3, 2 and 1, and 3 to 2 is no whole ratio.
    save(blocks, "sampled-3-by-2.jpg", hostile::withSampling(tjEncode(pattern(16, 16), TJSAMP_444), 0x13, 0x12, 0x11));
    // DC values are coded as the difference from the block before: from -1100 to 1100 is 2200,
    // which needs 12 bits where baseline allows 11.
    save(blocks, "dc-step-2200.jpg", hostile::jpegWithValues({ -1100, 1100, -1100, 1100 }, { 0, 0, 0, 0 }));
    {
        ExifFields fields;
        fields.orientation = 6;
        fields.pixelX = 40;
        fields.pixelY = 24;
        fields.thumbnail = tjEncode(pattern(16, 8), TJSAMP_420, 50);
        save(blocks, "exif-thumbnail-last.exif", exifBlock(fields));
        // The orientation, sizes and thumbnail set above carry over to the second block.
        fields.bigEndian = false;
        fields.thumbnailLast = false;
        save(blocks, "exif-le-text-after-thumbnail.exif", exifBlock(fields));
    }
    // EXIF stores the orientation as one SHORT. Type 4 is a LONG, and the next seed has two
    // SHORTs; both fill the 4-byte value field.
    save(blocks, "exif-orientation-long.exif", hostile::exifWithOrientation(4, 1));
    save(blocks, "exif-orientation-two-shorts.exif", hostile::exifWithOrientation(3, 2));
    save(blocks, "exif-17-overlapping-ifds.exif", hostile::exifWithOverlappingIfds(17));
    save(blocks, "exif-chain-of-3-ifds.exif", hostile::exifWithIfdChain(3));

    const QString dirdat = root + "/dirdat";
    save(dirdat, "empty.dat", QByteArray());
    save(dirdat, "short.dat", DirDatCodec::Encode(QStringLiteral("D:/out")));
    save(dirdat, "chinese.dat", DirDatCodec::Encode(QStringLiteral("/home/用户/图片")));
    save(dirdat, "255.dat", DirDatCodec::Encode(QString(255, QLatin1Char('a'))));
    // The lengths are given because the text holds zero bytes, where a plain C string would end.
    // The literals are joined with + because D is a hex digit and "\x06D" would be read as one
    // escape.
    save(dirdat, "wide.dat", QByteArray("\xFF\xFE\xFF\x06", 4) + QByteArray("D\0:\0\\\0o\0u\0t\0", 12));
    save(dirdat, "too-short.dat", QByteArray("\xFF\x2C\x01xyz", 6));
    // U+FEFF is also the byte order mark. Here it belongs to the folder's name, and fuzz_dirdat
    // aborts if a decoded name changes when written and read again.
    save(dirdat, "starts-with-feff.dat", DirDatCodec::Encode(QChar(0xFEFF) + QStringLiteral("out")));
    return 0;
}
