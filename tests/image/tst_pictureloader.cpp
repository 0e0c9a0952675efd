// Opening in the background: the same pixels and reasons as Picture::Load,
// opened() only for files that look whole, a first look that grows, and a
// cancel that ends with nothing. Also the pieces it stands on: the marker
// check, the turn into place, the reduced copies and the stretch that draws
// from them.
#include "codec/ExifOrientation.h"
#include "codec/jpeg/JpegStructure.h"
#include "image/Picture.h"
#include "image/PictureLoader.h"
#include "codec/PictureMetadata.h"
#include "image/PictureStretch.h"
#include "image/ReducedCopies.h"

#include "Fixtures.h"
#include "LibraryPictures.h"

#include <QColorSpace>
#include <QDeadlineTimer>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Runs a loader on path to its end; what it said along the way.
struct Run {
    bool ok = false;
    bool opened = false;
    bool openedBeforeFinished = true;
    QString error;
    QImage pixels;
    std::shared_ptr<const PictureMetadata> metadata;
    bool asLoaded = false;
    QImage firstLook;
    int firstLookRows = 0;
};

Run load(const QString& path)
{
    Run run;
    PictureLoader loader;
    bool finished = false;
    QObject::connect(&loader, &PictureLoader::opened, [&] { run.opened = true; });
    QObject::connect(&loader, &PictureLoader::finished, [&](bool ok) {
        run.ok = ok;
        run.openedBeforeFinished = !ok || run.opened;
        finished = true;
    });
    if (!loader.Start(path))
        return run;
    QDeadlineTimer deadline(60000);
    while (!finished && !deadline.hasExpired())
        QTest::qWait(5);
    run.error = loader.Error();
    run.pixels = loader.Target().Image();
    run.metadata = loader.Target().Metadata();
    run.asLoaded = loader.Target().IsAsLoaded();
    QCoreApplication::processEvents(); // a turned first look is handed over queued
    run.firstLook = loader.FirstLook();
    run.firstLookRows = loader.FirstLookRows();
    return run;
}

QByteArray damagedInside(const QByteArray& jpeg)
{
    // A stretch of coded data gone from the middle, every marker left in
    // place: the decoder runs out of data before the picture is whole.
    int from = jpeg.size() / 3;
    while (uchar(jpeg[from - 1]) == 0xFF || uchar(jpeg[from]) == 0xFF)
        ++from;
    int to = from + jpeg.size() / 3;
    while (uchar(jpeg[to - 1]) == 0xFF || uchar(jpeg[to]) == 0xFF)
        ++to;
    return jpeg.left(from) + jpeg.mid(to);
}

} // namespace

Q_DECLARE_METATYPE(libpics::TiffLayout)

class TestPictureLoader : public QObject {
    Q_OBJECT
private slots:
    void samePicture_data();
    void samePicture();
    void failures_data();
    void failures();
    void cancelLeavesNothing_data();
    void cancelLeavesNothing();
    void structure_data();
    void structure();
    void uprightMatchesTurn();
    void reducedCopies();
    void drawsFromCopies_data();
    void drawsFromCopies();
    void drawsOnlyReadyRows();
    void rowFormats_data();
    void rowFormats();
    void rowsDamaged();
    void interlacedLooksEarly_data();
    void interlacedLooksEarly();

private:
    QTemporaryDir m_dir;
};

void TestPictureLoader::samePicture_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("bmp");
    const QImage p = pattern(301, 203);
    QTest::newRow("JPEG 4:2:0") << tjEncode(p, TJSAMP_420) << false;
    QTest::newRow("JPEG gray") << tjEncode(grayPattern(130, 77), TJSAMP_GRAY) << false;
    QTest::newRow("JPEG progressive") << tjEncode(p, TJSAMP_444, 90, TJFLAG_PROGRESSIVE) << false;
    QTest::newRow("JPEG restart markers") << libjpegRgb32(p, false, 1) << false;
    QTest::newRow("JPEG orientation 3") << withOrientation(tjEncode(p, TJSAMP_420), 3) << false;
    QTest::newRow("JPEG orientation 6") << withOrientation(tjEncode(p, TJSAMP_420), 6) << false;
    QTest::newRow("JPEG with a colour profile")
        << withIccProfile(tjEncode(p, TJSAMP_422), QColorSpace(QColorSpace::DisplayP3).iccProfile()) << false;
    QTest::newRow("JPEG without end marker") << tjEncode(p, TJSAMP_420).chopped(2) << false;
    QTest::newRow("BMP 24-bit") << makeBmp(57, 31, 24) << true;
}

