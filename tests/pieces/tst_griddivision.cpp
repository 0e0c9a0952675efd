/*
 * Checks how an area is cut into pieces, comparing the rectangles that Cells returns with ones
 * worked out by hand or recomputed from the rules of the division. The cases are largely table
 * rows: a _data slot fills in divisions and areas, and Qt Test runs the slot of the same name once
 * per row. Rectangles are written left, top, right, bottom with the last two lying outside, so
 * pieces that touch share a number. A division that works leaves the reason string empty; a
 * refused one fills it and gives no cells.
 */
#include "pieces/GridDivision.h"

#include <QTest>

// Table columns hold their values as QVariant, so both types are declared to Qt's meta-type system
// before a table uses them.
Q_DECLARE_METATYPE(Rect)
Q_DECLARE_METATYPE(GridDivision)

namespace {

using Rects = QList<Rect>;

// Keeps the order and number of the cells, so one comparison of lists also catches a missing,
// extra or misplaced piece.
Rects rectsOf(const std::vector<GridDivision::Cell>& cells)
{
    Rects out;
    for (const GridDivision::Cell& c : cells)
        out << c.rect;
    return out;
}

// Leaves the remainder, order and overlap at the defaults of GridDivision; tests that need others
// change the returned copy. The rows named "remainder to the last ..." therefore also pin down
// what the default remainder is.
GridDivision grid(int columns, int rows, int gutter = 0, int margin = 0)
{
    GridDivision d = GridDivision::Grid(columns, rows);
    d.gutter = gutter;
    d.margin = margin;
    return d;
}

} // namespace

