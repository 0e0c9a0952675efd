/*
 * Turns a BMP stream into a QImage, or reads just its size. Both entry points read the same block
 * of head bytes and pass it to parseHeader, which settles layout, masks and palette and weighs the
 * claimed picture against the file's size before pixels are allocated. Read then checks the
 * caller's budget, seeks to the pixel data and hands over to readRle or readPlain. Those two lean
 * on the checked Header and need the device at the first stored row. Failures are described
 * through error, which must point to a string.
 */
#include "codec/BmpReader.h"

#include "base/MemoryBudget.h"

#include <QCoreApplication>
#include <QIODevice>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Limit for each side. It also keeps the size sums far inside qint64: at 32 bits per pixel the
// largest picture comes to 2^42 bytes.
constexpr int kMaxSide = 1 << 20;
// RLE can describe a run of 255 pixels in two bytes; a file claiming more
// pixels than this per byte of data does not encode its picture.
constexpr qint64 kRlePixelsPerByte = 256;
// File header, the largest info header, masks after a short one, and a
// full palette of four-byte entries.
constexpr int kHeadBytes = 14 + 124 + 16 + 256 * 4;

enum Compression : quint32 { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6 };

// Put together byte by byte, so neither the alignment of p nor the byte order of the machine
// matters.
quint32 le32(const uchar* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 le16(const uchar* p)
{
    return quint16(p[0] | p[1] << 8);
}

// One colour channel held under a bit mask, widened to 8 bits.
struct Channel {
    quint32 mask = 0;
    int shift = 0;
    quint64 max = 0;

    explicit Channel(quint32 m = 0)
        : mask(m)
    {
        // A zero mask has no lowest bit for the loop below to find. Leaving max at 0 makes the
        // channel read as 0 everywhere.
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        max = m >> shift;
    }
    uchar operator()(quint32 v) const
    {
        // Scales 0...max to 0...255, and adding max / 2 rounds to nearest. With mask 0x7C00, shift
        // is 10 and max 31, so a stored 16 becomes (4080 + 15) / 31 = 132. The product needs 64
        // bits because a mask may cover all 32.
        return max ? uchar((quint64((v & mask) >> shift) * 255 + max / 2) / max) : 0;
    }
};

struct Header {
    qint64 width = 0;
    qint64 height = 0; // negative: rows stored top-down
    int bpp = 0;
    quint32 compression = Rgb;
    quint32 offBits = 0;
    // Red, green, blue. Filled in for 16 and 32 bits per pixel when parseHeader gets that far.
    quint32 masks[3] = {};
    std::vector<QRgb> palette;
};

QString corrupt(const QString& why)
{
    return QCoreApplication::translate("BmpReader", "BMP 文件已损坏：%1").arg(why);
}

// Reads and checks the headers; every claim must fit the file's data.
bool parseHeader(const uchar* h, qint64 got, qint64 size, Header* out, QString* error)
{
    // 18 bytes are the 14-byte file header and the length field of the info header, which is all
    // that is read before the next check.
    if (got < 18) {
        *error = corrupt(QCoreApplication::translate("BmpReader", "文件头不完整"));
        return false;
    }
    Header& hd = *out;
    hd.offBits = le32(h + 10);
    const quint32 headerSize = le32(h + 14);
    bool core = false;
    // OS/2 2.x headers run from 16 to 64 bytes; their first 40 bytes are laid
    // out as Windows' and the fields a short one leaves out are zero.
    const bool os2 = (headerSize >= 16 && headerSize < 40) || headerSize == 64;
    uchar info[40] = {};
    if (headerSize == 12) {
        if (got < 26) {
            *error = corrupt(QCoreApplication::translate("BmpReader", "文件头不完整"));
            return false;
        }
        core = true;
        hd.width = le16(h + 18);
        hd.height = qint16(le16(h + 20));
        hd.bpp = le16(h + 24);
    } else if (headerSize >= 16 && headerSize <= 124) {
        if (got < 14 + std::min<qint64>(headerSize, 40)) {
            *error = corrupt(QCoreApplication::translate("BmpReader", "文件头不完整"));
            return false;
        }
        // A 16-byte header ends right after the bits per pixel, so its compression and palette
        // count stay 0: plain rows and a full-sized palette. Of longer headers only the first 40
        // bytes are needed here; masks are read from h itself.
        std::memcpy(info, h + 14, std::min<size_t>(headerSize, sizeof info));
        hd.width = qint32(le32(info + 4));
        hd.height = qint32(le32(info + 8));
        hd.bpp = le16(info + 14);
        hd.compression = le32(info + 16);
    } else {
        *error = corrupt(QCoreApplication::translate("BmpReader", "未知的信息头长度 %1").arg(headerSize));
        return false;
    }
    // Compressions we do not decode are named before any other field is
    // judged: a JPEG or PNG inside a BMP has no bits per pixel of its own.
    const char* unsupported = nullptr;
    // The OS/2 test comes first because the same numbers mean other things there: 3 is Huffman in
    // an OS/2 header and bit fields in a Windows one.
    if (os2 && hd.compression == 3)
        unsupported = "Huffman 1D (OS/2)";
    else if (os2 && hd.compression == 4)
        unsupported = "RLE24 (OS/2)";
    else if (hd.compression == 4)
        unsupported = "JPEG";
    else if (hd.compression == 5)
        unsupported = "PNG";
    if (unsupported) {
        *error = QCoreApplication::translate("BmpReader", "不支持的 BMP 压缩方式（%1）").arg(QLatin1String(unsupported));
        return false;
    }
    // The height was widened to qint64 when read, so even the lowest 32-bit value has a positive
    // counterpart.
    const qint64 rows = std::abs(hd.height);
    if (hd.width <= 0 || rows == 0 || hd.width > kMaxSide || rows > kMaxSide) {
        *error = QCoreApplication::translate("BmpReader", "BMP 图片尺寸无效：%1 × %2").arg(hd.width).arg(hd.height);
        return false;
    }
    const int bpp = hd.bpp;
    if (bpp == 64) {
        *error = QCoreApplication::translate("BmpReader", "不支持每像素 64 位的 BMP 图片");
        return false;
    }
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        *error = corrupt(QCoreApplication::translate("BmpReader", "不支持每像素 %1 位").arg(bpp));
        return false;
    }
    switch (hd.compression) {
    case Rgb:
        break;
    case BitFields:
    case AlphaBitFields:
        if (bpp != 16 && bpp != 32) {
            *error = corrupt(QCoreApplication::translate("BmpReader", "位域与每像素 %1 位不符").arg(bpp));
            return false;
        }
        break;
    case Rle8:
    case Rle4:
        if ((hd.compression == Rle8 && bpp != 8) || (hd.compression == Rle4 && bpp != 4)) {
            *error = corrupt(QCoreApplication::translate("BmpReader", "RLE 压缩与每像素 %1 位不符").arg(bpp));
            return false;
        }
        if (hd.height < 0) {
            *error = corrupt(QCoreApplication::translate("BmpReader", "RLE 压缩的图片不能自上而下存储"));
            return false;
        }
        break;
    default:
        *error = QCoreApplication::translate("BmpReader", "不支持的 BMP 压缩方式（%1）").arg(hd.compression);
        return false;
    }

    // Bit masks: inside a longer header, or right after a 40-byte one.
    qint64 tableStart = 14 + qint64(headerSize);
    if (hd.compression == BitFields || hd.compression == AlphaBitFields) {
        qint64 at = 14 + 40;
        // Headers of 52 bytes or more hold the masks themselves, at offset 54. After a 40-byte
        // header they also start at 54 but lie outside it, so the palette or pixels can begin no
        // earlier than 66, or 70 with a fourth mask. That fourth mask is stepped over, not read.
        if (headerSize < 52) {
            at = tableStart;
            tableStart += hd.compression == AlphaBitFields ? 16 : 12;
        }
        if (got < at + 12 || hd.offBits < tableStart) {
            *error = corrupt(QCoreApplication::translate("BmpReader", "像素数据位置无效（与位域重叠）"));
            return false;
        }
        for (int i = 0; i < 3; ++i)
            hd.masks[i] = le32(h + at + 4 * i);
    } else if (bpp == 16) {
        // Without masks of its own a 16-bit pixel is split 5-5-5, and the top bit is ignored.
        hd.masks[0] = 0x7C00, hd.masks[1] = 0x03E0, hd.masks[2] = 0x001F;
    } else if (bpp == 32) {
        hd.masks[0] = 0x00FF0000, hd.masks[1] = 0x0000FF00, hd.masks[2] = 0x000000FF;
    }
    if (hd.offBits < tableStart || hd.offBits > size) {
        *error = corrupt(QCoreApplication::translate("BmpReader", "像素数据位置无效"));
        return false;
    }

    if (bpp <= 8) {
        // The palette ends where the pixels begin at the latest; entries it
        // lacks, and indices past it, are black.
        const int entry = core ? 3 : 4;
        const quint32 used = core ? 0 : le32(info + 32);
        // A count of 0, or one too large for the depth, means a full palette. The next two lines
        // cut it to what lies before the pixels and to what was really read: 8 bits with
        // tableStart 54 and offBits 854 leave room for (854 - 54) / 4 = 200 entries.
        qint64 count = used == 0 || used > (1u << bpp) ? (1 << bpp) : used;
        count = std::min<qint64>(count, (qint64(hd.offBits) - tableStart) / entry);
        count = std::min<qint64>(count, std::max<qint64>(0, (got - tableStart) / entry));
        // Sized for every index the depth can express, so the pixel loops may look up any stored
        // value without a range check.
        hd.palette.assign(size_t(1) << bpp, qRgb(0, 0, 0));
        for (qint64 i = 0; i < count; ++i) {
            const uchar* p = h + tableStart + i * entry;
            hd.palette[size_t(i)] = qRgb(p[2], p[1], p[0]);
        }
    }

    const qint64 data = size - hd.offBits;
    if (hd.compression == Rle8 || hd.compression == Rle4) {
        // A 1000 × 1000 picture must therefore bring at least 3907 bytes of compressed data.
        if (hd.width * rows > data * kRlePixelsPerByte) {
            *error = corrupt(QCoreApplication::translate("BmpReader", "声称 %1 × %2 像素，但压缩数据只有 %3 字节")
                                 .arg(hd.width)
                                 .arg(rows)
                                 .arg(data));
            return false;
        }
        return true;
    }
    // Stored rows are padded to four bytes. Five pixels of 24 bits take 15 bytes in a row of (120
    // + 31) / 32 * 4 = 16, so two such rows need 16 + 15 = 31 bytes.
    const qint64 rowBytes = (hd.width * bpp + 31) / 32 * 4;
    // The last row's padding is often left out; its pixels are not.
    const qint64 need = rowBytes * (rows - 1) + (hd.width * bpp + 7) / 8;
    if (data < need) {
        *error = corrupt(QCoreApplication::translate("BmpReader", "声称 %1 × %2 像素需要 %3 字节数据，但只有 %4 字节")
                             .arg(hd.width)
                             .arg(rows)
                             .arg(need)
                             .arg(data));
        return false;
    }
    return true;
}

