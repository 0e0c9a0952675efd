#include "ChildProcess.h"
#include "DocFixture.h"
#include "NoiseImage.h"

#include "doc/CutLayer.h"

#include <QTest>

#include <cstdio>

Q_DECLARE_METATYPE(Rect)
Q_DECLARE_METATYPE(std::vector<LayerAdjustment>)

namespace {

// Every pixel tells its own position, so pixels from the wrong place show.
QImage positionalImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, (x ^ y) & 0xFF));
    return img;
}

using Ops = std::vector<LayerAdjustment>;

LayerAdjustment op(LayerAdjustment::Kind kind)
{
    return LayerAdjustment::Make(kind);
}

// What a layer cut at rect and then adjusted looks like.
CutLayer cutThenAdjust(const std::shared_ptr<const Picture>& source, const Rect& rect, const Ops& ops)
{
    CutLayer layer(source, rect);
    for (const LayerAdjustment& a : ops)
        layer.Apply(a);
    return layer;
}

// Child: a big layer adjusted in every way with the address space capped a
// little above what the process uses. Each adjustment either is done right
// or fails and leaves the layer (pixels, rectangle, record) as it was.
// Prints one word per adjustment; exits 0 when all held.
int adjustUnderCap(const QStringList& args)
{
    const Rect rect(0, 0, 2000, 1500);
    const auto picture = std::make_shared<const Picture>(noiseImage(2000, 1500, 5));
    const CutLayer before(picture, rect);
    const QImage pixels = before.GetImage().Image().copy();
    capAddressSpace(args.value(0).toLongLong());

    bool held = true;
    auto check = [&](const char* what, bool ok, const CutLayer& layer, bool doneRight) {
        std::printf("%s:%s ", what, ok ? "ok" : "failed");
        const bool unchanged = layer.GetImage().Image() == pixels && layer.GetRect() == rect
            && layer.Adjustments().empty();
        held = held && (ok ? doneRight : unchanged);
    };
    {
        CutLayer layer = before;
        const bool ok = layer.Apply(LayerAdjustment::MakeLight(30, -20));
        check("light", ok, layer,
            layer.GetImage().Image().pixel(7, 7) != pixels.pixel(7, 7) && layer.Adjustments().size() == 1);
    }
    {
        CutLayer layer = before;
        const bool ok = layer.ApplyLightFrom(before, 40, 10);
        check("preview", ok, layer,
            layer.GetImage().Image().pixel(7, 7) != pixels.pixel(7, 7) && layer.Adjustments().size() == 1);
    }
    {
        CutLayer layer = before;
        const bool ok = layer.Apply(op(LayerAdjustment::Mirror));
        check("mirror", ok, layer, layer.GetImage().Image().pixel(0, 3) == pixels.pixel(1999, 3));
    }
    {
        CutLayer layer = before;
        const bool ok = layer.Apply(op(LayerAdjustment::TurnRight));
        check("quarter", ok, layer, layer.GetRect() == Rect(0, 0, 1500, 2000) && layer.GetImage().GetWidth() == 1500);
    }
    {
        CutLayer layer = before;
        const bool ok = layer.Apply(LayerAdjustment::MakeFreeTurn(33.0f));
        check("turn", ok, layer,
            layer.GetImage().GetWidth() > 2000 && layer.GetRect().Width() == layer.GetImage().GetWidth());
    }
    std::printf("\n");
    return held ? 0 : 1;
}

} // namespace

