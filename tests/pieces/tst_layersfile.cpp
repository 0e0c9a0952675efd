#include "pieces/LayersFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

Q_DECLARE_METATYPE(LayersFile)

class TestLayersFile : public QObject {
    Q_OBJECT

private slots:
    // What is saved reads back the same, in both units, with the style and
    // the settings that were set (and none that were not).
    void roundTrip_data()
    {
        QTest::addColumn<LayersFile>("layout");
        LayersFile pixels;
        pixels.rects = { Rect(0, 0, 10, 20), Rect(-5, 3, 7, 9), Rect(100, 200, 300, 201) };
        QTest::newRow("pixels") << pixels;
        LayersFile styled = pixels;
        styled.style = LayersFile::Style { 2, 640, 480 };
        styled.name = QStringLiteral("{stem}_");
        styled.start = 1;
        styled.digits = 3;
        styled.out = QStringLiteral("pieces");
        QTest::newRow("style and settings") << styled;
        LayersFile fractions;
        fractions.units = LayersFile::Units::Fraction;
        fractions.fractions = { { 0, 0, 0.5, 1 }, { 1.0 / 3, 0.25, 2.0 / 3, 0.125 }, { -0.1, 0.9, 0.2, 0.2 } };
        fractions.style = LayersFile::Style { 1, 16, 9 };
        QTest::newRow("fractions") << fractions;
    }
    void roundTrip()
    {
        QFETCH(LayersFile, layout);
        QTemporaryDir dir;
        const QString path = dir.filePath("layout.json");
        QString error;
        QVERIFY2(layout.Save(path, &error), qPrintable(error));
        LayersFile back;
        QVERIFY2(back.Load(path, &error), qPrintable(error));
        QCOMPARE(back.units, layout.units);
        QCOMPARE(back.rects, layout.rects);
        QCOMPARE(back.fractions, layout.fractions);
        QCOMPARE(back.style, layout.style);
        QCOMPARE(back.name, layout.name);
        QCOMPARE(back.start, layout.start);
        QCOMPARE(back.digits, layout.digits);
        QCOMPARE(back.out, layout.out);
    }

    // Fractions become pixels of each picture; pixels stay as they are.
    void rectsOnAPicture()
    {
        LayersFile f;
        QString error;
        QVERIFY(f.Parse(R"({"units": "fraction", "layers": [[0.25, 0, 0.5, 0.5], [0, 0, 0.0001, 1]]})", &error));
        QCOMPARE(f.Count(), size_t(2));
        QCOMPARE(f.RectAt(0, 200, 100), Rect(50, 0, 150, 50));
        QCOMPARE(f.RectAt(0, 7, 3), Rect(2, 0, 5, 2)); // edges rounded: 1.75 -> 2, 5.25 -> 5, 1.5 -> 2
        QVERIFY(f.RectAt(1, 200, 100).IsRectEmpty()); // less than a pixel wide
        // A fraction as a window would save it comes back to the same pixels.
        const LayersFile::Fraction saved = LayersFile::ToFraction(Rect(13, 7, 401, 299), 4000, 3000);
        LayersFile g;
        g.units = LayersFile::Units::Fraction;
        g.fractions = { saved };
        QCOMPARE(g.RectAt(0, 4000, 3000), Rect(13, 7, 401, 299));
        // Loading a fresh file forgets what the last one said.
        QVERIFY(f.Parse("[[1, 2, 3, 4]]", &error));
        QCOMPARE(f.units, LayersFile::Units::Pixel);
        QCOMPARE(f.RectAt(0, 10, 10), Rect(1, 2, 4, 6));
    }

    // A file far larger than any layout (sparse, so it costs no disk) is
    // refused by its size before a byte is read, instead of exhausting the
    // memory; a layout of the most layers korvel-cut takes still fits.
    void hugeFileRefusedBySize()
    {
        QTemporaryDir dir;
        const QString huge = dir.filePath("huge-sparse-layout.json");
        QFile f(huge);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(64LL << 30));
        f.close();
        LayersFile layout;
        QString error;
        QVERIFY(!layout.Load(huge, &error));
        QVERIFY2(error.contains("huge-sparse-layout.json") && error.contains(QStringLiteral("太大")), qPrintable(error));

        // A thousand of the widest rectangles, as 保存布局 writes them, times
        // a thousand stays under the cap.
        LayersFile wide;
        for (int i = 0; i < 1000; ++i)
            wide.rects.push_back(Rect(-2000000000, -2000000000, -2000000000 + INT_MAX, -2000000000 + INT_MAX));
        QVERIFY(wide.ToJson().size() * 1000 < LayersFile::MaxFileBytes);
        const QString path = dir.filePath("wide.json");
        QVERIFY2(wide.Save(path, &error), qPrintable(error));
        QVERIFY2(layout.Load(path, &error), qPrintable(error));
        QCOMPARE(layout.Count(), size_t(1000));
    }
};

QTEST_GUILESS_MAIN(TestLayersFile)
#include "tst_layersfile.moc"
