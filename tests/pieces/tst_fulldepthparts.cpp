/*
 * Checks that FullDepthParts::Make, which builds parts of a picture straight from its file, gives
 * exactly the pixels of the slower route: load the whole picture, adjust it, cut the part and
 * adjust that. Each test writes a small 16-bit PNG or TIFF into a temporary folder and calls Make
 * with the picture size it expects. The comparing tests load the same file through Picture and
 * take their reference from wholeThenCut; the last one checks that a file which no longer fits is
 * refused with a reason.
 */
#include "LibraryPictures.h"

#include "codec/PictureMetadata.h"
#include "codec/RowLayout.h"
#include "pieces/FullDepthParts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace libpics;

// Lets the vector type travel through addColumn and QFETCH; the macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<LayerAdjustment>)

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // WriteOnly empties an existing file first, so the same path can be given new contents. The
    // file is closed when f goes out of scope, before a caller reads it back.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The part as the window makes a layer: the whole picture adjusted, the
// rectangle cut from it, the part's own adjustments after.
Picture wholeThenCut(Picture whole, const FullDepthParts::Part& part)
{
    Rect rect(0, 0, whole.GetWidth(), whole.GetHeight());
    for (const LayerAdjustment& a : part.picture)
        if (!a.Apply(whole, rect))
            return {};
    // part.rect is in the coordinates of the picture after its adjustments, not of the file.
    Picture cut;
    if (!whole.Crop(part.rect, &cut))
        return {};
    // The part's own adjustments start from its place in the picture, not from a rectangle at 0,
    // 0.
    Rect own = part.rect;
    for (const LayerAdjustment& a : part.own)
        if (!a.Apply(cut, own))
            return {};
    return cut;
}

QString firstDifference(const QImage& a, const QImage& b)
{
    // This has to come first: the loops below run over a's size and pixel width, and would read
    // outside b if it were smaller.
    if (a.size() != b.size() || a.format() != b.format())
        return QStringLiteral("%1x%2 format %3 vs %4x%5 format %6")
            .arg(a.width()).arg(a.height()).arg(a.format()).arg(b.width()).arg(b.height()).arg(b.format());
    // Bytes per pixel, so a difference in any channel counts; a 64-bit pixel is compared as 8
    // bytes.
    const int bytes = a.depth() / 8;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (std::memcmp(a.constScanLine(y) + x * bytes, b.constScanLine(y) + x * bytes, size_t(bytes)) != 0)
                return QStringLiteral("first at (%1, %2)").arg(x).arg(y);
    return {};
}

} // namespace

class TestFullDepthParts : public QObject {
    Q_OBJECT
private slots:
    void partsAreCutsOfTheWholeAdjusted_data();
    void partsAreCutsOfTheWholeAdjusted();
    void orientationStandsTheRowsUpright_data();
    void orientationStandsTheRowsUpright();
    void changedFileIsRefused();
};

void TestFullDepthParts::partsAreCutsOfTheWholeAdjusted_data()
{
    using A = LayerAdjustment;
    QTest::addColumn<int>("colorType");
    QTest::addColumn<std::vector<LayerAdjustment>>("picture");
    QTest::addColumn<Rect>("rect");
    QTest::addColumn<std::vector<LayerAdjustment>>("own");

    const std::vector<A> none;
    const int rgba = PNG_COLOR_TYPE_RGB_ALPHA, rgb = PNG_COLOR_TYPE_RGB, gray = PNG_COLOR_TYPE_GRAY;
    QTest::newRow("free turn of the picture, part inside")
        << rgba << std::vector { A::MakeFreeTurn(17.5f) } << Rect(20, 14, 44, 37) << none;
    QTest::newRow("free turn of the picture, part on its clear corner")
        << rgb << std::vector { A::MakeFreeTurn(-33.0f) } << Rect(0, 0, 19, 23) << none;
    // The quarter turn makes 61 x 43 into 43 x 61, and even the box around a further 8.25 degrees
    // is only about 52 x 67, so a part reaching to 90, 90 runs past the right and bottom edges.
    QTest::newRow("free turn on a turn, part across the edge")
        << gray << std::vector { A::Make(A::TurnRight), A::MakeFreeTurn(8.25f) } << Rect(30, 40, 90, 90)
        << std::vector { A::Make(A::Mirror) };
    // The rectangle goes down to 50, which fits only because the turn makes the picture 61 high
    // instead of 43.
    QTest::newRow("near-right turn is an exact one")
        << rgba << std::vector { A::MakeFreeTurn(90.0001f), A::Make(A::Flip) } << Rect(5, 7, 30, 50) << none;
    QTest::newRow("half turn, light, mirror")
        << rgb << std::vector { A::MakeFreeTurn(180.0f), A::MakeLight(-40, 25), A::Make(A::Mirror) }
        << Rect(11, 3, 40, 29) << none;
    // The part is counted from the crop's corner: 2, 3 within a crop that begins at 6, 4 is pixel
    // 8, 7 of the file.
    QTest::newRow("crop of the picture, then its own free turn")
        << rgba << std::vector { A::MakeCrop(Rect(6, 4, 50, 40)) } << Rect(2, 3, 30, 33)
        << std::vector { A::MakeFreeTurn(-12.0f), A::MakeLight(30, 0) };
    // The reference resamples twice, so a single turn by the sum, -26.5 degrees, would not in
    // general give the same pixels.
    QTest::newRow("two free turns")
        << rgba << std::vector { A::MakeFreeTurn(21.0f), A::MakeFreeTurn(-47.5f) } << Rect(10, 10, 60, 55) << none;
}

