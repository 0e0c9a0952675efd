// 文件 › 拼接打开...: pictures chosen in the dialog open as one document,
// in their number-aware order, read-only as a picture, never held whole,
// with layers drawn and exported as usual (cut from the pages' own files);
// sets that cannot be joined get a message.
#include "AppFixture.h"
#include "AnsweringExportUi.h"
#include "ChildProcess.h"
#include "Fixtures.h"
#include "JpegCoefficients.h"
#include "LibraryPictures.h"
#include "ModalAnswer.h"

#include "app/CDlgJoinOpen.h"
#include "doc/CKorvelDoc.h"
#include "image/Picture.h"
#include "image/StripPixels.h"
#include "views/CPicPartView.h"
#include "views/CPicShowView.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

namespace {

void drag(QWidget* w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(w, from + (to - from) / 3);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

// A page of its own colour with a stripe, so a page in the wrong place or
// turned shows.
QImage page(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QPainter p(&img);
    p.fillRect(0, h / 3, w, h / 6, QColor(20, 20, 20));
    return img;
}

// A page as its format's own library decodes it: libjpeg (TurboJPEG) or
// libpng.
QImage decoded(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (path.endsWith(".png")) {
        const libpics::Rgba16 png = libpics::ReadPng(bytes);
        QImage out(png.w, png.h, QImage::Format_RGB32);
        for (int y = 0; y < png.h; ++y)
            for (int x = 0; x < png.w; ++x)
                out.setPixel(x, y, qRgb(png.at(x, y)[0] >> 8, png.at(x, y)[1] >> 8, png.at(x, y)[2] >> 8));
        return out;
    }
    const fixtures::TjDecoded jpeg = fixtures::tjDecode(bytes, false);
    if (!jpeg.ok)
        return {};
    return QImage(jpeg.pixels.data(), jpeg.width, jpeg.height, jpeg.width * 4, QImage::Format_RGB32).copy();
}

// The pages laid one below the other (or side by side), as the libraries
// decode them, on white.
QImage laidOut(const QStringList& pages, bool down = true, bool centred = true)
{
    std::vector<QImage> images;
    int along = 0, across = 0;
    for (const QString& p : pages) {
        images.push_back(decoded(p));
        along += down ? images.back().height() : images.back().width();
        across = std::max(across, down ? images.back().width() : images.back().height());
    }
    QImage out(down ? across : along, down ? along : across, QImage::Format_RGB32);
    out.fill(qRgb(255, 255, 255));
    QPainter painter(&out);
    int at = 0;
    for (const QImage& image : images) {
        const int inset = centred ? (across - (down ? image.width() : image.height())) / 2 : 0;
        painter.drawImage(down ? QPoint(inset, at) : QPoint(at, inset), image);
        at += down ? image.height() : image.width();
    }
    return out;
}

// The joined picture's pixels, as a crop of all of it reads them.
QImage whole(const CKorvelDoc* doc)
{
    Picture all;
    doc->GetImage()->Crop(Rect(0, 0, doc->GetImage()->GetWidth(), doc->GetImage()->GetHeight()), &all);
    return all.Image().convertToFormat(QImage::Format_RGB32);
}

// Opens pages as the join chooser would have them chosen; the document,
// once open (null when it did not open).
CKorvelDoc* openJoined(AppFixture& f, const QStringList& pages)
{
    f.app.SetJoinChooser([pages](QWidget*, QStringList* chosen, PictureStrip::Settings*) {
        *chosen = pages;
        return true;
    });
    f.frame->CommandAction(CMainFrame::ID_FILE_JOINOPEN)->trigger();
    if (!QTest::qWaitFor([&] { return f.frame->ActiveChild() != nullptr; }))
        return nullptr;
    CKorvelDoc* doc = f.frame->ActiveChild()->GetDocument();
    return QTest::qWaitFor([&] { return !doc->IsLoading(); }) ? doc : nullptr;
}

// Answers the next message box with OK, keeping its text.
void answerMessageBox(QString* text)
{
    answerNextModal([text](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            *text = box->text();
            box->accept();
        } else {
            w->close();
        }
    });
}

// Every layer written as PNG, so pixels compare exactly.
class PngExportUi : public AnsweringExportUi {
public:
    using AnsweringExportUi::AnsweringExportUi;
    bool AskSettings(SaveSettings& out) override
    {
        AnsweringExportUi::AskSettings(out);
        out.m_format.kind = PieceFormat::Kind::Png;
        return true;
    }
};

} // namespace

