/*
 * Checks that pieces cut from a JPEG keep the source's own blocks instead of being encoded anew
 * from pixels. cut opens a source in memory, runs the cutter and gathers per piece the bytes, the
 * error and how often it was closed; the tests then read the pieces' headers and compare their
 * pixels with the source's region. Other tests compare bytes across thread counts and row limits,
 * and see how misaligned pieces and a truncated source are reported.
 */
#include "codec/jpeg/JpegBlockCutter.h"
#include "codec/jpeg/JpegDecoder.h"
#include "image/Picture.h"

#include "Fixtures.h"

#include <QBuffer>
#include <QtTest>

#include <csetjmp>
#include <memory>

using namespace fixtures;

namespace {

// What one run of the cutter left behind: element i of each vector belongs to rectangle i, while
// result and pictureError speak for the whole source.
struct Pieces {
    std::vector<QByteArray> bytes;
    // Written by the encoding threads, each its own element: not a
    // std::vector<bool>, whose elements share words.
    std::vector<char> ok;
    std::vector<QString> errors;
    std::vector<int> closes;
    bool result = false;
    QString pictureError;
};

// Cuts into memory buffers. If the source won't open, the cutter never runs: result stays false
// and the close counts stay 0.
Pieces cut(const QByteArray& jpeg, const std::vector<Rect>& rects, int threads, qint64 rowMemory = 0)
{
    Pieces p;
    // All vectors get their full size before the cutter starts, so callbacks from several threads
    // touch only their own elements and no vector moves.
    const size_t n = rects.size();
    p.bytes.resize(n);
    p.ok.assign(n, 0);
    p.errors.resize(n);
    p.closes.assign(n, 0);
    // Declared ahead of the cutter, so the buffers outlive it; the cutter is handed plain pointers
    // while ownership stays here.
    std::vector<std::unique_ptr<QBuffer>> buffers(n);
    JpegDecoder dec;
    if (!dec.OpenMemory(reinterpret_cast<const uchar*>(jpeg.constData()), size_t(jpeg.size()))) {
        p.pictureError = dec.LastError();
        return p;
    }
    JpegBlockCutter cutter(threads);
    cutter.SetRowMemory(rowMemory);
    p.result = cutter.Cut(
        dec, rects,
        [&](int i, QString*) -> QIODevice* {
            buffers[size_t(i)] = std::make_unique<QBuffer>();
            buffers[size_t(i)]->open(QIODevice::WriteOnly);
            return buffers[size_t(i)].get();
        },
        [&](int i, const PieceResult& r) {
            const bool ok = r.IsWritten();
            const QString& error = r.error;
            ++p.closes[size_t(i)];
            p.ok[size_t(i)] = ok;
            p.errors[size_t(i)] = error;
            // Bytes are kept only for a written piece; what a failed one left in its buffer is
            // dropped.
            if (ok)
                p.bytes[size_t(i)] = buffers[size_t(i)]->data();
        });
    p.pictureError = cutter.PictureError();
    return p;
}

struct Header {
    int width = 0, height = 0, components = 0;
    int h[4] = {}, v[4] = {};
    std::vector<std::vector<unsigned short>> tables; // per component
    bool progressive = false;
    bool ok = false;
};

// pub must stay the first member: libjpeg hands back a pointer to it, which the error handler
// casts to Jump.
struct Jump {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

Header readHeader(const QByteArray& jpeg)
{
    Header h;
    jpeg_decompress_struct c;
    Jump err;
    c.err = jpeg_std_error(&err.pub);
    // libjpeg's own handler ends the process; this one jumps back to setjmp, where the header is
    // returned with ok still false.
    err.pub.error_exit = [](j_common_ptr ci) { std::longjmp(reinterpret_cast<Jump*>(ci->err)->jump, 1); };
    jpeg_create_decompress(&c);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        return h;
    }
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&c, TRUE);
    h.width = int(c.image_width);
    h.height = int(c.image_height);
    h.components = c.num_components;
    h.progressive = c.progressive_mode;
    for (int i = 0; i < c.num_components; ++i) {
        h.h[i] = c.comp_info[i].h_samp_factor;
        h.v[i] = c.comp_info[i].v_samp_factor;
        const JQUANT_TBL* t = c.quant_tbl_ptrs[c.comp_info[i].quant_tbl_no];
        // Copies the 64 quantization steps, since the originals are freed with the decompressor.
        h.tables.emplace_back(t->quantval, t->quantval + 64);
    }
    jpeg_destroy_decompress(&c);
    h.ok = true;
    return h;
}