class TestCutLayer : public QObject {
    Q_OBJECT
private slots:
    // Cut at one place, adjusted, cut again at another: the pixels and the
    // rectangle are those of cutting at the new place and adjusting there.
    void recutEqualsCutThenAdjust_data()
    {
        QTest::addColumn<Ops>("ops");
        QTest::addColumn<Rect>("first");
        QTest::addColumn<Rect>("second");
        const Rect a(10, 20, 70, 60), b(35, 5, 75, 95);
        QTest::newRow("none") << Ops {} << a << b;
        QTest::newRow("light") << Ops { LayerAdjustment::MakeLight(40, -20) } << a << b;
        QTest::newRow("mirror, flip") << Ops { op(LayerAdjustment::Mirror), op(LayerAdjustment::Flip) } << a << b;
        QTest::newRow("turn right") << Ops { op(LayerAdjustment::TurnRight) } << a << b;
        QTest::newRow("turn left, light")
            << Ops { op(LayerAdjustment::TurnLeft), LayerAdjustment::MakeLight(-30, 50) } << a << b;
        QTest::newRow("free 33") << Ops { LayerAdjustment::MakeFreeTurn(33.0f) } << a << b;
        QTest::newRow("free back to 0") << Ops { LayerAdjustment::MakeFreeTurn(0.0f) } << a << b;
        QTest::newRow("mixed")
            << Ops { op(LayerAdjustment::Mirror), op(LayerAdjustment::TurnRight),
                   LayerAdjustment::MakeFreeTurn(12.5f), LayerAdjustment::MakeLight(10, 30) }
            << a << b;
        // Past the picture's edge the crop is clipped, the rectangle is not.
        QTest::newRow("to past the edge") << Ops { op(LayerAdjustment::TurnRight) } << a << Rect(180, 130, 240, 170);
        QTest::newRow("from past the edge, free turn")
            << Ops { LayerAdjustment::MakeFreeTurn(-20.0f) } << Rect(180, 130, 240, 170) << b;
        QTest::newRow("to outside the picture") << Ops { op(LayerAdjustment::Flip) } << a << Rect(300, 300, 340, 330);
    }
    void recutEqualsCutThenAdjust()
    {
        QFETCH(Ops, ops);
        QFETCH(Rect, first);
        QFETCH(Rect, second);
        const auto source = std::make_shared<const Picture>(positionalImage(200, 150));
        CutLayer layer = cutThenAdjust(source, first, ops);
        QCOMPARE(layer.Adjustments(), ops);
        QVERIFY(layer.Recut(source, second));
        const CutLayer expected = cutThenAdjust(source, second, ops);
        QCOMPARE(layer.GetRect(), expected.GetRect());
        QCOMPARE(layer.GetImage().Image(), expected.GetImage().Image());
        QCOMPARE(layer.SourceRect(), second);
        QCOMPARE(layer.Adjustments(), ops);
        // The version is shared, never copied.
        QCOMPARE(layer.Source().get(), source.get());

        // Rebuilt from its state alone (what undo keeps) it is the same again.
        CutLayer rebuilt;
        QVERIFY(CutLayer::FromState(layer.GetState(), &rebuilt));
        QCOMPARE(rebuilt.GetRect(), layer.GetRect());
        QCOMPARE(rebuilt.GetImage().Image(), layer.GetImage().Image());
    }

    // The source rectangle that shows a layer at a wanted rectangle: exact
    // for plain and quarter-turned layers, scaled with the frame for a free
    // turn.
    // A rectangle cut past the picture's edges keeps its size, while its
    // pixels lie where they were cut; the adjustments carry the cut-off
    // parts round with the pixels.
    void pixelRect_data()
    {
        QTest::addColumn<Rect>("rect");
        QTest::addColumn<Ops>("ops");
        QTest::addColumn<Rect>("pixels");
        QTest::newRow("inside") << Rect(10, 10, 50, 40) << Ops {} << Rect(10, 10, 50, 40);
        QTest::newRow("past right and bottom") << Rect(80, 60, 120, 100) << Ops {} << Rect(80, 60, 100, 80);
        QTest::newRow("past left and top") << Rect(-10, -5, 30, 20) << Ops {} << Rect(0, 0, 30, 20);
        QTest::newRow("past right, mirrored")
            << Rect(80, 0, 120, 30) << Ops { op(LayerAdjustment::Mirror) } << Rect(100, 0, 120, 30);
        QTest::newRow("past bottom, flipped")
            << Rect(0, 60, 30, 100) << Ops { op(LayerAdjustment::Flip) } << Rect(0, 80, 30, 100);
        QTest::newRow("past right, turned right")
            << Rect(80, 0, 120, 30) << Ops { op(LayerAdjustment::TurnRight) } << Rect(80, 0, 110, 20);
        QTest::newRow("past left, turned left")
            << Rect(-10, 0, 30, 20) << Ops { op(LayerAdjustment::TurnLeft) } << Rect(-10, 0, 10, 30);
        QTest::newRow("past right, turned twice")
            << Rect(80, 0, 120, 30) << Ops { op(LayerAdjustment::TurnRight), op(LayerAdjustment::TurnRight) }
            << Rect(100, 0, 120, 30);
        QTest::newRow("past right, free turn")
            << Rect(80, 0, 120, 30) << Ops { LayerAdjustment::MakeFreeTurn(30.0f) } << Rect();
        QTest::newRow("off the picture") << Rect(200, 0, 240, 30) << Ops {} << Rect(200, 0, 200, 0);
    }
    void pixelRect()
    {
        QFETCH(Rect, rect);
        QFETCH(Ops, ops);
        QFETCH(Rect, pixels);
        const auto source = std::make_shared<const Picture>(positionalImage(100, 80));
        const CutLayer layer = cutThenAdjust(source, rect, ops);
        // A free turn's pixels fill its rectangle.
        const Rect expected = pixels == Rect() ? layer.GetRect() : pixels;
        QCOMPARE(layer.PixelRect(), expected);
        QCOMPARE(layer.PixelRect().Width(), layer.GetImage().GetWidth());
        QCOMPARE(layer.PixelRect().Height(), layer.GetImage().GetHeight());
    }