// Writes pixel x of a row as palette index i.
class RowWriter {
public:
    RowWriter(QImage& image, const std::vector<QRgb>& palette)
        : m_image(image)
        , m_gray(image.format() == QImage::Format_Grayscale8)
    {
        for (size_t i = 0; i < palette.size(); ++i) {
            m_colour[i] = palette[i] | 0xFF000000u;
            // Red can stand for the gray level because Read picks the gray format only when red,
            // green and blue are equal in every entry. For a colour image this table is filled but
            // not used.
            m_level[i] = uchar(qRed(palette[i]));
        }
    }
    void Index(uchar* line, int x, int i) const
    {
        if (m_gray)
            line[x] = m_level[i];
        else
            reinterpret_cast<quint32*>(line)[x] = m_colour[i];
    }
    // Every pixel of the picture set to index i.
    void Fill(int i) const
    {
        if (m_gray)
            m_image.fill(m_level[i]);
        else
            m_image.fill(m_colour[i]);
    }

private:
    QImage& m_image;
    const bool m_gray;
    quint32 m_colour[256] = {};
    uchar m_level[256] = {};
};

// Expects the image already allocated in the format Read chose. Depths above 8 bits write four
// bytes per pixel, which fits because the gray format is limited to palette pictures.
bool readPlain(QIODevice* device, const Header& hd, QImage& image, QString* error)
{
    const int w = int(hd.width);
    const int h = int(std::abs(hd.height));
    const qint64 rowBytes = (hd.width * hd.bpp + 31) / 32 * 4;
    const qint64 pixelBytes = (hd.width * hd.bpp + 7) / 8;
    std::vector<uchar> row(static_cast<size_t>(rowBytes));
    const RowWriter writer(image, hd.palette);
    const Channel r(hd.masks[0]), g(hd.masks[1]), b(hd.masks[2]);
    // Sixteen-bit pixels through a table; 32-bit ones in the usual layout
    // taken as they are.
    std::vector<quint32> table16;
    if (hd.bpp == 16) {
        table16.resize(65536);
        // Every possible 16-bit value is converted once here, so the pixel loop has no divisions
        // to do.
        for (quint32 v = 0; v < 65536; ++v)
            table16[v] = qRgb(r(v), g(v), b(v));
    }
    const bool plain32 = hd.bpp == 32 && hd.masks[0] == 0x00FF0000 && hd.masks[1] == 0x0000FF00
        && hd.masks[2] == 0x000000FF;
    for (int stored = 0; stored < h; ++stored) {
        // The last row is read without its padding, matching what parseHeader demanded; asking for
        // the full row would refuse files that leave it out.
        const qint64 want = stored == h - 1 ? pixelBytes : rowBytes;
        if (device->read(reinterpret_cast<char*>(row.data()), want) != want) {
            *error = QCoreApplication::translate("BmpReader", "BMP 文件不完整（像素数据提前结束）");
            return false;
        }
        // A positive height means the bottom row is stored first: with three rows, stored row 0
        // lands on y = 2.
        const int y = hd.height < 0 ? stored : h - 1 - stored;
        uchar* line = image.scanLine(y);
        const uchar* in = row.data();
        auto* rgb = reinterpret_cast<quint32*>(line);
        switch (hd.bpp) {
        case 1:
        case 2:
        case 4:
        case 8: {
            const int perByte = 8 / hd.bpp;
            const int valueMask = (1 << hd.bpp) - 1;
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel sits in the highest bits. At 4 bits per pixel x = 0 gives
                // shift 4 and x = 1 gives shift 0; at 1 bit x = 0 gives shift 7.
                const int shift = 8 - hd.bpp * (x % perByte + 1);
                writer.Index(line, x, (in[x / perByte] >> shift) & valueMask);
            }
            break;
        }
        case 16:
            for (int x = 0; x < w; ++x)
                rgb[x] = table16[le16(in + 2 * x)];
            break;
        case 24:
            for (int x = 0; x < w; ++x)
                rgb[x] = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
            break;
        default:
            if (plain32) {
                // The stored fourth byte is overwritten with 0xFF, the value Format_RGB32 expects
                // there.
                for (int x = 0; x < w; ++x)
                    rgb[x] = le32(in + 4 * x) | 0xFF000000u;
                break;
            }
            for (int x = 0; x < w; ++x) {
                const quint32 v = le32(in + 4 * x);
                rgb[x] = qRgb(r(v), g(v), b(v));
            }
            break;
        }
    }
    return true;
}

