#include "pieces/CutJob.h"
#include "pieces/ExportPlan.h"
#include "codec/JpegDecoder.h"
#include "image/Picture.h"

#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool savePicture(const QImage& image, const QString& path)
{
    return path.endsWith(".bmp") ? image.save(path, "BMP") : Picture(image).Save(path);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Four pieces of a 120 x 90 picture: two inside, one clipped by the
// right edge, one wholly outside.
ExportPlan planFor(const QString& picture, const QString& folder)
{
    ExportPlan::Naming naming;
    naming.folder = folder;
    naming.name = QStringLiteral("p");
    const std::vector<ExportPlan::Layer> layers { { Rect(0, 0, 40, 30), {}, 0 }, { Rect(16, 8, 80, 72), {}, 0 },
        { Rect(100, 50, 140, 90), {}, 0 }, { Rect(200, 0, 240, 20), {}, 0 } };
    ExportPlan plan = ExportPlan::Make(naming, 120, 90, layers);
    plan.picture = picture;
    return plan;
}

} // namespace

class TestCutJob : public QObject {
    Q_OBJECT

private slots:
    // Whether streamed (upright JPEG) or read whole (BMP): each piece's
    // state follows the plan, a piece marked skip keeps its file as it
    // was, and every written file is a picture of the piece's size.
    void eachPieceAccountedFor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("JPEG, in bands") << "pic.jpg";
        QTest::newRow("BMP, read whole") << "pic.bmp";
    }
    void eachPieceAccountedFor()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString picture = dir.filePath(name);
        QVERIFY(savePicture(fixtures::pattern(120, 90), picture));
        ExportPlan plan = planFor(picture, dir.path());
        QFile kept(plan.pieces[0].path);
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("old") == 3);
        kept.close();
        plan.pieces[0].skip = true;

        CutJob cutter(1);
        const CutJob::Result result = cutter.Cut(plan);
        QVERIFY2(result.readError.isEmpty(), qPrintable(result.readError));
        QVERIFY(!result.damaged);
        QCOMPARE(result.pieces.size(), size_t(4));
        QCOMPARE(result.pieces[0].state, PieceResult::Kept);
        QCOMPARE(result.pieces[1].state, PieceResult::Written);
        QCOMPARE(result.pieces[2].state, PieceResult::Written);
        QCOMPARE(result.pieces[3].state, PieceResult::Outside);
        QCOMPARE(result.Written(), 2);
        QCOMPARE(readAll(plan.pieces[0].path), QByteArray("old"));
        QVERIFY(!QFile::exists(plan.pieces[3].path));
        for (int i : { 1, 2 }) {
            Picture piece;
            QVERIFY2(piece.Load(plan.pieces[size_t(i)].path), qPrintable(plan.pieces[size_t(i)].path));
            QCOMPARE(QSize(piece.GetWidth(), piece.GetHeight()), plan.pieces[size_t(i)].size);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 4); // the picture, two pieces, the kept file
    }

    // A picture that changed after its names were planned (another size)
    // is not cut: the names may no longer be its own.
    void changedPictureNotCut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("JPEG") << "pic.jpg";
        QTest::newRow("BMP") << "pic.bmp";
    }
    void changedPictureNotCut()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString picture = dir.filePath(name);
        const ExportPlan plan = planFor(picture, dir.path());
        QVERIFY(savePicture(fixtures::pattern(100, 90), picture));
        const CutJob::Result result = CutJob(1).Cut(plan);
        QVERIFY2(result.readError.contains(QStringLiteral("100 × 90")), qPrintable(result.readError));
        QCOMPARE(result.Written(), 0);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { name });
    }

    // Stopped before it starts: nothing is read or written and every
    // wanted piece says it was interrupted.
    void cancelledWritesNothing()
    {
        QTemporaryDir dir;
        const QString picture = dir.filePath("pic.jpg");
        QVERIFY(savePicture(fixtures::pattern(120, 90), picture));
        const std::atomic<bool> stop { true };
        CutJob cutter(1);
        cutter.SetCancel(&stop);
        const CutJob::Result result = cutter.Cut(planFor(picture, dir.path()));
        QCOMPARE(result.Written(), 0);
        QCOMPARE(result.pieces[0].state, PieceResult::Failed);
        QCOMPARE(result.pieces[3].state, PieceResult::Outside);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "pic.jpg" });
    }
};

QTEST_GUILESS_MAIN(TestCutJob)
#include "tst_cutjob.moc"