class TestGridDivision : public QObject {
    Q_OBJECT

private slots:
    // The pieces of an area, in order, for the cases where the arithmetic
    // can go wrong: remainders, gutters, margins, orders, tiles, 1 x 1.
    void cells_data()
    {
        QTest::addColumn<GridDivision>("division");
        QTest::addColumn<Rect>("area");
        QTest::addColumn<Rects>("expected");

        // The area starts away from the origin, so a piece computed from 0, 0 instead of the
        // area's corner would show.
        QTest::newRow("1x1 is the area") << grid(1, 1) << Rect(5, 7, 15, 9) << Rects { Rect(5, 7, 15, 9) };
        QTest::newRow("remainder to the last column")
            << grid(3, 1) << Rect(0, 0, 11, 4) << Rects { Rect(0, 0, 3, 4), Rect(3, 0, 6, 4), Rect(6, 0, 11, 4) };
        // 11 pixels over 3 columns is 3 each with 2 left over. To the last gives widths 3, 3, 5;
        // spread puts the edges at 11 * i / 3 rounded down, 0, 3, 7, 11, so the widths are 3, 4,
        // 4.
        GridDivision spread = grid(3, 1);
        spread.remainder = GridDivision::Remainder::Spread;
        QTest::newRow("remainder spread")
            << spread << Rect(0, 0, 11, 4) << Rects { Rect(0, 0, 3, 4), Rect(3, 0, 7, 4), Rect(7, 0, 11, 4) };
        QTest::newRow("remainder to the last row")
            << grid(1, 2) << Rect(0, 0, 4, 5) << Rects { Rect(0, 0, 4, 2), Rect(0, 2, 4, 5) };
        QTest::newRow("gutter between, not outside")
            << grid(2, 1, 2) << Rect(0, 0, 10, 3) << Rects { Rect(0, 0, 4, 3), Rect(6, 0, 10, 3) };
        QTest::newRow("gutter with remainder")
            << grid(3, 1, 1) << Rect(0, 0, 12, 1)
            << Rects { Rect(0, 0, 3, 1), Rect(4, 0, 7, 1), Rect(8, 0, 12, 1) };
        // Two gutters leave 10 of the 12 pixels, 3 each and 1 over. Spread hands that one pixel to
        // the last column here, so both remainder rules must agree on this area.
        GridDivision spreadGutter = grid(3, 1, 1);
        spreadGutter.remainder = GridDivision::Remainder::Spread;
        QTest::newRow("gutter with spread")
            << spreadGutter << Rect(0, 0, 12, 1) << Rects { Rect(0, 0, 3, 1), Rect(4, 0, 7, 1), Rect(8, 0, 12, 1) };
        // The margin comes off all four sides first: 10..20 becomes 11..19, which halves into 4
        // and 4, and the height 10..14 becomes 11..13.
        QTest::newRow("margin inside the area")
            << grid(2, 1, 0, 1) << Rect(10, 10, 20, 14) << Rects { Rect(11, 11, 15, 13), Rect(15, 11, 19, 13) };
        QTest::newRow("one pixel each") << grid(3, 1) << Rect(0, 0, 3, 1)
                                         << Rects { Rect(0, 0, 1, 1), Rect(1, 0, 2, 1), Rect(2, 0, 3, 1) };
        // The order changes the sequence of the pieces, not their rectangles: here the left column
        // is finished from top to bottom before the right one begins.
        GridDivision columnsFirst = grid(2, 2);
        columnsFirst.order = GridDivision::Order::ColumnsFirst;
        QTest::newRow("columns then rows") << columnsFirst << Rect(0, 0, 4, 4)
                                            << Rects { Rect(0, 0, 2, 2), Rect(0, 2, 2, 4), Rect(2, 0, 4, 2),
                                                   Rect(2, 2, 4, 4) };
        // Mirrors the columns only; rows still go from top to bottom, so the top right piece comes
        // first and the bottom left one last.
        GridDivision comics = grid(2, 2);
        comics.order = GridDivision::Order::RightToLeft;
        QTest::newRow("right to left") << comics << Rect(0, 0, 4, 4)
                                        << Rects { Rect(2, 0, 4, 2), Rect(0, 0, 2, 2), Rect(2, 2, 4, 4),
                                               Rect(0, 2, 2, 4) };
        QTest::newRow("tiles, smaller at the end")
            << GridDivision::Tiles(4, 3) << Rect(0, 0, 10, 3)
            << Rects { Rect(0, 0, 4, 3), Rect(4, 0, 8, 3), Rect(8, 0, 10, 3) };
        // Two tiles of 4 and one gutter fill the 9 pixels exactly, so no empty third tile may
        // follow.
        GridDivision tilesGutter = GridDivision::Tiles(4, 5);
        tilesGutter.gutter = 1;
        QTest::newRow("tiles with gutter") << tilesGutter << Rect(0, 0, 9, 5)
                                            << Rects { Rect(0, 0, 4, 5), Rect(5, 0, 9, 5) };
        QTest::newRow("tile bigger than the area")
            << GridDivision::Tiles(50, 50) << Rect(0, 0, 10, 3) << Rects { Rect(0, 0, 10, 3) };
    }
    void cells()
    {
        QFETCH(GridDivision, division);
        QFETCH(Rect, area);
        QFETCH(Rects, expected);
        QString why;
        // The reason is passed on success too, because it has to stay empty when pieces are given.
        QCOMPARE(rectsOf(division.Cells(area, &why)), expected);
        QVERIFY(why.isEmpty());
    }

