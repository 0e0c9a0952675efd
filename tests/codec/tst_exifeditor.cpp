#include "codec/ExifEditor.h"
#include "codec/ExifOrientation.h"

#include "HostileFixtures.h"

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
    void oddOrientationIgnoredAndDropped_data();
    void oddOrientationIgnoredAndDropped();
    void tooManyIfdsDropTheBlock_data();
    void tooManyIfdsDropTheBlock();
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

void TestExifEditor::oddOrientationIgnoredAndDropped_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("turn");
    QTest::newRow("one SHORT") << 3 << 1 << 6;
    QTest::newRow("LONG") << 4 << 1 << 0;
    QTest::newRow("two SHORTs") << 3 << 2 << 0;
    QTest::newRow("unknown type") << 99 << 1 << 0;
}

// Only one SHORT is a turn to follow; any other form is ignored for
// turning, and the pieces' block holds no orientation but that (set to 1),
// so no viewer turns them again. The rest of the block stays.
void TestExifEditor::oddOrientationIgnoredAndDropped()
{
    QFETCH(int, type);
    QFETCH(int, count);
    QFETCH(int, turn);
    const QByteArray source = hostile::exifWithOrientation(type, quint32(count));
    QCOMPARE(ExifOrientation::Parse(bytes(source), size_t(source.size())), turn);
    const QByteArray piece = ExifEditor::ForPieces(source);
    QCOMPARE(piece.size(), source.size());
    const int entries = int(number(piece, 8, 2, true));
    QCOMPARE(entries, turn ? 2 : 1);
    QCOMPARE(number(piece, 10, 2, true), 0x010Fu); // the make stays first
    QCOMPARE(number(piece, 10 + 12 * entries, 4, true), 0u); // still no next IFD
    if (turn)
        QCOMPARE(ExifOrientation::Parse(bytes(piece), size_t(piece.size())), 1);
    for (int i = 0; i < entries; ++i)
        if (number(piece, 10 + 12 * i, 2, true) == 0x0112)
            QCOMPARE(number(piece, 10 + 12 * i + 2, 2, true), 3u);
}

void TestExifEditor::tooManyIfdsDropTheBlock_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::newRow("1000 overlapping sub-IFDs") << hostile::exifWithOverlappingIfds(1000);
    QTest::newRow("chain of 12 IFDs of 1000 entries") << hostile::exifWithIfdChain(12);
    QTest::newRow("17 overlapping sub-IFDs") << hostile::exifWithOverlappingIfds(17);
}

// More IFDs or entries than any camera writes: the block is not one to
// trust, and the pieces get none of it rather than a walk that costs
// seconds.
void TestExifEditor::tooManyIfdsDropTheBlock()
{
    QFETCH(QByteArray, block);
    QVERIFY(ExifEditor::ForPieces(block).isEmpty());
    QCOMPARE(ExifEditor::Sized(block, 10, 10).size(), block.size());
    // A few linked IFDs are a block like any other.
    QVERIFY(!ExifEditor::ForPieces(hostile::exifWithIfdChain(3)).isEmpty());
}

QTEST_MAIN(TestExifEditor)
#include "tst_exifeditor.moc"