// Whatever the whole picture went through, a part made from the rows it
// needs equals the part cut from the whole picture so adjusted, at 16 bits.
void TestFullDepthParts::partsAreCutsOfTheWholeAdjusted()
{
    QFETCH(int, colorType);
    QFETCH(std::vector<LayerAdjustment>, picture);
    QFETCH(Rect, rect);
    QFETCH(std::vector<LayerAdjustment>, own);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deep.png"));
    PngLayout layout;
    layout.colorType = colorType;
    layout.depth = 16;
    // The sides differ, so a mix-up of width and height can't go unnoticed.
    QVERIFY(writeFile(path, WritePng(61, 43, layout)));
    Picture whole;
    QVERIFY(whole.Load(path));
    // Without this, both routes could agree at 8 bits and the test would say nothing about depth.
    QVERIFY(RowLayout::IsDeep(whole.Image().format()));

    const FullDepthParts::Part part { picture, rect, own };
    const Picture want = wholeThenCut(whole, part);
    // Two null images compare equal, so a reference that failed must be caught before the
    // comparison.
    QVERIFY(want.IsValid());
    std::vector<Picture> got;
    QString error;
    QVERIFY2(FullDepthParts::Make(path, QSize(61, 43), whole.Metadata(), { part }, &got, &error), qPrintable(error));
    QCOMPARE(got.size(), size_t(1));
    QVERIFY(got[0].IsValid());
    QVERIFY2(got[0].Image() == want.Image(), qPrintable(firstDifference(got[0].Image(), want.Image())));
}

void TestFullDepthParts::orientationStandsTheRowsUpright_data()
{
    QTest::addColumn<int>("orientation");
    // 1 to 8 are all the values the TIFF orientation tag can have.
    for (int o = 1; o <= 8; ++o)
        QTest::addRow("orientation %d", o) << o;
}

// A TIFF whose orientation tag turns it: the parts are of the upright
// picture, as the plain reader stands it.
void TestFullDepthParts::orientationStandsTheRowsUpright()
{
    QFETCH(int, orientation);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turned.tif"));
    TiffLayout layout;
    layout.bps = 16;
    layout.orientation = orientation;
    QVERIFY(WriteTiff(path, 37, 22, layout));
    Picture whole;
    QVERIFY(whole.Load(path));
    const QSize upright(whole.GetWidth(), whole.GetHeight());
    // Orientations 5 to 8 swap the sides, so the 37 x 22 rows stand as 22 x 37. Make is given this
    // upright size, not the stored one.
    QCOMPARE(upright, orientation >= 5 ? QSize(22, 37) : QSize(37, 22));

    // The first rectangle lies inside both the 37 x 22 and the 22 x 37 shape, so it serves every
    // orientation; the second is the whole picture. Both go through one call, and results are
    // matched to parts by index.
    const std::vector<FullDepthParts::Part> parts { { {}, Rect(3, 5, 17, 19), {} },
        { {}, Rect(0, 0, upright.width(), upright.height()), {} } };
    std::vector<Picture> got;
    QString error;
    QVERIFY2(FullDepthParts::Make(path, upright, whole.Metadata(), parts, &got, &error), qPrintable(error));
    for (size_t i = 0; i < parts.size(); ++i) {
        const Picture want = wholeThenCut(whole, parts[i]);
        QVERIFY2(got[i].Image() == want.Image(), qPrintable(firstDifference(got[i].Image(), want.Image())));
    }
}

// A file that is no longer the picture opened gives nothing but a reason.
void TestFullDepthParts::changedFileIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deep.png"));
    PngLayout layout;
    layout.depth = 16;
    QVERIFY(writeFile(path, WritePng(30, 20, layout)));
    std::vector<Picture> got;
    QString error;
    // The expected size has the file's sides swapped, so the pixel count is the same and only
    // comparing width and height tells them apart. The reason must name the size found in the
    // file.
    QVERIFY(!FullDepthParts::Make(path, QSize(20, 30), nullptr, { { {}, Rect(0, 0, 5, 5), {} } }, &got, &error));
    QVERIFY(error.contains(QStringLiteral("30 × 20")));
    // Even after a refusal the list holds an entry for the part, an invalid picture.
    QVERIFY(!got[0].IsValid());

    QVERIFY(writeFile(path, "not a picture"));
    // The expected size is the original picture's again, so here it is the contents that cause the
    // refusal.
    QVERIFY(!FullDepthParts::Make(path, QSize(30, 20), nullptr, { { {}, Rect(0, 0, 5, 5), {} } }, &got, &error));
    QVERIFY(!error.isEmpty());
}

// The moc include below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestFullDepthParts)
#include "tst_fulldepthparts.moc"
