#include "image/LightTable.h"
#include "image/Picture.h"

#include "ChildProcess.h"
#include "NoiseImage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// Running out of memory on the way to open, adjust or turn a picture is a
// failure like any other: reported, with the picture as it was. Each case
// runs in a child process whose address space is capped a little above
// what it uses, at several caps.

namespace {

QImage noise(int w, int h)
{
    return noiseImage(w, h, 99);
}

// Child: every operation either succeeds correctly or fails with a reason
// and leaves its picture as it was. Prints one word per operation; exits 0
// when all held, 1 when one did not.
int underCap(const QStringList& args)
{
    const QString jpeg = args.value(0);
    const qint64 extraMb = args.value(1).toLongLong();
    const QImage source = noise(2000, 1500);
    Picture picture(source.copy());
    const Picture backup = picture; // as the dialogs keep one
    QImage preview = source.copy();
    const QImage previewBefore = preview.copy();
    capAddressSpace(extraMb);

    bool held = true;
    auto report = [&](const char* what, bool ok, bool right) {
        std::printf("%s:%s ", what, ok ? "ok" : "failed");
        held = held && right;
    };
    {
        Picture opened;
        const bool ok = opened.Load(jpeg);
        report("open", ok, ok ? opened.GetWidth() == 3000 : !opened.LastError().isEmpty() && !opened.IsValid());
        if (!ok)
            std::printf("(%s) ", opened.LastError().toUtf8().constData());
    }
    {
        const bool ok = picture.Light(30, -20);
        report("light", ok,
            ok ? qRed(picture.Image().pixel(5, 5)) == LightTable(30, -20)[qRed(source.pixel(5, 5))]
               : picture.Image() == source && !picture.LastError().isEmpty());
        picture = backup;
    }
    {
        const bool ok = LightTable(40, 10).ApplyFrom(source, preview);
        report("preview", ok, ok || preview == previewBefore);
    }
    {
        const bool ok = picture.Rotate2(33.0f);
        report("turn", ok, ok ? picture.GetWidth() > 2000 : picture.Image() == source && !picture.LastError().isEmpty());
        picture = backup;
    }
    {
        const bool ok = picture.RotateRight();
        report("quarter", ok, ok ? picture.GetWidth() == 1500 : picture.Image() == source);
        picture = backup;
    }
    {
        const bool ok = picture.Mirror();
        report("mirror", ok, ok ? picture.Image().pixel(0, 0) == source.pixel(1999, 0) : picture.Image() == source);
        picture = backup;
    }
    {
        Picture piece;
        const bool ok = picture.Crop(Rect(10, 10, 1900, 1400), &piece);
        report("crop", ok, ok ? piece.GetWidth() == 1890 : !piece.IsValid());
    }
    {
        QByteArray bytes;
        QString why;
        const bool ok = picture.EncodeJpeg(&bytes, &why);
        report("encode", ok, ok ? bytes.size() > 1000 : !why.isEmpty());
    }
    std::printf("\n");
    return held ? 0 : 1;
}

} // namespace

class TestLowMemory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer reserves more address space than any cap allows");
#endif
        QVERIFY(m_dir.isValid());
        m_jpeg = m_dir.filePath("big.jpg");
        QVERIFY(Picture(noise(3000, 2000)).Save(m_jpeg));
    }

    void operationsUnderCap_data()
    {
        QTest::addColumn<int>("extraMb");
        for (int mb : { 4, 12, 24, 48, 96, 400 })
            QTest::addRow("%d MB above use", mb) << mb;
    }
    void operationsUnderCap()
    {
        QFETCH(int, extraMb);
        const ChildResult r = runScenario("under-cap", { m_jpeg, QString::number(extraMb) });
        QVERIFY2(r.finished, qPrintable("the child died: " + QString::fromLocal8Bit(r.err.right(300))));
        QVERIFY2(r.exitCode == 0, qPrintable(QString::fromLocal8Bit(r.out + r.err)));
        const QString out = QString::fromUtf8(r.out);
        if (qEnvironmentVariableIsSet("SHOW_REASONS"))
            qInfo() << out;
        if (extraMb >= 400)
            QVERIFY2(!out.contains("failed"), qPrintable(out)); // the cap is not all that is tested
        // Beyond what the process may still take, a picture is refused
        // before anything is allocated, in words the window shows.
        if (extraMb <= 4)
            QVERIFY2(out.contains("open:failed") && out.contains("图片太大"), qPrintable(out));
    }

private:
    QTemporaryDir m_dir;
    QString m_jpeg;
};

int main(int argc, char** argv)
{
    return testMainWithScenarios<TestLowMemory>(argc, argv, { { "under-cap", underCap } });
}

#include "tst_lowmemory.moc"
