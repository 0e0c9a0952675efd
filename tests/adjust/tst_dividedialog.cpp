/*
 * Fills in the divide dialog by typing and clicking in its widgets, then compares the document's
 * layers with fixed lists of rectangles. A test that goes through DivideCommand::Run first hands
 * answerNextModal a lambda, which has to be waiting when the dialog opens so that it can set the
 * fields and press OK or Cancel. The lambda copies status text and button state into locals while
 * the dialog is there, and the checks after Run use those copies and the document. The test class
 * holds no fields, so no test or data row depends on another.
 */
#include "adjust/CDlgDivide.h"
#include "adjust/DivideCommand.h"

#include "DocFixture.h"
#include "ModalAnswer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

namespace {

using Rects = QList<Rect>;

// A picture whose pixels tell where they are, so a layer cut from the
// wrong place shows.
QImage pattern(int w, int h)
{
    // Red and green hold the low eight bits of x and y, blue the higher bits of both, so colours
    // stay unique up to 4096 pixels a side. At (5, 300) the pixel is (5, 44, 1), while (5, 44)
    // gives (5, 44, 0).
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x >> 8) * 16 + (y >> 8)));
    return img;
}

// Keeps the order of the layer list, so comparing two results checks numbering as well as
// position.
Rects layerRects(const CKorvelDoc& doc)
{
    Rects out;
    for (int i = 0; i < doc.LayerCount(); ++i)
        out << doc.Layer(i)->GetRect();
    return out;
}

void type(QWidget* dlg, int id, int value)
{
    auto* box = static_cast<QSpinBox*>(static_cast<CDlgDivide*>(dlg)->GetDlgItem(id));
    // Selecting first makes the typed digits replace the old value instead of being added to it.
    // The keys pass through the spin box's own input handling, as a user's would.
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
}

QWidget* item(QWidget* dlg, int id)
{
    return static_cast<CDlgDivide*>(dlg)->GetDlgItem(id);
}

// Radio buttons and check boxes as a click on them leaves them.
void click(QWidget* dlg, int id)
{
    static_cast<QAbstractButton*>(item(dlg, id))->click();
}

} // namespace

// Lets the list serve as a test data column. The macro has to stand outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Rects)