// Pixels the stream never sets (left by a delta, an early end of line or
// of the bitmap) take palette index 0, as a picture that starts out filled
// with its first colour.
bool readRle(QIODevice* device, const Header& hd, qint64 dataSize, QImage& image, QString* error)
{
    const QByteArray data = device->read(dataSize);
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qint64 n = data.size();
    const bool rle4 = hd.compression == Rle4;
    const int w = int(hd.width);
    const int h = int(hd.height);
    const RowWriter writer(image, hd.palette);
    writer.Fill(0);

    qint64 i = 0, x = 0, y = 0; // y counts stored rows, from the bottom
    // Pixels beyond the right edge or the top row are dropped, while x still advances. Runs,
    // deltas and absolute blocks may therefore overshoot without writing outside the image, and
    // nothing wraps into the next row.
    const auto put = [&](int index) {
        if (x < w && y < h)
            writer.Index(image.scanLine(int(h - 1 - y)), int(x), index);
        ++x;
    };
    // Ends once all rows are passed, so a stream that fills the picture needs no end-of-bitmap
    // code.
    while (y < h) {
        if (n - i < 2) {
            *error = QCoreApplication::translate("BmpReader", "BMP 文件不完整（压缩数据提前结束）");
            return false;
        }
        const int count = p[i], code = p[i + 1];
        i += 2;
        if (count > 0) { // a run: one value, or two alternating nibbles
            // Count 5 with code 0x12 gives 1, 2, 1, 2, 1 in RLE4; in RLE8 the whole byte repeats.
            // Whatever would pass the right edge is cut off.
            for (int k = 0; k < count && x < w; ++k)
                put(rle4 ? (k % 2 ? code & 0x0F : code >> 4) : code);
            continue;
        }
        if (code == 0) { // end of line
            x = 0;
            ++y;
        } else if (code == 1) { // end of bitmap
            return true;
        } else if (code == 2) { // delta: move right and up
            if (n - i < 2) {
                *error = QCoreApplication::translate("BmpReader", "BMP 文件不完整（压缩数据提前结束）");
                return false;
            }
            // Both steps are unsigned, so the position never moves back. A y beyond the picture
            // ends the loop.
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else { // absolute: code pixels as stored, padded to 16 bits
            const qint64 bytes = rle4 ? (code + 1) / 2 : code;
            if (n - i < bytes) {
                *error = QCoreApplication::translate("BmpReader", "BMP 文件不完整（压缩数据提前结束）");
                return false;
            }
            for (int k = 0; k < code; ++k)
                put(rle4 ? (k % 2 ? p[i + k / 2] & 0x0F : p[i + k / 2] >> 4) : p[i + k]);
            // Skips the data with its padding: five RLE4 pixels take 3 bytes, and i moves on by 4.
            // If the padding is absent at the very end, i passes n by one; n - i is then negative
            // and the check at the top of the loop reports the early end.
            i += (bytes + 1) / 2 * 2;
        }
    }
    return true;
}

// Judges every entry, including the black ones that fill up a short palette. An empty palette
// would count as gray, which is why Read tests the depth first.
bool isGray(const std::vector<QRgb>& palette)
{
    return std::all_of(palette.begin(), palette.end(),
        [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); });
}

} // namespace