class TestJoinOpen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Named so that plain sorting would put p10 before p2.
        QVERIFY(QDir(m_dir.path()).mkpath("chapter"));
        QVERIFY(page(200, 300, qRgb(220, 60, 60)).save(m_dir.filePath("chapter/p1.jpg"), "JPG", 95));
        QVERIFY(page(200, 150, qRgb(60, 200, 60)).save(m_dir.filePath("chapter/p2.png"), "PNG"));
        // Narrower: centred on white.
        QVERIFY(page(160, 200, qRgb(60, 60, 220)).save(m_dir.filePath("chapter/p10.jpg"), "JPG", 95));
        m_pages = { m_dir.filePath("chapter/p1.jpg"), m_dir.filePath("chapter/p2.png"), m_dir.filePath("chapter/p10.jpg") };
    }

    // The dialog, driven as a user would: a folder added, the pages come
    // in number order, 打开 opens them as one document.
    void dialogOpensTheFolderAsOnePicture()
    {
        AppFixture f;
        QVERIFY(f.Start());
        f.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.frame));
        QStringList listed;
        bool seen = false;
        answerNextModal([&](QWidget* w) {
            auto* dlg = qobject_cast<CDlgJoinOpen*>(w);
            if (!dlg) {
                w->close();
                return;
            }
            seen = true;
            dlg->AddPages({ m_dir.filePath("chapter") });
            auto* list = qobject_cast<QListWidget*>(dlg->GetDlgItem(CDlgJoinOpen::IDC_JOIN_LIST));
            for (int i = 0; i < list->count(); ++i)
                listed << list->item(i)->text();
            QTest::mouseClick(qobject_cast<QPushButton*>(dlg->GetDlgItem(CDlgJoinOpen::IDOK)), Qt::LeftButton);
        });
        QTest::keyClick(f.frame, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(seen);
        QCOMPARE(listed, QStringList({ "p1.jpg", "p2.png", "p10.jpg" }));
        QTRY_VERIFY(f.frame->ActiveChild());
        CKorvelDoc* doc = f.frame->ActiveChild()->GetDocument();
        QTRY_VERIFY(!doc->IsLoading());
        QVERIFY(doc->IsJoined());
        QCOMPARE(doc->JoinedPages(), m_pages);
        QCOMPARE(doc->GetTitle(), QStringLiteral("p1.jpg 等 3 张（拼接）"));
        QCOMPARE(f.frame->windowTitle(), QStringLiteral("Korvel - p1.jpg 等 3 张（拼接）"));
        QVERIFY2(f.frame->StatusText().contains(QStringLiteral("拼接了 3 张图片：200 × 650 像素")), qPrintable(f.frame->StatusText()));

        // The pixels are the pages' own, one below the other; the narrow
        // page sits centred on white. None of it is held as a whole picture.
        QVERIFY(StripPixels::Of(*doc->GetImage()));
        QVERIFY(doc->GetImage()->Image().isNull());
        const QImage joined = whole(doc);
        QCOMPARE(joined.size(), QSize(200, 650));
        QCOMPARE(joined, laidOut(m_pages));
        QCOMPARE(joined.copy(0, 0, 200, 300), decoded(m_pages[0]));
        QCOMPARE(joined.copy(0, 300, 200, 150), decoded(m_pages[1]));
        QCOMPARE(joined.copy(20, 450, 160, 200), decoded(m_pages[2]));
        QCOMPARE(joined.pixel(5, 500), qRgb(255, 255, 255));
        QCOMPARE(joined.pixel(195, 640), qRgb(255, 255, 255));

        // Read-only as a picture: no whole-picture adjustment, no pyramid
        // (it has no file); layers are drawn as ever.
        QVERIFY(!f.frame->CommandAction(CMainFrame::ID_IMAGE_BRIGHTCONTRAST)->isEnabled());
        QVERIFY(!f.frame->CommandAction(CMainFrame::ID_IMAGE_ROTATE)->isEnabled());
        QVERIFY(!f.frame->CommandAction(CMainFrame::ID_FILE_PYRAMID)->isEnabled());
        // Detection and printed tiles would need the whole picture in memory.
        QVERIFY(!f.frame->CommandAction(CMainFrame::ID_LAYER_DETECT)->isEnabled());
        QVERIFY(!f.frame->CommandAction(CMainFrame::ID_FILE_PRINTTILES)->isEnabled());
        QVERIFY(f.frame->CommandAction(CMainFrame::ID_LAYER_BRIGHTCONTRAST)->isEnabled());
        QVERIFY(!doc->BeginAdjust(CKorvelDoc::AdjustTarget::Picture));
        QWidget* canvas = f.frame->ActiveChild()->GetShowView()->viewport();
        QTest::qWait(20);
        drag(canvas, QPoint(10, 250), QPoint(190, 520)); // across all three pages
        QCOMPARE(doc->LayerCount(), 1);
        const Rect r = doc->Layer(0)->SourceRect();
        // The layer is a part of the joined picture, not a copy of it.
        QVERIFY(doc->Layer(0)->GetImage().Paged());

        // Exported as usual: the layer's pixels, named after the first page.
        QTemporaryDir out;
        PngExportUi ui(out.path());
        doc->OnFileSave(ui);
        const QImage written(QDir(out.path()).filePath("l0.png"));
        QCOMPARE(written.convertToFormat(QImage::Format_RGB32), joined.copy(r.left, r.top, r.Width(), r.Height()));
    }

    // Across, aligned to the top: the pictures side by side.
    void acrossAlignedToTheTop()
    {
        AppFixture f;
        QVERIFY(f.Start());
        f.app.SetJoinChooser([&](QWidget*, QStringList* pages, PictureStrip::Settings* settings) {
            *pages = m_pages;
            settings->direction = PictureStrip::Direction::Across;
            settings->align = PictureStrip::Align::Start;
            return true;
        });
        f.frame->CommandAction(CMainFrame::ID_FILE_JOINOPEN)->trigger();
        QTRY_VERIFY(f.frame->ActiveChild());
        CKorvelDoc* doc = f.frame->ActiveChild()->GetDocument();
        QTRY_VERIFY(!doc->IsLoading());
        const QImage joined = whole(doc);
        QCOMPARE(joined.size(), QSize(560, 300));
        QCOMPARE(joined, laidOut(m_pages, false, false));
        QCOMPARE(joined.copy(200, 0, 200, 150), decoded(m_pages[1]));
        QCOMPARE(joined.copy(400, 0, 160, 200), decoded(m_pages[2]));
        QCOMPARE(joined.pixel(300, 200), qRgb(255, 255, 255));
    }

    // A set that cannot be joined: a message naming why, and no window.
    void refusedSetsGetAMessage_data()
    {
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("says");
        QTest::newRow("not a picture") << "notes.jpg" << "notes.jpg";
        QTest::newRow("gone") << "gone.jpg" << "gone.jpg";
    }
    void refusedSetsGetAMessage()
    {
        QFETCH(QString, bad);
        QFETCH(QString, says);
        const QString path = m_dir.filePath(bad);
        if (bad == "notes.jpg") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("no picture here");
        }
        QStringList pages = m_pages;
        pages.insert(1, path);
        AppFixture f;
        QVERIFY(f.Start());
        f.app.SetJoinChooser([&](QWidget*, QStringList* chosen, PictureStrip::Settings*) {
            *chosen = pages;
            return true;
        });
        QString text;
        answerMessageBox(&text);
        f.frame->CommandAction(CMainFrame::ID_FILE_JOINOPEN)->trigger();
        QTRY_VERIFY(!text.isEmpty());
        QVERIFY2(text.contains(says), qPrintable(text));
        QVERIFY(text.startsWith(QStringLiteral("无法拼接打开这些图片。")));
        QVERIFY(f.frame->ChildFrames().isEmpty());
    }

    // Scrolled down a chapter, the window shows the pages' pixels where
    // they lie, decoding only the pages that come on screen.
    void scrollingShowsThePagesOnScreen()
    {
        QTemporaryDir dir;
        QStringList pages;
        for (int i = 0; i < 8; ++i) {
            pages << dir.filePath(QString("s%1.jpg").arg(i));
            QVERIFY(page(300, 700, qRgb(30 * i, 255 - 30 * i, 120)).save(pages.last(), "JPG", 90));
        }
        const QImage want = laidOut(pages);
        AppFixture f;
        QVERIFY(f.Start());
        CKorvelDoc* doc = openJoined(f, pages);
        QVERIFY(doc);
        CPicShowView* view = f.frame->ActiveChild()->GetShowView();
        view->window()->resize(900, 700);
        QTest::qWait(20);
        const StripPixels& strip = *StripPixels::Of(*doc->GetImage());
        const QSize shown = view->viewport()->size();
        QVERIFY(shown.height() < 700);
        int lastTop = -1;
        for (int step = 0; step < 40 && view->GetScrollPosition().y() != lastTop; ++step) {
            lastTop = view->GetScrollPosition().y();
            const QImage screen = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QPoint at = view->GetScrollPosition();
            const QRect part = QRect(at, shown) & QRect(QPoint(0, 0), want.size());
            QCOMPARE(screen.copy(QRect(QPoint(0, 0), part.size())), want.copy(part));
            // The pages on screen, and what the cache kept of those before.
            QVERIFY2(strip.DecodeCount() <= (part.bottom() / 700) + 1, qPrintable(QString::number(strip.DecodeCount())));
            QTest::keyClick(view->viewport(), Qt::Key_PageDown);
        }
        QCOMPARE(view->GetScrollPosition().y() + shown.height(), want.height());
        QCOMPARE(strip.DecodeCount(), 8);
    }

    // The export cuts the layers from the pages' files: pieces are the
    // crops the libraries decode; with lossless JPEG, a piece within a
    // page on its grid is that page's blocks, one across a seam on the grid
    // the blocks of both; a layer adjusted on its own comes from its own
    // pixels.
    void exportCutsFromThePages_data()
    {
        QTest::addColumn<bool>("lossless");
        QTest::newRow("png") << false;
        QTest::newRow("lossless jpeg") << true;
    }
    void exportCutsFromThePages()
    {
        QFETCH(bool, lossless);
        QTemporaryDir dir;
        const QStringList pages { fixtures::writeFile(dir, "c1.jpg", fixtures::tjEncode(fixtures::pattern(256, 320), TJSAMP_420)),
            fixtures::writeFile(dir, "c2.jpg", fixtures::tjEncode(fixtures::pattern(256, 256), TJSAMP_420)), dir.filePath("c3.png") };
        QVERIFY(fixtures::pattern(240, 200).save(pages[2], "PNG"));
        const QImage want = laidOut(pages);
        AppFixture f;
        QVERIFY(f.Start());
        CKorvelDoc* doc = openJoined(f, pages);
        QVERIFY(doc);
        const std::vector<Rect> rects { Rect(16, 32, 144, 160), Rect(32, 288, 160, 352), Rect(3, 330, 103, 400),
            Rect(10, 600, 110, 700), Rect(0, 0, 64, 64) };
        for (const Rect& r : rects)
            doc->AddLayer(r);
        CutLayer* mirrored = doc->BeginAdjust(CKorvelDoc::AdjustTarget::SelectedLayer);
        QVERIFY(mirrored && mirrored->Apply(LayerAdjustment::Make(LayerAdjustment::Mirror)));
        doc->EndAdjust(true, "mirror");
        // With lossless JPEG chosen, the layer strip marks the layers the
        // export will copy.
        CPicPartView* strip = f.frame->ActiveChild()->GetPartView();
        QStringList marks;
        for (int i = 0; i < 5; ++i)
            marks << strip->SlotMark(i);
        QCOMPARE(marks, QStringList(5, QString()));
        PieceFormat copying;
        copying.lossless = PieceFormat::Lossless::Auto;
        doc->SetExportFormat(copying);
        marks.clear();
        for (int i = 0; i < 5; ++i)
            marks << strip->SlotMark(i);
        QCOMPARE(marks, QStringList({ "无损", "无损", "", "", "" }));

        QTemporaryDir out;
        class Ui : public AnsweringExportUi {
        public:
            Ui(const QString& folder, bool lossless)
                : AnsweringExportUi(folder)
                , m_lossless(lossless)
            {
            }
            bool AskSettings(SaveSettings& settings) override
            {
                AnsweringExportUi::AskSettings(settings);
                settings.m_format.kind = m_lossless ? PieceFormat::Kind::Jpeg : PieceFormat::Kind::Png;
                settings.m_format.lossless = m_lossless ? PieceFormat::Lossless::Auto : PieceFormat::Lossless::Off;
                return true;
            }
            void SetPreview(const ExportPreview& preview) override { copies = preview.copiesBlocks; }
            void ShowMessage(const QString& text) override { said = text; }
            std::vector<bool> copies;
            QString said;

        private:
            bool m_lossless;
        } ui(out.path(), lossless);
        doc->OnFileSave(ui);
        QCOMPARE(ui.said, QStringLiteral("保存完毕"));
        // The save dialog hears which layers would be copies.
        QCOMPARE(ui.copies, std::vector<bool>({ true, true, false, false, false }));
        const QString ext = lossless ? ".jpg" : ".png";
        const auto file = [&](int i) { return QDir(out.path()).filePath(QString("l%1%2").arg(i).arg(ext)); };
        if (!lossless) {
            for (int i = 0; i < 4; ++i)
                QCOMPARE(decoded(file(i)), want.copy(rects[size_t(i)].toQRect()));
            QCOMPARE(decoded(file(4)), want.copy(rects[4].toQRect()).mirrored(true, false));
            return;
        }
        QVERIFY(sameBlocksAt(jpegBlocks(file(0)), jpegBlocks(pages[0]), 16, 32));
        // Two block rows from the first page, two from the second.
        QVERIFY(sameBlocksAt(jpegBlocks(file(1)), jpegBlocks(pages[0]), 32, 288, 0, 2));
        QVERIFY(sameBlocksAt(jpegBlocks(file(1)), jpegBlocks(pages[1]), 32, 0, 2, 2));
        // Off the grid, on the PNG page, or mirrored: encoded, the right size.
        for (int i = 2; i < 5; ++i)
            QCOMPARE(QImage(file(i)).size(), rects[size_t(i)].toQRect().size());
    }

    // A layer is a part of the joined picture, not a copy, until it is
    // adjusted: the brightness and turn previews read its pixels then, and
    // the export writes what they made; a trimmed layer is cut from the
    // pages at its trimmed place.
    void layersReadTheirPixelsWhenAdjusted()
    {
        AppFixture f;
        QVERIFY(f.Start());
        CKorvelDoc* doc = openJoined(f, m_pages);
        QVERIFY(doc);
        const QImage want = whole(doc);
        doc->AddLayer(Rect(10, 100, 110, 400)); // across the first seam
        doc->AddLayer(Rect(30, 250, 90, 500));
        doc->AddLayer(Rect(0, 460, 200, 640)); // the narrow page on white
        for (int i = 0; i < 3; ++i)
            QVERIFY(doc->Layer(i)->GetImage().Paged());
        doc->SelectLayer(0);
        CutLayer* lit = doc->BeginAdjust(CKorvelDoc::AdjustTarget::SelectedLayer);
        QVERIFY(lit);
        const CutLayer kept = *lit;
        QVERIFY(lit->ApplyLightFrom(kept, 30, 10));
        doc->EndAdjust(true, "light");
        doc->SelectLayer(1);
        CutLayer* turned = doc->BeginAdjust(CKorvelDoc::AdjustTarget::SelectedLayer);
        QVERIFY(turned && turned->Defer(LayerAdjustment::Make(LayerAdjustment::TurnRight)) && turned->Realise());
        doc->EndAdjust(true, "turn");
        QVERIFY(!doc->Layer(0)->GetImage().Paged());
        QVERIFY(doc->Layer(2)->GetImage().Paged());

        QTemporaryDir out;
        class Ui : public PngExportUi {
        public:
            using PngExportUi::PngExportUi;
            bool AskSettings(SaveSettings& settings) override
            {
                PngExportUi::AskSettings(settings);
                settings.m_bTrim = true;
                return true;
            }
        } ui(out.path());
        doc->OnFileSave(ui);
        // As the same layer of a picture in memory would come out.
        CutLayer same(Rect(10, 100, 110, 400), Picture(want.copy(10, 100, 100, 300)));
        const CutLayer sameKept = same;
        QVERIFY(same.ApplyLightFrom(sameKept, 30, 10));
        Picture right(want.copy(30, 250, 60, 250));
        QVERIFY(right.RotateRight());
        QCOMPARE(decoded(QDir(out.path()).filePath("l0.png")), same.GetImage().Image());
        QCOMPARE(decoded(QDir(out.path()).filePath("l1.png")), right.Image());
        QCOMPARE(decoded(QDir(out.path()).filePath("l2.png")), want.copy(20, 460, 160, 180));
        QVERIFY(doc->Layer(2)->GetImage().Paged());
    }

    // The replace questions come in list order with their usual words;
    // "否" keeps that file, "取消" leaves every later layer unwritten, the
    // earlier ones written.
    void questionsInListOrder_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QList<bool>>("written"); // l0 .. l3 new
        QTest::newRow("否 then 是") << QList<int> { SVTIP_NO, SVTIP_YES } << QList<bool> { true, false, true, true };
        QTest::newRow("是 then 取消") << QList<int> { SVTIP_YES, SVTIP_CANCEL } << QList<bool> { true, true, false, false };
    }
    void questionsInListOrder()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QList<bool>, written);
        AppFixture f;
        QVERIFY(f.Start());
        CKorvelDoc* doc = openJoined(f, m_pages);
        QVERIFY(doc);
        for (int i = 0; i < 4; ++i)
            doc->AddLayer(Rect(10, 100 * i, 110, 100 * i + 80));
        QTemporaryDir out;
        const QByteArray old = "old";
        for (int i : { 1, 2 }) {
            QFile existing(QDir(out.path()).filePath(QString("l%1.png").arg(i)));
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write(old);
        }
        class Ui : public PngExportUi {
        public:
            using PngExportUi::PngExportUi;
            int AskReplace(const QString& text) override
            {
                asked << text;
                return answers.isEmpty() ? SVTIP_CANCEL : answers.takeFirst();
            }
            QList<int> answers;
            QStringList asked;
        } ui(out.path());
        ui.answers = answers;
        doc->OnFileSave(ui);
        QCOMPARE(ui.asked, QStringList({ QStringLiteral("文件/l1.png已存在,是否替换？"), QStringLiteral("文件/l2.png已存在,是否替换？") }));
        const QImage want = whole(doc);
        for (int i = 0; i < 4; ++i) {
            const QString path = QDir(out.path()).filePath(QString("l%1.png").arg(i));
            if (written[i]) {
                QCOMPARE(decoded(path), want.copy(10, 100 * i, 100, 80));
            } else {
                QFile kept(path);
                QCOMPARE(kept.exists(), i == 1 || i == 2);
                if (kept.open(QIODevice::ReadOnly))
                    QCOMPARE(kept.readAll(), old);
            }
        }
    }

    // 取消 in the progress display stops the cut between pieces: the files
    // written are whole, the closing message says how many, and none is
    // left half-written.
    void stoppedFromTheProgress()
    {
        AppFixture f;
        QVERIFY(f.Start());
        CKorvelDoc* doc = openJoined(f, m_pages);
        QVERIFY(doc);
        for (int i = 0; i < 6; ++i)
            doc->AddLayer(Rect(0, 100 * i, 200, 100 * i + 100));
        QTemporaryDir out;
        class Ui : public PngExportUi {
        public:
            using PngExportUi::PngExportUi;
            bool Progress(int done, int) override { return done < 2; }
            void ShowMessage(const QString& text) override { said = text; }
            QString said;
        } ui(out.path());
        doc->OnFileSave(ui);
        QVERIFY2(ui.said.startsWith(QStringLiteral("已取消。已保存")), qPrintable(ui.said));
        const QStringList files = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(files.size() < 6, qPrintable(files.join(' ')));
        QVERIFY2(ui.said.contains(QString::number(files.size())), qPrintable(ui.said));
        const QImage want = whole(doc);
        for (const QString& name : files) {
            QVERIFY2(QRegularExpression("^l[0-5]\\.png$").match(name).hasMatch(), qPrintable(name));
            const int i = name.mid(1, 1).toInt();
            QCOMPARE(decoded(QDir(out.path()).filePath(name)), want.copy(0, 100 * i, 200, 100));
        }
    }

    // The window does not hold a joined picture whole: a chapter of 256 MB
    // opens, scrolls, zooms out and cuts a layer across a seam within a
    // cap of 120 MB on the memory the process may map.
    void chapterPastTheMemoryCapOpens()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("an address-space cap cannot work under the address sanitizer");
