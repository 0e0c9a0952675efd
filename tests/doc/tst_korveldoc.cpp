#include "doc/CKorvelDoc.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A 640 x 480 picture whose every pixel tells its own position, so a crop
// taken from the wrong place or of the wrong size shows.
QImage positionalImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4) | (y >> 8)));
    return img;
}

void openPicture(CKorvelDoc& doc, const QImage& img)
{
    doc.m_wholeImage.cutImage = Picture(img);
    doc.m_wholeImage.cutRect = Rect(0, 0, img.width(), img.height());
}

} // namespace

class TestKorvelDoc : public QObject {
    Q_OBJECT
private slots:
    void constructedState()
    {
        CKorvelDoc doc;
        QVERIFY(!doc.GetImage()->IsValid());
        QCOMPARE(doc.GetImage()->GetWidth(), 0);
        QCOMPARE(doc.m_wholeImage.cutRect, Rect(0, 0, 0, 0));
        QCOMPARE(doc.m_rcSelect, Rect(-1, -1, 0, 0));
        QCOMPARE(doc.m_dZoom, 1.0);
        QVERIFY(doc.GetSelectedLayer() == nullptr);
        QVERIFY(doc.OnNewDocument());
        doc.AddLayer(Rect(0, 0, 10, 10));
        QCOMPARE(doc.LayerCount(), 0);
    }

    void openSetsRectAndZoom()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.bmp");
        QVERIFY(positionalImage(64, 48).save(path, "BMP"));
        CKorvelDoc doc;
        doc.m_dZoom = 3.0;
        QString reason;
        QVERIFY(doc.OnOpenDocument(path, &reason));
        QCOMPARE(doc.m_dZoom, 1.0);
        QCOMPARE(doc.m_wholeImage.cutRect, Rect(0, 0, 64, 48));
        QCOMPARE(doc.LayerCount(), 0);
    }

    void openRejectsNonPicture()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.jpg");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("just some text, not a picture\n");
        f.close();
        CKorvelDoc doc;
        QString reason;
        QVERIFY(!doc.OnOpenDocument(path, &reason));
        QVERIFY(!reason.isEmpty());
        QVERIFY(!doc.GetImage()->IsValid());
        QCOMPARE(doc.m_wholeImage.cutRect, Rect(0, 0, 0, 0));
    }

    void addLayer_data()
    {
        QTest::addColumn<Rect>("rect");
        QTest::addColumn<bool>("made");
        QTest::addColumn<QSize>("pictureSize");
        QTest::newRow("top-left 100x50") << Rect(0, 0, 100, 50) << true << QSize(100, 50);
        QTest::newRow("past right edge") << Rect(600, 0, 700, 50) << true << QSize(40, 50);
        QTest::newRow("past bottom-right") << Rect(630, 470, 700, 500) << true << QSize(10, 10);
        QTest::newRow("no width") << Rect(10, 10, 10, 50) << false << QSize();
        QTest::newRow("no height") << Rect(10, 10, 50, 10) << false << QSize();
        QTest::newRow("wholly outside") << Rect(700, 0, 800, 50) << true << QSize(0, 0);
    }
    void addLayer()
    {
        QFETCH(Rect, rect);
        QFETCH(bool, made);
        QFETCH(QSize, pictureSize);
        CKorvelDoc doc;
        const QImage img = positionalImage(640, 480);
        openPicture(doc, img);
        doc.AddLayer(rect);
        QCOMPARE(doc.LayerCount(), made ? 1 : 0);
        if (!made) {
            QVERIFY(doc.GetSelectedLayer() == nullptr);
            return;
        }
        CutLayer* layer = doc.Layer(0);
        QCOMPARE(doc.GetSelectedLayer(), layer);
        QCOMPARE(layer->cutRect, rect); // kept as given, never clipped
        QCOMPARE(layer->cutImage.GetWidth(), pictureSize.width());
        QCOMPARE(layer->cutImage.GetHeight(), pictureSize.height());
        if (pictureSize.isEmpty()) {
            QVERIFY(!layer->cutImage.IsValid());
            return;
        }
        const QImage& cut = layer->cutImage.Image();
        QCOMPARE(cut.pixel(0, 0), img.pixel(rect.left, rect.top));
        QCOMPARE(cut.pixel(cut.width() - 1, cut.height() - 1),
                 img.pixel(rect.left + cut.width() - 1, rect.top + cut.height() - 1));
    }

    void layersAreIndependentOfThePicture()
    {
        CKorvelDoc doc;
        openPicture(doc, positionalImage(64, 64));
        doc.AddLayer(Rect(0, 0, 8, 8));
        const QRgb before = doc.Layer(0)->cutImage.Image().pixel(3, 3);
        doc.GetImage()->Image().fill(Qt::black);
        QCOMPARE(doc.Layer(0)->cutImage.Image().pixel(3, 3), before);
        doc.Layer(0)->cutImage.Image().fill(Qt::white);
        QCOMPARE(doc.GetImage()->Image().pixel(3, 3), qRgb(0, 0, 0));
    }

    void selectionTable()
    {
        CKorvelDoc doc;
        openPicture(doc, positionalImage(64, 64));
        for (int i = 0; i < 3; ++i)
            doc.AddLayer(Rect(i, i, i + 10, i + 10));
        QCOMPARE(doc.GetSelectedLayer(), doc.Layer(2));
        doc.SelectLayer(0);
        QCOMPARE(doc.GetSelectedLayer(), doc.Layer(0));
        doc.SelectLayer(3);
        QCOMPARE(doc.GetSelectedLayer(), doc.Layer(0));
        doc.SelectLayer(100);
        QCOMPARE(doc.GetSelectedIndex(), 0);
        doc.SelectLayer(-1);
        QVERIFY(doc.GetSelectedLayer() == nullptr);
        doc.SelectLayer(1);
        doc.SelectLayer(-7);
        QCOMPARE(doc.GetSelectedIndex(), -1);
    }

    void deleteKeepsOrderAndSelection()
    {
        CKorvelDoc doc;
        openPicture(doc, positionalImage(64, 64));
        for (int i = 0; i < 5; ++i)
            doc.AddLayer(Rect(i, 0, i + 10, 10));
        doc.SelectLayer(1);
        CutLayer* selected = doc.Layer(1);
        doc.DeleteLayer(3); // another layer: selection stays
        QCOMPARE(doc.GetSelectedLayer(), selected);
        QCOMPARE(doc.LayerCount(), 4);
        QCOMPARE(doc.Layer(3)->cutRect.left, 4);
        doc.DeleteLayer(1); // the selected one: selection cleared
        QVERIFY(doc.GetSelectedLayer() == nullptr);
        QCOMPARE(doc.Layer(0)->cutRect.left, 0);
        QCOMPARE(doc.Layer(1)->cutRect.left, 2);
        QCOMPARE(doc.Layer(2)->cutRect.left, 4);
    }

    void clearThenAdd()
    {
        CKorvelDoc doc;
        openPicture(doc, positionalImage(64, 64));
        doc.AddLayer(Rect(0, 0, 5, 5));
        doc.AddLayer(Rect(0, 0, 6, 6));
        doc.ClearLayers();
        QCOMPARE(doc.LayerCount(), 0);
        QVERIFY(doc.GetSelectedLayer() == nullptr);
        doc.AddLayer(Rect(1, 1, 4, 4));
        QCOMPARE(doc.LayerCount(), 1);
        QCOMPARE(doc.GetSelectedLayer(), doc.Layer(0));
    }
};

QTEST_GUILESS_MAIN(TestKorvelDoc)
#include "tst_korveldoc.moc"
