#include "pieces/CutJob.h"
#include "pieces/ExportPlan.h"
#include "codec/RowSource.h"
#include "codec/jpeg/JpegDecoder.h"
#include "codec/PictureHeader.h"
#include "image/Picture.h"

#include "Fixtures.h"
#include "LibraryPictures.h"
#include "codec/RowLayout.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <turbojpeg.h>

#include <cstring>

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

// Rows of a picture in memory, handed out in bands as a reader would.
class ImageRows : public RowSource {
public:
    explicit ImageRows(QImage image)
        : m_image(std::move(image))
    {
        m_width = m_image.width();
        m_height = m_image.height();
        m_format = m_image.format();
    }
    int ReadRows(uchar* dest, qsizetype stride, int count) override
    {
        const int n = std::min(count, m_height - m_next);
        for (int i = 0; i < n; ++i)
            memcpy(dest + i * stride, m_image.constScanLine(m_next + i), size_t(m_width) * 4);
        m_next += n;
        return n;
    }

private:
    QImage m_image;
};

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

    // From rows handed in (no file behind them): every piece is cut from
    // the bands, the same bytes as the piece cut from the picture in
    // memory, and a piece outside is accounted for.
    void fromHandedInRows()
    {
        QTemporaryDir dir;
        const QImage image = fixtures::pattern(120, 90).convertToFormat(QImage::Format_RGB32);
        std::vector<PieceOrder> orders(3);
        orders[0].rect = Rect(0, 0, 40, 30);
        orders[1].rect = Rect(16, 8, 120, 90);
        orders[2].rect = Rect(); // outside
        for (size_t i = 0; i < orders.size(); ++i)
            orders[i].path = dir.filePath(QString("r%1.jpg").arg(i));
        ImageRows rows(image);
        const CutJob::Result result = CutJob(2).Run(rows, orders);
        QVERIFY2(result.readError.isEmpty(), qPrintable(result.readError));
        QCOMPARE(result.pieces[2].state, PieceResult::Outside);
        for (size_t i : { size_t(0), size_t(1) }) {
            QVERIFY2(result.pieces[i].IsWritten(), qPrintable(result.pieces[i].error));
            QByteArray expected;
            QVERIFY(Picture(image.copy(orders[i].rect.toQRect())).EncodeJpeg(&expected));
            QCOMPARE(readAll(orders[i].path), expected);
        }
    }

    // Pieces with ready pixels are decided one by one in their order: by
    // the time a piece is decided (and settled), every piece written before
    // it is whole at its name and nothing after it is there; "leave" keeps
    // the file as it was, "stop" writes nothing more. With a lossless format
    // the pieces still as loaded are the file's blocks (its quality), the
    // others encoded.
    void readyPiecesDecidedInTurn_data()
    {
        QTest::addColumn<bool>("lossless");
        QTest::addColumn<QString>("decisions"); // per piece: w write, r replace, l leave, s stop
        QTest::addColumn<QString>("expected"); // per piece: c copied, e encoded, o old file, - none
        QTest::newRow("encoded") << false << "wwlrw" << "eeoee";
        QTest::newRow("lossless") << true << "wwlrw" << "ceoce";
        QTest::newRow("lossless, stopped") << true << "wwls-" << "ceoo-";
    }
    void readyPiecesDecidedInTurn()
    {
        QFETCH(bool, lossless);
        QFETCH(QString, decisions);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString source = fixtures::writeFile(dir, "source.jpg", fixtures::tjEncode(fixtures::pattern(256, 128), TJSAMP_420, 70));
        PictureHeader header;
        QString why;
        QVERIFY2(PictureHeader::Read(source, &header, &why), qPrintable(why));
        Picture whole;
        QVERIFY(whole.Load(source));
        // On the 16-pixel grid but the second and the last.
        const std::vector<Rect> rects { Rect(0, 0, 64, 48), Rect(8, 8, 40, 40), Rect(64, 16, 128, 64),
            Rect(128, 32, 200, 128), Rect(3, 70, 90, 110) };
        const QByteArray old("OLD");
        std::vector<PieceOrder> orders(rects.size());
        for (size_t i = 0; i < rects.size(); ++i) {
            Picture piece;
            QVERIFY(whole.Crop(rects[i], &piece));
            orders[i].ready = piece;
            orders[i].path = dir.filePath(QString("r%1.jpg").arg(i));
            if (expected[int(i)] == 'o')
                QVERIFY(fixtures::writeFile(dir, QString("r%1.jpg").arg(i), old).size() > 0);
        }
        const auto present = [&] {
            QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            names.removeAll("source.jpg");
            return names;
        };
        CutJob job(3);
        PieceFormat format;
        if (lossless)
            format.lossless = PieceFormat::Lossless::Auto;
        job.SetFormat(format);
        std::vector<size_t> asked;
        QStringList wrong;
        job.SetDecide([&](size_t i, const std::function<void()>& settle) {
            settle();
            asked.push_back(i);
            QStringList expectedNow;
            for (size_t k = 0; k < orders.size(); ++k)
                if ((k < i && (decisions[int(k)] == 'w' || decisions[int(k)] == 'r')) || expected[int(k)] == 'o')
                    expectedNow << QString("r%1.jpg").arg(k);
            expectedNow.sort();
            if (present() != expectedNow)
                wrong << QString("at %1: %2").arg(i).arg(present().join(' '));
            switch (decisions[int(i)].toLatin1()) {
            case 'r': return CutJob::Decision::Replace;
            case 'l': return CutJob::Decision::Leave;
            case 's': return CutJob::Decision::Stop;
            default: return CutJob::Decision::Write;
            }
        });
        const CutJob::Result result = job.Run(header, orders);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
        const int stop = decisions.indexOf('s');
        QCOMPARE(asked.size(), size_t(stop < 0 ? orders.size() : stop + 1));
        QStringList files;
        for (size_t i = 0; i < orders.size(); ++i) {
            const QChar what = expected[int(i)];
            if (what == '-') {
                QVERIFY(!result.pieces[i].IsWritten());
                continue;
            }
            files << QString("r%1.jpg").arg(i);
            if (what == 'o') {
                QCOMPARE(readAll(orders[i].path), old);
                QVERIFY(!result.pieces[i].IsWritten());
                continue;
            }
            QVERIFY2(result.pieces[i].IsWritten(), qPrintable(result.pieces[i].error));
            JpegDecoder decoder;
            QVERIFY(decoder.OpenFile(orders[i].path));
            QCOMPARE(QSize(decoder.Width(), decoder.Height()), QSize(rects[i].Width(), rects[i].Height()));
            QCOMPARE(decoder.Metadata().sourceQuality, what == 'c' ? 70 : 90);
        }
        QCOMPARE(present(), files);
    }

    // A turned piece (a found tilted photo) of a 16-bit picture with alpha
    // is turned at that depth and keeps it: the piece is the rectangle
    // cut from the picture as read, turned, and the part kept.
    void turnedPieceKeepsSixteenBits()
    {
        using namespace libpics;
        QTemporaryDir dir;
        const QString source = dir.filePath("deep.png");
        const QByteArray png = WritePng(48, 40, PngLayout { PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false });
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(png) == png.size());
        f.close();
        PictureHeader header;
        QString why;
        QVERIFY2(PictureHeader::Read(source, &header, &why), qPrintable(why));
        PieceOrder order;
        order.rect = Rect(6, 5, 36, 33);
        order.turn = 12.5f;
        order.keep = Rect(3, 4, 28, 30);
        order.path = dir.filePath("turned.png");
        PieceFormat format;
        format.kind = PieceFormat::Kind::Png;
        CutJob job(2);
        job.SetFormat(format);
        const CutJob::Result result = job.Run(header, { order });
        QVERIFY2(result.pieces[0].IsWritten(), qPrintable(result.pieces[0].error));

        Picture whole, cut, kept;
        QVERIFY(whole.Load(source));
        QVERIFY(whole.Crop(order.rect, &cut) && cut.Rotate2(order.turn) && cut.Crop(order.keep, &kept));
        QVERIFY(RowLayout::IsDeep(kept.Image().format()));
        QFile written(order.path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QCOMPARE(int(uchar(bytes[24])), 16); // IHDR's bit depth
        const Rgba16 got = ReadPng(bytes), want = FromImage(kept.Image());
        QVERIFY2(got == want, qPrintable(got.Difference(want)));
    }
};

QTEST_GUILESS_MAIN(TestCutJob)
#include "tst_cutjob.moc"