// Whatever the file, the pixels and the picture's size are exactly those
// of the plain reader, and so is what the file said besides (profile,
// density, EXIF, block grid, the file itself); opened() precedes
// finished(true).
void TestPictureLoader::samePicture()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, bmp);
    const QString path = m_dir.filePath(QStringLiteral("same.pic"));
    QVERIFY(writeFile(path, file));
    Picture plain;
    QVERIFY2(plain.Load(path), qPrintable(plain.LastError()));
    const Run run = load(path);
    QVERIFY2(run.ok, qPrintable(run.error));
    QVERIFY(run.opened && run.openedBeforeFinished);
    QCOMPARE(run.pixels, plain.Image());
    QVERIFY(run.asLoaded);
    QVERIFY(run.metadata && plain.Metadata());
    const PictureMetadata& got = *run.metadata;
    const PictureMetadata& want = *plain.Metadata();
    QCOMPARE(got.iccProfile, want.iccProfile);
    QCOMPARE(got.hasDensity, want.hasDensity);
    QCOMPARE(QList<int>({ got.densityUnit, got.xDensity, got.yDensity }),
        QList<int>({ want.densityUnit, want.xDensity, want.yDensity }));
    QCOMPARE(got.exif, want.exif);
    QCOMPARE(got.sourceQuality, want.sourceQuality);
    QCOMPARE(got.grid.IsValid(), want.grid.IsValid());
    QCOMPARE(got.grid.BlockSize(), want.grid.BlockSize());
    QCOMPARE(got.grid.Orientation(), want.grid.Orientation());
    QCOMPARE(got.sourcePath, want.sourcePath);
    if (!bmp)
        QVERIFY(got.SourceUnchanged());
    if (!bmp && JpegStructure::EndsWell(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()))) {
        // The first look is the picture at an eighth, upright like it
        // (how much of it was made before the picture was whole varies).
        QCOMPARE(run.firstLook.size(),
            QSize((plain.GetWidth() + 7) / 8, (plain.GetHeight() + 7) / 8));
        QVERIFY(run.firstLookRows <= run.firstLook.height());
    }
}

void TestPictureLoader::rowFormats_data()
{
    using namespace libpics;
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("file"); // empty: TIFF written by libtiff with layout
    QTest::addColumn<TiffLayout>("tiff");
    QTest::addColumn<bool>("grows"); // read in rows, with a first look
    const TiffLayout none;
    QTest::newRow("PNG RGBA 8") << "png" << WritePng(203, 97, PngLayout { PNG_COLOR_TYPE_RGBA, 8, false, false }) << none << true;
    QTest::newRow("PNG RGB 16") << "png" << WritePng(203, 97, PngLayout { PNG_COLOR_TYPE_RGB, 16, false, false }) << none << true;
    QTest::newRow("PNG gray 4, interlaced") << "png" << WritePng(70, 300, PngLayout { PNG_COLOR_TYPE_GRAY, 4, true, false }) << none << true;
    QTest::newRow("WebP lossless, alpha") << "webp" << WriteWebp(NoiseArgb(130, 66), true) << none << true;
    TiffLayout tiles;
    tiles.spp = 4;
    tiles.bps = 16;
    tiles.extra = EXTRASAMPLE_UNASSALPHA;
    tiles.tiled = true;
    tiles.compression = COMPRESSION_DEFLATE;
    QTest::newRow("TIFF RGBA 16, tiles") << "tif" << QByteArray() << tiles << true;
    TiffLayout turned;
    turned.orientation = ORIENTATION_RIGHTTOP;
    QTest::newRow("TIFF turned by its orientation, read whole") << "tif" << QByteArray() << turned << false;
}

