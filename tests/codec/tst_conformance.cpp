/*
 * Runs valid but unusual BMP and JPEG files through Picture::LoadData(), the same entry for both
 * kinds. Files of the first group must load, and each pixel is compared with the value computed
 * for its position and depth. Those of the second must fail with a message that calls the file
 * unsupported and names the feature. All files are built in memory, so the tests need nothing from
 * disk.
 */
#include "image/Picture.h"

#include "HostileFixtures.h"

#include <QtTest>

using namespace fixtures;

// Valid files of the kinds conformance suites hold: the variants we read
// come out with their pixels, the ones we do not read are named as not
// supported, never as damaged.
class TestConformance : public QObject {
    Q_OBJECT
private slots:
    void bmpVariantsRead_data();
    void bmpVariantsRead();
    void kindsWeDoNotRead_data();
    void kindsWeDoNotRead();
};

void TestConformance::bmpVariantsRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("bpp");
    QTest::newRow("2-bit palette") << hostile::bmpWithHeader(40, 13, 5, 2) << 2;
    QTest::newRow("OS/2 2.x header of 16 bytes") << hostile::bmpWithHeader(16, 9, 4, 8) << 8;
    QTest::newRow("OS/2 2.x header of 16 bytes, 4-bit") << hostile::bmpWithHeader(16, 7, 3, 4) << 4;
    QTest::newRow("OS/2 2.x header of 64 bytes") << hostile::bmpWithHeader(64, 9, 4, 8) << 8;
}

void TestConformance::bmpVariantsRead()
{
    QFETCH(QByteArray, file);
    QFETCH(int, bpp);
    Picture p;
    QVERIFY2(p.LoadData(file), qPrintable(p.LastError()));
    // Palette images are brought to one format, so that a single comparison serves every depth.
    const QImage img = p.Image().convertToFormat(QImage::Format_RGB32);
    // The expected size comes from the file itself: the width lies four bytes into the header that
    // follows the 14-byte file header, the height four further on.
    const int w = qFromLittleEndian<qint32>(file.constData() + 18);
    const int h = qFromLittleEndian<qint32>(file.constData() + 22);
    QCOMPARE(img.size(), QSize(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            QVERIFY2(img.pixel(x, y) == expectedBmpPixel(x, y, bpp), qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
}

void TestConformance::kindsWeDoNotRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("BMP holding a JPEG") << hostile::bmpWithHeader(40, 8, 8, 0, 4) << "JPEG";
    QTest::newRow("BMP holding a PNG") << hostile::bmpWithHeader(108, 8, 8, 0, 5) << "PNG";
    QTest::newRow("OS/2 Huffman BMP") << hostile::bmpWithHeader(64, 8, 8, 1, 3) << "Huffman";
    QTest::newRow("OS/2 RLE24 BMP") << hostile::bmpWithHeader(64, 8, 8, 24, 4) << "RLE24";
    QTest::newRow("BMP of 64 bits per pixel") << hostile::bmpWithHeader(40, 8, 8, 64) << "64";
    const QByteArray jpeg = tjEncode(pattern(16, 16), TJSAMP_420);
    QTest::newRow("lossless JPEG") << hostile::withFrame(jpeg, 0xC3) << "0xc3";
    QTest::newRow("12-bit JPEG") << hostile::withFrame(jpeg, 0xC1, 12) << "12";
    QTest::newRow("hierarchical JPEG") << hostile::withFrame(jpeg, 0xC5) << "0xc5";
    // Each byte holds the horizontal factor in its high half and the vertical one in its low half,
    // so the components have 3, 2 and 1 rows, and 3 is no multiple of 2.
    QTest::newRow("JPEG sampled 3 by 2 rows")
        << hostile::withSampling(tjEncode(pattern(16, 16), TJSAMP_444), 0x13, 0x12, 0x11) << QStringLiteral("采样");
}

void TestConformance::kindsWeDoNotRead()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, mentions);
    Picture p;
    QVERIFY(!p.LoadData(file));
    const QString why = p.LastError();
    // The message must say "not supported" and must not say "damaged", as the file itself is
    // valid.
    QVERIFY2(why.contains(QStringLiteral("不支持")) && !why.contains(QStringLiteral("损坏")), qPrintable(why));
    // Case is ignored so that a marker may be written as 0xC3 or 0xc3.
    QVERIFY2(why.contains(mentions, Qt::CaseInsensitive), qPrintable(why));
}

QTEST_MAIN(TestConformance)
#include "tst_conformance.moc"
