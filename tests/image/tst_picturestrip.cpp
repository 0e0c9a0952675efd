// Several pictures read as one strip: the rows are exactly the pictures'
// own, each where the strip puts it, on the background elsewhere.
#include "image/Picture.h"
#include "image/PictureStrip.h"

#include "Fixtures.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;

namespace {

// Stops the whole program through qFatal when the file can't be loaded, so callers need no check
// for a null image. Gray pictures come back as RGB32 too, the format the comparisons are made in.
QImage loaded(const QString& path)
{
    Picture p;
    if (!p.Load(path))
        qFatal("cannot load %s", qPrintable(path));
    return p.Image().convertToFormat(QImage::Format_RGB32);
}

// What the strip should read: each picture as the loader shows it, laid out.
QImage expected(const QStringList& paths, const PictureStrip::Settings& s)
{
    std::vector<QImage> pages;
    // The lengths add up along the strip and the largest side sets its breadth. The four pictures
    // of rowsAreThePictures, 120x90, 97x61, 110x50 once turned, and 64x33, give 120x234 going down
    // and 391x90 going across.
    int along = 0, across = 0;
    const bool down = s.direction == PictureStrip::Direction::Down;
    for (const QString& p : paths) {
        pages.push_back(loaded(p));
        along += down ? pages.back().height() : pages.back().width();
        across = std::max(across, down ? pages.back().width() : pages.back().height());
    }
    QImage out(down ? across : along, down ? along : across, QImage::Format_RGB32);
    // Filled before any page is drawn, so whatever a smaller page leaves uncovered keeps the
    // background.
    out.fill(s.background);
    QPainter painter(&out);
    int at = 0;
    for (const QImage& page : pages) {
        // Halving drops the odd pixel: a 97 wide page in a 120 wide strip starts at (120 - 97) / 2
        // = 11, leaving 11 pixels before it and 12 after.
        const int inset = s.align == PictureStrip::Align::Centre ? (across - (down ? page.width() : page.height())) / 2 : 0;
        painter.drawImage(down ? QPoint(inset, at) : QPoint(at, inset), page);
        at += down ? page.height() : page.width();
    }
    return out;
}

// Reads the strip through its own row position: NextRow() says where the next rows belong in the
// image, so the loop keeps no counter. The buffer follows IsGray(), one byte a pixel or four, and
// must match what ReadRows writes.
QImage readAll(PictureStrip& strip, int skipFrom = -1, int skipRows = 0)
{
    QImage out(strip.Width(), strip.Height(), strip.IsGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    out.fill(Qt::black);
    strip.Start();
    while (strip.NextRow() < strip.Height()) {
        if (strip.NextRow() == skipFrom) {
            strip.SkipRows(skipRows);
            continue;
        }
        const int y = strip.NextRow();
        // At most 37 rows are asked for at a time, a number that does not divide the picture
        // heights used here, and never more than are left, so the last call stays inside the
        // image.
        const int n = strip.ReadRows(out.scanLine(y), out.bytesPerLine(), std::min(37, strip.Height() - y));
        // Zero counts as a failure as well, since a read that brings no rows would keep the loop
        // from ending.
        if (n <= 0)
            qFatal("read failed: %s", qPrintable(strip.LastError()));
    }
    // QImage comparison takes the format into account, so a gray strip is widened to match
    // expected().
    return out.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TstPictureStrip : public QObject {
    Q_OBJECT

private slots:
    void rowsAreThePictures_data()
    {
        QTest::addColumn<bool>("across");
        QTest::addColumn<bool>("left");
        QTest::newRow("down, centred") << false << false;
        QTest::newRow("down, at the start") << false << true;
        QTest::newRow("across, centred") << true << false;
    }
    void rowsAreThePictures()
    {
        QFETCH(bool, across);
        QFETCH(bool, left);
        QTemporaryDir dir;
        // A colour JPEG, a gray one, one stored on its side (EXIF 6) and a BMP,
        // of different sizes.
        const QStringList paths {
            writeFile(dir, "a.jpg", tjEncode(pattern(120, 90), TJSAMP_420)),
            writeFile(dir, "b.jpg", tjEncode(grayPattern(97, 61), TJSAMP_GRAY)),
            writeFile(dir, "c.jpg", withOrientation(tjEncode(pattern(50, 110), TJSAMP_444), 6)),
            dir.filePath("d.bmp"),
        };
        // paths[3] is only a name until this line writes the file, so it has to come before Open.
        QVERIFY(pattern(64, 33).save(paths[3], "BMP"));
        PictureStrip::Settings s;
        s.direction = across ? PictureStrip::Direction::Across : PictureStrip::Direction::Down;
        s.align = left ? PictureStrip::Align::Start : PictureStrip::Align::Centre;
        // The margins must come from the strip itself: readAll starts from black, which can't pass
        // for this green.
        s.background = qRgb(10, 200, 30);
        PictureStrip strip;
        QString error;
        QVERIFY2(strip.Open(paths, s, &error), qPrintable(error));
        const QImage want = expected(paths, s);
        // Checked before the pixels because readAll sizes its image from the strip.
        QCOMPARE(strip.Size(), want.size());
        QCOMPARE(readAll(strip), want);
        // Rows passed over leave the rest as they are.
        const int from = across ? 20 : 100, rows = across ? 30 : 80;
        const QImage skipped = readAll(strip, from, rows);
        for (int y = 0; y < want.height(); ++y)
            if (y < from || y >= from + rows)
                QVERIFY2(memcmp(skipped.constScanLine(y), want.constScanLine(y), size_t(want.bytesPerLine())) == 0, qPrintable(QString::number(y)));
    }

    // Gray only when every picture is: PNGs tell it from their header.
    void grayPicturesGiveAGrayStrip_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("gray");
        QTest::newRow("two gray JPEGs") << "gray.jpg" << true;
        QTest::newRow("a gray PNG after a gray JPEG") << "gray.png" << true;
        QTest::newRow("a colour PNG after a gray JPEG") << "colour.png" << false;
    }
    void grayPicturesGiveAGrayStrip()
    {
        QFETCH(QString, second);
        QFETCH(bool, gray);
        QTemporaryDir dir;
        // The first picture is gray in each case, so the second alone decides the expected result.
        QStringList paths { writeFile(dir, "a.jpg", tjEncode(grayPattern(80, 40), TJSAMP_GRAY)) };
        if (second == "gray.jpg")
            paths << writeFile(dir, "b.jpg", tjEncode(grayPattern(80, 50), TJSAMP_GRAY));
        else if (second == "gray.png")
            QVERIFY(grayPattern(80, 50).convertToFormat(QImage::Format_Grayscale8).save(paths.emplaceBack(dir.filePath("b.png")), "PNG"));
        else
            QVERIFY(pattern(70, 50).save(paths.emplaceBack(dir.filePath("b.png")), "PNG"));
        PictureStrip strip;
        QString error;
        // The same default settings go to Open and to expected(), so layout and background agree
        // without being spelled out.
        QVERIFY(strip.Open(paths, {}, &error));
        QCOMPARE(strip.IsGray(), gray);
        QCOMPARE(readAll(strip), expected(paths, {}));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("nothing to join") << "none";
        QTest::newRow("other widths with --same-width") << "width";
        QTest::newRow("an unreadable picture") << "damaged";
        QTest::newRow("a PNG cut short") << "png";
    }
    void refusals()
    {
        // "none" matches no branch below and leaves the list empty.
        QFETCH(QString, what);
        QTemporaryDir dir;
        QStringList paths;
        PictureStrip::Settings s;
        if (what == "width") {
            // One pixel of width is the only difference in size, and it is the second file that
            // departs from the first.
            paths << writeFile(dir, "a.jpg", tjEncode(pattern(80, 40), TJSAMP_420)) << writeFile(dir, "b.jpg", tjEncode(pattern(81, 40), TJSAMP_420));
            s.sameWidth = true;
        } else if (what == "png") {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            pattern(80, 40).save(&buffer, "PNG");
            // Twenty bytes hold the 8 byte signature, the length and type of the header chunk and
            // the width, and end before the height.
            paths << writeFile(dir, "a.jpg", tjEncode(pattern(80, 40), TJSAMP_420)) << writeFile(dir, "bad.png", bytes.left(20));
        } else if (what == "damaged") {
            // A start of image marker and the first byte of another, with no picture behind them.
            paths << writeFile(dir, "a.jpg", tjEncode(pattern(80, 40), TJSAMP_420)) << writeFile(dir, "bad.jpg", QByteArray("\xFF\xD8\xFF", 3));
        }
        PictureStrip strip;
        QString error;
        // The refusal has to come from Open itself, before any row is asked for.
        QVERIFY(!strip.Open(paths, s, &error));
        QVERIFY(!error.isEmpty());
        // With no pictures there is no file to name; otherwise the message must name the one at
        // fault.
        if (what != "none")
            QVERIFY2(error.contains(what == "width" ? "b.jpg" : what == "png" ? "bad.png" : "bad.jpg"), qPrintable(error));
    }
};

// Supplies main() and runs the private slots, each with the rows of its _data slot. The moc file
// is included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TstPictureStrip)
#include "tst_picturestrip.moc"
