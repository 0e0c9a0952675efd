#include "codec/ExifOrientation.h"
#include "codec/JpegDecoder.h"
#include "image/Picture.h"

#include "CutInProcess.h"
#include "HostileFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString put(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    return fixtures::writeFile(dir, name, bytes);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entriesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct Run {
    int status = -1;
    QString err;
};

Run cut(const QStringList& args)
{
    Run r;
    r.status = runCutInProcess(args, &r.err);
    return r;
}

} // namespace

// korvel-cut against what a fuzzer, a conformance suite or a hostile
// folder hands it.
class TestHostileCut : public QObject {
    Q_OBJECT

private slots:
    // A file whose DCT values a baseline JPEG cannot code (its own Huffman
    // tables can): copied as they are, the piece would not decode. auto
    // encodes it from the pixels, require refuses it and names it.
    void valuesBeyondBaseline_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QList<int>>("dc");
        QTest::addColumn<QList<int>>("ac");
        QTest::addColumn<bool>("fits");
        QTest::newRow("AC of 8164") << "ac-8164" << QList<int> { 0, 0, 0, 0 } << QList<int> { 0, 8164, 0, 0 } << false;
        QTest::newRow("AC of -1024") << "ac-minus-1024" << QList<int> { 0, 0, 0, 0 } << QList<int> { 0, 0, 0, -1024 }
                                     << false;
        QTest::newRow("DC difference of 2200") << "dc-step-2200" << QList<int> { -1100, 1100, -1100, 1100 }
                                               << QList<int> { 0, 0, 0, 0 } << false;
        QTest::newRow("largest baseline values") << "baseline-edges" << QList<int> { -1000, 1000, -1000, 1000 }
                                                 << QList<int> { 1023, -1023, 0, 5 } << true;
    }
    void valuesBeyondBaseline()
    {
        QFETCH(QString, fault);
        QFETCH(QList<int>, dc);
        QFETCH(QList<int>, ac);
        QFETCH(bool, fits);
        QTemporaryDir dir;
        const QByteArray source = hostile::jpegWithValues(
            std::vector<int>(dc.begin(), dc.end()), std::vector<int>(ac.begin(), ac.end()));
        const QString pic = put(dir, fault + ".jpg", source);
        Picture shown;
        QVERIFY2(shown.Load(pic), qPrintable(shown.LastError()));

        const Run refused = cut({ "--lossless", "require", "--rect", "0,0,16,16", "-o", dir.filePath("r"), pic });
        const QString piece = dir.filePath("r/0.jpg");
        if (fits) {
            QVERIFY2(refused.status == 0, qPrintable(refused.err));
            Picture copy;
            QVERIFY2(copy.Load(piece), qPrintable(copy.LastError()));
            QCOMPARE(copy.Image(), shown.Image());
        } else {
            QCOMPARE(refused.status, 1);
            QVERIFY2(refused.err.contains(piece) && refused.err.contains("DCT"), qPrintable(refused.err));
            QVERIFY(!QFile::exists(piece));
        }

        const Run encoded = cut({ "--lossless", "auto", "--rect", "0,0,16,16", "-o", dir.filePath("a"), pic });
        QVERIFY2(encoded.status == 0 && encoded.err.isEmpty(), qPrintable(encoded.err));
        Picture back;
        QVERIFY2(back.Load(dir.filePath("a/0.jpg")), qPrintable(back.LastError()));
        QCOMPARE(back.Image().size(), QSize(16, 16));
        JpegDecoder dec;
        QVERIFY(dec.OpenFile(dir.filePath("a/0.jpg")));
        QCOMPARE(dec.Metadata().sourceQuality, fits ? 100 : 90); // copied keeps the source's tables
    }

    // An orientation that is not one SHORT is no turn: the piece keeps the
    // pixels as stored and its EXIF says nothing about turning; one SHORT
    // turns the piece upright and says 1.
    void oddOrientationPiecesUpright_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("size");
        QTest::newRow("LONG orientation 6") << 4 << 1 << QSize(32, 16);
        QTest::newRow("two SHORTs 6 6") << 3 << 2 << QSize(32, 16);
        QTest::newRow("one SHORT 6") << 3 << 1 << QSize(16, 32);
    }
    void oddOrientationPiecesUpright()
    {
        QFETCH(int, type);
        QFETCH(int, count);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        const QByteArray jpeg = fixtures::withSegment(fixtures::tjEncode(fixtures::pattern(32, 16), TJSAMP_444), 0xE1,
            hostile::exifWithOrientation(type, quint32(count)));
        const QString pic = put(dir, QStringLiteral("orientation-type%1-count%2.jpg").arg(type).arg(count), jpeg);
        const Run r = cut({ "--exif", "keep", "--rect", "0,0,64,64", "-o", dir.filePath("o"), pic });
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QByteArray piece = readAll(dir.filePath("o/0.jpg"));
        QCOMPARE(QImage::fromData(piece).size(), size);
        const qsizetype app1 = piece.indexOf(QByteArray("Exif\0\0", 6));
        QVERIFY(app1 > 0);
        const QByteArray block = piece.mid(app1);
        const int turn = ExifOrientation::Parse(reinterpret_cast<const uchar*>(block.constData()), size_t(block.size()));
        QCOMPARE(turn, size.width() == 16 ? 1 : 0);
        QVERIFY(block.contains("Cam"));
    }
};

QTEST_GUILESS_MAIN(TestHostileCut)
#include "tst_hostilecut.moc"