    // What cannot be divided says so and gives no pieces.
    void refused_data()
    {
        QTest::addColumn<GridDivision>("division");
        QTest::addColumn<Rect>("area");
        QTest::newRow("more columns than pixels") << grid(4, 1) << Rect(0, 0, 3, 3);
        QTest::newRow("more rows than pixels") << grid(1, 5) << Rect(0, 0, 3, 4);
        // Two gutters of 5 take 10 of the 12 pixels, and the 2 that remain cannot give three
        // columns a pixel each.
        QTest::newRow("gutters eat the width") << grid(3, 1, 5) << Rect(0, 0, 12, 3);
        QTest::newRow("margin eats the area") << grid(1, 1, 0, 2) << Rect(0, 0, 4, 10);
        QTest::newRow("no columns") << grid(0, 1) << Rect(0, 0, 4, 4);
        QTest::newRow("negative gutter") << grid(2, 1, -1) << Rect(0, 0, 4, 4);
        QTest::newRow("zero tile") << GridDivision::Tiles(0, 3) << Rect(0, 0, 4, 4);
        // No width, although it is 5 high: one empty side is enough to refuse the area.
        QTest::newRow("empty area") << grid(1, 1) << Rect(3, 3, 3, 8);
        // Tiles advance by their size less the overlap, here 4 - 4 = 0, so a second tile would
        // never get past the first.
        GridDivision wideOverlap = GridDivision::Tiles(4, 4);
        wideOverlap.overlap = 4;
        QTest::newRow("overlap as wide as a tile") << wideOverlap << Rect(0, 0, 10, 10);
        // Three pieces sharing 6 pixels twice over a width of 6 would be (6 + 2 * 6) / 3 = 6 wide,
        // no more than the overlap, so the step is zero again.
        GridDivision gridOverlap = grid(3, 1);
        gridOverlap.overlap = 6;
        QTest::newRow("overlap as wide as the grid's pieces") << gridOverlap << Rect(0, 0, 6, 2);
        // Either setting alone would fit the 10 pixels; together they contradict each other, as
        // neighbours cannot be both apart and shared.
        GridDivision both = grid(2, 1, 1);
        both.overlap = 1;
        QTest::newRow("gutter and overlap") << both << Rect(0, 0, 10, 2);
        GridDivision whole = GridDivision::Tiles(4, 4);
        whole.overlapPercent = 100;
        QTest::newRow("overlap of 100%") << whole << Rect(0, 0, 10, 10);
    }
    void refused()
    {
        QFETCH(GridDivision, division);
        QFETCH(Rect, area);
        QString why;
        QVERIFY(division.Cells(area, &why).empty());
        QVERIFY(!why.isEmpty());
    }

    // On any area, however large or far from the origin: the pieces of one
    // row lie side by side exactly a gutter apart, from the margin to the
    // margin, none empty; spread pieces differ by one pixel at most, and
    // with the remainder to the last only the last one is wider.
    void piecesCoverTheArea_data()
    {
        QTest::addColumn<Rect>("area");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("gutter");
        QTest::addColumn<int>("margin");
        QTest::addColumn<bool>("spread");
        QTest::newRow("offset area, remainder last") << Rect(37, 11, 1037, 12) << 7 << 3 << 5 << false;
        QTest::newRow("offset area, spread") << Rect(37, 11, 1037, 12) << 7 << 3 << 5 << true;
        // The width of 2000000000 still fits an int, but multiplying it by a column number does
        // not, so arithmetic done in 32 bits would put the edges in the wrong place.
        QTest::newRow("huge width, spread") << Rect(-900000000, 0, 1100000000, 1) << 997 << 13 << 101 << true;
        QTest::newRow("huge width, remainder last") << Rect(-900000000, 0, 1100000000, 1) << 997 << 13 << 101 << false;
        QTest::newRow("exactly one pixel each with gutters") << Rect(0, 0, 9, 1) << 5 << 1 << 0 << true;
    }
    void piecesCoverTheArea()
    {
        QFETCH(Rect, area);
        QFETCH(int, columns);
        QFETCH(int, gutter);
        QFETCH(int, margin);
        QFETCH(bool, spread);
        GridDivision d = grid(columns, 1, gutter, margin);
        d.remainder = spread ? GridDivision::Remainder::Spread : GridDivision::Remainder::Last;
        // Cells takes the margin off the top and bottom as well, so the call below passes an area
        // grown by the margin both ways, and the pieces end up as high as the original area.
        const Rect inner(area.left + margin, area.top, area.right - margin, area.bottom);
        // One row only when the area is a single line high: the margin applies there too.
        const auto cells = d.Cells(Rect(area.left, area.top - margin, area.right, area.bottom + margin));
        // Comes first because front, back and the indexing below need the full number of cells; a
        // failed QCOMPARE leaves the test.
        QCOMPARE(int(cells.size()), columns);
        QCOMPARE(cells.front().rect.left, inner.left);
        QCOMPARE(cells.back().rect.right, inner.right);
        // What is left for the pieces themselves. For the first row: 990 inside the margins less 6
        // gutters of 3 is 972, so the base is 138 with 6 over. The last column is then 144 wide,
        // or with spread six columns are 139.
        const long long room = (long long)inner.right - inner.left - (long long)(columns - 1) * gutter;
        const long long base = room / columns;
        for (int i = 0; i < columns; ++i) {
            const Rect& r = cells[size_t(i)].rect;
            QCOMPARE(r.top, inner.top);
            QCOMPARE(r.bottom, inner.bottom);
            if (i > 0)
                QCOMPARE((long long)r.left - cells[size_t(i - 1)].rect.right, (long long)gutter);
            const long long w = r.Width();
            if (spread)
                QVERIFY2(w == base || w == base + 1, qPrintable(QString::number(w)));
            else
                QCOMPARE(w, i == columns - 1 ? room - base * (columns - 1) : base);
        }
    }