    void sourceRectFor_data()
    {
        QTest::addColumn<Ops>("ops");
        QTest::addColumn<Rect>("wanted");
        QTest::addColumn<Rect>("source");
        QTest::addColumn<bool>("exact");
        QTest::newRow("plain") << Ops {} << Rect(5, 6, 45, 26) << Rect(5, 6, 45, 26) << true;
        QTest::newRow("turned right") << Ops { op(LayerAdjustment::TurnRight) } << Rect(5, 6, 45, 26)
                                      << Rect(5, 6, 25, 46) << true;
        QTest::newRow("turned twice") << Ops { op(LayerAdjustment::TurnRight), op(LayerAdjustment::TurnLeft) }
                                      << Rect(5, 6, 45, 26) << Rect(5, 6, 45, 26) << true;
        // 60 x 40 turned by 90 + a hair is 40 x 60 as a frame; twice the
        // frame's height asks for twice the source's width.
        QTest::newRow("free turn scales") << Ops { LayerAdjustment::MakeFreeTurn(90.001f) }
                                          << Rect(0, 0, 40, 120) << Rect(0, 0, 120, 40) << false;
    }
    void sourceRectFor()
    {
        QFETCH(Ops, ops);
        QFETCH(Rect, wanted);
        QFETCH(Rect, source);
        QFETCH(bool, exact);
        const auto picture = std::make_shared<const Picture>(positionalImage(200, 150));
        CutLayer layer = cutThenAdjust(picture, Rect(50, 50, 110, 90), ops);
        QCOMPARE(layer.SourceRectFor(wanted), source);
        QVERIFY(layer.Recut(picture, source));
        if (exact)
            QCOMPARE(layer.GetRect(), wanted);
    }

    // What the dialogs record: a failed or identity adjustment is not kept.
    void recordedAdjustments()
    {
        CutLayer empty(Rect(0, 0, 10, 10), Picture());
        QVERIFY(!empty.Apply(op(LayerAdjustment::Mirror)));
        QVERIFY(empty.Adjustments().empty());

        const auto picture = std::make_shared<const Picture>(positionalImage(40, 30));
        CutLayer layer(picture, Rect(0, 0, 20, 10));
        const CutLayer kept = layer;
        layer.ApplyLightFrom(kept, 0, 0);
        QVERIFY(layer.Adjustments().empty());
        layer.ApplyLightFrom(kept, 20, 0);
        layer.ApplyLightFrom(kept, 30, -10); // replaces, never adds up
        QCOMPARE(layer.Adjustments(), Ops { LayerAdjustment::MakeLight(30, -10) });
        QCOMPARE(layer.GetImage().Image(), cutThenAdjust(picture, Rect(0, 0, 20, 10), layer.Adjustments())
                                               .GetImage()
                                               .Image());
        QCOMPARE(kept.GetImage().Image(), positionalImage(40, 30).copy(0, 0, 20, 10));
    }
    // With memory running out, an adjustment of a layer is either done or
    // reported and leaves the layer as it was, at every cap.
    void lowMemoryKeepsTheLayer_data()
    {
        QTest::addColumn<int>("extraMb");
        for (int mb : { 2, 8, 20, 40, 80, 400 })
            QTest::addRow("%d MB above use", mb) << mb;
    }
    void lowMemoryKeepsTheLayer()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer reserves more address space than any cap allows");
#endif
        QFETCH(int, extraMb);
        const ChildResult r = runScenario("adjust-under-cap", { QString::number(extraMb) });
        QVERIFY2(r.finished, qPrintable("the child died: " + QString::fromLocal8Bit(r.err.right(300))));
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(r.exitCode == 0, qPrintable(out + QString::fromLocal8Bit(r.err.right(300))));
        if (qEnvironmentVariableIsSet("SHOW_REASONS"))
            qInfo() << out;
        if (extraMb >= 400)
            QVERIFY2(!out.contains("failed"), qPrintable(out));
        if (extraMb <= 2)
            QVERIFY2(out.contains("failed"), qPrintable(out));
    }
};

int main(int argc, char** argv)
{
    return testMainWithScenarios<TestCutLayer>(argc, argv, { { "adjust-under-cap", adjustUnderCap } });
}
#include "tst_cutlayer.moc"
