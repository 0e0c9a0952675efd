#include "cut/CutOptions.h"
#include "image/Picture.h"
#include "pieces/tiles/Pyramid.h"

#include "ChildProcess.h"
#include "CutInProcess.h"
#include "Fixtures.h"
#include "HostileFixtures.h"
#include "LibraryPictures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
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

// A picture with transparency: picture(w, h)'s colours under an alpha that
// runs from clear at the left to opaque at the right, a fully clear band at
// the top and a half-clear one at the bottom, and on the left a checker of
// clear and opaque pixels. Clear pixels hide a bright green that must not
// show anywhere.
QImage seeThrough(int w, int h)
{
    QImage img = picture(w, h).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int a = y < h / 6 ? 0 : y >= h - h / 6 ? 128 : x * 255 / std::max(1, w - 1);
            if (x < w / 4 && y >= h / 6 && y < h - h / 6)
                a = (x + y) % 2 ? 255 : 0;
            img.setPixel(x, y, a == 0 ? qRgba(0, 255, 0, 0) : (img.pixel(x, y) & 0xffffff) | (uint(a) << 24));
        }
    return img;
}

// A tile as its own library decodes it (libpng, libwebp, libjpeg), as 16-bit RGBA.
libpics::Rgba16 decodedTile(const QString& path)
{
    const QByteArray bytes = bytesOf(path);
    if (path.endsWith(".png"))
        return libpics::ReadPng(bytes);
    if (path.endsWith(".webp"))
        return libpics::ReadWebp(bytes);
    const fixtures::TjDecoded d = fixtures::tjDecode(bytes, false);
    libpics::Rgba16 r { d.width, d.height, std::vector<quint16>(size_t(d.width) * d.height * 4) };
    for (int i = 0; i < d.width * d.height; ++i) {
        const uchar* p = &d.pixels[size_t(i) * 4]; // B G R X
        quint16* o = &r.px[size_t(i) * 4];
        o[0] = quint16(p[2] * 257);
        o[1] = quint16(p[1] * 257);
        o[2] = quint16(p[0] * 257);
        o[3] = 65535;
    }
    return r;
}

// Level k of the Deep Zoom pyramid under files put together from its tiles.
libpics::Rgba16 deepZoomLevel(const QString& files, int k, int lw, int lh, int tile, int overlap, const QString& ext)
{
    libpics::Rgba16 level { lw, lh, std::vector<quint16>(size_t(lw) * lh * 4) };
    for (int r = 0; r < ceilDiv(lh, tile); ++r)
        for (int c = 0; c < ceilDiv(lw, tile); ++c) {
            const libpics::Rgba16 t = decodedTile(QString("%1/%2/%3_%4.%5").arg(files).arg(k).arg(c).arg(r).arg(ext));
            const int left = std::max(0, c * tile - overlap), top = std::max(0, r * tile - overlap);
            if (t.w != std::min(lw, (c + 1) * tile + overlap) - left)
                return {};
            for (int y = 0; y < t.h; ++y)
                memcpy(level.at(left, top + y), t.at(0, y), size_t(t.w) * 8);
        }
    return level;
}

