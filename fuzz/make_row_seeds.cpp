// Writes the seeds of fuzz_png, fuzz_tiff and fuzz_webp into the folder
// given (fuzz/seeds/ in the repository): small pictures in the layouts the
// readers take, written by the formats' own libraries, beside damaged ones
// (cut short, a wrong CRC, a header claiming far more than its data).

#include "LibraryPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace libpics;

// Missing parent folders are made too. A short write counts as a failure, and qFatal ends the
// program at the first one.
static void save(const QString& dir, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(dir);
    QFile f(QDir(dir).filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
}

// WriteTiff takes a path, so the picture goes through a temporary file. f is declared after dir
// and so closes before the folder is removed.
static QByteArray tiff(const TiffLayout& layout, int w, int h)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.tif"));
    if (!WriteTiff(path, w, h, layout))
        qFatal("cannot write a TIFF");
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);

    const QString png = root + "/png";
    // trns is set only for gray, RGB and palette rows: PNG forbids a tRNS chunk beside an alpha
    // channel.
    const struct {
        const char* name;
        int type, depth;
        bool interlaced, trns;
    } pngs[] = {
        { "gray1.png", PNG_COLOR_TYPE_GRAY, 1, false, false },
        { "gray4-trns.png", PNG_COLOR_TYPE_GRAY, 4, false, true },
        { "gray16.png", PNG_COLOR_TYPE_GRAY, 16, false, false },
        { "gray-alpha8.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false },
        { "rgb8.png", PNG_COLOR_TYPE_RGB, 8, false, false },
        { "rgb16-trns.png", PNG_COLOR_TYPE_RGB, 16, false, true },
        { "rgba8-interlaced.png", PNG_COLOR_TYPE_RGBA, 8, true, false },
        { "rgba16.png", PNG_COLOR_TYPE_RGBA, 16, false, false },
        { "palette2-trns.png", PNG_COLOR_TYPE_PALETTE, 2, false, true },
        { "palette8-interlaced.png", PNG_COLOR_TYPE_PALETTE, 8, true, false },
    };
    // The odd width makes rows of the shallow depths end inside a byte: 13 pixels at depth 1 take
    // 2 bytes with 3 bits unused, at depth 4 they take 7 bytes with 4 bits unused.
    for (const auto& p : pngs)
        save(png, p.name, WritePng(13, 9, PngLayout { p.type, p.depth, p.interlaced, p.trns }));
    const QByteArray rgba = WritePng(16, 16, PngLayout { PNG_COLOR_TYPE_RGBA, 8, false, false });
    save(png, "cut-short.png", rgba.left(rgba.size() / 2));
    QByteArray crc = rgba;
    // indexOf gives the chunk's type and the data starts 4 bytes on, so this flips one bit of the
    // third data byte while the stored CRC stays. Writing to crc detaches it, so rgba stays whole
    // for the next seed.
    crc[crc.indexOf("IDAT") + 6] ^= 0x20;
    save(png, "wrong-crc.png", crc);
    QByteArray claim = rgba;
    // Byte 16 comes after the 8-byte signature, the 4-byte length and the 4-byte type. It is the
    // top byte of the big-endian width, so 0x00000010 becomes 0x01000010.
    claim[16] = 0x01; // width 16777232 over 16 rows of data
    save(png, "claims-more.png", claim);

    const QString tif = root + "/tiff";
    TiffLayout s;
    save(tif, "rgb8-strips.tif", tiff(s, 12, 10));
    // s is changed in place, so a later seed inherits what an earlier one set: the BigTIFF is
    // still tiled with 4 samples. Tile sides are multiples of 16, so 20 by 18 leaves partly filled
    // tiles at the edges.
    s.compression = COMPRESSION_LZW;
    s.spp = 4;
    s.extra = EXTRASAMPLE_UNASSALPHA;
    s.tiled = true;
    save(tif, "rgba8-lzw-tiles.tif", tiff(s, 20, 18));
    s.bigTiff = true;
    s.bps = 16;
    s.extra = EXTRASAMPLE_ASSOCALPHA;
    s.compression = COMPRESSION_DEFLATE;
    save(tif, "bigtiff-rgba16-assoc.tif", tiff(s, 20, 18));
    TiffLayout gray;
    gray.photometric = PHOTOMETRIC_MINISWHITE;
    gray.spp = 1;
    gray.compression = COMPRESSION_PACKBITS;
    gray.pages = 2;
    save(tif, "gray-packbits-2pages.tif", tiff(gray, 9, 7));
    TiffLayout palette;
    palette.photometric = PHOTOMETRIC_PALETTE;
    palette.spp = 1;
    palette.bps = 4;
    save(tif, "palette4.tif", tiff(palette, 9, 7));
    TiffLayout cmyk;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.spp = 4;
    save(tif, "cmyk.tif", tiff(cmyk, 8, 8));
    TiffLayout jpeg;
    jpeg.photometric = PHOTOMETRIC_YCBCR;
    jpeg.compression = COMPRESSION_JPEG;
    jpeg.tiled = true;
    save(tif, "jpeg-ycbcr-tiles.tif", tiff(jpeg, 32, 16));
    TiffLayout planes;
    planes.separate = true;
    save(tif, "separate-planes.tif", tiff(planes, 6, 5));
    const QByteArray strips = tiff(TiffLayout(), 12, 10);
    save(tif, "cut-short.tif", strips.left(strips.size() / 2));

    const QString webp = root + "/webp";
    save(webp, "lossy.webp", WriteWebp(NoiseArgb(17, 11).convertToFormat(QImage::Format_RGB32), false));
    save(webp, "lossy-alpha.webp", WriteWebp(NoiseArgb(17, 11), false));
    const QByteArray lossless = WriteWebp(NoiseArgb(17, 11), true);
    save(webp, "lossless-alpha.webp", lossless);
    // The RIFF header at the front still states the full size, twice what is left.
    save(webp, "cut-short.webp", lossless.left(lossless.size() / 2));
    return 0;
}