class TestDivideDialog : public QObject {
    Q_OBJECT

private slots:
    // Settings typed into the dialog make exactly the layers the grid
    // gives, each holding the picture's pixels at its place: the whole
    // picture's pieces come after the layers there are, the selected
    // layer's take its place in the list instead of it. One undo brings
    // back the list as it was, one redo the pieces again.
    void layersFromTheDialog_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<Rects>("expected");
        // Right and bottom edges are exclusive, so neighbours share a coordinate. 101 / 3 is 33
        // with 2 over, making the last column 35 wide; 51 / 2 is 25 with 1 over, making the last
        // row 26 high.
        QTest::newRow("3 x 2, remainder to the last")
            << "count 3 2" << Rects { Rect(0, 0, 33, 25), Rect(33, 0, 66, 25), Rect(66, 0, 101, 25),
                   Rect(0, 25, 33, 51), Rect(33, 25, 66, 51), Rect(66, 25, 101, 51) };
        // Margins leave 99 pixels across and two gutters take 4, so 95 are shared out as 31, 32
        // and 32 from the left. The list starts with the rightmost piece because of the order
        // setting.
        QTest::newRow("3 x 1 spread, gutter, margin, right to left")
            << "count 3 1 gutter 2 margin 1 spread order 2"
            << Rects { Rect(68, 1, 100, 50), Rect(34, 1, 66, 50), Rect(1, 1, 32, 50) };
        // Tiles at the right and bottom edges keep what is left, 41 wide and 21 high. The list
        // goes down the first column before it starts the second.
        QTest::newRow("tiles of 60 x 30, columns first")
            << "tiles 60 30 order 1" << Rects { Rect(0, 0, 60, 30), Rect(0, 30, 60, 51), Rect(60, 0, 101, 30),
                   Rect(60, 30, 101, 51) };
        // The overlap counts towards the total: 53 + 53 - 5 = 101, where 5 is a tenth of 53 in
        // whole pixels.
        QTest::newRow("2 x 1 overlapping by 10%")
            << "count 2 1 overlap 10 percent" << Rects { Rect(0, 0, 53, 51), Rect(48, 0, 101, 51) };
        // Each tile starts 40 after the one before. The third would run from 80 to 140, so it
        // moves back to 41 and keeps its full width of 60.
        QTest::newRow("tiles overlapping by 20, the last shifted inward")
            << "tiles 60 51 overlap 20 shift" << Rects { Rect(0, 0, 60, 51), Rect(40, 0, 100, 51), Rect(41, 0, 101, 51) };
        // Three layers there, the middle one selected: see layersBefore.
        QTest::newRow("2 x 2 over the selected layer")
            << "layers layer count 2 2"
            << Rects { Rect(0, 0, 5, 5), Rect(10, 20, 30, 30), Rect(30, 20, 51, 30), Rect(10, 30, 30, 41),
                   Rect(30, 30, 51, 41), Rect(60, 0, 70, 10) };
        QTest::newRow("the whole picture with a layer selected")
            << "layers count 2 1"
            << Rects { Rect(0, 0, 5, 5), Rect(10, 20, 51, 41), Rect(60, 0, 70, 10), Rect(0, 0, 50, 51),
                   Rect(50, 0, 101, 51) };
    }
    void layersFromTheDialog()
    {
        QFETCH(QString, settings);
        QFETCH(Rects, expected);
        const QImage picture = pattern(101, 51);
        auto doc = MakeDocument(picture);
        QWidget parent;
        const QStringList words = settings.split(' ');
        // The list is searched for whole words, so "layers" (set up three layers) does not count
        // as "layer" (divide the selected one).
        const bool onLayer = words.contains("layer");
        const Rects layersBefore { Rect(0, 0, 5, 5), Rect(10, 20, 51, 41), Rect(60, 0, 70, 10) };
        if (words.contains("layers")) {
            for (const Rect& r : layersBefore)
                doc->AddLayer(r);
            doc->SelectLayer(1);
        }
        // Taken after the setup layers are added and selected, so the undo checks below measure
        // the division alone.
        const Rects before = layerRects(*doc);
        const int selectedBefore = doc->GetSelectedIndex();
        const int undoBefore = doc->UndoCount();

        QString status;
        answerNextModal([&](QWidget* dlg) {
            // Numbers are visited as words too, but match no branch; each keyword reads its own
            // values from the words after it.
            for (int i = 0; i < words.size(); ++i) {
                const QString& w = words[i];
                if (w == "count") {
                    click(dlg, CDlgDivide::IDC_DIVIDE_BYCOUNT);
                    type(dlg, CDlgDivide::IDC_DIVIDE_COLUMNS, words[i + 1].toInt());
                    type(dlg, CDlgDivide::IDC_DIVIDE_ROWS, words[i + 2].toInt());
                } else if (w == "tiles") {
                    click(dlg, CDlgDivide::IDC_DIVIDE_BYSIZE);
                    type(dlg, CDlgDivide::IDC_DIVIDE_TILEWIDTH, words[i + 1].toInt());
                    type(dlg, CDlgDivide::IDC_DIVIDE_TILEHEIGHT, words[i + 2].toInt());
                } else if (w == "gutter") {
                    type(dlg, CDlgDivide::IDC_DIVIDE_GUTTER, words[i + 1].toInt());
                } else if (w == "margin") {
                    type(dlg, CDlgDivide::IDC_DIVIDE_MARGIN, words[i + 1].toInt());
                } else if (w == "overlap") {
                    type(dlg, CDlgDivide::IDC_DIVIDE_OVERLAP, words[i + 1].toInt());
                } else if (w == "percent") {
                    static_cast<QComboBox*>(item(dlg, CDlgDivide::IDC_DIVIDE_OVERLAPUNIT))->setCurrentIndex(1);
                } else if (w == "shift") {
                    static_cast<QComboBox*>(item(dlg, CDlgDivide::IDC_DIVIDE_EDGE))->setCurrentIndex(1);
                } else if (w == "spread") {
                    click(dlg, CDlgDivide::IDC_DIVIDE_SPREAD);
                } else if (w == "order") {
                    static_cast<QComboBox*>(item(dlg, CDlgDivide::IDC_DIVIDE_ORDER))
                        ->setCurrentIndex(words[i + 1].toInt());
                }
            }
            // A "layer" row leaves this choice untouched, so it also checks that the dialog opens
            // on the selected layer when there is one.
            if (!onLayer)
                click(dlg, CDlgDivide::IDC_DIVIDE_PICTURE);
            status = static_cast<QLabel*>(item(dlg, CDlgDivide::IDC_DIVIDE_STATUS))->text();
            QTest::mouseClick(item(dlg, CDlgDivide::IDOK), Qt::LeftButton);
        });
        DivideCommand::Run(&parent, doc.get());

        // Dividing a layer removes it, hence the extra one: 6 expected - 3 before + 1 = 4 pieces
        // for 2 x 2. For the whole picture, 5 - 3 = 2.
        const int pieces = int(expected.size() - before.size()) + (onLayer ? 1 : 0);
        QVERIFY2(status.contains(QStringLiteral("共 %1 个图层").arg(pieces)), qPrintable(status));
        QCOMPARE(layerRects(*doc), expected);
        for (int i = 0; i < doc->LayerCount(); ++i) {
            const Rect r = doc->Layer(i)->GetRect();
            // QImage equality also compares formats, so the layer's image is brought to the
            // picture's format first.
            QCOMPARE(doc->Layer(i)->GetImage().Image().convertToFormat(QImage::Format_RGB32),
                picture.copy(r.toQRect()));
        }
        // The first piece of a layer stands selected where the layer stood;
        // of the picture, the last one added.
        const int selected = onLayer ? selectedBefore : doc->LayerCount() - 1;
        QCOMPARE(doc->GetSelectedIndex(), selected);
        // However many pieces there are, they must add just one undo step. Undo and redo must
        // restore the selection along with the list.
        QCOMPARE(doc->UndoCount(), undoBefore + 1);
        doc->Undo();
        QCOMPARE(layerRects(*doc), before);
        QCOMPARE(doc->GetSelectedIndex(), selectedBefore);
        doc->Redo();
        QCOMPARE(layerRects(*doc), expected);
        QCOMPARE(doc->GetSelectedIndex(), selected);
    }

    // Settings that make no layers say why and offer no OK; 取消 adds
    // nothing.
    void refusedAndCancelled_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("why");
        // The picture is 11 pixels wide, so 12 columns cannot each have a pixel.
        QTest::newRow("more columns than pixels") << 12 << 1 << QStringLiteral("分不成 12 列");
        // Every piece would still have a pixel here, so it is the count, 10 x 1001 = 10010, that
        // has to be refused.
        QTest::newRow("too many layers for the window") << 10 << 1001 << QStringLiteral("太多了");
        // An empty reason marks the row where OK must stay enabled.
        QTest::newRow("fine, but cancelled") << 2 << 2 << QString();
    }
    void refusedAndCancelled()
    {
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(QString, why);
        auto doc = MakeDocument(pattern(11, 2000));
        QWidget parent;
        QString status;
        // Starts as true so that a refused row passes only if the dialog was seen with OK
        // disabled.
        bool okEnabled = true;
        answerNextModal([&](QWidget* dlg) {
            // No mode is clicked first, so these rows rely on the dialog opening in division by
            // count.
            type(dlg, CDlgDivide::IDC_DIVIDE_COLUMNS, columns);
            type(dlg, CDlgDivide::IDC_DIVIDE_ROWS, rows);
            status = static_cast<QLabel*>(item(dlg, CDlgDivide::IDC_DIVIDE_STATUS))->text();
            okEnabled = item(dlg, CDlgDivide::IDOK)->isEnabled();
            QTest::mouseClick(item(dlg, CDlgDivide::IDCANCEL), Qt::LeftButton);
        });
        DivideCommand::Run(&parent, doc.get());
        QCOMPARE(doc->LayerCount(), 0);
        // Cancelling must not leave even an empty undo step behind.
        QVERIFY(!doc->CanUndo());
        if (!why.isEmpty()) {
            QVERIFY2(status.contains(why), qPrintable(status));
            QVERIFY(!okEnabled);
        } else {
            QVERIFY(okEnabled);
        }
    }

    // Blank pieces (one colour within the tolerance) are left out when
    // asked; the others keep their places.
    void blankPiecesLeftOut_data()
    {
        QTest::addColumn<bool>("skip");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<Rects>("expected");
        const Rects all { Rect(0, 0, 20, 10), Rect(20, 0, 40, 10), Rect(40, 0, 60, 10) };
        QTest::newRow("kept unless asked") << false << 8 << all;
        // The middle third varies by 19 levels in red, well over 8, so it alone remains.
        QTest::newRow("left out") << true << 8 << Rects { all[1] };
        // Green in the right third falls from 240 to 236. That spread of 4 is within a tolerance
        // of 8 but not of 2, so the piece now stays, while pure white still goes.
        QTest::newRow("shading beyond the tolerance") << true << 2 << Rects { all[1], all[2] };
    }
    void blankPiecesLeftOut()
    {
        QFETCH(bool, skip);
        QFETCH(int, tolerance);
        QFETCH(Rects, expected);
        // White, a patterned middle, and a right third shaded by 5 levels.
        QImage picture = pattern(60, 10);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 60; ++x)
                if (x < 20 || x >= 40)
                    picture.setPixel(x, y, x < 20 ? qRgb(255, 255, 255) : qRgb(240, 240 - (x - 40) / 4, 240));
        auto doc = MakeDocument(picture);
        QWidget parent;
        answerNextModal([&](QWidget* dlg) {
            type(dlg, CDlgDivide::IDC_DIVIDE_COLUMNS, 3);
            type(dlg, CDlgDivide::IDC_DIVIDE_ROWS, 1);
            if (skip)
                click(dlg, CDlgDivide::IDC_DIVIDE_SKIPBLANK);
            type(dlg, CDlgDivide::IDC_DIVIDE_TOLERANCE, tolerance);
            QTest::mouseClick(item(dlg, CDlgDivide::IDOK), Qt::LeftButton);
        });
        DivideCommand::Run(&parent, doc.get());
        QCOMPARE(layerRects(*doc), expected);
    }

    // Without a selected layer only the whole picture can be divided.
    void noSelectionOffersThePicture()
    {
        // The empty second rectangle stands for no selected layer. The dialog is built directly
        // and never shown, so no modal answer is needed.
        CDlgDivide dlg(nullptr, Rect(0, 0, 40, 30), Rect());
        QVERIFY(!dlg.GetDlgItem(CDlgDivide::IDC_DIVIDE_LAYER)->isEnabled());
        QCOMPARE(dlg.Area(), Rect(0, 0, 40, 30));
    }
};

QTEST_MAIN(TestDivideDialog)
#include "tst_dividedialog.moc"
