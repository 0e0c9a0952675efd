/*
 * Checks reduced JPEG copies and the detail windows that are cut from a file, a loaded picture or
 * a reduced copy. Each test builds a JPEG or an image from a pattern, and the files go through a
 * temporary directory because the readers take paths. The results are held against an independent
 * source: TurboJPEG's scaled decode for the pixels, the loaded Picture for orientation, refusals
 * and windows. A ReducedJpeg is opened before it is read, and the tests open it again after a
 * refused read before they go on.
 */
#include "image/DetailSource.h"
#include "codec/jpeg/ReducedJpeg.h"
#include "image/Picture.h"

#include "Fixtures.h"

#include <QFile>
#include <mutex>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

// TurboJPEG's own scaled decode of jpeg to size, the independent reference.
static QImage turboScaled(const QByteArray& jpeg, QSize size, bool gray)
{
    // TurboJPEG chooses the scale itself, as the largest result that fits the width and height it
    // is given, so size must be exactly what the wanted reduction yields. The pitch is passed
    // because QImage pads its rows to four bytes.
    QImage out(size, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    tjhandle h = tjInitDecompress();
    const bool ok = tjDecompress2(h, reinterpret_cast<const unsigned char*>(jpeg.constData()), jpeg.size(), out.bits(),
                        size.width(), int(out.bytesPerLine()), size.height(), gray ? TJPF_GRAY : TJPF_BGRX, 0)
        == 0;
    // The outcome is kept in ok first, so the handle is released whether or not the decode worked.
    tjDestroy(h);
    return ok ? out : QImage();
}

// All files go into one directory that QTemporaryDir removes with the test object. The data rows
// of a test write under the same name, so the path stands for the current row's bytes only.
class TestReducedJpeg : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& bytes) { return writeFile(m_dir, name, bytes); }

private slots:
    void equalsScaledDecode_data();
    void equalsScaledDecode();
    void bandsOnSeveralThreads_data();
    void bandsOnSeveralThreads();
    void turnedUprightAsTheLoaderDoes_data();
    void turnedUprightAsTheLoaderDoes();
    void refusesWhatTheLoaderRefuses_data();
    void refusesWhatTheLoaderRefuses();
    void budget();
    void detailWindowsEqualTheLoadedPicture_data();
    void detailWindowsEqualTheLoadedPicture();
    void detailFromReducedCopy_data();
    void detailFromReducedCopy();
};

void TestReducedJpeg::equalsScaledDecode_data()
{
    QTest::addColumn<int>("subsamp");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<QSize>("size");
    // Scaled sizes are rounded up: 333 x 211 at 1/8 gives 42 x 27, and the 5 x 3 picture below
    // still gives one pixel.
    QTest::newRow("4:2:0, 1/8") << int(TJSAMP_420) << 8 << QSize(333, 211);
    QTest::newRow("4:2:0, 1/4") << int(TJSAMP_420) << 4 << QSize(333, 211);
    QTest::newRow("4:4:4, 1/2") << int(TJSAMP_444) << 2 << QSize(120, 97);
    QTest::newRow("4:2:2, 1/1") << int(TJSAMP_422) << 1 << QSize(64, 40);
    QTest::newRow("gray, 1/8") << int(TJSAMP_GRAY) << 8 << QSize(250, 131);
    QTest::newRow("smaller than a block, 1/8") << int(TJSAMP_420) << 8 << QSize(5, 3);
}