// PNG, TIFF and WebP come in rows: opened() before the pixels, the same
// pixels the plain reader gives (at 8 bits), a first look of every eighth
// row and column, the progress counting rows.
void TestPictureLoader::rowFormats()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, file);
    QFETCH(libpics::TiffLayout, tiff);
    QFETCH(bool, grows);
    const QString path = m_dir.filePath(QStringLiteral("rows.") + suffix);
    if (file.isEmpty())
        QVERIFY(libpics::WriteTiff(path, 157, 83, tiff));
    else
        QVERIFY(writeFile(path, file));
    Picture plain;
    QVERIFY2(plain.Load(path) && plain.ToEightBits(), qPrintable(plain.LastError()));
    const Run run = load(path);
    QVERIFY2(run.ok, qPrintable(run.error));
    QVERIFY(run.opened && run.openedBeforeFinished);
    QCOMPARE(run.pixels, plain.Image());
    QVERIFY(run.asLoaded);
    QCOMPARE(run.metadata->iccProfile, plain.Metadata()->iccProfile);
    if (!grows) {
        QVERIFY(run.firstLook.isNull());
        return;
    }
    const QImage& whole = plain.Image();
    QCOMPARE(run.firstLook.size(), QSize((whole.width() + 7) / 8, (whole.height() + 7) / 8));
    QCOMPARE(run.firstLookRows, run.firstLook.height());
    for (int y = 0; y < run.firstLook.height(); ++y)
        for (int x = 0; x < run.firstLook.width(); ++x)
            QCOMPARE(run.firstLook.pixel(x, y), whole.pixel(8 * x, 8 * y));
}

void TestPictureLoader::interlacedLooksEarly_data()
{
    using namespace libpics;
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("RGBA 8") << WritePng(403, 297, PngLayout { PNG_COLOR_TYPE_RGBA, 8, true, false });
    QTest::newRow("RGB 16") << WritePng(250, 131, PngLayout { PNG_COLOR_TYPE_RGB, 16, true, false });
    QTest::newRow("palette 4, tRNS") << WritePng(99, 400, PngLayout { PNG_COLOR_TYPE_PALETTE, 4, true, true });
}

// An interlaced PNG shows its whole first look as soon as its first pass
// is read, long before the open ends: the pixels libpng decodes from that
// pass alone (at 8 bits), while the progress is under way.
void TestPictureLoader::interlacedLooksEarly()
{
    QFETCH(QByteArray, file);
    const QString path = m_dir.filePath(QStringLiteral("interlaced.png"));
    QVERIFY(writeFile(path, file));
    const libpics::Rgba16 pass = libpics::ReadPng(file, true);
    QVERIFY(pass.w > 0);

    PictureLoader loader;
    // On the loader's thread, at the first growth of the first look.
    QImage seen;
    int seenRows = -1;
    qint64 doneThen = -1;
    std::atomic<bool> finished { false };
    bool ok = false;
    QObject::connect(&loader, &PictureLoader::firstLookGrown, [&] {
        if (seenRows >= 0)
            return;
        seenRows = loader.FirstLookRows();
        seen = loader.FirstLook().copy();
        doneThen = loader.Progress().Done();
    });
    QObject::connect(&loader, &PictureLoader::finished, [&](bool result) {
        ok = result;
        finished = true;
    });
    QVERIFY(loader.Start(path));
    QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
    QVERIFY2(ok, qPrintable(loader.Error()));
    const qint64 total = loader.Progress().Total();
    QCOMPARE(seen.size(), QSize(pass.w, pass.h));
    QCOMPARE(seenRows, pass.h);
    QVERIFY2(doneThen > 0 && doneThen < total, qPrintable(QStringLiteral("%1 of %2").arg(doneThen).arg(total)));
    const auto eight = [](quint16 v) { return (int(v) * 255 + 32767) / 65535; };
    for (int y = 0; y < pass.h; ++y)
        for (int x = 0; x < pass.w; ++x) {
            const quint16* p = pass.at(x, y);
            const QRgb want = qRgba(eight(p[0]), eight(p[1]), eight(p[2]), eight(p[3]));
            QCOMPARE(seen.pixel(x, y), want);
        }
}

void TestPictureLoader::rowsDamaged()
{
    // Opened from its header, then found cut short: the plain reader's
    // refusal, and no picture.
    const QByteArray good = libpics::WritePng(300, 200, libpics::PngLayout { PNG_COLOR_TYPE_RGB, 8, false, false });
    const QString path = m_dir.filePath(QStringLiteral("short.png"));
    QVERIFY(writeFile(path, good.left(good.size() / 2)));
    Picture plain;
    QVERIFY(!plain.Load(path));
    PictureLoader loader;
    bool finished = false, ok = true;
    QSignalSpy opened(&loader, &PictureLoader::opened);
    QObject::connect(&loader, &PictureLoader::finished, [&](bool result) {
        finished = true;
        ok = result;
    });
    QVERIFY(loader.Start(path));
    QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
    QVERIFY(!ok);
    QCOMPARE(opened.count(), 1);
    QVERIFY(!loader.Error().isEmpty());
    QVERIFY2(loader.Error() == plain.LastError(), qPrintable(loader.Error() + QStringLiteral(" / ") + plain.LastError()));
}

