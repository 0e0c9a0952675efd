#include "DocFixture.h"

#include "AnsweringExportUi.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QImage positionalImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 9) & 0xFF, (y * 13) & 0xFF, ((x + y) * 3) & 0xFF));
    return img;
}

// What the user sees of a document: the picture, and every layer's
// rectangle and pixels in order.
struct Snapshot {
    QImage picture;
    QList<Rect> rects;
    QList<QImage> pixels;

    explicit Snapshot(const CKorvelDoc& doc)
        : picture(doc.GetImage()->Image())
    {
        for (int i = 0; i < doc.LayerCount(); ++i) {
            rects << doc.Layer(i)->GetRect();
            pixels << doc.Layer(i)->GetImage().Image();
        }
    }
    // Empty when equal, else what differs.
    QString Diff(const Snapshot& other) const
    {
        if (picture != other.picture)
            return QStringLiteral("picture");
        if (rects != other.rects)
            return QStringLiteral("rectangles: %1 vs %2 layers").arg(rects.size()).arg(other.rects.size());
        for (int i = 0; i < pixels.size(); ++i)
            if (pixels[i] != other.pixels[i])
                return QStringLiteral("pixels of layer %1").arg(i);
        return QString();
    }
};

// One adjustment dialog run, driven the way the dialogs drive their target:
// mirrors, flips and quarter turns applied in place and kept; free turns and
// brightness/contrast worked out again from the kept copy at each change.
void RandomAdjustment(CKorvelDoc& doc, CKorvelDoc::AdjustTarget target, QRandomGenerator& rng)
{
    CutLayer* work = doc.BeginAdjust(target);
    if (!work)
        return;
    CutLayer kept = *work;
    float total = 0;
    const int presses = rng.bounded(1, 4);
    for (int i = 0; i < presses; ++i) {
        switch (rng.bounded(6)) {
        case 0:
            work->ApplyLightFrom(kept, rng.bounded(-100, 101), rng.bounded(-100, 101));
            break;
        case 1:
            total += float(rng.bounded(-900, 900)) / 10.0f;
            *work = kept;
            work->Apply(LayerAdjustment::MakeFreeTurn(total));
            break;
        default: {
            const LayerAdjustment::Kind kinds[] = { LayerAdjustment::Mirror, LayerAdjustment::Flip,
                LayerAdjustment::TurnRight, LayerAdjustment::TurnLeft };
            work->Apply(LayerAdjustment::Make(kinds[rng.bounded(4)]));
            kept = *work;
            break;
        }
        }
        doc.AdjustPreviewChanged();
    }
    // Now and then the dialog is cancelled.
    doc.EndAdjust(rng.bounded(5) != 0, QStringLiteral("adjust"));
}

Rect RandomRect(QRandomGenerator& rng, int w, int h)
{
    const int x = rng.bounded(-10, w), y = rng.bounded(-10, h);
    return Rect(x, y, x + rng.bounded(1, w / 2), y + rng.bounded(1, h / 2));
}

// One random edit; every kind of change the user can make.
void RandomEdit(CKorvelDoc& doc, QRandomGenerator& rng)
{
    const int w = doc.GetImage()->GetWidth(), h = doc.GetImage()->GetHeight();
    const int layers = doc.LayerCount();
    const int layer = layers > 0 ? rng.bounded(layers) : 0;
    switch (rng.bounded(13)) {
    case 0:
    case 1:
    case 2:
        doc.AddLayer(RandomRect(rng, w, h));
        break;
    case 3:
        doc.AddLayers({ RandomRect(rng, w, h), RandomRect(rng, w, h), Rect(5, 5, 5, 9) });
        break;
    case 4:
        doc.MoveLayer(layer, rng.bounded(-30, 31), rng.bounded(-30, 31));
        break;
    case 5:
        doc.ResizeLayer(layer, RandomRect(rng, w, h));
        break;
    case 6:
        doc.SetLayerRect(layer, RandomRect(rng, w, h));
        break;
    case 7:
        doc.DeleteLastLayer();
        break;
    case 8:
        doc.SelectLayer(rng.bounded(-1, layers + 1));
        doc.DeleteSelectedLayer();
        break;
    case 9:
        if (rng.bounded(4) == 0)
            doc.ClearLayers();
        break;
    case 10:
        doc.SelectLayer(layer);
        RandomAdjustment(doc, CKorvelDoc::AdjustTarget::SelectedLayer, rng);
        break;
    case 11:
        RandomAdjustment(doc, CKorvelDoc::AdjustTarget::Picture, rng);
        break;
    case 12:
        doc.SelectLayer(layer);
        if (rng.bounded(2))
            doc.RecutSelectedLayer();
        else
            doc.RecutAllLayers();
        break;
    }
}