// The copy is libjpeg's own scaled decode, pixel for pixel (TurboJPEG's
// scaled decode is the independent reference).
void TestReducedJpeg::equalsScaledDecode()
{
    QFETCH(int, subsamp);
    QFETCH(int, denominator);
    QFETCH(QSize, size);
    const bool gray = subsamp == TJSAMP_GRAY;
    const QImage source = gray ? grayPattern(size.width(), size.height()) : pattern(size.width(), size.height());
    const QByteArray jpeg = tjEncode(source, subsamp);
    const QString path = write(QStringLiteral("scaled.jpg"), jpeg);

    QString error;
    QSize pictureSize;
    const QImage copy = ReducedJpeg::Decode(path, denominator, 1 << 20, &error, &pictureSize);
    QVERIFY2(!copy.isNull(), qPrintable(error));
    // The size handed out is that of the full picture, not of the copy.
    QCOMPARE(pictureSize, size);
    QCOMPARE(copy.size(), ReducedJpeg::ReducedSize(size, denominator));
    QCOMPARE(copy.format(), gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);

    QCOMPARE(copy, turboScaled(jpeg, copy.size(), gray));
}

void TestReducedJpeg::bandsOnSeveralThreads_data()
{
    QTest::addColumn<int>("subsamp");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("flags");
    // Tall enough that every denominator gets bands of its own.
    QTest::newRow("4:2:0, 1/8, 3 threads") << int(TJSAMP_420) << 8 << QSize(72, 3301) << 3 << 0;
    QTest::newRow("4:2:0, 1/4, 2 threads") << int(TJSAMP_420) << 4 << QSize(72, 3301) << 2 << 0;
    QTest::newRow("4:2:2, 1/4, 3 threads") << int(TJSAMP_422) << 4 << QSize(40, 3000) << 3 << 0;
    QTest::newRow("4:4:0, 1/2, 3 threads") << int(TJSAMP_440) << 2 << QSize(40, 2999) << 3 << 0;
    QTest::newRow("4:4:4, 1/1, 2 threads") << int(TJSAMP_444) << 1 << QSize(24, 1000) << 2 << 0;
    QTest::newRow("gray, 1/4, 3 threads") << int(TJSAMP_GRAY) << 4 << QSize(50, 3333) << 3 << 0;
    QTest::newRow("progressive: one decoder") << int(TJSAMP_420) << 4 << QSize(72, 3301) << 3 << int(TJFLAG_PROGRESSIVE);
}

// Split over decoders, each passing over the rows above its band, the copy
// is the same as one decoder's; every row is handed on once, in runs that
// keep pairs of rows together.
void TestReducedJpeg::bandsOnSeveralThreads()
{
    QFETCH(int, subsamp);
    QFETCH(int, denominator);
    QFETCH(QSize, size);
    QFETCH(int, threads);
    QFETCH(int, flags);
    const bool gray = subsamp == TJSAMP_GRAY;
    const QImage source = gray ? grayPattern(size.width(), size.height()) : pattern(size.width(), size.height());
    const QByteArray jpeg = tjEncode(source, subsamp, 90, flags);
    const QString path = write(QStringLiteral("bands.jpg"), jpeg);

    ReducedJpeg reduced;
    QVERIFY(reduced.Open(path));
    std::mutex mutex;
    std::vector<std::pair<int, int>> runs;
    // The callback can run on several decoder threads at once, so the list is filled under a lock.
    // A failing QVERIFY in here leaves only the lambda; the test is marked as failed but goes on.
    const QImage copy = reduced.Read(denominator, 1 << 24, threads, [&](const QImage& image, int first, int count) {
        QVERIFY(!image.isNull());
        std::lock_guard lock(mutex);
        runs.emplace_back(first, count);
    });
    QVERIFY2(!copy.isNull(), qPrintable(reduced.LastError()));

    QString error;
    const QImage one = ReducedJpeg::Decode(path, denominator, 1 << 24, &error);
    QVERIFY2(!one.isNull(), qPrintable(error));
    QCOMPARE(copy, one);
    // The single decoder shows that the split changes nothing; TurboJPEG would also show an error
    // that both ways share.
    QCOMPARE(copy, turboScaled(jpeg, copy.size(), gray));

    // Runs arrive in whatever order the threads finish them. Sorted by first row, each must begin
    // where the one before ended, which rules out gaps and overlaps, and the last must end at the
    // copy's height.
    std::sort(runs.begin(), runs.end());
    int next = 0;
    for (const auto& [first, count] : runs) {
        QCOMPARE(first, next);
        QVERIFY(count > 0);
        // Only the start has to be even. 3301 rows at 1/8 make 413, so the last run there has an
        // odd count.
        QCOMPARE(first % 2, 0);
        next = first + count;
    }
    QCOMPARE(next, copy.height());

    // A file cut short fails on every thread count, with a reason.
    const QString cut = write(QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() * 3 / 5));
    ReducedJpeg shortened;
    QVERIFY(shortened.Open(cut));
    // The callback is optional, and an empty one is passed here.
    QVERIFY(shortened.Read(denominator, 1 << 24, threads, {}).isNull());
    QVERIFY(!shortened.LastError().isEmpty());
}