void TestPictureLoader::failures_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("mayOpen");
    const QByteArray good = tjEncode(pattern(640, 480), TJSAMP_420);
    QTest::newRow("cut short") << good.left(good.size() * 2 / 3) << false;
    QTest::newRow("damaged coded data") << damagedInside(good) << true;
    QTest::newRow("not a picture") << QByteArray("just some text, not a picture") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("claims more than it holds") << paddedTo(tjEncode(pattern(16, 16), TJSAMP_420), 600).replace(
        QByteArray("\xFF\xC0\x00\x11\x08\x00\x10\x00\x10", 9), QByteArray("\xFF\xC0\x00\x11\x08\x7F\xFF\x7F\xFF", 9))
                                               << false;
}

// A file the plain reader refuses fails with the same reason; only a file
// whose markers end well may be opened() before its damage is found.
void TestPictureLoader::failures()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, mayOpen);
    const QString path = m_dir.filePath(QStringLiteral("bad.jpg"));
    QVERIFY(writeFile(path, file));
    Picture plain;
    QVERIFY(!plain.Load(path));
    const Run run = load(path);
    QVERIFY(!run.ok);
    QCOMPARE(run.error, plain.LastError());
    if (!mayOpen)
        QVERIFY(!run.opened);
}

void TestPictureLoader::cancelLeavesNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("atFirstLook"); // else as soon as it is opened
    QTest::newRow("JPEG, once opened") << tjEncode(pattern(4000, 3000), TJSAMP_420) << false;
    QTest::newRow("interlaced PNG, in its passes")
        << libpics::WritePng(1500, 1200, libpics::PngLayout { PNG_COLOR_TYPE_RGB, 8, true, false }) << true;
}

// Cancelled, the load ends with nothing and no reason; an interlaced PNG
// stops within its passes, not after reading them all.
void TestPictureLoader::cancelLeavesNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, atFirstLook);
    const QString path = m_dir.filePath(QStringLiteral("big.pic"));
    QVERIFY(writeFile(path, file));
    PictureLoader loader;
    std::atomic<bool> finished { false };
    bool ok = true;
    if (atFirstLook) // on the loader's thread, as the look comes
        QObject::connect(&loader, &PictureLoader::firstLookGrown, [&] { loader.Cancel(); });
    else
        QObject::connect(&loader, &PictureLoader::opened, &loader, &PictureLoader::Cancel);
    QObject::connect(&loader, &PictureLoader::finished, [&](bool result) {
        ok = result;
        finished = true;
    });
    QVERIFY(loader.Start(path));
    QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
    QVERIFY(!ok);
    QVERIFY(loader.Error().isEmpty());
    QVERIFY(loader.Progress().IsCancelled());
    if (atFirstLook)
        QVERIFY2(loader.Progress().Done() < loader.Progress().Total() / 4,
            qPrintable(QStringLiteral("%1 of %2").arg(loader.Progress().Done()).arg(loader.Progress().Total())));
}

void TestPictureLoader::structure_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("well");
    const QImage p = pattern(96, 64);
    const QByteArray base = tjEncode(p, TJSAMP_420);
    QTest::newRow("baseline") << base << true;
    QTest::newRow("progressive") << tjEncode(p, TJSAMP_420, 90, TJFLAG_PROGRESSIVE) << true;
    QTest::newRow("restart markers") << libjpegRgb32(p, false, 1) << true;
    QTest::newRow("bytes after the end") << base + QByteArray(100, 'x') << true;
    QTest::newRow("no end marker") << base.chopped(2) << false;
    QTest::newRow("cut in the coded data") << base.left(base.size() - 40) << false;
    QTest::newRow("cut in the header") << base.left(20) << false;
    QByteArray reordered = libjpegRgb32(p, false, 1);
    const int rst = findMarker(reordered, 0xD0);
    reordered[rst + 1] = char(0xD3);
    QTest::newRow("restart out of turn") << reordered << false;
    QByteArray foreign = base;
    foreign[foreign.size() / 2] = char(0xFF);
    foreign[foreign.size() / 2 + 1] = char(0x05);
    QTest::newRow("foreign marker in the data") << foreign << false;
    QTest::newRow("no scan") << base.left(findMarker(base, 0xDA)) + QByteArray("\xFF\xD9", 2) << false;
}

