/*
 * Draws small masks as text, runs one operation of BlobLabels on them and compares the outcome
 * with an answer drawn by hand. A drawing goes through fromText into a byte mask, the operation
 * changes or labels the object in place, and the outcome is read back as a region list with
 * per-pixel labels or, through toText, as a drawing again. A new object is built for each data
 * row, so nothing carries over between cases.
 */
#include "detect/BlobLabels.h"

#include <QtTest>

// Masks drawn as text, '#' set; the regions found, the holes filled and
// what the one-pixel opening and closing keep.
class TestBlobLabels : public QObject {
    Q_OBJECT

    static BlobLabels fromText(const QStringList& rows)
    {
        // The first row sets the width, so a drawing needs at least one row and the others must be
        // as long: a shorter one would be read past its end.
        const int w = int(rows.first().size()), h = int(rows.size());
        std::vector<uint8_t> mask(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                mask[size_t(y) * w + x] = rows[y][x] == QLatin1Char('#');
        return BlobLabels(std::move(mask), w, h);
    }

    static QStringList toText(const BlobLabels& blobs)
    {
        QStringList rows;
        for (int y = 0; y < blobs.Height(); ++y) {
            QString row;
            for (int x = 0; x < blobs.Width(); ++x)
                row += blobs.IsSet(x, y) ? QLatin1Char('#') : QLatin1Char('.');
            rows << row;
        }
        return rows;
    }

private slots:
    void regions_data();
    void regions();
    void holesFilled_data();
    void holesFilled();
    void openingAndClosing_data();
    void openingAndClosing();
};

void TestBlobLabels::regions_data()
{
    QTest::addColumn<QStringList>("mask");
    // Each region: area, then its box as left, top, right, bottom; in the
    // order their first pixel comes, row by row.
    QTest::addColumn<QList<QList<int>>>("expected");
    QTest::newRow("corners touch: one region") << QStringList { "#..", ".#.", "..#" }
                                              << QList<QList<int>> { { 3, 0, 0, 3, 3 } };
    // Row 0 shows two separate pixels and only row 2 joins them, so both arms must end up under
    // one label. The area is 2 + 2 + 5 = 9.
    QTest::newRow("a U is one region, found from its left arm")
        << QStringList { "#...#", "#...#", "#####" } << QList<QList<int>> { { 9, 0, 0, 5, 3 } };
    // A scan by rows meets (0,0), (4,0) and then (0,3), which gives the order. Right and bottom
    // lie one past the last pixel: the column at x 4 over rows 0 to 2 has the box 4, 0, 5, 3.
    QTest::newRow("two regions, the second starting higher on the right")
        << QStringList { "##..#", "##..#", "....#", "##..." }
        << QList<QList<int>> { { 4, 0, 0, 2, 2 }, { 3, 4, 0, 5, 3 }, { 2, 0, 3, 2, 4 } };
    QTest::newRow("a spiral reached back and forth")
        << QStringList { "#######", "......#", "#####.#", "#...#.#", "#.###.#", "#.....#", "#######" }
        << QList<QList<int>> { { 31, 0, 0, 7, 7 } };
    QTest::newRow("nothing set") << QStringList { "...", "..." } << QList<QList<int>> {};
    QTest::newRow("one column") << QStringList { "#", "#", ".", "#" }
                                << QList<QList<int>> { { 2, 0, 0, 1, 2 }, { 1, 0, 3, 1, 4 } };
}

void TestBlobLabels::regions()
{
    QFETCH(QStringList, mask);
    QFETCH(QList<QList<int>>, expected);
    BlobLabels blobs = fromText(mask);
    blobs.Label();
    // A failed QCOMPARE returns from the test, so the indexing below never runs past a shorter
    // list.
    QCOMPARE(int(blobs.Blobs().size()), int(expected.size()));
    for (int i = 0; i < int(expected.size()); ++i) {
        const BlobLabels::Blob& b = blobs.Blobs()[size_t(i)];
        // Labels start at 1 because 0 marks an unset pixel; region i of the list therefore carries
        // label i + 1.
        QCOMPARE(b.label, i + 1);
        // The extra parentheses keep the commas of the list from splitting it into several macro
        // arguments.
        QCOMPARE((QList<int> { int(b.area), b.box.left, b.box.top, b.box.right, b.box.bottom }), expected[i]);
    }
    // Every set pixel carries its region's label, every other none.
    for (int y = 0; y < blobs.Height(); ++y)
        for (int x = 0; x < blobs.Width(); ++x) {
            const int label = blobs.LabelAt(x, y);
            QCOMPARE(label != 0, blobs.IsSet(x, y));
            if (label) {
                const Rect& box = blobs.Blobs()[size_t(label - 1)].box;
                QVERIFY(x >= box.left && x < box.right && y >= box.top && y < box.bottom);
            }
        }
}

void TestBlobLabels::holesFilled_data()
{
    QTest::addColumn<QStringList>("mask");
    QTest::addColumn<QStringList>("filled");
    QTest::newRow("a ring's inside") << QStringList { ".....", ".###.", ".#.#.", ".###.", "....." }
                                     << QStringList { ".....", ".###.", ".###.", ".###.", "....." };
    // Holes are what the border cannot reach through unset pixels side by
    // side: a gap at a corner of the ring does not let it out.
    QTest::newRow("a corner gap keeps the hole") << QStringList { "......", ".###..", ".#.#..", ".##.#.", "...#..", "......" }
                                                 << QStringList { "......", ".###..", ".###..", ".####.", "...#..", "......" };
    QTest::newRow("an open side lets it out") << QStringList { ".....", ".###.", ".#...", ".###.", "....." }
                                              << QStringList { ".....", ".###.", ".#...", ".###.", "....." };
    QTest::newRow("unset pixels on the border are never holes") << QStringList { "#.#", "#.#", "###" }
                                                                << QStringList { "#.#", "#.#", "###" };
    // From the bottom border the way leads up column 1, right along row 1, down column 5 and left
    // along row 4 to (3,3). No sweep in a single direction can follow it.
    QTest::newRow("a hole reached through a winding passage is no hole")
        << QStringList { "#######", "#.....#", "#.###.#", "#.#.#.#", "#.#...#", "#.#####", "#......" }
        << QStringList { "#######", "#.....#", "#.###.#", "#.#.#.#", "#.#...#", "#.#####", "#......" };
    QTest::newRow("two holes") << QStringList { "#####", "#.#.#", "#####" } << QStringList { "#####", "#####", "#####" };
}

void TestBlobLabels::holesFilled()
{
    QFETCH(QStringList, mask);
    QFETCH(QStringList, filled);
    BlobLabels blobs = fromText(mask);
    blobs.FillHoles();
    QCOMPARE(toText(blobs), filled);
}

void TestBlobLabels::openingAndClosing_data()
{
    QTest::addColumn<QStringList>("mask");
    QTest::addColumn<bool>("open"); // else close
    QTest::addColumn<QStringList>("result");
    // Opening shrinks first, then grows. The 4 x 3 block shrinks to 2 x 1 and grows back with its
    // corners, while the speck and the one-pixel line leave nothing to grow from.
    QTest::newRow("opening drops a speck and a thin line")
        << QStringList { "........", ".####...", ".####.#.", ".####...", "........", "########" } << true
        << QStringList { "........", ".####...", ".####...", ".####...", "........", "........" };
    QTest::newRow("opening keeps a block at the border whole")
        << QStringList { "###.", "###.", "###.", "...." } << true << QStringList { "###.", "###.", "###.", "...." };
    // Growing spreads columns 2 to 5 over 1 to 6 and closes column 4; shrinking takes the outer
    // ring off again.
    QTest::newRow("closing joins across a one-pixel gap")
        << QStringList { "........", "........", "..##.#..", "..##.#..", "........", "........" } << false
        << QStringList { "........", "........", "..####..", "..####..", "........", "........" };
    // Grown to the border, a region stays there: outside counts as set
    // when shrinking.
    QTest::newRow("closing near the border fills out to it")
        << QStringList { "......", ".##.#.", ".##.#.", "......" } << false
        << QStringList { "######", "######", "######", "######" };
    // The 2 x 2 block grows to 3 x 3 and shrinks back to 2 x 2. Were the outside unset, shrinking
    // would leave only (1,1).
    QTest::newRow("closing leaves a region at the border in place")
        << QStringList { "##..", "##..", "....", "...." } << false << QStringList { "##..", "##..", "....", "...." };
    QTest::newRow("one row") << QStringList { "##.##" } << false << QStringList { "#####" };
}

void TestBlobLabels::openingAndClosing()
{
    QFETCH(QStringList, mask);
    QFETCH(bool, open);
    QFETCH(QStringList, result);
    BlobLabels blobs = fromText(mask);
    if (open)
        blobs.Open();
    else
        blobs.Close();
    QCOMPARE(toText(blobs), result);
}

// The class with Q_OBJECT stands in a source file, so the moc output has to be included after it.
QTEST_MAIN(TestBlobLabels)
#include "tst_bloblabels.moc"