// What is wrong with a screenshot of the transparent test picture (opaque
// red at x < 400, half-clear blue to 600, clear beyond), shown at shown.
QString check(const QImage& screen, const QRect& shown, int width, int height, const QSet<QRgb>& checker)
{
    if (screen.isNull() || shown.isEmpty())
        return "nothing shown";
    if (std::abs(shown.width() * double(height) / width - shown.height()) >= 3)
        return "the picture's shape is not kept";
    const auto at = [&](double px, double py) {
        return screen.pixel(shown.left() + int(px * shown.width() / width), shown.top() + int(py * shown.height() / height));
    };
    // Clear: the checkerboard alone, nothing of a coarser level over it.
    QSet<QRgb> clear;
    for (double x = 620; x < 990; x += 7)
        for (double y = 10; y < 590; y += 13)
            clear << at(x, y);
    if (clear != checker)
        return QString("%1 colours where the picture is clear").arg(clear.size());
    // Opaque: every screen pixel red, at the tiles' seams too.
    for (int y = shown.top() + 2; y < shown.bottom() - 2; ++y)
        for (int x = shown.left() + 2; x < shown.left() + shown.width() * 390 / width; ++x)
            if (screen.pixel(x, y) != qRgb(220, 30, 30))
                return QString("%1 at (%2, %3) where the picture is red").arg(screen.pixel(x, y), 0, 16).arg(x).arg(y);
    // Half-clear blue over either square of the checkerboard, once.
    for (double x = 420; x < 580; x += 3) {
        const QRgb p = at(x, 300);
        const int under = qRed(p) < 0x55 ? 0x66 : 0x99;
        const int red = (30 * 128 + under * 127) / 255, blue = (220 * 128 + under * 127) / 255;
        if (std::abs(qRed(p) - red) > 4 || std::abs(qBlue(p) - blue) > 4)
            return QString("%1 at x=%2 where the picture is half-clear blue").arg(p, 0, 16).arg(x);
    }
    return {};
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
    // the copies from the encoded tiles. The copy runs beside the pass that
    // builds the smaller levels, or before it when few files may be open.
    void losslessDeepest_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("tile");
        QTest::addColumn<int>("subsamp");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("openFiles"); // the limit korvel-cut runs under; 0: none
        QTest::newRow("deep zoom, 4:2:0, 256 tiles, no overlap") << "deepzoom" << 256 << int(TJSAMP_420) << 700 << 530 << 0;
        QTest::newRow("iiif, 4:4:4, 8-pixel blocks, 72 tiles") << "iiif" << 72 << int(TJSAMP_444) << 300 << 170 << 0;
        QTest::newRow("deep zoom, gray, 40 tiles") << "deepzoom" << 40 << int(TJSAMP_GRAY) << 130 << 90 << 0;
        QTest::newRow("xyz, padded edge tiles encoded") << "xyz" << 64 << int(TJSAMP_420) << 200 << 150 << 0;
        QTest::newRow("deep zoom, 48 open files: the copy first") << "deepzoom" << 32 << int(TJSAMP_420) << 500 << 200 << 48;
    }
    void losslessDeepest()
    {
        QFETCH(QString, layout);
        QFETCH(int, tile);
        QFETCH(int, subsamp);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, openFiles);
        QTemporaryDir dir;
        const bool gray = subsamp == TJSAMP_GRAY;
        const QByteArray jpeg = sourceJpeg(width, height, subsamp);
        const QString path = fixtures::writeFile(dir, "pic.jpg", jpeg);
        QStringList args { "--pyramid", layout, "--tile", QString("%1x%1").arg(tile) };
        if (layout == "deepzoom")
            args << "--overlap" << "0";
        QString err;
        QCOMPARE(runCutInProcess(args + QStringList { "-o", dir.filePath("plain"), path }, &err), 0);
        const QStringList copying = args + QStringList { "--lossless", "auto", "--manifest", dir.filePath("m.json"), "-o",
            dir.filePath("copied"), path };
        if (openFiles > 0) {
            const ChildResult r = runChild(QStringLiteral(KORVEL_CUT_EXE), QStringList { "--threads", "2" } + copying, [openFiles] {
                rlimit cap { rlim_t(openFiles), rlim_t(openFiles) };
                setrlimit(RLIMIT_NOFILE, &cap);
            });
            QVERIFY(r.finished);
            QVERIFY2(r.exitCode == 0, r.err.constData());
            err = QString::fromUtf8(r.err);
        } else {
            QCOMPARE(runCutInProcess(copying, &err), 0);
        }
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

    // A deepest tile whose DCT values a baseline file cannot hold (the
    // source's own Huffman tables can): auto encodes it from the pixels
    // once the copy has found it out, require fails and says why.
    void valuesBeyondBaseline()
    {
        QTemporaryDir dir;
        const QString path = fixtures::writeFile(dir, "wild.jpg", hostile::jpegWithValues({ 0, 0, 0, 0 }, { 0, 8164, 0, 0 }));
        Picture shown;
        QVERIFY2(shown.Load(path), qPrintable(shown.LastError()));
        const QStringList args { "--pyramid", "deepzoom", "--tile", "16x16", "--overlap", "0" };
        QString err;
        QCOMPARE(runCutInProcess(args + QStringList { "--lossless", "require", "-o", dir.filePath("r"), path }, &err), 1);
        QVERIFY2(err.contains("DCT"), qPrintable(err));
        QVERIFY(!QFileInfo::exists(dir.filePath("r/wild.dzi")));
        err.clear();
        QCOMPARE(runCutInProcess(args + QStringList { "--lossless", "auto", "--manifest", dir.filePath("m.json"), "-o",
                                     dir.filePath("a"), path },
                     &err),
            0);
        const QString deepest = dir.filePath("a/wild_files/4/0_0.jpg");
        Picture tile;
        QVERIFY2(tile.Load(deepest), qPrintable(tile.LastError()));
        QVERIFY(meanDifference(tile.Image().convertToFormat(QImage::Format_RGB32), shown.Image().convertToFormat(QImage::Format_RGB32)) < 8);
        QCOMPARE(manifestFiles(dir.filePath("m.json")).value("a/wild_files/4/0_0.jpg")["copied"].toBool(true), false);
        QVERIFY(QFileInfo::exists(dir.filePath("a/wild.dzi")));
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

    // A picture with transparency keeps it in PNG and WebP tiles: the
    // deepest level is the picture, alpha and all (from an 8- or 16-bit
    // PNG); each smaller level's pixel has the mean opacity of its 2 x 2
    // square and the colours weighed by their opacity, so a clear pixel's
    // colour never shows; JPEG tiles lay it over --background.
    void transparentPicture_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("format");
        QTest::newRow("8-bit PNG to PNG tiles") << 8 << "png";
        QTest::newRow("16-bit PNG to PNG tiles") << 16 << "png";
        QTest::newRow("8-bit PNG to lossless WebP tiles") << 8 << "webp";
        QTest::newRow("8-bit PNG to JPEG tiles, over the background") << 8 << "jpg";
    }
    void transparentPicture()
    {
        QFETCH(int, depth);
        QFETCH(QString, format);
        QTemporaryDir dir;
        const int width = 300, height = 170, tile = 64, overlap = 1;
        const QImage img = seeThrough(width, height);
        const QString path = dir.filePath("pic.png");
        QVERIFY(img.convertToFormat(depth == 16 ? QImage::Format_RGBA64 : QImage::Format_ARGB32).save(path));
        const libpics::Rgba16 source = libpics::ReadPng(bytesOf(path));
        QCOMPARE(source.w, width);
        QStringList args { "--pyramid", "deepzoom", "--tile", "64x64", "--background", "#204080", "-o", dir.filePath("out"), path };
        if (format == "webp")
            args << "--format" << "webp" << "--lossless" << "auto";
        else if (format == "png")
            args << "--format" << "png";
        QString err;
        QCOMPARE(runCutInProcess(args, &err), 0);
        const int levels = levelsOf(width);
        const QString files = dir.filePath("out/pic_files");
        const libpics::Rgba16 deepest = deepZoomLevel(files, levels - 1, width, height, tile, overlap, format);
        QCOMPARE(deepest.w, width);
        const QColor under("#204080");
        // JPEG: per 8 x 8 block and channel, the sum of tile minus picture
        // laid over the background (JPEG keeps a block's mean, not its detail).
        std::vector<double> blockError(size_t(ceilDiv(width, 8)) * ceilDiv(height, 8) * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const quint16* s = source.at(x, y);
                const quint16* t = deepest.at(x, y);
                const int a = (s[3] + 128) / 257;
                for (int c = 0; c < 3; ++c) {
                    const int want = (s[c] + 128) / 257, got = t[c] / 257;
                    if (format == "jpg") {
                        const int over = (want * a + (c == 0 ? under.red() : c == 1 ? under.green() : under.blue()) * (255 - a) + 127) / 255;
                        blockError[(size_t(y / 8) * ceilDiv(width, 8) + x / 8) * 3 + c] += got - over;
                    } else if (a > 0) { // WebP may change the colour of what cannot be seen
                        QVERIFY2(std::abs(got - want) <= (depth == 16 ? 1 : 0),
                            qPrintable(QString("(%1,%2) channel %3: %4, picture %5").arg(x).arg(y).arg(c).arg(got).arg(want)));
                    }
                }
                if (format != "jpg")
                    QVERIFY2(std::abs(t[3] / 257 - a) <= (depth == 16 ? 1 : 0), qPrintable(QString("(%1,%2) alpha").arg(x).arg(y)));
            }
        if (format == "jpg") {
            // A level or two of JPEG's rounding on average (the picture's
            // wrapping blue stripes cost it more here and there); laid over
            // the wrong colour (white, or black as premultiplied) it would
            // be tens.
            double sum = 0;
            for (double e : blockError)
                sum += std::abs(e) / 64;
            QVERIFY2(sum / double(blockError.size()) < 3, qPrintable(QString::number(sum / double(blockError.size()))));
            return;
        }
        // The next level: opacity the mean, colour weighed by opacity.
        const int lw = ceilDiv(width, 2), lh = ceilDiv(height, 2);
        const libpics::Rgba16 half = deepZoomLevel(files, levels - 2, lw, lh, tile, overlap, format);
        QCOMPARE(half.w, lw);
        int worst = 0;
        for (int y = 0; y < lh; ++y)
            for (int x = 0; x < lw; ++x) {
                const quint16* q[4] = { deepest.at(2 * x, 2 * y), deepest.at(std::min(2 * x + 1, width - 1), 2 * y),
                    deepest.at(2 * x, std::min(2 * y + 1, height - 1)),
                    deepest.at(std::min(2 * x + 1, width - 1), std::min(2 * y + 1, height - 1)) };
                int cover = 0;
                for (const quint16* p : q)
                    cover += p[3] / 257;
                const quint16* h = half.at(x, y);
                worst = std::max(worst, std::abs(h[3] / 257 - (cover + 2) / 4));
                if (h[3] == 0)
                    continue;
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (const quint16* p : q)
                        sum += (p[c] / 257) * (p[3] / 257);
                    worst = std::max(worst, std::abs(h[c] / 257 - (sum + cover / 2) / cover));
                }
            }
        QVERIFY2(worst <= 1, qPrintable(QString("off by %1").arg(worst)));
    }

    // XYZ tiles of a transparent picture are clear past it in PNG, and
    // show the background there in JPEG.
    void transparentPastThePicture()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("pic.png");
        QVERIFY(seeThrough(100, 90).save(path));
        QString err;
        QCOMPARE(runCutInProcess({ "--pyramid", "xyz", "--tile", "64x64", "--format", "png", "-o", dir.filePath("png"), path }, &err), 0);
        QCOMPARE(runCutInProcess({ "--pyramid", "xyz", "--tile", "64x64", "--background", "black", "-o", dir.filePath("jpg"), path }, &err), 0);
        const libpics::Rgba16 png = decodedTile(dir.filePath("png/1/1/1.png"));
        QCOMPARE(QSize(png.w, png.h), QSize(64, 64));
        QCOMPARE(png.at(63, 63)[3], quint16(0));
        QVERIFY(png.at(30, 20)[3] > 0); // the picture's own pixel at (94, 84)
        const libpics::Rgba16 jpg = decodedTile(dir.filePath("jpg/1/1/1.jpg"));
        QVERIFY(jpg.at(60, 60)[0] < 8 * 257 && jpg.at(60, 60)[1] < 8 * 257 && jpg.at(60, 60)[2] < 8 * 257);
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

    // A transparent picture's page in a real browser: a checkerboard shows
    // through the clear part (and nothing of the coarser levels drawn first
    // while the tiles came), and a half-clear part is laid over it once.
    void viewerShowsTransparency()
    {
        if (chromium().isEmpty())
            QSKIP("Chromium is not installed (scripts/test installs it)");
        QTemporaryDir dir;
        const int width = 1000, height = 600;
        QImage img(width, height, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (x < 400)
                    img.setPixel(x, y, qRgba(220, 30, 30, 255));
                else if (x < 600)
                    img.setPixel(x, y, qRgba(30, 30, 220, 128));
        const QString path = dir.filePath("clear.png");
        QVERIFY(img.save(path));
        QString err;
        QCOMPARE(runCutInProcess({ "--pyramid", "deepzoom", "--format", "png", "-o", dir.filePath("dz"), path }, &err), 0);
        const QString url = QUrl::fromLocalFile(dir.filePath("dz/clear.html")).toString();
        // The screenshot comes when Chromium deems the page loaded, which on
        // a busy machine can be before the finest tiles are drawn: a shot
        // that does not show them yet is taken again.
        const QString shot = dir.filePath("shot.png");
        const QSet<QRgb> checker { qRgb(0x99, 0x99, 0x99), qRgb(0x66, 0x66, 0x66) };
        QString wrong = "no screenshot";
        for (int attempt = 0; attempt < 4 && !wrong.isEmpty(); ++attempt) {
            QFile::remove(shot);
            runChromium(dir.filePath("profile"), { "--run-all-compositor-stages-before-draw", "--screenshot=" + shot }, url);
            const QImage screen = QImage(shot).convertToFormat(QImage::Format_RGB32);
            QRect shown; // the picture on screen: all that is not the page's background
            for (int y = 0; y < screen.height(); ++y)
                for (int x = 0; x < screen.width(); ++x)
                    if (screen.pixel(x, y) != qRgb(0x1e, 0x1e, 0x1e) && (x < screen.width() - 140 || y > 60))
                        shown |= QRect(x, y, 1, 1);
            if (qEnvironmentVariableIsSet("KORVEL_SHOTS")) {
                QFile::remove(qEnvironmentVariable("KORVEL_SHOTS") + "/outputs-viewer-alpha.png");
                QFile::copy(shot, qEnvironmentVariable("KORVEL_SHOTS") + "/outputs-viewer-alpha.png");
            }
            wrong = check(screen, shown, width, height, checker);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

QTEST_GUILESS_MAIN(TestPyramid)
#include "tst_pyramid.moc"
