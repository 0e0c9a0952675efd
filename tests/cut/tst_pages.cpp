/*
 * Checks printable PDF sheets by letting poppler read them back. A drawn picture goes through the
 * cutter with --pages, or straight to PrintTiles; pdfinfo then reports page count and paper size,
 * and pdftoppm renders one sheet at the print resolution, so that its pixels line up with the
 * source's. The manifest tells which part of the picture a sheet holds. Page 1 of the PDF is the
 * overview, so sheet n is page n + 1 throughout. Bad option combinations are checked by exit
 * status and message alone.
 */
#include "CutInProcess.h"
#include "pieces/tiles/PrintTiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Plain blocks with a checker inside, so a sheet showing the wrong part shows.
QImage picture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Numbers the blocks 0 to 11, four across and three down. In a 1000 x 700 picture the
            // pixel (600, 300) gives 2 + 1 * 4 = 6.
            const int block = (x * 4 / w) + (y * 3 / h) * 4;
            const int k = ((x / 40 + y / 40) % 2) ? 150 : 230;
            // The remainder by 256 spreads the block numbers over distinct colours, and k then
            // darkens them. Block 6 has red 420 % 256 = 164, which k = 230 turns into 147.
            img.setPixel(x, y, qRgb((block * 70) % 256 * k / 255, (block * 130 + 60) % 256 * k / 255, (block * 40 + 120) % 256 * k / 255));
        }
    return img;
}

// An empty result means success, so callers compare it with QString() and a failure prints the
// program's own error text. Standard output is handed over only when asked for.
QString run(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return QStringLiteral("timeout");
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
}

// Mean absolute difference per colour channel, from 0 for equal pictures to 255. The size is taken
// from a, so b must be at least as large.
double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace

class TestPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so no test below has to look for the tools
        // itself.
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty() || QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QSKIP("poppler-utils is not installed (scripts/test installs it)");
    }

    // korvel-cut --pages: as many sheets as the print size needs, the
    // overview first; the paper's size as poppler reads it; one sheet
    // rendered back at the print resolution is the picture's part, at the
    // page's margin.
    void sheets_data()
    {
        // The pages column counts the overview too. A null second rectangle means that the part is
        // not compared with a fixed value. In the first row sheet 1 covers 950 pixels, so sheet 2
        // starts at 950 - 50 = 900 and has 100 left.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QRect>("second"); // the second sheet's part of the picture, in pixels
        // 127 dpi: 5 pixels a millimetre. A4's 190 x 277 mm inside 10 mm
        // margins hold 950 x 1385 pixels; 10 mm of overlap is 50.
        QTest::newRow("A4, overlap 10mm")
            << QStringList { "--pages", "A4", "--overlap", "10mm", "--dpi", "127" } << 3 << "595 x 842 pts (A4)"
            << QRect(900, 0, 100, 700);
        // Turned, the sheet holds 277 x 190 mm, or 1385 x 950 pixels: the 1000 x 700 picture fits
        // on one.
        QTest::newRow("A4 landscape, no overlap, marks")
            << QStringList { "--pages", "A4,landscape", "--dpi", "127", "--marks" } << 2 << "842 x 595 pts (A4)"
            << QRect();
        QTest::newRow("A3 holds it on one sheet")
            << QStringList { "--pages", "A3", "--dpi", "127" } << 2 << "842 x 1191 pts (A3)" << QRect();
        // The bare 5 counts as millimetres. A sheet holds 259.4 x 195.9 mm, about 735 x 555
        // pixels, so the picture needs two each way. The second starts at 254.4 mm, pixel 721, and
        // is 279 wide.
        QTest::newRow("Letter landscape at 72 dpi, 2 x 2")
            << QStringList { "--pages", "Letter,landscape", "--dpi", "72", "--overlap", "5", "--marks" } << 5 << "792 x 612 pts (letter)"
            << QRect(int(std::lround((279.4 - 20 - 5) * 72 / 25.4)), 0, 1000 - int(std::lround((279.4 - 20 - 5) * 72 / 25.4)),
                   int(std::lround((215.9 - 20) * 72 / 25.4)));
        QTest::newRow("one part of the picture")
            << QStringList { "--pages", "A4", "--dpi", "127", "--rect", "100,50,400,300" } << 2 << "595 x 842 pts (A4)" << QRect();
    }
    void sheets()
    {
        QFETCH(QStringList, args);
        QFETCH(int, pages);
        QFETCH(QString, paper);
        QFETCH(QRect, second);
        QTemporaryDir dir;
        const QImage img = picture(1000, 700);
        QVERIFY(img.save(dir.filePath("p.bmp")));
        const QString out = dir.filePath("print");
        QString err;
        const int status = runCutInProcess(args + QStringList { "-o", out, "--manifest", dir.filePath("m.json"), dir.filePath("p.bmp") }, &err);
        QVERIFY2(status == 0, qPrintable(err));
        const QString pdf = out + "/p.pdf";

        QByteArray info;
        QCOMPARE(run("pdfinfo", { pdf }, &info), QString());
        // The line break in the pattern keeps a count of 3 from matching 3 followed by more
        // digits.
        QVERIFY2(info.contains(QString("Pages:           %1\n").arg(pages).toUtf8()), info.constData());
        // The paper's name contains parentheses, which unescaped would form a group and not match
        // themselves.
        QVERIFY2(QString::fromUtf8(info).contains(QRegularExpression("Page size: +" + QRegularExpression::escape(paper))), info.constData());

        // The manifest has each sheet's part; the second sheet rendered back.
        QFile m(dir.filePath("m.json"));
        QVERIFY(m.open(QIODevice::ReadOnly));
        const QJsonArray sheets = QJsonDocument::fromJson(m.readAll())
                                      .object()["pictures"].toArray()[0].toObject()["files"].toArray()[0].toObject()["pages"].toArray();
        QCOMPARE(sheets.size(), pages - 1);
        // Takes the second sheet where there is one, else the only one. Index 1 here is PDF page 3
        // and index 0 is page 2, the same choice as in the pdftoppm call below.
        const QJsonArray r = sheets[pages > 2 ? 1 : 0].toArray();
        const QRect part(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
        if (!second.isNull())
            QCOMPARE(part, second);
        // Read from the row's own arguments, so each row has to pass --dpi followed by its number.
        const double dpi = args[args.indexOf("--dpi") + 1].toDouble();
        QCOMPARE(run("pdftoppm", { "-f", QString::number(pages > 2 ? 3 : 2), "-l", QString::number(pages > 2 ? 3 : 2), "-r",
                                      QString::number(dpi), "-png", "-singlefile", pdf, dir.filePath("sheet") }),
            QString());
        const QImage sheet = QImage(dir.filePath("sheet.png")).convertToFormat(QImage::Format_RGB32);
        // The 10 mm margin in pixels: 50 at 127 dpi, 28 at 72 dpi.
        const int margin = int(std::lround(10 * dpi / 25.4));
        // One pixel in from each side: the edges of an image scaled onto
        // the page blend with the paper.
        const QRect inner = QRect(0, 0, part.width(), part.height()).adjusted(1, 1, -1, -1);
        // The same inner rectangle is taken from both sides: moved by the margin on the sheet, and
        // relative to the part in the picture.
        const double diff = meanDifference(sheet.copy(inner.translated(margin, margin)), img.copy(part).copy(inner));
        QVERIFY2(diff < 6, qPrintable(QString("the sheet differs by %1 on average").arg(diff)));
        // Beyond the part the paper is white (the marks lie further out).
        QCOMPARE(sheet.pixel(margin + part.width() + 2, margin + part.height() / 3), qRgb(255, 255, 255));
    }

    // A picture with transparency prints on the paper: clear parts white,
    // half-clear ones blended with white once, from korvel-cut (the file)
    // and from the window (the picture in memory).
    void transparentOnPaper_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("korvel-cut, the file") << true;
        QTest::newRow("the window, the picture") << false;
    }
    void transparentOnPaper()
    {
        QFETCH(bool, fromFile);
        QTemporaryDir dir;
        QImage img(1000, 700, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        for (int y = 0; y < 700; ++y)
            for (int x = 0; x < 600; ++x)
                img.setPixel(x, y, x < 400 ? qRgba(200, 40, 40, 255) : qRgba(30, 30, 220, 128));
        const QString pdf = dir.filePath("print/p.pdf");
        if (fromFile) {
            QVERIFY(img.save(dir.filePath("p.png")));
            QString err;
            QCOMPARE(runCutInProcess({ "--pages", "A3", "--dpi", "127", "-o", dir.filePath("print"), dir.filePath("p.png") }, &err), 0);
        } else {
            // The direct call gets a full file path, so its folder is made first; both ways then
            // leave the PDF in the same place.
            QVERIFY(QDir(dir.path()).mkpath("print"));
            PrintTiles::Settings s;
            // A3 holds 1385 pixels across at 127 dpi, so the picture takes one sheet, page 2. The
            // margin is left at its default, which the sampling below expects to be 10 mm.
            s.paper = PrintTiles::Paper::A3;
            const PrintTiles::Result r = PrintTiles().WriteImage(img, 127, s, pdf);
            QVERIFY2(r.ok, qPrintable(r.error));
        }
        QCOMPARE(run("pdftoppm", { "-f", "2", "-l", "2", "-r", "127", "-png", "-singlefile", pdf, dir.filePath("sheet") }), QString());
        const QImage sheet = QImage(dir.filePath("sheet.png")).convertToFormat(QImage::Format_RGB32);
        const int margin = int(std::lround(10 * 127 / 25.4));
        const auto near = [](QRgb p, int r, int g, int b) {
            return std::abs(qRed(p) - r) <= 6 && std::abs(qGreen(p) - g) <= 6 && std::abs(qBlue(p) - b) <= 6;
        };
        // Samples the middle of each band: x = 200 opaque, 500 half-clear, 800 clear.
        for (int y = 20; y < 700; y += 97) {
            const QRgb opaque = sheet.pixel(margin + 200, margin + y), half = sheet.pixel(margin + 500, margin + y),
                       clear = sheet.pixel(margin + 800, margin + y);
            QVERIFY2(near(opaque, 200, 40, 40), qPrintable(QString::number(opaque, 16)));
            // Red comes to (3840 + 32385) / 255 = 142 and blue to 237. Blending a second time
            // would lift red to about 198, far beyond the tolerance of 6.
            QVERIFY2(near(half, (30 * 128 + 255 * 127) / 255, (30 * 128 + 255 * 127) / 255, (220 * 128 + 255 * 127) / 255),
                qPrintable(QString::number(half, 16)));
            QVERIFY2(near(clear, 255, 255, 255), qPrintable(QString::number(clear, 16)));
        }
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown paper") << QStringList { "--pages", "A5" } << "--pages A5";
        QTest::newRow("overlap in percent") << QStringList { "--pages", "A4", "--overlap", "10%" } << "--overlap";
        // Each row breaks one rule: --marks, a single --rect and an overlap in millimetres are all
        // accepted by sheets() above.
        QTest::newRow("marks without pages") << QStringList { "--grid", "2x2", "--marks" } << "--marks";
        QTest::newRow("two parts") << QStringList { "--pages", "A4", "--rect", "0,0,5,5", "--rect", "5,5,5,5" } << "--rect";
        QTest::newRow("with a tile size") << QStringList { "--pages", "A4", "--tile", "5x5" } << "--tile";
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        QTemporaryDir dir;
        // The picture itself is valid, so status 2 has to come from the arguments.
        QVERIFY(picture(40, 30).save(dir.filePath("p.bmp")));
        QString err;
        QCOMPARE(runCutInProcess(args + QStringList { "-o", dir.filePath("out"), dir.filePath("p.bmp") }, &err), 2);
        QVERIFY2(err.contains(says), qPrintable(err));
    }
};

// Creates a GUI application object, which the cutter and PrintTiles share because they run in this
// process.
QTEST_MAIN(TestPages)
#include "tst_pages.moc"