// Pixels through our own decoder (smooth upsampling; CMYK converted).
QImage decodeOurs(const QByteArray& jpeg)
{
    Picture p;
    return p.LoadData(jpeg) ? p.Image() : QImage();
}

enum class Source { Yuv420, Yuv422, Yuv444, Yuv440, Gray, Progressive, Restarts, Arithmetic, Cmyk };

QByteArray makeSource(Source s, int w, int h)
{
    const QImage colour = pattern(w, h);
    switch (s) {
    case Source::Yuv420:
        return tjEncode(colour, TJSAMP_420, 85);
    case Source::Yuv422:
        return tjEncode(colour, TJSAMP_422, 85);
    case Source::Yuv444:
        return tjEncode(colour, TJSAMP_444, 85);
    case Source::Yuv440:
        return tjEncode(colour, TJSAMP_440, 85);
    case Source::Gray:
        return tjEncode(grayPattern(w, h), TJSAMP_GRAY, 85);
    case Source::Progressive:
        return tjEncode(colour, TJSAMP_420, 85, TJFLAG_PROGRESSIVE);
    case Source::Restarts:
        return libjpegRgb32(colour, false, 1);
    case Source::Arithmetic:
        return libjpegArith(colour);
    case Source::Cmyk:
        return libjpegCmyk(
            w, h,
            [](int x, int y, unsigned char* p) {
                p[0] = uchar(x * 5);
                p[1] = uchar(y * 3);
                p[2] = uchar(x ^ y);
                p[3] = uchar(200 + (x + y) % 50);
            },
            true);
    }
    return {};
}

// Rectangles on the block grid of a w x h picture with mcu-sized steps:
// the whole picture, inner pieces, pieces ending mid-block at the right and
// bottom edges, a single pixel, overlapping pieces.
std::vector<Rect> alignedRects(int w, int h, QSize mcu)
{
    // Left and top lie on the grid; right and bottom are exclusive and may fall anywhere. For 203
    // x 157 and steps of 16, the fourth starts at 202 / 16 * 16 = 192 and 156 / 16 * 16 = 144,
    // leaving a corner of 11 x 13.
    const int mw = mcu.width(), mh = mcu.height();
    return {
        Rect(0, 0, w, h),
        Rect(mw, 2 * mh, mw + 21, 2 * mh + 9),
        Rect(mw, 2 * mh, 3 * mw, 3 * mh),
        Rect((w - 1) / mw * mw, (h - 1) / mh * mh, w, h),
        Rect(0, 0, 1, 1),
        Rect(2 * mw, mh, w, h),
        Rect(0, 3 * mh, 5, h),
    };
}

// Compares piece pixels with the same region of the source. Pixels within
// `edge` of a side the piece cut through (not the picture's own edge) may
// differ; all others must be equal.
QString compareRegion(const TjDecoded& src, const TjDecoded& piece, const Rect& r, int bpp, int edge)
{
    if (piece.width != r.Width() || piece.height != r.Height())
        return QStringLiteral("piece is %1 x %2").arg(piece.width).arg(piece.height);
    for (int y = 0; y < piece.height; ++y) {
        for (int x = 0; x < piece.width; ++x) {
            const int sx = r.left + x, sy = r.top + y;
            // A piece from (16,32) to (48,48) with an edge of 2 skips columns 0, 1, 30 and 31 and
            // rows 0, 1, 14 and 15. With an edge of 0 nothing is skipped, and a side on the
            // picture's own border adds no skipped pixels.
            const bool nearCut = (r.left > 0 && x < edge) || (r.top > 0 && y < edge)
                || (r.right < src.width && x >= piece.width - edge) || (r.bottom < src.height && y >= piece.height - edge);
            if (nearCut)
                continue;
            for (int b = 0; b < bpp; ++b) {
                const int a = piece.pixels[(size_t(y) * piece.width + x) * bpp + b];
                const int e = src.pixels[(size_t(sy) * src.width + sx) * bpp + b];
                if (a != e)
                    return QStringLiteral("pixel (%1,%2) byte %3: %4 vs %5").arg(x).arg(y).arg(b).arg(a).arg(e);
            }
        }
    }
    return {};
}

} // namespace

