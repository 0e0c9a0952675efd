#include "codec/ExifEditor.h"
#include "codec/ExifOrientation.h"

#include "Fixtures.h"

#include <QtTest>

using namespace fixtures;

namespace {

const auto* bytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// Reads a SHORT or LONG from the TIFF part (offset from the TIFF header).
quint32 number(const QByteArray& block, int at, int size, bool bigEndian)
{
    const uchar* p = bytes(block) + 6 + at;
    if (size == 2)
        return bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
    return bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
}

} // namespace

class TestExifEditor : public QObject {
    Q_OBJECT
private slots:
    void piecesGetNoTurnNoThumbnail_data();
    void piecesGetNoTurnNoThumbnail();
    void sizeIsThePieces();
    void damagedBlocksNeverBreakIt();
};

void TestExifEditor::piecesGetNoTurnNoThumbnail_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("thumbnailLast");
    QTest::newRow("big-endian, thumbnail at the end") << true << true;
    QTest::newRow("little-endian, thumbnail at the end") << false << true;
    QTest::newRow("big-endian, text after the thumbnail") << true << false;
}

// The orientation says 1, IFD0 leads to no thumbnail, the thumbnail's bytes
// are gone (cut off when they end the block, zeroed when data follow), and
// everything else is where it was.
void TestExifEditor::piecesGetNoTurnNoThumbnail()
{
    QFETCH(bool, bigEndian);
    QFETCH(bool, thumbnailLast);
    ExifFields fields;
    fields.bigEndian = bigEndian;
    fields.orientation = 6;
    fields.thumbnail = tjEncode(pattern(24, 16), TJSAMP_420);
    fields.thumbnailLast = thumbnailLast;
    const QByteArray source = exifBlock(fields);
    QCOMPARE(ExifOrientation::Parse(bytes(source), size_t(source.size())), 6);

    const QByteArray piece = ExifEditor::ForPieces(source);
    QVERIFY(!piece.isEmpty());
    QCOMPARE(ExifOrientation::Parse(bytes(piece), size_t(piece.size())), 1);
    QCOMPARE(number(piece, 46, 4, bigEndian), 0u); // IFD0's next IFD
    QVERIFY(!piece.contains(fields.thumbnail.left(64)));
    QVERIFY(piece.contains("Cam"));
    const int dateAt = int(number(piece, 50 + 2 + 8, 4, bigEndian));
    QCOMPARE(piece.mid(6 + dateAt, 19), QByteArray("2024:01:02 03:04:05"));
    if (thumbnailLast)
        QCOMPARE(piece.size(), source.size() - fields.thumbnail.size());
    else
        QCOMPARE(piece.size(), source.size());
}

void TestExifEditor::sizeIsThePieces()
{
    ExifFields fields;
    fields.pixelX = 4000;
    fields.pixelY = 3000;
    for (bool bigEndian : { true, false }) {
        fields.bigEndian = bigEndian;
        const QByteArray sized = ExifEditor::Sized(ExifEditor::ForPieces(exifBlock(fields)), 70000, 333);
        QCOMPARE(number(sized, 50 + 2 + 12 + 8, 4, bigEndian), 70000u); // PixelXDimension, LONG
        QCOMPARE(number(sized, 50 + 2 + 24 + 8, 2, bigEndian), 333u); // PixelYDimension, SHORT
        QCOMPARE(number(ExifEditor::Sized(sized, 5, 90000), 50 + 2 + 24 + 8, 2, bigEndian), 65535u);
    }
    QCOMPARE(ExifEditor::Tiff(exifBlock(fields)).left(2), QByteArray("II"));
}

// Every cut-off length and a spread of damaged bytes: no crash (the
// sanitizer build watches), and either nothing or a block no longer than
// the one given.
void TestExifEditor::damagedBlocksNeverBreakIt()
{
    ExifFields fields;
    fields.thumbnail = QByteArray(300, 'T');
    fields.orientation = 3;
    const QByteArray good = exifBlock(fields);
    for (int n = 0; n <= good.size(); ++n) {
        const QByteArray piece = ExifEditor::ForPieces(good.left(n));
        QVERIFY(piece.size() <= n);
        ExifEditor::Sized(piece, 10, 10);
    }
    quint32 seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bad = good;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1664525u + 1013904223u;
            bad[6 + int(seed >> 8) % (bad.size() - 6)] = char(seed >> 24);
        }
        const QByteArray piece = ExifEditor::ForPieces(bad);
        QVERIFY(piece.size() <= bad.size());
        ExifEditor::Sized(bad, 7, 7);
    }
}

QTEST_MAIN(TestExifEditor)
#include "tst_exifeditor.moc"