qint64 Bytes(const QImage& img)
{
    return img.sizeInBytes();
}

} // namespace

class TestUndo : public QObject {
    Q_OBJECT
private slots:
    // Random edits, then every step undone one by one: each undo gives back
    // exactly the state before its step (rectangles, layer pixels and
    // picture), down to the start; redoing goes forward through the same
    // states. An edit that made no step (a cancelled dialog, a delete with
    // nothing to delete) changed nothing.
    void randomEditsUndoAndRedo_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : { 1u, 2u, 3u, 7u, 42u, 1234u, 99991u, 2024u })
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void randomEditsUndoAndRedo()
    {
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        auto doc = MakeDocument(positionalImage(120, 90));
        std::vector<Snapshot> history { Snapshot(*doc) };
        for (int i = 0; i < 60; ++i) {
            RandomEdit(*doc, rng);
            QVERIFY(!doc->CanRedo());
            const Snapshot now(*doc);
            if (doc->UndoCount() == int(history.size()))
                history.push_back(now);
            else
                QVERIFY2(doc->UndoCount() == int(history.size()) - 1 && now.Diff(history.back()).isEmpty(),
                    qPrintable(QStringLiteral("edit %1 changed the document without a step").arg(i)));
        }
        QVERIFY(history.size() > 20);
        QCOMPARE(doc->UndoMemory() <= doc->UndoMemoryLimit(), true);

        for (int k = int(history.size()) - 1; k > 0; --k) {
            QVERIFY(doc->CanUndo());
            doc->Undo();
            const QString diff = Snapshot(*doc).Diff(history[size_t(k - 1)]);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("undo to %1: %2").arg(k - 1).arg(diff)));
        }
        QVERIFY(!doc->CanUndo());
        for (size_t k = 1; k < history.size(); ++k) {
            QVERIFY(doc->CanRedo());
            doc->Redo();
            const QString diff = Snapshot(*doc).Diff(history[k]);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("redo to %1: %2").arg(k).arg(diff)));
        }
        QVERIFY(!doc->CanRedo());
    }

    // What the steps keep: nothing for layer edits (the version their
    // layers were cut from is the one shown) and for mirrors and turns of
    // the picture; the old picture for a brightness change, and not even
    // that while a layer cut from it holds it anyway.
    void memoryKeptBySteps()
    {
        const QImage img = positionalImage(400, 300);
        auto edited = MakeDocument(img);
        for (int i = 0; i < 5; ++i)
            edited->AddLayer(Rect(i * 20, i * 10, i * 20 + 100, i * 10 + 80));
        edited->MoveLayer(2, 7, -3);
        edited->ResizeLayer(1, Rect(0, 0, 50, 60));
        edited->DeleteLastLayer();
        edited->ClearLayers();
        QCOMPARE(edited->UndoCount(), 9);
        QCOMPARE(edited->UndoMemory(), 0);

        auto doc = MakeDocument(img);
        auto adjustPicture = [&](LayerAdjustment a) {
            doc->BeginAdjust(CKorvelDoc::AdjustTarget::Picture)->Apply(a);
            doc->EndAdjust(true, QStringLiteral("picture"));
        };
        std::weak_ptr<const Picture> original = doc->PictureVersion();
        adjustPicture(LayerAdjustment::Make(LayerAdjustment::Mirror));
        adjustPicture(LayerAdjustment::Make(LayerAdjustment::TurnRight));
        QCOMPARE(doc->UndoMemory(), 0);
        // Nothing holds the original: it is gone, and comes back by turning
        // and mirroring back.
        QVERIFY(original.expired());
        doc->Undo();
        doc->Undo();
        QCOMPARE(doc->GetImage()->Image(), img);
        doc->Redo();
        doc->Redo();

        const qint64 picture = Bytes(doc->GetImage()->Image());
        adjustPicture(LayerAdjustment::MakeLight(30, 10));
        QCOMPARE(doc->UndoMemory(), picture);

        // A layer cut from the current picture: the next change's step
        // shares that version with the layer.
        doc->AddLayer(Rect(0, 0, 10, 10));
        adjustPicture(LayerAdjustment::MakeLight(-20, 0));
        QCOMPARE(doc->UndoMemory(), picture);
    }

    // Past the memory limit the oldest steps are given up, and the
    // document says how many.
    void memoryLimitDropsOldestSteps()
    {
        const QImage img = positionalImage(200, 100);
        auto doc = MakeDocument(img);
        doc->SetUndoMemoryLimit(Bytes(img) * 3 / 2);
        QSignalSpy dropped(doc.get(), &CKorvelDoc::undoStepsDropped);
        auto brighten = [&](int b) {
            doc->BeginAdjust(CKorvelDoc::AdjustTarget::Picture)->Apply(LayerAdjustment::MakeLight(b, 0));
            doc->EndAdjust(true, QStringLiteral("brighter"));
        };
        brighten(10);
        QCOMPARE(dropped.count(), 0);
        const QImage afterFirst = doc->GetImage()->Image();
        brighten(20);
        // Two old pictures would be kept: the first step goes.
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.first().first().toInt(), 1);
        QVERIFY(doc->UndoMemory() <= doc->UndoMemoryLimit());
        QCOMPARE(doc->UndoCount(), 1);
        doc->Undo();
        QCOMPARE(doc->GetImage()->Image(), afterFirst);
        QVERIFY(!doc->CanUndo());
        doc->Undo(); // nothing left to take back
        QCOMPARE(doc->GetImage()->Image(), afterFirst);
        QVERIFY(doc->CanRedo());
    }

    // Which layers would be lost: those not, as they stand, in the files of
    // the last export that wrote every layer. Undoing back to an exported
    // state counts as exported again.
    void unexportedLayers()
    {
        QTemporaryDir dir;
        auto doc = MakeDocument(positionalImage(100, 80));
        doc->AddLayers({ Rect(0, 0, 10, 10), Rect(10, 0, 20, 10), Rect(20, 0, 30, 10) });
        QCOMPARE(doc->UnexportedLayerCount(), 3);
        AnsweringExportUi ui(dir.path());
        doc->OnFileSave(ui);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
        QCOMPARE(doc->UnexportedLayerCount(), 0);
        doc->MoveLayer(1, 5, 5);
        QCOMPARE(doc->UnexportedLayerCount(), 1);
        doc->Undo();
        QCOMPARE(doc->UnexportedLayerCount(), 0);
        doc->Redo();
        doc->AddLayer(Rect(50, 50, 60, 60));
        QCOMPARE(doc->UnexportedLayerCount(), 2);
        doc->DeleteLastLayer();
        QCOMPARE(doc->UnexportedLayerCount(), 1);

        // An export that kept an existing file instead of writing a layer
        // is not complete: nothing more counts as exported.
        ui.SetAnswer(SVTIP_NO);
        doc->OnFileSave(ui);
        QCOMPARE(doc->UnexportedLayerCount(), 1);
        ui.SetAnswer(SVTIP_ALL);
        doc->OnFileSave(ui);
        QCOMPARE(doc->UnexportedLayerCount(), 0);
    }

    // A cancelled dialog, or OK without a change, makes no step; several
    // rectangles at once make one.
    void whatMakesAStep()
    {
        auto doc = MakeDocument(positionalImage(100, 80));
        doc->AddLayers({ Rect(0, 0, 10, 10), Rect(20, 20, 40, 40), Rect(1, 1, 1, 5) });
        QCOMPARE(doc->LayerCount(), 2);
        QCOMPARE(doc->UndoCount(), 1);
        QCOMPARE(doc->GetSelectedIndex(), 1);
        doc->BeginAdjust(CKorvelDoc::AdjustTarget::SelectedLayer)->Apply(LayerAdjustment::Make(LayerAdjustment::Flip));
        QVERIFY(!doc->CanUndo()); // not while a dialog is open
        doc->EndAdjust(false);
        doc->BeginAdjust(CKorvelDoc::AdjustTarget::Picture);
        doc->EndAdjust(true);
        QCOMPARE(doc->UndoCount(), 1);
        doc->Undo();
        QCOMPARE(doc->LayerCount(), 0);
        QCOMPARE(doc->GetSelectedIndex(), -1);
        doc->Redo();
        QCOMPARE(doc->LayerCount(), 2);
        QCOMPARE(doc->GetSelectedIndex(), 1);
    }

    // A rename is one step of its own, undone and redone like any other;
    // the name travels with the layer through moves, deletions and their
    // undoing. A name that cannot stand in a file name makes no step.
    void renameUndoRedo()
    {
        auto doc = MakeDocument(positionalImage(100, 80));
        doc->AddLayers({ Rect(0, 0, 10, 10), Rect(10, 0, 20, 10) });
        const int steps = doc->UndoCount();
        QVERIFY(doc->RenameLayer(1, QStringLiteral("天空")));
        QCOMPARE(doc->UndoCount(), steps + 1);
        QVERIFY(doc->RenameLayer(1, QStringLiteral("天空"))); // unchanged: no step
        QCOMPARE(doc->UndoCount(), steps + 1);
        QCOMPARE(doc->Layer(1)->Name(), QStringLiteral("天空"));
        doc->Undo();
        QCOMPARE(doc->Layer(1)->Name(), QString());
        doc->Redo();
        QCOMPARE(doc->Layer(1)->Name(), QStringLiteral("天空"));

        QVERIFY(doc->MoveLayer(1, 3, 4));
        QCOMPARE(doc->Layer(1)->Name(), QStringLiteral("天空"));
        doc->Undo();
        QCOMPARE(doc->Layer(1)->Name(), QStringLiteral("天空"));
        QCOMPARE(doc->Layer(1)->GetRect(), Rect(10, 0, 20, 10));
        doc->DeleteLayer(1);
        doc->Undo();
        QCOMPARE(doc->Layer(1)->Name(), QStringLiteral("天空"));
        doc->Undo(); // the rename
        QCOMPARE(doc->Layer(1)->Name(), QString());
        QCOMPARE(doc->Layer(1)->GetRect(), Rect(10, 0, 20, 10));

        const int before = doc->UndoCount();
        for (const char* bad : { "a/b", "..", "x..y", "a\\b", "tab\there" }) {
            QString why;
            QVERIFY2(!doc->RenameLayer(0, QString::fromUtf8(bad), &why), bad);
            QVERIFY(!why.isEmpty());
        }
        QCOMPARE(doc->UndoCount(), before);
        QCOMPARE(doc->Layer(0)->Name(), QString());
    }

    // Output settings are a step too, and a renamed layer is no longer the
    // one that was exported.
    void outputSettingsAndExportState()
    {
        QTemporaryDir dir;
        auto doc = MakeDocument(positionalImage(100, 80));
        doc->AddLayers({ Rect(0, 0, 10, 10) });
        AnsweringExportUi ui(dir.path());
        doc->OnFileSave(ui);
        QCOMPARE(doc->UnexportedLayerCount(), 0);
        QVERIFY(doc->RenameLayer(0, QStringLiteral("a")));
        QCOMPARE(doc->UnexportedLayerCount(), 1);
        doc->Undo();
        QCOMPARE(doc->UnexportedLayerCount(), 0);
        LayerOutput png;
        png.kind = PieceFormat::Kind::Png;
        QVERIFY(doc->SetLayerOutput(0, png));
        QCOMPARE(doc->Layer(0)->Output(), png);
        doc->Undo();
        QVERIFY(doc->Layer(0)->Output().IsEmpty());
        doc->Redo();
        QCOMPARE(doc->Layer(0)->Output(), png);
        // 图层属性: rectangle, name and settings in one step.
        const int steps = doc->UndoCount();
        QVERIFY(doc->EditLayer(0, Rect(5, 5, 25, 15), QStringLiteral("b"), LayerOutput()));
        QCOMPARE(doc->UndoCount(), steps + 1);
        QCOMPARE(doc->Layer(0)->GetRect(), Rect(5, 5, 25, 15));
        QCOMPARE(doc->Layer(0)->Name(), QStringLiteral("b"));
        doc->Undo();
        QCOMPARE(doc->Layer(0)->GetRect(), Rect(0, 0, 10, 10));
        QCOMPARE(doc->Layer(0)->Name(), QString());
        QCOMPARE(doc->Layer(0)->Output(), png);
    }
};

QTEST_GUILESS_MAIN(TestUndo)
#include "tst_undo.moc"