// One row per EXIF orientation.
static void orientationRows()
{
    QTest::addColumn<int>("orientation");
    // The eight values are the ones EXIF defines; 5 to 8 swap width and height.
    for (int o = 1; o <= 8; ++o)
        QTest::newRow(qPrintable(QStringLiteral("orientation %1").arg(o))) << o;
}

void TestReducedJpeg::turnedUprightAsTheLoaderDoes_data()
{
    orientationRows();
}

// Reduced by 1 the copy is the loaded picture itself, turned the same way;
// reduced by 8 it has the upright shape.
void TestReducedJpeg::turnedUprightAsTheLoaderDoes()
{
    QFETCH(int, orientation);
    const QString path = write(QStringLiteral("turned.jpg"), withOrientation(tjEncode(pattern(96, 40), TJSAMP_444), orientation));
    Picture loaded;
    QVERIFY(loaded.Load(path));
    QString error;
    QSize pictureSize;
    const QImage whole = ReducedJpeg::Decode(path, 1, 1 << 20, &error, &pictureSize);
    QCOMPARE(whole, loaded.Image());
    // The reported size is the upright one: 96 x 40 becomes 40 x 96 for orientations 5 to 8. At
    // 1/8 the copy is then 5 x 12 instead of 12 x 5.
    QCOMPARE(pictureSize, loaded.Image().size());
    const QImage small = ReducedJpeg::Decode(path, 8, 1 << 20, &error);
    QCOMPARE(small.size(), ReducedJpeg::ReducedSize(loaded.Image().size(), 8));
}

void TestReducedJpeg::refusesWhatTheLoaderRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = tjEncode(pattern(64, 48), TJSAMP_420);
    QByteArray huge = good;
    const int sof = findMarker(huge, 0xC0);
    // In the frame header the height starts five bytes after the marker and the width seven, each
    // with its high byte first. 65000 is written as 253 and 232, since 253 * 256 + 232 = 65000.
    for (int at : { sof + 5, sof + 7 }) {
        huge[at] = char(65000 >> 8);
        huge[at + 1] = char(65000 & 0xFF);
    }
    QTest::newRow("tiny file claiming 65000 x 65000") << huge;
    QTest::newRow("cut short in the pixels") << good.left(good.size() - 200);
    // Keeps the scan marker and the two bytes of its length, so the file ends before any pixel
    // data.
    QTest::newRow("header only") << good.left(findMarker(good, 0xDA) + 4);
    QTest::newRow("not a JPEG") << QByteArray("BM and then nothing");
    QTest::newRow("empty") << QByteArray();
}

void TestReducedJpeg::refusesWhatTheLoaderRefuses()
{
    QFETCH(QByteArray, bytes);
    const QString path = write(QStringLiteral("bad.jpg"), bytes);
    Picture loaded;
    QVERIFY(!loaded.Load(path));
    // The budget alone cannot explain both refusals of the huge picture: 65000 x 65000 is above 1
    // << 30 pixels, but at 1/8 it is 8125 x 8125, about 66 million, and would fit.
    for (int d : { 1, 8 }) {
        QString error;
        QVERIFY(ReducedJpeg::Decode(path, d, 1 << 30, &error).isNull());
        QVERIFY(!error.isEmpty());
    }
    DetailSource detail;
    QString error;
    // Opening may succeed when the damage lies further on. The window spans the whole 64 x 48
    // picture, so the fetch has to reach the damaged rows, and one of the two calls must leave a
    // reason.
    if (detail.OpenJpeg(path, &error)) {
        std::vector<QImage> out;
        QVERIFY(!detail.Fetch({ Rect(0, 0, 64, 48) }, &out, &error));
    }
    QVERIFY(!error.isEmpty());
}