class TestJpegBlockCutter : public QObject {
    Q_OBJECT
private slots:
    void piecesAreTheSourceBlocks_data();
    void piecesAreTheSourceBlocks();
    void sameBytesWhateverTheThreads();
    void misalignedPiecesAreRefused();
    void damagedSource_data();
    void damagedSource();
};

void TestJpegBlockCutter::piecesAreTheSourceBlocks_data()
{
    QTest::addColumn<int>("source");
    // A block's size is 8 times the luma sampling: 2 x 1 at 4:2:2 gives 16 x 8.
    QTest::addColumn<QSize>("mcu");
    QTest::newRow("4:2:0") << int(Source::Yuv420) << QSize(16, 16);
    QTest::newRow("4:2:2") << int(Source::Yuv422) << QSize(16, 8);
    QTest::newRow("4:4:4") << int(Source::Yuv444) << QSize(8, 8);
    QTest::newRow("4:4:0") << int(Source::Yuv440) << QSize(8, 16);
    QTest::newRow("gray") << int(Source::Gray) << QSize(8, 8);
    QTest::newRow("progressive 4:2:0") << int(Source::Progressive) << QSize(16, 16);
    QTest::newRow("restart marker every row") << int(Source::Restarts) << QSize(16, 16);
    QTest::newRow("arithmetic-coded") << int(Source::Arithmetic) << QSize(16, 16);
    QTest::newRow("CMYK (Adobe)") << int(Source::Cmyk) << QSize(8, 8);
}

// Each piece, decoded without smooth upsampling, is the source's region
// pixel for pixel; with it, only pixels beside a cut may differ (chroma
// interpolated across the cut in the source). The tables are the source's.
void TestJpegBlockCutter::piecesAreTheSourceBlocks()
{
    QFETCH(int, source);
    QFETCH(QSize, mcu);
    // Neither side is a multiple of 8, so the last column and row of blocks are partly padding in
    // every source.
    const int w = 203, h = 157;
    const QByteArray jpeg = makeSource(Source(source), w, h);
    QVERIFY(!jpeg.isEmpty());
    const Header srcHeader = readHeader(jpeg);
    QVERIFY(srcHeader.ok);
    const std::vector<Rect> rects = alignedRects(w, h, mcu);

    const Pieces pieces = cut(jpeg, rects, 2);
    QVERIFY2(pieces.result, qPrintable(pieces.pictureError));

    const bool gray = Source(source) == Source::Gray;
    const bool cmyk = Source(source) == Source::Cmyk;
    const int bpp = gray ? 1 : 4;
    // Fast upsampling repeats chroma samples instead of blending neighbours, so no pixel depends
    // on what lies past a cut.
    const TjDecoded exact = tjDecode(jpeg, gray, TJFLAG_FASTUPSAMPLE);
    const TjDecoded smooth = tjDecode(jpeg, gray);
    const QImage ours = cmyk ? decodeOurs(jpeg) : QImage();
    for (size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        const QString row = QStringLiteral("piece %1 (%2,%3 %4x%5)").arg(i).arg(r.left).arg(r.top).arg(r.Width()).arg(r.Height());
        QVERIFY2(pieces.ok[i], qPrintable(row + ": " + pieces.errors[i]));
        QCOMPARE(pieces.closes[i], 1);
        const QByteArray& piece = pieces.bytes[i];
        const Header ph = readHeader(piece);
        QVERIFY2(ph.ok, qPrintable(row));
        // Holds for the progressive source too: its pieces come out sequential.
        QVERIFY(!ph.progressive);
        QCOMPARE(ph.width, r.Width());
        QCOMPARE(ph.height, r.Height());
        QCOMPARE(ph.components, srcHeader.components);
        for (int c = 0; c < ph.components; ++c) {
            QCOMPARE(ph.h[c], srcHeader.h[c]);
            QCOMPARE(ph.v[c], srcHeader.v[c]);
            QVERIFY2(ph.tables[size_t(c)] == srcHeader.tables[size_t(c)], qPrintable(row));
        }
        if (cmyk) {
            // Adobe's inverted values must stay inverted: our decoder shows the same colours.
            const QImage p = decodeOurs(piece);
            QVERIFY2(!p.isNull(), qPrintable(row));
            QCOMPARE(p, ours.copy(r.toQRect()));
            continue;
        }
        const QString e1 = compareRegion(exact, tjDecode(piece, gray, TJFLAG_FASTUPSAMPLE), r, bpp, 0);
        QVERIFY2(e1.isEmpty(), qPrintable(row + ", exact upsampling: " + e1));
        // At half size one chroma sample covers two pixels, so a margin of 2 takes in those
        // blended with a sample beyond the cut.
        const QString e2 = compareRegion(smooth, tjDecode(piece, gray), r, bpp, 2);
        QVERIFY2(e2.isEmpty(), qPrintable(row + ", smooth upsampling: " + e2));
    }
}