void TestPictureLoader::structure()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, well);
    QCOMPARE(JpegStructure::EndsWell(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size())), well);
}

void TestPictureLoader::uprightMatchesTurn()
{
    for (const QImage& stored : { pattern(7, 5), QImage(grayPattern(6, 9)) }) {
        for (int o = 1; o <= 8; ++o) {
            QImage want = stored;
            QVERIFY(ExifOrientation::Apply(want, o));
            QImage got(want.size(), want.format());
            ExifOrientation::Upright(stored, got.bits(), got.bytesPerLine(), o);
            QVERIFY2(got == want, qPrintable(QString::number(o)));
        }
    }
}

void TestPictureLoader::reducedCopies()
{
    const QImage p = pattern(1001, 333);
    const ReducedCopies copies = ReducedCopies::Make(p);
    QVERIFY(!copies.IsEmpty());
    int shift = ReducedCopies::kFirstShift;
    for (; !copies.Copy(shift).isNull(); ++shift) {
        const QImage& c = copies.Copy(shift);
        QCOMPARE(c.size(), QSize(((1001 - 1) >> shift) + 1, ((333 - 1) >> shift) + 1));
        for (int y = 0; y < c.height(); y += 3)
            for (int x = 0; x < c.width(); x += 5)
                QCOMPARE(c.pixel(x, y), p.pixel(x << shift, y << shift));
    }
    QVERIFY(copies.Copy(shift - 1).width() <= ReducedCopies::kSmallestSide);
    QCOMPARE(copies.Bytes() * 10 < p.sizeInBytes(), true); // a twelfth, less rounding
    // The smallest copy still as large as the target, or the picture itself.
    QCOMPARE(copies.ShiftFor(QSize(1001, 333)), 0);
    QCOMPARE(copies.ShiftFor(QSize(251, 10)), 2);
    QCOMPARE(copies.ShiftFor(QSize(252, 10)), 0);
    QCOMPARE(copies.ShiftFor(QSize(100, 40)), 3);
    std::atomic<bool> stop { true };
    QVERIFY(ReducedCopies::Make(p, &stop).IsEmpty());
}

void TestPictureLoader::drawsFromCopies_data()
{
    QTest::addColumn<QRect>("target");
    QTest::addColumn<QSize>("view");
    const QSize small(120, 80);
    QTest::newRow("zoom 1/3: the picture itself") << QRect(0, 0, 334, 111) << small;
    QTest::newRow("zoom 0.2") << QRect(0, 0, 200, 66) << small;
    QTest::newRow("zoom 0.1, offset") << QRect(-7, 3, 100, 33) << small;
    QTest::newRow("fit a narrow pane") << QRect(0, 0, 37, 12) << small;
    // A view this wide is drawn in several bands of rows.
    QTest::newRow("zoom 2.5, wide view") << QRect(-3, -5, 2503, 833) << QSize(2400, 700);
}

// Every pixel drawn from a copy is the picture pixel the exact stretch
// picks, rounded down to the copy's grid; at zooms above a quarter it is
// exactly that pixel.
void TestPictureLoader::drawsFromCopies()
{
    QFETCH(QRect, target);
    QFETCH(QSize, view);
    const QImage p = pattern(1001, 333);
    const ReducedCopies copies = ReducedCopies::Make(p);
    const int shift = copies.ShiftFor(target.size());
    QImage canvas(view, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        copies.Draw(painter, target, p);
    }
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (!target.contains(x, y))
                continue;
            const qint64 sx = qint64(x - target.x()) * p.width() / target.width();
            const qint64 sy = qint64(y - target.y()) * p.height() / target.height();
            QCOMPARE(canvas.pixel(x, y), p.pixel(int(sx >> shift << shift), int(sy >> shift << shift)));
        }
    }
}

// A copy still being made is drawn down to its last finished row.
void TestPictureLoader::drawsOnlyReadyRows()
{
    const QImage look = pattern(50, 40);
    QImage canvas(400, 320, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        PictureStretch::Draw(painter, QRect(0, 0, 400, 320), QSize(400, 320), look, 3, 10);
    }
    QCOMPARE(canvas.pixel(17, 79), look.pixel(2, 9));
    QCOMPARE(canvas.pixel(17, 80), qRgb(0, 0, 0));
}

QTEST_MAIN(TestPictureLoader)
#include "tst_pictureloader.moc"