void TestReducedJpeg::budget()
{
    const QString path = write(QStringLiteral("budget.jpg"), tjEncode(pattern(800, 600), TJSAMP_420));
    ReducedJpeg reduced;
    QVERIFY(reduced.Open(path));
    QCOMPARE(reduced.PictureSize(), QSize(800, 600));
    // The smallest denominator whose copy fits the pixel budget is chosen. 800 x 600 at 1/8 is 100
    // x 75, or 7500 pixels; with 7425 even that is too large, and 0 says that nothing fits.
    QCOMPARE(reduced.DenominatorFor(800 * 600), 1);
    QCOMPARE(reduced.DenominatorFor(400 * 300), 2);
    QCOMPARE(reduced.DenominatorFor(100 * 75), 8);
    QCOMPARE(reduced.DenominatorFor(99 * 75), 0);
    // The budget counts pixels of the copy and is exact: one fewer than 400 x 300 is refused,
    // while the last line of this test passes with just enough.
    QVERIFY(reduced.Read(2, 400 * 300 - 1).isNull());
    QVERIFY(!reduced.LastError().isEmpty());
    QVERIFY2(reduced.Open(path), qPrintable(reduced.LastError()));
    // The whole picture has 480000 pixels and would fit this budget, so it is the denominator 3
    // that is refused.
    QVERIFY(reduced.Read(3, 1 << 20).isNull());
    QVERIFY(reduced.Open(path));
    QCOMPARE(reduced.Read(2, 400 * 300).size(), QSize(400, 300));
}

void TestReducedJpeg::detailWindowsEqualTheLoadedPicture_data()
{
    orientationRows();
}

// Windows read from the file, with the rows between them passed over, hold
// exactly the loaded picture's pixels, whatever the EXIF turn.
void TestReducedJpeg::detailWindowsEqualTheLoadedPicture()
{
    QFETCH(int, orientation);
    const QString path
        = write(QStringLiteral("detail.jpg"), withOrientation(tjEncode(pattern(300, 200), TJSAMP_420), orientation));
    Picture loaded;
    QVERIFY(loaded.Load(path));
    const QImage& picture = loaded.Image();
    // Right and bottom are exclusive. The windows come in no order of rows, overlap in height,
    // hang over the edges or lie wholly outside; the inner ones fit 300 x 200 as well as the
    // turned 200 x 300.
    const std::vector<Rect> windows = { Rect(0, 0, 7, 5), Rect(10, 150, 60, 151), Rect(-20, 40, 15, 70),
        Rect(picture.width() - 33, picture.height() - 17, picture.width() + 40, picture.height() + 9),
        Rect(100, 3, 101, 190), Rect(5000, 5000, 5010, 5010), Rect(64, 64, 64 + 17, 64 + 33) };
    DetailSource detail;
    QString error;
    QVERIFY2(detail.OpenJpeg(path, &error), qPrintable(error));
    QCOMPARE(detail.Size(), picture.size());
    std::vector<QImage> fromFile;
    QVERIFY2(detail.Fetch(windows, &fromFile, &error), qPrintable(error));
    std::vector<QImage> fromMemory;
    QVERIFY(DetailSource(picture).Fetch(windows, &fromMemory, &error));
    QCOMPARE(fromFile.size(), windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        const QRect clipped = windows[i].toQRect() & picture.rect();
        // A window outside the picture keeps its place in the list as a null image, so indexes
        // still match. It must be skipped before copy(), which takes a null rectangle to mean the
        // whole picture.
        if (clipped.isEmpty()) {
            QVERIFY(fromFile[i].isNull());
            continue;
        }
        QCOMPARE(fromFile[i], picture.copy(clipped));
        QCOMPARE(fromMemory[i], fromFile[i]);
    }
}

