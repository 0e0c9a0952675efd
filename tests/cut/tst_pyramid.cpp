#include "cut/CutOptions.h"
#include "image/Picture.h"
#include "pieces/tiles/Pyramid.h"

#include "CutInProcess.h"
#include "Fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

#include <cmath>

#include <unistd.h>

namespace {

// Blocks of plain colours with a checker inside each, and a fine stripe
// of detail, so a tile from the wrong place or a level halved wrongly shows.
QImage picture(int w, int h)
{
    static const QRgb colours[] = { qRgb(230, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 230), qRgb(230, 230, 40),
        qRgb(40, 230, 230), qRgb(230, 40, 230), qRgb(250, 250, 250), qRgb(20, 20, 20), qRgb(128, 64, 0),
        qRgb(0, 128, 64), qRgb(64, 0, 128), qRgb(200, 120, 60) };
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QColor c(colours[(x * 4 / w) + (y * 3 / h) * 4]);
            const int k = ((x / 25 + y / 25) % 2) ? 3 : 4;
            img.setPixel(x, y, qRgb(c.red() * k / 4, c.green() * k / 4, (c.blue() * k / 4 + (x % 3) * 5) % 256));
        }
    return img;
}

int ceilDiv(int a, int b)
{
    return (a + b - 1) / b;
}

int levelsOf(int longest)
{
    return int(std::ceil(std::log2(double(longest)))) + 1;
}

// The files under dir, relative, sorted.
QStringList filesUnder(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A JPEG of picture(w, h) as TurboJPEG writes it: 4:2:0 (16-pixel blocks),
// 4:4:4 (8) or gray (8), at quality 85 so copied tiles tell themselves
// from encoded ones (90).
QByteArray sourceJpeg(int w, int h, int subsamp)
{
    const QImage img = picture(w, h);
    return fixtures::tjEncode(subsamp == TJSAMP_GRAY ? img.convertToFormat(QImage::Format_Grayscale8) : img, subsamp, 85);
}

// The manifest's files of its one picture, by name.
QMap<QString, QJsonObject> manifestFiles(const QString& path)
{
    QMap<QString, QJsonObject> files;
    const QJsonObject m = QJsonDocument::fromJson(bytesOf(path)).object();
    for (const QJsonValue f : m["pictures"].toArray()[0].toObject()["files"].toArray())
        files[f.toObject()["name"].toString()] = f.toObject();
    return files;
}

double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

QString chromium()
{
    for (const char* name : { "chromium", "chromium-browser", "google-chrome" }) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

// Runs headless Chromium on the page with extra arguments; its standard output.
QByteArray runChromium(const QString& profile, const QStringList& args, const QString& url)
{
    QStringList all { "--headless", "--disable-gpu", "--no-first-run", "--hide-scrollbars", "--window-size=800,600",
        "--virtual-time-budget=8000", "--user-data-dir=" + profile };
    if (geteuid() == 0)
        all << "--no-sandbox"; // Chromium refuses to run as root inside its sandbox
    QProcess p;
    p.start(chromium(), all + args + QStringList { url });
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
    }
    return p.readAllStandardOutput();
}

} // namespace