#endif
        // Eight pages of 2000 x 4000: a strip of 256 MB.
        QStringList pages;
        for (int i = 0; i < 8; ++i) {
            pages << m_dir.filePath(QString("tall%1.jpg").arg(i));
            QVERIFY(page(2000, 4000, qRgb(20 + 25 * i, 200, 255 - 25 * i)).save(pages.last(), "JPG"));
        }
        const ChildResult r = runScenario("join", pages);
        QVERIFY(r.finished);
        QVERIFY2(QString::fromUtf8(r.out).startsWith(QStringLiteral("opened: 8 pages, 32 screens, layer 2000 x 1000")), r.out.constData());
    }

private:
    QTemporaryDir m_dir;
    QStringList m_pages;
};

// In a child, with little memory left: the pages joined by a document,
// scrolled down a screen at a time at full size, drawn whole once its
// reduced copies are in, and a layer cut across two pages; says how it
// ended.
static int joinScenario(const QStringList& pages)
{
    // What the child maps now, and 120 MB more.
    capAddressSpace(120);
    CKorvelDoc doc;
    QString reason;
    if (!doc.BeginOpenJoined(pages, PictureStrip::Settings(), &reason)) {
        std::printf("not started: %s\n", qPrintable(reason));
        return 1;
    }
    QEventLoop wait;
    bool ok = false;
    QObject::connect(&doc, &CKorvelDoc::loadFinished, &wait, [&](bool done, const QString& why) {
        ok = done;
        reason = why;
        wait.quit();
    });
    wait.exec();
    if (!ok) {
        std::printf("refused: %s\n", qPrintable(reason));
        return 0;
    }
    const QSize size(doc.GetImage()->GetWidth(), doc.GetImage()->GetHeight());
    QImage screen(1600, 1000, QImage::Format_RGB32);
    int screens = 0;
    for (int top = 0; top < size.height(); top += 1000, ++screens) {
        QPainter painter(&screen);
        painter.translate(0, -top);
        doc.DrawPicture(painter, QRect(QPoint(0, 0), size));
    }
    const StripPixels& strip = *StripPixels::Of(*doc.GetImage());
    QElapsedTimer waited;
    waited.start();
    while (!strip.CopiesDone() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    {
        QPainter painter(&screen);
        doc.DrawPicture(painter, QRect(0, 0, 250, 1000));
    }
    doc.AddLayer(Rect(0, 3500, 2000, 4500));
    const Picture& layer = doc.Layer(0)->GetImage();
    std::printf("opened: %d pages, %d screens, layer %d x %d\n", int(strip.Strip().Pages().size()), screens,
        layer.GetWidth(), layer.GetHeight());
    std::fflush(stdout);
    return 0;
}

int main(int argc, char** argv)
{
    return testMainWithScenarios<TestJoinOpen, QApplication>(argc, argv, { { "join", joinScenario } });
}
#include "tst_joinopen.moc"