// Goes through the same header checks as Read, so a file whose header is refused there is refused
// here with the same message. The device is left after the bytes read, not put back.
bool BmpReader::ReadSize(QIODevice* device, qint64 size, QSize* pictureSize, QString* error)
{
    std::vector<uchar> head(kHeadBytes);
    const qint64 got = device->read(reinterpret_cast<char*>(head.data()), kHeadBytes);
    if (got < 2 || head[0] != 'B' || head[1] != 'M') {
        *error = QCoreApplication::translate("BmpReader", "不是 BMP 图片");
        return false;
    }
    Header hd;
    if (!parseHeader(head.data(), got, size, &hd, error))
        return false;
    *pictureSize = QSize(int(hd.width), int(std::abs(hd.height)));
    return true;
}

QImage BmpReader::Read(QIODevice* device, qint64 size, qint64 budget, QString* error)
{
    // offBits counts from the start of the BMP, which need not be position 0 of the device; the
    // seek below adds the two.
    const qint64 start = device->pos();
    std::vector<uchar> head(kHeadBytes);
    const qint64 got = device->read(reinterpret_cast<char*>(head.data()), kHeadBytes);
    if (got < 2 || head[0] != 'B' || head[1] != 'M') {
        *error = QCoreApplication::translate("BmpReader", "不是 BMP 图片");
        return {};
    }
    Header hd;
    if (!parseHeader(head.data(), got, size, &hd, error))
        return {};

    const bool gray = hd.bpp <= 8 && isGray(hd.palette);
    const int w = int(hd.width);
    const int h = int(std::abs(hd.height));
    const qint64 bytes = qint64(w) * h * (gray ? 1 : 4);
    // Checked before the QImage is made, so a picture over the budget is refused without trying to
    // allocate it.
    if (bytes > budget) {
        *error = MemoryBudget::TooBig(bytes, budget);
        return {};
    }
    QImage image(w, h, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull()) {
        *error = QCoreApplication::translate("BmpReader", "内存不足，无法打开 %1 × %2 的图片").arg(w).arg(h);
        return {};
    }
    if (!device->seek(start + hd.offBits)) {
        *error = QCoreApplication::translate("BmpReader", "无法读取文件：%1").arg(device->errorString());
        return {};
    }
    const bool ok = hd.compression == Rle8 || hd.compression == Rle4
        ? readRle(device, hd, size - hd.offBits, image, error)
        : readPlain(device, hd, image, error);
    // A picture that broke off midway is dropped whole; the caller gets a null image and the
    // reason in error.
    return ok ? image : QImage();
}
