/*
 * Takes file names as raw bytes, decodes them to a QString and encodes them back, expecting the
 * same bytes again, whether or not they are UTF-8.
 */
#include "base/FileName.h"

#include <QFile>
#include <QTest>

// Names come back byte for byte, and valid UTF-8 reads as Qt reads it.
class TestFileName : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("plain") << QByteArray("scan 01.jpg") << true;
        QTest::newRow("Chinese") << QByteArray("切图.jpg") << true;
        QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x98\x80.jpg") << true;
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9.jpg") << false;
        // E5 opens a three-byte sequence and 88 is its second byte; the third is left out.
        QTest::newRow("cut-off sequence") << QByteArray("a\xe5\x88") << false;
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf") << false;
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80x") << false;
        QTest::newRow("0xFF bytes") << QByteArray("\xff\xfe-") << false;
    }
    void roundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        const QString name = FileName::Decode(bytes);
        QCOMPARE(FileName::Encode(name), bytes);
        if (utf8)
            QCOMPARE(name, QFile::decodeName(bytes));
        else
            QVERIFY(!name.contains(QChar(QChar::ReplacementCharacter)));
        // C0 AF is an overlong form of the slash: decoded loosely, it would add a path separator
        // that the bytes don't hold.
        QVERIFY(!name.contains(QLatin1Char('/')) || bytes.contains('/'));
    }
};

QTEST_GUILESS_MAIN(TestFileName)
#include "tst_filename.moc"