void TestJpegBlockCutter::sameBytesWhateverTheThreads()
{
    for (Source s : { Source::Yuv420, Source::Progressive }) {
        const QByteArray jpeg = makeSource(s, 333, 250);
        std::vector<Rect> rects;
        // Spreads 40 overlapping pieces over the grid: i = 9 gives 333 % 300 = 33, rounded down to
        // 32, and 477 % 230 = 17, rounded down to 16. Left stays at most 288 and top at most 224,
        // so none is empty.
        for (int i = 0; i < 40; ++i)
            rects.push_back(Rect((i * 37) % 300 / 16 * 16, (i * 53) % 230 / 16 * 16, 333, 250));
        const Pieces one = cut(jpeg, rects, 1);
        QVERIFY(one.result);
        for (int threads : { 2, 3, 8 }) {
            const Pieces many = cut(jpeg, rects, threads);
            QVERIFY(many.result);
            QVERIFY(many.bytes == one.bytes);
        }
        // The fewest rows between reading and copying (two), many threads.
        for (int threads : { 1, 8 }) {
            const Pieces few = cut(jpeg, rects, threads, 1);
            QVERIFY(few.result);
            QVERIFY(few.bytes == one.bytes);
        }
    }
}

void TestJpegBlockCutter::misalignedPiecesAreRefused()
{
    const QByteArray jpeg = makeSource(Source::Yuv420, 100, 80);
    // One good piece, then four bad ones: left 8 and top 4 are off the 16-pixel grid, right 120 is
    // past the width of 100, and the last is 0 wide.
    const std::vector<Rect> rects { Rect(16, 16, 40, 40), Rect(8, 16, 40, 40), Rect(16, 4, 40, 40),
        Rect(96, 64, 120, 80), Rect(16, 16, 16, 40) };
    const Pieces p = cut(jpeg, rects, 2);
    // Refusing single pieces doesn't fail the picture, so the good one is still written.
    QVERIFY(p.result);
    QCOMPARE(p.ok, (std::vector<char> { 1, 0, 0, 0, 0 }));
    for (size_t i = 1; i < rects.size(); ++i) {
        QCOMPARE(p.closes[i], 1);
        QVERIFY(!p.errors[i].isEmpty());
        QVERIFY(p.bytes[i].isEmpty());
    }
}

void TestJpegBlockCutter::damagedSource_data()
{
    QTest::addColumn<int>("source");
    QTest::newRow("baseline") << int(Source::Yuv420);
    QTest::newRow("progressive") << int(Source::Progressive);
}

// A file damaged in the middle: a baseline file is streamed, so a piece
// above the damage is written and one below it fails with the file's
// reason; a progressive file's rows are complete only at its end, so both
// fail. A piece that needs no row near the damage never meets it.
void TestJpegBlockCutter::damagedSource()
{
    QFETCH(int, source);
    const QByteArray whole = makeSource(Source(source), 256, 512);
    // Keeps the first two thirds of the file, so rows 448 to 511 can't be decoded whole while the
    // top 64 rows of a baseline file can.
    const QByteArray jpeg = whole.left(whole.size() * 2 / 3);
    const std::vector<Rect> rects { Rect(0, 0, 256, 64), Rect(0, 448, 256, 512) };
    const Pieces p = cut(jpeg, rects, 2);
    // The run fails as a whole even when the first piece was written.
    QVERIFY(!p.result);
    QVERIFY(!p.pictureError.isEmpty());
    QCOMPARE(p.ok[0], Source(source) == Source::Yuv420);
    QVERIFY(!p.ok[1]);
    QCOMPARE(p.errors[1], p.pictureError);
    QCOMPARE(p.closes, (std::vector<int> { 1, 1 }));

    if (Source(source) == Source::Yuv420) {
        // With the lower piece gone the same file succeeds, as reading can stop before the break.
        const Pieces top = cut(jpeg, { Rect(0, 0, 256, 64) }, 2);
        QVERIFY(top.result);
        QVERIFY(top.ok[0]);
    }
}

QTEST_MAIN(TestJpegBlockCutter)
#include "tst_jpegblockcutter.moc"
