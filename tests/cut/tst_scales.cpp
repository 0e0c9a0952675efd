/*
 * Checks that the cutter writes reduced copies of each piece with the right names, sizes and
 * pixels, and that it turns down scale options it cannot honour. A generated picture is saved as a
 * BMP and cut through runCutInProcess. The manifest then tells which part of the picture each file
 * came from, so the test can average that part itself and compare. Each data row brings its own
 * arguments and expectations and works in its own temporary folder.
 */
#include "CutInProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Sharp detail (single-pixel stripes and a checker), which a filter that
// picks pixels instead of averaging them gets badly wrong.
QImage picture(int w, int h)
{
    // Red alternates between 10 and 250 on neighbouring columns, so halving the width must give
    // 130, while a filter that picks every second column gives a flat 10 or 250. Blue climbs by 5
    // a row and wraps at row 52, where 260 becomes 4.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x % 2 ? 250 : 10, (x / 3 + y / 3) % 2 ? 200 : 40, (y * 5) % 256));
    return img;
}

// Each output pixel the mean of the source pixels under it, by the part of
// each it covers.
QImage areaAverage(const QImage& src, QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    const double sx = double(src.width()) / size.width(), sy = double(src.height()) / size.height();
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            double r = 0, g = 0, b = 0, wsum = 0;
            // The output pixel's footprint in source coordinates. Reducing 90 columns to 27 makes
            // sx 3.33, so output column 1 covers 3.33 to 6.67: source columns 3 and 6 weigh 0.67
            // each, columns 4 and 5 weigh 1.
            const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
            // Rounding can push y1 or x1 a hair past the source's edge, and ceil would then name a
            // row or column that does not exist; the min keeps src.pixel() in range.
            for (int v = int(y0); v < std::min(src.height(), int(std::ceil(y1))); ++v)
                for (int u = int(x0); u < std::min(src.width(), int(std::ceil(x1))); ++u) {
                    const double w = (std::min(x1, u + 1.0) - std::max(x0, double(u))) * (std::min(y1, v + 1.0) - std::max(y0, double(v)));
                    const QRgb p = src.pixel(u, v);
                    r += w * qRed(p);
                    g += w * qGreen(p);
                    b += w * qBlue(p);
                    wsum += w;
                }
            out.setPixel(x, y, qRgb(int(std::lround(r / wsum)), int(std::lround(g / wsum)), int(std::lround(b / wsum))));
        }
    return out;
}

// Largest difference in any one colour channel, alpha left out. The loops follow a's size, so b
// must be at least as large.
int worstDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({ worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)) });
        }
    return worst;
}

} // namespace