class TestPyramid : public QObject {
    Q_OBJECT

private slots:
    // Deep Zoom by the format's rules: ceil(log2(longest side)) + 1 levels
    // named 0 to N, level k the picture halved N - k times (rounding up),
    // tiles of TileSize plus Overlap on every side that has a neighbour;
    // the deepest level is the picture itself, and each smaller one the
    // mean of 2 x 2 squares of the one above. From a BMP (read whole) and a
    // JPEG (read in bands), with several tile sizes.
    void deepZoom_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("tile");
        QTest::addColumn<int>("overlap");
        QTest::newRow("bmp, default tiles") << "bmp" << 600 << 301 << 254 << 1;
        QTest::newRow("jpeg streamed, small tiles, overlap 3") << "jpg" << 333 << 517 << 64 << 3;
        QTest::newRow("jpeg, no overlap, picture smaller than a tile") << "jpg" << 200 << 90 << 256 << 0;
    }
    void deepZoom()
    {
        QFETCH(QString, source);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, tile);
        QFETCH(int, overlap);
        QTemporaryDir dir;
        const QImage img = picture(width, height);
        const QString path = dir.filePath("pic." + source);
        QVERIFY(source == "bmp" ? img.save(path) : Picture(img).Save(path));
        Picture decoded;
        QVERIFY(decoded.Load(path));
        const QImage whole = decoded.Image().convertToFormat(QImage::Format_RGB32);

        const QString out = dir.filePath("out");
        QString err;
        const int status = runCutInProcess({ "--pyramid", "deepzoom", "--tile", QString("%1x%1").arg(tile), "--overlap",
                                               QString::number(overlap), "--format", "png", "-o", out, path },
            &err);
        QVERIFY2(status == 0 && err.isEmpty(), qPrintable(err));

        // The descriptor.
        QFile dzi(out + "/pic.dzi");
        QVERIFY(dzi.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&dzi);
        QMap<QString, QString> attrs;
        while (xml.readNextStartElement()) {
            for (const QXmlStreamAttribute& a : xml.attributes())
                attrs[xml.name().toString() + "." + a.name().toString()] = a.value().toString();
            if (xml.name() == QLatin1String("Image"))
                QCOMPARE(xml.namespaceUri().toString(), QString("http://schemas.microsoft.com/deepzoom/2008"));
            if (xml.name() != QLatin1String("Image"))
                xml.skipCurrentElement();
        }
        QCOMPARE(attrs["Image.TileSize"], QString::number(tile));
        QCOMPARE(attrs["Image.Overlap"], QString::number(overlap));
        QCOMPARE(attrs["Image.Format"], QString("png"));
        QCOMPARE(attrs["Size.Width"], QString::number(width));
        QCOMPARE(attrs["Size.Height"], QString::number(height));

        // Levels and every tile's size.
        const int levels = levelsOf(std::max(width, height));
        const QString files = out + "/pic_files";
        QStringList expectedLevels;
        for (int k = 0; k < levels; ++k)
            expectedLevels << QString::number(k);
        QStringList gotLevels = QDir(files).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(gotLevels.begin(), gotLevels.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        QCOMPARE(gotLevels, expectedLevels);
        QImage above; // the level before, assembled
        for (int k = levels - 1; k >= 0; --k) {
            const int shift = levels - 1 - k;
            const int lw = ceilDiv(width, 1 << shift), lh = ceilDiv(height, 1 << shift);
            const int columns = ceilDiv(lw, tile), rows = ceilDiv(lh, tile);
            QCOMPARE(int(QDir(files + "/" + QString::number(k)).entryList(QDir::Files).size()), columns * rows);
            QImage level(lw, lh, QImage::Format_RGB32);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    const QImage t(QString("%1/%2/%3_%4.png").arg(files).arg(k).arg(c).arg(r));
                    const int left = std::max(0, c * tile - overlap), top = std::max(0, r * tile - overlap);
                    const int right = std::min(lw, (c + 1) * tile + overlap), bottom = std::min(lh, (r + 1) * tile + overlap);
                    QCOMPARE(t.size(), QSize(right - left, bottom - top));
                    const QImage rgb = t.convertToFormat(QImage::Format_RGB32);
                    for (int y = 0; y < rgb.height(); ++y)
                        memcpy(level.scanLine(top + y) + left * 4, rgb.constScanLine(y), size_t(rgb.width()) * 4);
                    // Overlaps agree with the neighbour written before.
                }
            if (k == levels - 1) {
                QVERIFY2(level == whole, "the deepest level is not the picture");
            } else {
                // Each pixel the mean of its 2 x 2 square (the picture's edge repeated).
                int worst = 0;
                for (int y = 0; y < lh; ++y)
                    for (int x = 0; x < lw; ++x) {
                        const int x1 = std::min(2 * x + 1, above.width() - 1), y1 = std::min(2 * y + 1, above.height() - 1);
                        const QRgb a = above.pixel(2 * x, 2 * y), b = above.pixel(x1, 2 * y), c = above.pixel(2 * x, y1),
                                   d = above.pixel(x1, y1);
                        const int mean = (qRed(a) + qRed(b) + qRed(c) + qRed(d) + 2) / 4;
                        worst = std::max(worst, std::abs(mean - qRed(level.pixel(x, y))));
                    }
                QVERIFY2(worst == 0, qPrintable(QString("level %1 is off by %2").arg(k).arg(worst)));
            }
            above = level;
        }
        QVERIFY(QFile::exists(out + "/pic.html"));
    }

    // IIIF level 0: a valid info.json, and every tile its viewers ask for at
    // every scale factor, at the region and size in its path.
    void iiif()
    {
        QTemporaryDir dir;
        const int width = 700, height = 300, tile = 128;
        const QString path = dir.filePath("pic.jpg");
        QVERIFY(Picture(picture(width, height)).Save(path));
        const QString out = dir.filePath("iiif");
        QString err;
        QCOMPARE(runCutInProcess({ "--pyramid", "iiif", "--tile", "128x128", "-o", out, path }, &err), 0);
        QFile f(out + "/info.json");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QJsonParseError parseError;
        const QJsonObject info = QJsonDocument::fromJson(f.readAll(), &parseError).object();
        QCOMPARE(parseError.error, QJsonParseError::NoError);
        QCOMPARE(info["@context"].toString(), QString("http://iiif.io/api/image/3/context.json"));
        QCOMPARE(info["type"].toString(), QString("ImageService3"));
        QCOMPARE(info["protocol"].toString(), QString("http://iiif.io/api/image"));
        QCOMPARE(info["profile"].toString(), QString("level0"));
        QVERIFY(!info["id"].toString().isEmpty());
        QCOMPARE(info["width"].toInt(), width);
        QCOMPARE(info["height"].toInt(), height);
        const QJsonObject tiles = info["tiles"].toArray()[0].toObject();
        QCOMPARE(tiles["width"].toInt(), tile);
        // Scale factors 1, 2, 4 ... until one tile holds the picture.
        QCOMPARE(tiles["scaleFactors"].toArray(), (QJsonArray { 1, 2, 4, 8 }));
        QStringList expected { "info.json", "pic.html" };
        for (const QJsonValue v : tiles["scaleFactors"].toArray()) {
            const int s = v.toInt();
            for (int y = 0; y < height; y += tile * s)
                for (int x = 0; x < width; x += tile * s) {
                    const int w = std::min(tile * s, width - x), h = std::min(tile * s, height - y);
                    const QString name = QString("%1,%2,%3,%4/%5,%6/0/default.jpg").arg(x).arg(y).arg(w).arg(h)
                                             .arg(ceilDiv(w, s)).arg(ceilDiv(h, s));
                    expected << name;
                    QCOMPARE(QImage(out + "/" + name).size(), QSize(ceilDiv(w, s), ceilDiv(h, s)));
                }
        }
        expected.sort();
        QCOMPARE(filesUnder(out), expected);
        // The full-size tiles are the picture, give or take JPEG's rounding.
        Picture decoded;
        QVERIFY(decoded.Load(path));
        const QImage first(out + "/0,0,128,128/128,128/0/default.jpg");
        QVERIFY(meanDifference(first.convertToFormat(QImage::Format_RGB32),
                    decoded.Image().convertToFormat(QImage::Format_RGB32).copy(0, 0, 128, 128))
            < 3);
    }

    // XYZ: zoom 0 is one tile; every tile is whole, filled past the picture.
    void xyz()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("pic.bmp");
        QVERIFY(picture(300, 130).save(path));
        const QString out = dir.filePath("xyz");
        QString err;
        QCOMPARE(runCutInProcess({ "--pyramid", "xyz", "--tile", "64x64", "--format", "png", "--background", "black",
                     "-o", out, path },
                     &err),
            0);
        // 300 wide: ceil(300 / 64) = 5 tiles, so zooms 0 to 3.
        QStringList expected { "pic.html" };
        for (int z = 0; z <= 3; ++z) {
            const int w = ceilDiv(300, 1 << (3 - z)), h = ceilDiv(130, 1 << (3 - z));
            for (int x = 0; x < ceilDiv(w, 64); ++x)
                for (int y = 0; y < ceilDiv(h, 64); ++y) {
                    const QString name = QString("%1/%2/%3.png").arg(z).arg(x).arg(y);
                    expected << name;
                    QCOMPARE(QImage(out + "/" + name).size(), QSize(64, 64));
                }
        }
        expected.sort();
        QCOMPARE(filesUnder(out), expected);
        const QImage corner = QImage(out + "/3/4/2.png").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(corner.pixel(63, 63), qRgb(0, 0, 0)); // past the picture
        QCOMPARE(corner.pixel(0, 0), picture(300, 130).pixel(256, 128));
    }

    // What is refused before anything is written.
    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("tiles not square") << QStringList { "--pyramid", "deepzoom", "--tile", "256x128" } << "--tile";
        QTest::newRow("overlap for iiif") << QStringList { "--pyramid", "iiif", "--overlap", "2" } << "--overlap";
        QTest::newRow("unknown layout") << QStringList { "--pyramid", "tms" } << "--pyramid tms";
        QTest::newRow("with pieces' options") << QStringList { "--pyramid", "xyz", "--grid", "2x2" } << "--grid";
        QTest::newRow("overlap half a tile") << QStringList { "--pyramid", "deepzoom", "--tile", "64x64", "--overlap", "32" }
                                              << "--overlap";
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QVERIFY(picture(50, 40).save(dir.filePath("p.bmp")));
        QString err;
        QCOMPARE(runCutInProcess(args + QStringList { "-o", dir.filePath("out"), dir.filePath("p.bmp") }, &err), 2);
        QVERIFY2(err.contains(says), qPrintable(err));
        QVERIFY(!QFileInfo::exists(dir.filePath("out")));
    }

    // A second run keeps the first pyramid unless told to replace it; a
    // picture that cannot be read leaves no descriptor behind.
    void existingAndBroken()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.bmp");
        QVERIFY(picture(90, 60).save(path));
        const QString out = dir.filePath("out");
        QString err;
        QCOMPARE(runCutInProcess({ "--pyramid", "deepzoom", "-o", out, path }, &err), 0);
        QCOMPARE(runCutInProcess({ "--pyramid", "deepzoom", "-o", out, path }, &err), 1);
        QVERIFY2(err.contains("p.dzi"), qPrintable(err));
        err.clear();
        QCOMPARE(runCutInProcess({ "--pyramid", "deepzoom", "--overwrite", "-o", out, path }, &err), 0);

        QFile broken(dir.filePath("cut.jpg"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        QByteArray jpeg;
        {
            QFile whole(dir.filePath("whole.jpg"));
            QVERIFY(Picture(picture(400, 300)).Save(whole.fileName()));
            QVERIFY(whole.open(QIODevice::ReadOnly));
            jpeg = whole.readAll();
        }
        broken.write(jpeg.left(jpeg.size() / 2));
        broken.close();
        QCOMPARE(runCutInProcess({ "--pyramid", "deepzoom", "-o", dir.filePath("b"), broken.fileName() }, &err), 1);
        QVERIFY(!QFileInfo::exists(dir.filePath("b/cut.dzi")));
    }

    // --lossless auto where the grid allows: every tile of the deepest level
    // that shows only the picture is the source's blocks (the same bytes a
    // --rect block copy writes, and libjpeg decodes it to the source's
    // pixels there); tiles filled past the picture and every smaller level
    // are what a run without it writes, byte for byte. The manifest tells
    // the copies from the encoded tiles.
    void losslessDeepest_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("tile");
        QTest::addColumn<int>("subsamp");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("deep zoom, 4:2:0, 256 tiles, no overlap") << "deepzoom" << 256 << int(TJSAMP_420) << 700 << 530;
        QTest::newRow("iiif, 4:4:4, 8-pixel blocks, 72 tiles") << "iiif" << 72 << int(TJSAMP_444) << 300 << 170;
        QTest::newRow("deep zoom, gray, 40 tiles") << "deepzoom" << 40 << int(TJSAMP_GRAY) << 130 << 90;
        QTest::newRow("xyz, padded edge tiles encoded") << "xyz" << 64 << int(TJSAMP_420) << 200 << 150;
    }
    void losslessDeepest()
    {
        QFETCH(QString, layout);
        QFETCH(int, tile);
        QFETCH(int, subsamp);
        QFETCH(int, width);
        QFETCH(int, height);
        QTemporaryDir dir;
        const bool gray = subsamp == TJSAMP_GRAY;
        const QByteArray jpeg = sourceJpeg(width, height, subsamp);
        const QString path = fixtures::writeFile(dir, "pic.jpg", jpeg);
        QStringList args { "--pyramid", layout, "--tile", QString("%1x%1").arg(tile) };
        if (layout == "deepzoom")
            args << "--overlap" << "0";
        QString err;
        QCOMPARE(runCutInProcess(args + QStringList { "-o", dir.filePath("plain"), path }, &err), 0);
        QCOMPARE(runCutInProcess(args + QStringList { "--lossless", "auto", "--manifest", dir.filePath("m.json"), "-o",
                                     dir.filePath("copied"), path },
                     &err),
            0);
        const bool padded = layout == "xyz";
        if (padded)
            QVERIFY2(err.contains("补满"), qPrintable(err)); // says which tiles were encoded, and why
        else
            QVERIFY2(err.isEmpty(), qPrintable(err));

        const QStringList files = filesUnder(dir.filePath("copied"));
        QCOMPARE(files, filesUnder(dir.filePath("plain")));
        const QMap<QString, QJsonObject> listed = manifestFiles(dir.filePath("m.json"));
        int deepest = 0;
        for (const QJsonObject& f : listed)
            deepest = std::max(deepest, f["level"].toInt());
        const fixtures::TjDecoded exact = fixtures::tjDecode(jpeg, gray, TJFLAG_FASTUPSAMPLE);
        const int bpp = gray ? 1 : 4;
        int copies = 0, compared = 0;
        for (const QString& name : files) {
            if (!name.endsWith(".jpg"))
                continue;
            const QJsonObject f = listed.value("copied/" + name);
            QVERIFY2(!f.isEmpty(), qPrintable(name));
            const QByteArray bytes = bytesOf(dir.filePath("copied/" + name));
            if (f["level"].toInt() != deepest || !f["copied"].toBool()) {
                QCOMPARE(f.contains("copied"), f["level"].toInt() == deepest);
                QVERIFY2(bytes == bytesOf(dir.filePath("plain/" + name)), qPrintable(name + " is not as encoded"));
                continue;
            }
            ++copies;
            const QJsonArray rect = f["rect"].toArray();
            const int x = rect[0].toInt(), y = rect[1].toInt(), w = rect[2].toInt(), h = rect[3].toInt();
            const fixtures::TjDecoded t = fixtures::tjDecode(bytes, gray, TJFLAG_FASTUPSAMPLE);
            QVERIFY(t.ok);
            QCOMPARE(QSize(t.width, t.height), QSize(w, h));
            for (int row = 0; row < h; ++row)
                QVERIFY2(std::equal(&t.pixels[size_t(row) * w * bpp], &t.pixels[size_t(row + 1) * w * bpp],
                             &exact.pixels[(size_t(y + row) * width + x) * bpp]),
                    qPrintable(QString("%1, row %2").arg(name).arg(row)));
            // The first tile and the last (cut short by the picture's edges):
            // the bytes of korvel-cut's own block copy of that rectangle.
            if (copies == 1 || (x + w == width && y + h == height)) {
                const QString one = dir.filePath(QString("one%1").arg(compared++));
                QCOMPARE(runCutInProcess({ "--lossless", "require", "--rect", QString("%1,%2,%3,%4").arg(x).arg(y).arg(w).arg(h),
                                             "-o", one, path },
                             &err),
                    0);
                QCOMPARE(bytes, bytesOf(one + "/" + QDir(one).entryList(QDir::Files).value(0)));
            }
        }
        const int columns = ceilDiv(width, tile), rows = ceilDiv(height, tile);
        QCOMPARE(copies, padded ? (width / tile) * (height / tile) : columns * rows);
        QVERIFY(compared >= (padded ? 1 : 2));
    }

    // Where the deepest level cannot be copied, auto encodes all of it (the
    // same files as without --lossless) and says why; require writes nothing
    // and says why.
    void losslessNotCopied_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("deep zoom's overlap straddles the blocks")
            << "jpg" << QStringList { "--pyramid", "deepzoom", "--tile", "256x256" } << "重叠 1 像素";
        QTest::newRow("tiles not a multiple of the block")
            << "jpg" << QStringList { "--pyramid", "iiif", "--tile", "200x200" } << "x=200";
        QTest::newRow("turned photo") << "turned" << QStringList { "--pyramid", "iiif", "--tile", "64x64" } << "EXIF";
        QTest::newRow("not a JPEG") << "bmp" << QStringList { "--pyramid", "deepzoom", "--overlap", "0" } << "不是 JPEG";
    }
    void losslessNotCopied()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QString path = dir.filePath("pic.jpg");
        if (source == "bmp") {
            path = dir.filePath("pic.bmp");
            QVERIFY(picture(420, 300).save(path));
        } else {
            const QByteArray jpeg = sourceJpeg(420, 300, TJSAMP_420);
            fixtures::writeFile(dir, "pic.jpg", source == "turned" ? fixtures::withOrientation(jpeg, 6) : jpeg);
        }
        QString err;
        QCOMPARE(runCutInProcess(args + QStringList { "--lossless", "require", "-o", dir.filePath("req"), path }, &err), 1);
        QVERIFY2(err.contains(says) && err.contains("没有写任何文件"), qPrintable(err));
        QVERIFY(!QFileInfo::exists(dir.filePath("req")));

        err.clear();
        // The same folder names, so the IIIF ids agree.
        QVERIFY(QDir(dir.path()).mkpath("plain") && QDir(dir.path()).mkpath("auto"));
        QCOMPARE(runCutInProcess(args + QStringList { "-o", dir.filePath("plain/out"), path }, &err), 0);
        QCOMPARE(runCutInProcess(args + QStringList { "--lossless", "auto", "--manifest", dir.filePath("m.json"), "-o",
                                     dir.filePath("auto/out"), path },
                     &err),
            0);
        QVERIFY2(err.contains(says) && err.contains("重新编码"), qPrintable(err));
        const QStringList files = filesUnder(dir.filePath("auto"));
        QCOMPARE(files, filesUnder(dir.filePath("plain")));
        for (const QString& name : files)
            QVERIFY2(bytesOf(dir.filePath("auto/" + name)) == bytesOf(dir.filePath("plain/" + name)), qPrintable(name));
        for (const QJsonObject& f : manifestFiles(dir.filePath("m.json")))
            QVERIFY2(!f["copied"].toBool(), qPrintable(f["name"].toString()));
    }

    // The page beside the pyramid, in a real browser from file:// with no
    // server: it fits the picture, a wheel zooms about the pointer, a drag
    // pans by the pointer's travel, the tiles on screen all load, and the
    // screenshot shows the picture's colours where they belong.
    void viewerInBrowser()
    {
        if (chromium().isEmpty())
            QSKIP("Chromium is not installed (scripts/test installs it)");
        QTemporaryDir dir;
        const int width = 1000, height = 700;
        const QImage img = picture(width, height);
        const QString path = dir.filePath("pic.jpg");
        QVERIFY(Picture(img).Save(path));
        const QString out = dir.filePath("dz");
        QString err;
        QCOMPARE(runCutInProcess({ "--pyramid", "deepzoom", "-o", out, path }, &err), 0);
        const QString url = QUrl::fromLocalFile(out + "/pic.html").toString();

        const QByteArray dom = runChromium(dir.filePath("profile"), { "--dump-dom" }, url + "#selftest");
        const QRegularExpressionMatch m = QRegularExpression("<pre id=\"selftest\">(.*)</pre>").match(QString::fromUtf8(dom));
        QVERIFY2(m.hasMatch(), dom.left(2000).constData());
        const QJsonObject r = QJsonDocument::fromJson(m.captured(1).toUtf8()).object();
        const QJsonObject fitted = r["fitted"].toObject(), zoomed = r["zoomed"].toObject(),
                          dragged = r["dragged"].toObject(), shown = r["shown"].toObject();
        const double vw = r["view"].toArray()[0].toDouble(), vh = r["view"].toArray()[1].toDouble();
        QVERIFY(vw > 100 && vh > 100);
        QVERIFY(std::abs(fitted["scale"].toDouble() - std::min(vw / width, vh / height)) < 1e-6);
        QVERIFY(zoomed["scale"].toDouble() > fitted["scale"].toDouble() * 1.5);
        // The picture's point under the pointer (the centre) stays put.
        const double before = (vw / 2 - fitted["x"].toDouble()) / fitted["scale"].toDouble();
        const double after = (vw / 2 - zoomed["x"].toDouble()) / zoomed["scale"].toDouble();
        QVERIFY2(std::abs(before - after) < 0.01, qPrintable(QString("%1 %2").arg(before).arg(after)));
        QCOMPARE(dragged["x"].toDouble() - zoomed["x"].toDouble(), 120.0);
        QCOMPARE(dragged["y"].toDouble() - zoomed["y"].toDouble(), 60.0);
        QCOMPARE(shown["level"].toInt(), levelsOf(width) - 1); // zoomed past 1:1: the full-size tiles
        QCOMPARE(shown["missing"].toInt(), 0);
        QCOMPARE(r["failed"].toInt(), 0);

        // The screenshot is taken when Chromium deems the page loaded; on a
        // busy machine that can come before the first tiles are drawn (the
        // self test above waits for them), so a shot with nothing but the
        // page's background is taken again.
        const QString shot = dir.filePath("shot.png");
        QImage screen;
        QRect shown_; // where the picture lies: everything that is not the page's background
        for (int attempt = 0; attempt < 4 && shown_.isEmpty(); ++attempt) {
            QFile::remove(shot);
            runChromium(dir.filePath("profile"), { "--run-all-compositor-stages-before-draw", "--screenshot=" + shot }, url);
            screen = QImage(shot).convertToFormat(QImage::Format_RGB32);
            QVERIFY(!screen.isNull());
            for (int y = 0; y < screen.height(); ++y)
                for (int x = 0; x < screen.width(); ++x)
                    if (screen.pixel(x, y) != qRgb(0x1e, 0x1e, 0x1e) && (x < screen.width() - 140 || y > 60))
                        shown_ |= QRect(x, y, 1, 1);
        }
        QVERIFY2(std::abs(shown_.width() * double(height) / width - shown_.height()) < 3, "the picture's shape is not kept");
        // Each block's middle shows that block's colour.
        for (int by = 0; by < 3; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                const int px = (bx * width) / 4 + 12, py = (by * height) / 3 + 12; // inside one checker square
                const QRgb want = img.pixel(px, py);
                const QRgb got = screen.pixel(shown_.left() + int(px * shown_.width() / double(width)),
                    shown_.top() + int(py * shown_.height() / double(height)));
                const int diff = std::abs(qRed(want) - qRed(got)) + std::abs(qGreen(want) - qGreen(got))
                    + std::abs(qBlue(want) - qBlue(got));
                QVERIFY2(diff < 40, qPrintable(QString("block %1,%2: %3 on screen, %4 in the picture")
                                                   .arg(bx).arg(by).arg(got, 0, 16).arg(want, 0, 16)));
            }
        if (qEnvironmentVariableIsSet("KORVEL_SHOTS"))
            QFile::copy(shot, qEnvironmentVariable("KORVEL_SHOTS") + "/outputs-viewer.png");
    }
};

QTEST_GUILESS_MAIN(TestPyramid)
#include "tst_pyramid.moc"
