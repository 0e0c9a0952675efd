/*
 * Drives a CKorvelDoc directly and checks what it holds afterwards: layer rectangles, pixels,
 * selection, return values and the number of signals sent. A picture enters either through
 * OnOpenDocument from a file in a temporary folder, or through MakeDocument from a QImage.
 * AddLayer then cuts layers out of it, and adjustments run in a fixed order: BeginAdjust hands out
 * a working CutLayer, Apply changes that, and EndAdjust(true) puts the result into the document.
 * Layers hold on to the picture version they were cut from, so several tests compare a layer with
 * that version, or with a fresh CutLayer built from the current one.
 */
#include "DocFixture.h"

#include "Fixtures.h"
#include "pieces/LosslessCheck.h"
#include "codec/PieceFormat.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Lets Rect travel through QVariant, which addColumn<Rect> and QFETCH depend on. It has to stand
// at global scope and ahead of the first use.
Q_DECLARE_METATYPE(Rect)

namespace {

// A 640 x 480 picture whose every pixel tells its own position, so a crop
// taken from the wrong place or of the wrong size shows.
QImage positionalImage(int w, int h)
{
    // RGB32 has no meaningful alpha, so the whole position has to fit into red, green and blue.
    QImage img(w, h, QImage::Format_RGB32);
    // Red and green take the low 8 bits of x and y; blue packs the bits above them, x in its upper
    // half and y in its lower. Pixel (600, 470) gives red 88, green 214 and blue (2 << 4) | 1 =
    // 33. Colours stay unique while both sides are at most 4096; beyond that the high bits no
    // longer fit.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4) | (y >> 8)));
    return img;
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data fills the table
// for the slot of the same name. Each test builds its own document, so none depends on what
// another left behind.
class TestKorvelDoc : public QObject {
    Q_OBJECT
private slots:
    // Which layers an export with lossless JPEG on would copy block for
    // block, and the block size drawing can snap to: only an unadjusted
    // layer whose top-left corner lies on the open JPEG's block grid.
    void losslessQuery_data()
    {
        // Rows are streamed in the order of these columns, and the names and types must match the
        // QFETCH lines in losslessQuery.
        QTest::addColumn<int>("sampling");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<Rect>("rect");
        QTest::addColumn<int>("change"); // 0 none, 1 the layer adjusted, 2 the picture adjusted
        QTest::addColumn<bool>("lossless");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QSize>("block");
        // Only the corner is on the 16 x 16 grid (16 = 1 * 16, 32 = 2 * 16). The size, 50 x 21, is
        // deliberately no multiple of the block, which must not matter.
        const Rect on(16, 32, 16 + 50, 32 + 21);
        QTest::newRow("4:2:0, on the grid") << int(TJSAMP_420) << 1 << on << 0 << true << true << QSize(16, 16);
        QTest::newRow("4:2:0, 8 off the grid")
            << int(TJSAMP_420) << 1 << Rect(8, 32, 58, 53) << 0 << true << false << QSize(16, 16);
        // A 4:2:2 block is 16 wide but 8 high, so top 8 is on the grid here, while the same corner
        // would miss the 16-high blocks of 4:2:0.
        QTest::newRow("4:2:2, 8 down") << int(TJSAMP_422) << 1 << Rect(16, 8, 40, 30) << 0 << true << true
                                        << QSize(16, 8);
        QTest::newRow("4:4:4, 8 across") << int(TJSAMP_444) << 1 << Rect(8, 8, 40, 30) << 0 << true << true
                                          << QSize(8, 8);
        QTest::newRow("gray") << int(TJSAMP_GRAY) << 1 << Rect(8, 24, 40, 30) << 0 << true << true << QSize(8, 8);
        // The block size is asked of the picture alone, so it stays 16 x 16 although the format
        // forbids copying.
        QTest::newRow("lossless off") << int(TJSAMP_420) << 1 << on << 0 << false << false << QSize(16, 16);
        // The picture itself is untouched, so its grid is still there to snap to; only this
        // layer's pixels no longer match the file's blocks.
        QTest::newRow("layer adjusted") << int(TJSAMP_420) << 1 << on << 1 << true << false << QSize(16, 16);
        // An adjusted picture is no longer the file's blocks: nothing to line up with.
        QTest::newRow("picture adjusted") << int(TJSAMP_420) << 1 << on << 2 << true << false << QSize();
        // Orientation 6 means the picture is shown turned, so its rows and columns are not those
        // of the stored blocks. The default QSize() stands for no grid.
        QTest::newRow("photo shown turned") << int(TJSAMP_420) << 6 << on << 0 << true << false << QSize();
    }
    void losslessQuery()
    {
        QFETCH(int, sampling);
        QFETCH(int, orientation);
        QFETCH(Rect, rect);
        QFETCH(int, change);
        QFETCH(bool, lossless);
        QFETCH(bool, expected);
        QFETCH(QSize, block);
        QTemporaryDir dir;
        // 96 x 80 is a whole number of 16 x 16 blocks, and the rectangles of the table lie inside
        // it, so no row is decided by a clipped edge.
        const QImage pixels = sampling == TJSAMP_GRAY ? fixtures::grayPattern(96, 80) : fixtures::pattern(96, 80);
        QByteArray jpeg = fixtures::tjEncode(pixels, sampling, 75);
        // Orientation 1 is the upright default, so those rows keep the JPEG exactly as encoded,
        // without a tag added.
        if (orientation != 1)
            jpeg = fixtures::withOrientation(jpeg, orientation);
        const QString path = fixtures::writeFile(dir, "p.jpg", jpeg);
        CKorvelDoc doc;
        QVERIFY(doc.OnOpenDocument(path));
        doc.AddLayer(rect);
        QCOMPARE(doc.LayerCount(), 1);
        if (change != 0) {
            doc.SelectLayer(0);
            CutLayer* target = doc.BeginAdjust(
                change == 1 ? CKorvelDoc::AdjustTarget::SelectedLayer : CKorvelDoc::AdjustTarget::Picture);
            QVERIFY(target->Apply(LayerAdjustment::MakeLight(20, 0)));
            doc.EndAdjust(true);
            // The layer still holds the picture version it was cut from. Without cutting it again,
            // the query would be about a layer of the unadjusted JPEG and the row would not test
            // the adjusted picture.
            if (change == 2)
                QVERIFY(doc.RecutAllLayers());
        }
        PieceFormat format;
        format.lossless = lossless ? PieceFormat::Lossless::Auto : PieceFormat::Lossless::Off;
        QCOMPARE(LosslessCheck::WouldCopy(doc.Layer(0)->GetImage(), format), expected);
        QCOMPARE(LosslessCheck::BlockSize(*doc.GetImage()), block);
        // Asked again with the same layer, so that even the rows that expect a copy must refuse
        // one once the output is PNG: JPEG blocks can only go into a JPEG.
        format.kind = PieceFormat::Kind::Png;
        QVERIFY(!LosslessCheck::WouldCopy(doc.Layer(0)->GetImage(), format));
    }

    void noBlockGridForOtherPictures()
    {
        // The picture comes from a QImage instead of a JPEG file. The layer starts at (0, 0),
        // which lies on any grid, so the refusal can't be blamed on its position.
        const auto doc = MakeDocument(fixtures::pattern(64, 48));
        doc->AddLayer(Rect(0, 0, 32, 32));
        PieceFormat format;
        format.lossless = PieceFormat::Lossless::Auto;
        QVERIFY(!LosslessCheck::WouldCopy(doc->Layer(0)->GetImage(), format));
        QCOMPARE(LosslessCheck::BlockSize(*doc->GetImage()), QSize());
    }

    void constructedState()
    {
        CKorvelDoc doc;
        QVERIFY(!doc.GetImage()->IsValid());
        QCOMPARE(doc.GetImage()->GetWidth(), 0);
        // The idle rubber band is not an all-zero rectangle: its left and top are -1.
        QCOMPARE(doc.GetRubberBand(), Rect(-1, -1, 0, 0));
        QCOMPARE(doc.GetZoom(), 1.0);
        QVERIFY(doc.GetSelectedLayer() == nullptr);
        QVERIFY(doc.OnNewDocument());
        // Without a valid picture AddLayer makes nothing, even for a rectangle that has an area.
        doc.AddLayer(Rect(0, 0, 10, 10));
        QCOMPARE(doc.LayerCount(), 0);
    }

    void openSetsRectAndZoom()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.bmp");
        QVERIFY(positionalImage(64, 48).save(path, "BMP"));
        CKorvelDoc doc;
        // Set before the spies are attached, so the single zoomChanged counted below is the one
        // sent when opening brings the zoom from 3.0 back to 1.0.
        doc.SetZoom(3.0);
        QSignalSpy zoom(&doc, &CKorvelDoc::zoomChanged);
        QSignalSpy picture(&doc, &CKorvelDoc::pictureChanged);
        QString reason;
        QVERIFY(doc.OnOpenDocument(path, &reason));
        QCOMPARE(doc.GetZoom(), 1.0);
        // BMP keeps the pixels without loss, so the decoded picture can be compared for equality.
        QCOMPARE(doc.GetImage()->Image(), positionalImage(64, 48));
        QCOMPARE(doc.LayerCount(), 0);
        QCOMPARE(zoom.count(), 1);
        QCOMPARE(picture.count(), 1);
    }

    void openRejectsNonPicture()
    {
        QTemporaryDir dir;
        // The extension promises a JPEG while the content is plain text, so the open has to fail
        // on what the file holds.
        const QString path = dir.filePath("notes.jpg");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("just some text, not a picture\n");
        // Closing flushes QFile's buffer; otherwise the document might read an empty file and fail
        // for another reason.
        f.close();
        CKorvelDoc doc;
        QString reason;
        QVERIFY(!doc.OnOpenDocument(path, &reason));
        QVERIFY(!reason.isEmpty());
        // A failed open leaves the new document as empty as constructedState finds it.
        QVERIFY(!doc.GetImage()->IsValid());
        QCOMPARE(doc.GetImage()->GetWidth(), 0);
    }

    void addLayer_data()
    {
        QTest::addColumn<Rect>("rect");
        QTest::addColumn<bool>("made");
        QTest::addColumn<QSize>("pictureSize");
        QTest::newRow("top-left 100x50") << Rect(0, 0, 100, 50) << true << QSize(100, 50);
        // The cut stops at the picture's edge: 640 - 600 = 40 columns remain of the 100 asked for.
        QTest::newRow("past right edge") << Rect(600, 0, 700, 50) << true << QSize(40, 50);
        QTest::newRow("past bottom-right") << Rect(630, 470, 700, 500) << true << QSize(10, 10);
        QTest::newRow("no width") << Rect(10, 10, 10, 50) << false << QSize();
        QTest::newRow("no height") << Rect(10, 10, 50, 10) << false << QSize();
        // Having no overlap is not the same as having no area: this layer is made, with an empty
        // picture, whereas the two rows above make no layer.
        QTest::newRow("wholly outside") << Rect(700, 0, 800, 50) << true << QSize(0, 0);
    }
    void addLayer()
    {
        QFETCH(Rect, rect);
        QFETCH(bool, made);
        QFETCH(QSize, pictureSize);
        const QImage img = positionalImage(640, 480);
        auto doc = MakeDocument(img);
        // Attached after MakeDocument, so only signals sent by AddLayer are counted.
        QSignalSpy layers(doc.get(), &CKorvelDoc::layersChanged);
        QSignalSpy selection(doc.get(), &CKorvelDoc::selectionChanged);
        doc->AddLayer(rect);
        QCOMPARE(doc->LayerCount(), made ? 1 : 0);
        QCOMPARE(layers.count(), made ? 1 : 0);
        QCOMPARE(selection.count(), made ? 1 : 0);
        if (!made) {
            QVERIFY(doc->GetSelectedLayer() == nullptr);
            return;
        }
        const CutLayer* layer = doc->Layer(0);
        QCOMPARE(doc->GetSelectedLayer(), layer);
        QCOMPARE(layer->GetRect(), rect); // kept as given, never clipped
        QCOMPARE(layer->GetImage().GetWidth(), pictureSize.width());
        QCOMPARE(layer->GetImage().GetHeight(), pictureSize.height());
        // An empty cut has no pixel to read, so the test ends before the corner checks.
        if (pictureSize.isEmpty()) {
            QVERIFY(!layer->GetImage().IsValid());
            return;
        }
        const QImage& cut = layer->GetImage().Image();
        // Since colours encode positions, the first and last pixel pin down both origin and size.
        // For Rect(600, 0, 700, 50) the last pixel of the cut is (39, 49) and must equal (639, 49)
        // of the picture.
        QCOMPARE(cut.pixel(0, 0), img.pixel(rect.left, rect.top));
        QCOMPARE(cut.pixel(cut.width() - 1, cut.height() - 1),
                 img.pixel(rect.left + cut.width() - 1, rect.top + cut.height() - 1));
    }

    // A change of the whole picture leaves the layers' pixels alone, and a
    // change of a layer leaves the picture alone.
    void layersAreIndependentOfThePicture()
    {
        const QImage img = positionalImage(64, 64);
        auto doc = MakeDocument(img);
        doc->AddLayer(Rect(0, 0, 8, 8));
        // A deep copy, so the reference shares no buffer with the layer that is adjusted later.
        const QImage layerBefore = doc->Layer(0)->GetImage().Image().copy();
        CutLayer* picture = doc->BeginAdjust(CKorvelDoc::AdjustTarget::Picture);
        QVERIFY(picture->Apply(LayerAdjustment::MakeLight(100, 0)));
        doc->EndAdjust(true);
        QVERIFY(doc->GetImage()->Image() != img);
        QCOMPARE(doc->Layer(0)->GetImage().Image(), layerBefore);
        doc->SelectLayer(0);
        CutLayer* layer = doc->BeginAdjust(CKorvelDoc::AdjustTarget::SelectedLayer);
        QVERIFY(layer->Apply(LayerAdjustment::Make(LayerAdjustment::Mirror)));
        doc->EndAdjust(true);
        // Mirrored from the pixels saved before the picture was lit, which shows that the
        // brightness change never reached the layer.
        QCOMPARE(doc->Layer(0)->GetImage().Image(), layerBefore.mirrored(true, false));
        QCOMPARE(doc->GetImage()->GetWidth(), 64);
        QVERIFY(doc->GetImage()->Image() != img);
    }

    void selectionTable()
    {
        auto doc = MakeDocument(positionalImage(64, 64));
        for (int i = 0; i < 3; ++i)
            doc->AddLayer(Rect(i, i, i + 10, i + 10));
        // AddLayer selects the layer it makes, so the last one added is current.
        QCOMPARE(doc->GetSelectedLayer(), doc->Layer(2));
        doc->SelectLayer(0);
        QCOMPARE(doc->GetSelectedLayer(), doc->Layer(0));
        // 3 equals the layer count, the first index out of range. Too large an index is ignored
        // and keeps the selection, while a negative one clears it.
        doc->SelectLayer(3);
        QCOMPARE(doc->GetSelectedLayer(), doc->Layer(0));
        doc->SelectLayer(100);
        QCOMPARE(doc->GetSelectedIndex(), 0);
        doc->SelectLayer(-1);
        QVERIFY(doc->GetSelectedLayer() == nullptr);
        // Selects something first, so that -7 has a selection to clear.
        doc->SelectLayer(1);
        doc->SelectLayer(-7);
        QCOMPARE(doc->GetSelectedIndex(), -1);
    }

    void deleteKeepsOrderAndSelection()
    {
        auto doc = MakeDocument(positionalImage(64, 64));
        // Each layer's left edge is its original index, which identifies it after others have been
        // deleted.
        for (int i = 0; i < 5; ++i)
            doc->AddLayer(Rect(i, 0, i + 10, 10));
        doc->SelectLayer(1);
        const CutLayer* selected = doc->Layer(1);
        doc->DeleteLayer(3); // another layer: selection stays
        QCOMPARE(doc->GetSelectedLayer(), selected);
        QCOMPARE(doc->LayerCount(), 4);
        // With layer 3 gone, the one with left 4 moves down to index 3. Deleting index 1 next
        // leaves lefts 0, 2, 4.
        QCOMPARE(doc->Layer(3)->GetRect().left, 4);
        doc->DeleteLayer(1); // the selected one: selection cleared
        QVERIFY(doc->GetSelectedLayer() == nullptr);
        QCOMPARE(doc->Layer(0)->GetRect().left, 0);
        QCOMPARE(doc->Layer(1)->GetRect().left, 2);
        QCOMPARE(doc->Layer(2)->GetRect().left, 4);
    }

    // The three delete commands: what goes, what stays selected, and no
    // announcement when there was nothing to delete.
    void deleteCommands_data()
    {
        QTest::addColumn<int>("layers");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("command"); // 0 newest, 1 selected, 2 all
        QTest::addColumn<QList<int>>("left"); // lefts of the layers that stay
        QTest::addColumn<int>("selectedAfter");
        QTest::newRow("newest, other selected") << 3 << 0 << 0 << QList<int> { 0, 1 } << 0;
        QTest::newRow("newest, it selected") << 3 << 2 << 0 << QList<int> { 0, 1 } << -1;
        QTest::newRow("selected of five") << 5 << 2 << 1 << QList<int> { 0, 1, 3, 4 } << -1;
        QTest::newRow("selected, none") << 3 << -1 << 1 << QList<int> { 0, 1, 2 } << -1;
        QTest::newRow("all") << 4 << 1 << 2 << QList<int> {} << -1;
        QTest::newRow("newest of none") << 0 << -1 << 0 << QList<int> {} << -1;
        QTest::newRow("all of none") << 0 << -1 << 2 << QList<int> {} << -1;
    }
    void deleteCommands()
    {
        QFETCH(int, layers);
        QFETCH(int, selected);
        QFETCH(int, command);
        QFETCH(QList<int>, left);
        QFETCH(int, selectedAfter);
        auto doc = MakeDocument(positionalImage(64, 64));
        for (int i = 0; i < layers; ++i)
            doc->AddLayer(Rect(i, 0, i + 10, 10));
        // Needed even for -1, because adding the layers has left the newest one selected.
        doc->SelectLayer(selected);
        QSignalSpy changes(doc.get(), &CKorvelDoc::layersChanged);
        if (command == 0)
            doc->DeleteLastLayer();
        else if (command == 1)
            doc->DeleteSelectedLayer();
        else
            doc->ClearLayers();
        QList<int> lefts;
        for (int i = 0; i < doc->LayerCount(); ++i)
            lefts << doc->Layer(i)->GetRect().left;
        QCOMPARE(lefts, left);
        QCOMPARE(doc->GetSelectedIndex(), selectedAfter);
        // One signal per command, not per layer: clearing four layers announces once, and a
        // command that removes nothing stays silent.
        QCOMPARE(changes.count(), left.size() == layers ? 0 : 1);
    }

    // Moving, resizing and typing a rectangle cut the layer again from the
    // picture it was cut from and apply its own adjustments again: the
    // result equals cutting at the new place and adjusting there.
    void layerGeometry_data()
    {
        QTest::addColumn<int>("operation"); // 0 move, 1 resize, 2 set rect
        QTest::addColumn<Rect>("argument"); // move: left/top are dx/dy
        QTest::addColumn<bool>("turned");
        QTest::addColumn<Rect>("rect"); // expected rectangle, empty when refused
        // The layer starts as (10, 20, 50, 50); adding dx 15 and dy -5 gives (25, 15, 65, 45).
        QTest::newRow("move") << 0 << Rect(15, -5, 0, 0) << false << Rect(25, 15, 65, 45);
        // The quarter turn swaps 40 x 30 to 30 x 40 around a fixed top-left corner, giving (10,
        // 20, 40, 60) before the move and (25, 15, 55, 55) after it.
        QTest::newRow("move turned") << 0 << Rect(15, -5, 0, 0) << true << Rect(25, 15, 55, 55);
        // Left 160 lies beyond the 128-wide picture, yet the move is accepted: like AddLayer, it
        // does not clip the rectangle.
        QTest::newRow("move past the edge") << 0 << Rect(150, 0, 0, 0) << false << Rect(160, 20, 200, 50);
        QTest::newRow("resize") << 1 << Rect(10, 20, 80, 90) << false << Rect(10, 20, 80, 90);
        // Dragging an edge across the opposite one hands in swapped sides, 80 to 5 and 90 to 20,
        // which must come out in order.
        QTest::newRow("resize from the left") << 1 << Rect(80, 90, 5, 20) << false << Rect(5, 20, 80, 90);
        // The rectangle asked for is the one shown after the turn, so the area cut from the
        // picture has to be 40 x 70 to appear as 70 x 40.
        QTest::newRow("resize turned") << 1 << Rect(10, 20, 80, 60) << true << Rect(10, 20, 80, 60);
        QTest::newRow("set rect") << 2 << Rect(0, 0, 128, 96) << false << Rect(0, 0, 128, 96);
        QTest::newRow("set rect turned") << 2 << Rect(3, 4, 13, 54) << true << Rect(3, 4, 13, 54);
        QTest::newRow("empty refused") << 2 << Rect(3, 4, 3, 54) << false << Rect();
    }
    void layerGeometry()
    {
        QFETCH(int, operation);
        QFETCH(Rect, argument);
        QFETCH(bool, turned);
        QFETCH(Rect, rect);
        const QImage img = positionalImage(128, 96);
        auto doc = MakeDocument(img);
        // A bystander at index 0; its pixels must be the same after layer 1 has changed.
        doc->AddLayer(Rect(0, 0, 8, 8));
        doc->AddLayer(Rect(10, 20, 50, 50));
        CutLayer* target = doc->BeginAdjust(CKorvelDoc::AdjustTarget::SelectedLayer);
        QVERIFY(target->Apply(LayerAdjustment::MakeLight(30, 20)));
        if (turned)
            QVERIFY(target->Apply(LayerAdjustment::Make(LayerAdjustment::TurnRight)));
        // Follows the turn on purpose: a quarter turn and a mirror give different pixels when
        // swapped, so replaying them in the wrong order would show.
        QVERIFY(target->Apply(LayerAdjustment::Make(LayerAdjustment::Mirror)));
        doc->EndAdjust(true);
        // A copy by value, since the document's own layer is about to change.
        const CutLayer before = *doc->Layer(1);
        const QImage other = doc->Layer(0)->GetImage().Image();
        QSignalSpy changes(doc.get(), &CKorvelDoc::layersChanged);

        bool done = false;
        if (operation == 0)
            done = doc->MoveLayer(1, argument.left, argument.top);
        else if (operation == 1)
            done = doc->ResizeLayer(1, argument);
        else
            done = doc->SetLayerRect(1, argument);
        QCOMPARE(done, !rect.IsRectEmpty());
        QCOMPARE(changes.count(), done ? 1 : 0);
        const CutLayer& layer = *doc->Layer(1);
        if (!done) {
            QCOMPARE(layer.GetRect(), before.GetRect());
            QCOMPARE(layer.GetImage().Image(), before.GetImage().Image());
            return;
        }
        QCOMPARE(layer.GetRect(), rect);
        // Uses SourceRect, the area in the picture, because for a turned layer its sides are
        // swapped compared with GetRect.
        CutLayer expected(doc->PictureVersion(), layer.SourceRect());
        for (const LayerAdjustment& a : before.Adjustments())
            expected.Apply(a); // fails only where there are no pixels
        QCOMPARE(layer.GetImage().Image(), expected.GetImage().Image());
        QCOMPARE(layer.Adjustments(), before.Adjustments());
        QCOMPARE(doc->Layer(0)->GetImage().Image(), other);
        QCOMPARE(doc->GetSelectedIndex(), 1);
    }

    // After a whole-picture change, layers cut before keep their pixels
    // until they are cut again from the current picture: the selected one
    // or all, each keeping its place and its own adjustments.
    void recutFromCurrentPicture()
    {
        auto doc = MakeDocument(positionalImage(64, 48));
        doc->AddLayer(Rect(0, 0, 20, 20));
        doc->AddLayer(Rect(30, 10, 60, 40));
        CutLayer* target = doc->BeginAdjust(CKorvelDoc::AdjustTarget::SelectedLayer);
        QVERIFY(target->Apply(LayerAdjustment::Make(LayerAdjustment::TurnLeft)));
        doc->EndAdjust(true);
        const std::shared_ptr<const Picture> old = doc->PictureVersion();
        QVERIFY(!doc->RecutAllLayers()); // nothing to cut again yet

        CutLayer* picture = doc->BeginAdjust(CKorvelDoc::AdjustTarget::Picture);
        QVERIFY(picture->Apply(LayerAdjustment::MakeLight(-60, 40)));
        doc->EndAdjust(true);
        // An adjustment gives the document a new picture version instead of changing the old one,
        // which lives on through the layers that share it.
        QVERIFY(doc->PictureVersion() != old);
        QCOMPARE(doc->Layer(0)->Source(), old);
        const QImage first = doc->Layer(0)->GetImage().Image();

        QSignalSpy changes(doc.get(), &CKorvelDoc::layersChanged);
        QVERIFY(doc->RecutSelectedLayer());
        QCOMPARE(changes.count(), 1);
        const CutLayer& second = *doc->Layer(1);
        QCOMPARE(second.Source(), doc->PictureVersion());
        // The layer is 30 x 30, so its turn to the left does not alter the rectangle and the same
        // one serves for the expected cut.
        QCOMPARE(second.GetRect(), Rect(30, 10, 60, 40));
        CutLayer expected(doc->PictureVersion(), Rect(30, 10, 60, 40));
        expected.Apply(LayerAdjustment::Make(LayerAdjustment::TurnLeft));
        QCOMPARE(second.GetImage().Image(), expected.GetImage().Image());
        QCOMPARE(doc->Layer(0)->GetImage().Image(), first); // not selected: as it was

        QVERIFY(doc->RecutAllLayers());
        // This layer has no adjustments of its own, so cutting it again must equal a plain crop of
        // the current picture.
        QCOMPARE(doc->Layer(0)->GetImage().Image(), doc->GetImage()->Image().copy(0, 0, 20, 20));
        // With both layers up to date there is nothing left to cut: the call returns false and
        // sends no signal, so the count stays at 2.
        QVERIFY(!doc->RecutAllLayers());
        QCOMPARE(changes.count(), 2);
    }

    void clearThenAdd()
    {
        auto doc = MakeDocument(positionalImage(64, 64));
        doc->AddLayer(Rect(0, 0, 5, 5));
        doc->AddLayer(Rect(0, 0, 6, 6));
        doc->ClearLayers();
        QCOMPARE(doc->LayerCount(), 0);
        QVERIFY(doc->GetSelectedLayer() == nullptr);
        // The selection must follow the new layer at index 0, with nothing left over from the two
        // that were cleared.
        doc->AddLayer(Rect(1, 1, 4, 4));
        QCOMPARE(doc->LayerCount(), 1);
        QCOMPARE(doc->GetSelectedLayer(), doc->Layer(0));
    }
};

// Runs on QCoreApplication, so no display is needed; QImage works without one. The moc include has
// to follow the class, as Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestKorvelDoc)
#include "tst_korveldoc.moc"