class TestScales : public QObject {
    Q_OBJECT

private slots:
    // Copies at several scales: their names ({scale} as @2x, or added at
    // the end), their sizes, and pixels that are the area average of the
    // full-size piece; --max-size fits each piece into a box.
    void copies_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QList<QSize>>("sizes");
        // Sizes run parallel to files, which stand in name order. The smallest scale is the base,
        // @1x, and the other is named by its ratio to it: 1 / 0.5 gives @2x for the full-size
        // copy.
        QTest::newRow("two scales, the name gets {scale}")
            << QStringList { "--grid", "2x1", "--scale", "1,0.5" } << QStringList { "0@1x.png", "0@2x.png", "1@1x.png", "1@2x.png" }
            << QList<QSize> { { 60, 50 }, { 120, 100 }, { 60, 50 }, { 120, 100 } };
        // Here 0.3 is the base and 0.5 / 0.3 gives @1.667x, which sorts before @1x because '.'
        // comes before 'x'.
        QTest::newRow("{scale} where the name says, with a field")
            << QStringList { "--rect", "10,10,90,60", "--scale", "0.5,0.3", "-n", "icon_r{row}{scale}" }
            << QStringList { "icon_r1@1.667x.png", "icon_r1@1x.png" } << QList<QSize> { { 45, 30 }, { 27, 18 } };
        // The 240-pixel width leaves a last tile 40 wide, hence 10 x 25 at a quarter.
        QTest::newRow("one scale, no field needed")
            << QStringList { "--tile", "100x100", "--scale", "0.25" } << QStringList { "0.png", "1.png", "2.png" }
            << QList<QSize> { { 25, 25 }, { 25, 25 }, { 10, 25 } };
        QTest::newRow("max size, never enlarged")
            << QStringList { "--rect", "0,0,240,100", "--rect", "0,0,50,40", "--max-size", "120x120" }
            << QStringList { "0.png", "1.png" } << QList<QSize> { { 120, 50 }, { 50, 40 } };
    }
    void copies()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, files);
        QFETCH(QList<QSize>, sizes);
        QTemporaryDir dir;
        const QImage img = picture(240, 100);
        QVERIFY(img.save(dir.filePath("p.bmp")));
        const QString out = dir.filePath("out");
        QString err;
        const int status = runCutInProcess(
            args + QStringList { "--format", "png", "-o", out, "--manifest", dir.filePath("m.json"), dir.filePath("p.bmp") }, &err);
        QVERIFY2(status == 0, qPrintable(err));
        QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), files);
        QFile m(dir.filePath("m.json"));
        QVERIFY(m.open(QIODevice::ReadOnly));
        const QJsonArray listed = QJsonDocument::fromJson(m.readAll()).object()["pictures"].toArray()[0].toObject()["files"].toArray();
        for (const QJsonValue v : listed) {
            const QJsonObject o = v.toObject();
            const QString name = QFileInfo(o["name"].toString()).fileName();
            // Looked up by name, so the check does not depend on the order in which the manifest
            // lists the copies.
            const int i = int(files.indexOf(name));
            QVERIFY2(i >= 0, qPrintable(name));
            const QImage got = QImage(out + "/" + name).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(got.size(), sizes[i]);
            const QJsonArray r = o["rect"].toArray();
            const QImage full = img.copy(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
            QCOMPARE(QSize(o["size"].toArray()[0].toInt(), o["size"].toArray()[1].toInt()), got.size());
            if (got.size() != full.size())
                QVERIFY2(o["scale"].toDouble() > 0 && o["scale"].toDouble() < 1, qPrintable(name));
            // For a full-size copy each footprint is one source pixel, so the average is the piece
            // itself and the same check serves. One step per channel is allowed for rounding.
            const int worst = worstDifference(got, areaAverage(full, got.size()));
            QVERIFY2(worst <= 1, qPrintable(QString("%1 differs from the area average by %2").arg(name).arg(worst)));
        }
        // Catches an empty or short manifest, which the loop above would let through.
        QCOMPARE(listed.size(), files.size());
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("enlarging") << QStringList { "--grid", "2x2", "--scale", "1,2" } << "--scale";
        QTest::newRow("zero") << QStringList { "--grid", "2x2", "--scale", "0" } << "--scale";
        QTest::newRow("both") << QStringList { "--grid", "2x2", "--scale", "0.5", "--max-size", "10x10" } << "--max-size";
        QTest::newRow("with a pyramid") << QStringList { "--pyramid", "deepzoom", "--scale", "0.5" } << "--scale";
        // 0.50001 / 0.5 is 1.00002, which shortens to 1, so both copies would be called p0@1x.
        QTest::newRow("two scales named alike")
            << QStringList { "--grid", "2x1", "--scale", "0.5,0.50001", "-n", "p{n}" } << "p0@1x";
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QVERIFY(picture(40, 30).save(dir.filePath("p.bmp")));
        QString err;
        QVERIFY(runCutInProcess(args + QStringList { "-o", dir.filePath("out"), dir.filePath("p.bmp") }, &err) != 0);
        QVERIFY2(err.contains(says), qPrintable(err));
        QVERIFY(!QFileInfo::exists(dir.filePath("out")));
    }
};

QTEST_GUILESS_MAIN(TestScales)
#include "tst_scales.moc"
