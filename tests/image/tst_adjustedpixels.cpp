// A preview works out single pixels of what the adjustments would give;
// every one must be the pixel that applying them gives, byte for byte,
// and the preview drawn into a view must be that picture stretched.
#include "image/AdjustedPixels.h"
#include "doc/CutLayer.h"
#include "image/Picture.h"

#include <QPainter>
#include <QTest>

namespace {

QImage pattern(int w, int h, QImage::Format format)
{
    const bool alpha = format == QImage::Format_ARGB32;
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                qRgba((x * 37 + y * 11) & 255, (x * x + y * 3) & 255, (x * 5 ^ y * 9) & 255,
                    alpha ? 255 - (x * 3 + y) % 200 : 255));
    return format == QImage::Format_Grayscale8 ? img.convertToFormat(QImage::Format_Grayscale8) : img;
}

using List = std::vector<LayerAdjustment>;
using A = LayerAdjustment;

} // namespace

Q_DECLARE_METATYPE(List)

class TestAdjustedPixels : public QObject {
    Q_OBJECT
private slots:
    void sameAsApplying_data();
    void sameAsApplying();
};

void TestAdjustedPixels::sameAsApplying_data()
{
    QTest::addColumn<List>("list");
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    // The drawn preview's zoom, num / den.
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("den");
    const List light { A::MakeLight(40, -20) };
    const List turns { A::Make(A::Mirror), A::Make(A::TurnRight), A::MakeLight(-30, 50), A::Make(A::Flip),
        A::Make(A::TurnLeft) };
    const List free { A::Make(A::Flip), A::MakeFreeTurn(33.0f), A::MakeLight(10, 10) };
    const List twoFree { A::MakeFreeTurn(-17.5f), A::Make(A::Mirror), A::MakeFreeTurn(200.0f) };
    const List exact { A::MakeFreeTurn(90.0f), A::MakeFreeTurn(180.0f), A::MakeFreeTurn(0.004f) };
    // A tilted photo straightened and freed of its corners, then adjusted on.
    const List cropped { A::MakeFreeTurn(-3.0f), A::MakeCrop(Rect(3, 2, 60, 44)), A::Make(A::TurnRight),
        A::MakeCrop(Rect(-5, 7, 30, 500)) };
    const int rgb = QImage::Format_RGB32, gray = QImage::Format_Grayscale8, alpha = QImage::Format_ARGB32;
    for (int f : { rgb, gray, alpha }) {
        const char* g = f == gray ? ", gray" : f == alpha ? ", alpha" : "";
        const QSize small(61, 43);
        QTest::addRow("brightness/contrast%s", g) << light << f << small << 37 << 23;
        QTest::addRow("mirror, quarter turns, flip%s", g) << turns << f << small << 37 << 23;
        QTest::addRow("free turn after a flip%s", g) << free << f << small << 37 << 23;
        QTest::addRow("two free turns%s", g) << twoFree << f << small << 37 << 23;
        QTest::addRow("turns done exactly%s", g) << exact << f << small << 37 << 23;
        QTest::addRow("free turn cropped%s", g) << cropped << f << small << 37 << 23;
    }
    // Large enough that a zoomed-out preview reads ahead of itself.
    QTest::addRow("free turn, large picture zoomed out")
        << List { A::MakeFreeTurn(7.0f), A::Make(A::Mirror) } << rgb << QSize(2300, 1900) << 1 << 29;
}

void TestAdjustedPixels::sameAsApplying()
{
    QFETCH(List, list);
    QFETCH(int, format);
    QFETCH(QSize, size);
    const bool gray = format == QImage::Format_Grayscale8;
    QFETCH(int, num);
    QFETCH(int, den);
    const QImage base = pattern(size.width(), size.height(), QImage::Format(format));
    // Applied one by one, as the adjustment dialogs used to while open.
    Picture applied(base);
    Rect rect(0, 0, base.width(), base.height());
    for (const LayerAdjustment& a : list)
        QVERIFY(a.Apply(applied, rect));
    const QImage want = applied.Image();

    const AdjustedPixels preview(base, list);
    QCOMPARE(preview.Size(), want.size());
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            const quint32 got = preview.Pixel(x, y);
            const quint32 expected
                = gray ? want.constScanLine(y)[x] : reinterpret_cast<const quint32*>(want.constScanLine(y))[x];
            if (got != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 != %4").arg(x).arg(y).arg(got, 0, 16).arg(expected, 0, 16)));
        }
    }

    // A deferred layer realised equals the applied one, and its preview
    // drawn at an odd zoom is that picture stretched.
    CutLayer layer(Rect(3, 4, 3 + base.width(), 4 + base.height()), Picture(base));
    for (const LayerAdjustment& a : list)
        QVERIFY(layer.Defer(a));
    QCOMPARE(layer.GetRect(), Rect(3, 4, 3 + want.width(), 4 + want.height()));
    const QRect target(-2, 1, want.width() * num / den, want.height() * num / den);
    QImage drawn(90, 80, QImage::Format_RGB32), stretched(90, 80, QImage::Format_RGB32);
    drawn.fill(Qt::black);
    stretched.fill(Qt::black);
    {
        QPainter p(&drawn);
        layer.Draw(p, target);
        QPainter q(&stretched);
        applied.Draw(q, target);
    }
    QCOMPARE(drawn, stretched);
    QVERIFY(layer.Realise());
    QVERIFY(!layer.HasPending());
    QCOMPARE(layer.GetImage().Image(), want);
}

QTEST_MAIN(TestAdjustedPixels)
#include "tst_adjustedpixels.moc"