    // Overlapping tiles and grids and the three edge rules: each piece's
    // rectangle and what it shares with its left and upper neighbour.
    void overlapAndEdges_data()
    {
        QTest::addColumn<GridDivision>("division");
        QTest::addColumn<Rect>("area");
        QTest::addColumn<Rects>("expected");
        // Needs one entry for each column, since the test also takes the length of this list as
        // the number of columns.
        QTest::addColumn<QList<int>>("overlapsX"); // of the first row's pieces

        const auto tiles = [](int w, int h, int overlap, GridDivision::Edge edge) {
            GridDivision d = GridDivision::Tiles(w, h);
            d.overlap = overlap;
            d.edge = edge;
            return d;
        };
        using Edge = GridDivision::Edge;
        // The step is 4 - 1 = 3, so tiles start at 0, 3 and 6. The third ends at 10, the edge of
        // the area, and a tile at 9 would add nothing new.
        QTest::newRow("overlap, tiles end at the edge")
            << tiles(4, 2, 1, Edge::Keep) << Rect(0, 0, 10, 2)
            << Rects { Rect(0, 0, 4, 2), Rect(3, 0, 7, 2), Rect(6, 0, 10, 2) } << QList<int> { 0, 1, 1 };
        QTest::newRow("overlap, keep the short tile")
            << tiles(4, 2, 1, Edge::Keep) << Rect(0, 0, 11, 2)
            << Rects { Rect(0, 0, 4, 2), Rect(3, 0, 7, 2), Rect(6, 0, 10, 2), Rect(9, 0, 11, 2) }
            << QList<int> { 0, 1, 1, 1 };
        QTest::newRow("no tile lies wholly in its neighbour's overlap")
            << tiles(4, 3, 2, Edge::Keep) << Rect(0, 0, 6, 3) << Rects { Rect(0, 0, 4, 3), Rect(2, 0, 6, 3) }
            << QList<int> { 0, 2 };
        QTest::newRow("pad reaches past the area")
            << tiles(4, 2, 1, Edge::Pad) << Rect(0, 0, 11, 2)
            << Rects { Rect(0, 0, 4, 2), Rect(3, 0, 7, 2), Rect(6, 0, 10, 2), Rect(9, 0, 13, 2) }
            << QList<int> { 0, 1, 1, 1 };
        // The last tile would start at 9 and end at 13; it is moved back to 11 - 4 = 7 to keep its
        // full size, and so shares 7..10 with its neighbour.
        QTest::newRow("shift ends at the edge and overlaps more")
            << tiles(4, 2, 1, Edge::Shift) << Rect(0, 0, 11, 2)
            << Rects { Rect(0, 0, 4, 2), Rect(3, 0, 7, 2), Rect(6, 0, 10, 2), Rect(7, 0, 11, 2) }
            << QList<int> { 0, 1, 1, 3 };
        QTest::newRow("shift without overlap")
            << tiles(4, 3, 0, Edge::Shift) << Rect(0, 0, 10, 3)
            << Rects { Rect(0, 0, 4, 3), Rect(4, 0, 8, 3), Rect(6, 0, 10, 3) } << QList<int> { 0, 0, 2 };
        // There is no room to shift into, so the tile is cut to the area instead of starting
        // before it; Pad in the next row keeps the full 8 x 8.
        QTest::newRow("shift in an area smaller than a tile")
            << tiles(8, 8, 0, Edge::Shift) << Rect(0, 0, 5, 3) << Rects { Rect(0, 0, 5, 3) } << QList<int> { 0 };
        QTest::newRow("pad in an area smaller than a tile")
            << tiles(8, 8, 0, Edge::Pad) << Rect(2, 1, 7, 4) << Rects { Rect(2, 1, 10, 9) } << QList<int> { 0 };
        // Rows start at 0 and 2, and the third moves from 4 to 6 - 3 = 3. The test then expects
        // overlaps of 0, 1 and 2 down the rows.
        QTest::newRow("pad and shift down the rows")
            << tiles(3, 3, 1, Edge::Shift) << Rect(0, 0, 3, 6)
            << Rects { Rect(0, 0, 3, 3), Rect(0, 2, 3, 5), Rect(0, 3, 3, 6) } << QList<int> { 0 };
        // 25 percent of the tile's width of 40 is 10, so the step is 30.
        GridDivision percent = GridDivision::Tiles(40, 20);
        percent.overlapPercent = 25;
        QTest::newRow("percent of the tile's size")
            << percent << Rect(0, 0, 100, 20)
            << Rects { Rect(0, 0, 40, 20), Rect(30, 0, 70, 20), Rect(60, 0, 100, 20) } << QList<int> { 0, 10, 10 };
        // The pieces together cover 13 + 2 * 2 = 17 pixels, 5 each with 2 over; the last takes
        // those and is 7 wide.
        GridDivision gridOverlap = grid(3, 1);
        gridOverlap.overlap = 2;
        QTest::newRow("grid pieces share the overlap")
            << gridOverlap << Rect(0, 0, 13, 1)
            << Rects { Rect(0, 0, 5, 1), Rect(3, 0, 8, 1), Rect(6, 0, 13, 1) } << QList<int> { 0, 2, 2 };
        // The percentage is of the piece's own width, which in turn depends on the overlap: two
        // pieces of 20 sharing 10 make up the 30.
        GridDivision gridPercent = grid(2, 1);
        gridPercent.overlapPercent = 50;
        QTest::newRow("grid overlap in percent")
            << gridPercent << Rect(0, 0, 30, 1) << Rects { Rect(0, 0, 20, 1), Rect(10, 0, 30, 1) }
            << QList<int> { 0, 10 };
    }
    void overlapAndEdges()
    {
        QFETCH(GridDivision, division);
        QFETCH(Rect, area);
        QFETCH(Rects, expected);
        QFETCH(QList<int>, overlapsX);
        QString why;
        const auto cells = division.Cells(area, &why);
        // Before the rectangles, so that a refused division reports its reason and not just a list
        // that differs.
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(rectsOf(cells), expected);
        // The loop after this one finds the piece above by row and column, which works because
        // these divisions keep the default order, row by row.
        for (int i = 0; i < overlapsX.size(); ++i)
            QCOMPARE(cells[size_t(i)].overlapX, overlapsX[i]);
        // Down the rows the same rule: what a piece shares with the one above.
        for (const GridDivision::Cell& c : cells)
            if (c.row > 0)
                QCOMPARE(c.overlapY, cells[size_t(c.column + (c.row - 1) * overlapsX.size())].rect.bottom - c.rect.top);
            else
                QCOMPARE(c.overlapY, 0);
    }

    // Rows and columns count from the top left whatever the order.
    void rowsAndColumns()
    {
        GridDivision d = grid(3, 2);
        d.order = GridDivision::Order::RightToLeft;
        const auto cells = d.Cells(Rect(0, 0, 30, 20));
        // Guards the fixed indexes below. Right to left starts at the top right, column 2 of row
        // 0, and ends at the bottom left, column 0 of row 1.
        QCOMPARE(cells.size(), size_t(6));
        QCOMPARE(cells[0].column, 2);
        QCOMPARE(cells[0].row, 0);
        QCOMPARE(cells[5].column, 0);
        QCOMPARE(cells[5].row, 1);
    }
};

QTEST_GUILESS_MAIN(TestGridDivision)
#include "tst_griddivision.moc"