void TestReducedJpeg::detailFromReducedCopy_data()
{
    QTest::addColumn<int>("d");
    QTest::addColumn<QSize>("full");
    QTest::newRow("1/2") << 2 << QSize(301, 200);
    QTest::newRow("1/4, sizes not a multiple") << 4 << QSize(299, 203);
    QTest::newRow("1/8") << 8 << QSize(640, 480);
}

// A reduced copy standing in for the picture: flat parts keep their colour,
// a step between two flat parts stays where it is (half way between the
// two colours at the step, the same distance from it on either side), the
// windows are clipped as the picture's own.
void TestReducedJpeg::detailFromReducedCopy()
{
    QFETCH(int, d);
    QFETCH(QSize, full);
    // Rounding down to a multiple of d puts the step between two pixels of the copy. For a width
    // of 299 and d = 4, 149 becomes 148, the left edge of copy column 37.
    const int step = full.width() / 2 / d * d; // on the copy's grid
    const QRgb left = qRgb(20, 40, 200), right = qRgb(230, 180, 10);
    const QSize small = ReducedJpeg::ReducedSize(full, d);
    QImage copy(small, QImage::Format_RGB32);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            copy.setPixel(x, y, x * d < step ? left : right);
    const DetailSource detail = DetailSource::FromReduced(copy, full);
    QCOMPARE(detail.Size(), full);
    QCOMPARE(detail.Spread(), d);
    const std::vector<Rect> windows = { Rect(step - 3 * d, 10, step + 3 * d, 14), Rect(-5, -5, 4, 3),
        Rect(full.width() - 2, full.height() - 2, full.width() + 9, full.height() + 9), Rect(9000, 0, 9010, 10) };
    std::vector<QImage> out;
    QString error;
    QVERIFY2(detail.Fetch(windows, &out, &error), qPrintable(error));
    QCOMPARE(out.size(), windows.size());
    // Only the part inside the picture comes back: from -5 to 4 and from -5 to 3 leaves 4 x 3
    // pixels.
    QCOMPARE(out[1].size(), QSize(4, 3));
    QCOMPARE(out[1].pixel(0, 0), left);
    QCOMPARE(out[2].size(), QSize(2, 2));
    QCOMPARE(out[2].pixel(1, 1), right);
    QVERIFY(out[3].isNull());
    const QImage& edge = out[0];
    QCOMPARE(edge.size(), QSize(6 * d, 4));
    for (int y = 0; y < edge.height(); ++y) {
        // The window reaches 3 * d pixels to either side of the step, and the blend between the
        // colours must have ended by then.
        QCOMPARE(edge.pixel(0, y), left);
        QCOMPARE(edge.pixel(edge.width() - 1, y), right);
        for (int k = 0; k < 3 * d; ++k) { // mirror pixels about the step
            // With d = 2 the window is 12 wide: k = 0 pairs pixels 5 and 6, and k = 5 pairs 0 and
            // 11. Blue goes from 200 to 10, so each pair must add up to 210, give or take 2 for
            // rounding.
            const QRgb a = edge.pixel(3 * d - 1 - k, y), b = edge.pixel(3 * d + k, y);
            QVERIFY2(std::abs(qBlue(a) + qBlue(b) - qBlue(left) - qBlue(right)) <= 2,
                qPrintable(QStringLiteral("%1 pixels from the step: %2 and %3").arg(k).arg(qBlue(a)).arg(qBlue(b))));
        }
    }
}

QTEST_MAIN(TestReducedJpeg)
#include "tst_reducedjpeg.moc"
