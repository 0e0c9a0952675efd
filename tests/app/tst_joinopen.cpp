// 文件 › 拼接打开...: pictures chosen in the dialog open as one document,
// in their number-aware order, read-only as a picture, with layers drawn
// and exported as usual; sets that cannot be joined get a message.
#include "AppFixture.h"
#include "AnsweringExportUi.h"
#include "ChildProcess.h"
#include "ModalAnswer.h"

#include "app/CDlgJoinOpen.h"
#include "doc/CKorvelDoc.h"
#include "image/Picture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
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

QImage decoded(const QString& path)
{
    Picture picture;
    return picture.Load(path) ? picture.Image().convertToFormat(QImage::Format_RGB32) : QImage();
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
        // page sits centred on white.
        const QImage joined = doc->GetImage()->Image().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(joined.size(), QSize(200, 650));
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
        QVERIFY(f.frame->CommandAction(CMainFrame::ID_LAYER_BRIGHTCONTRAST)->isEnabled());
        QVERIFY(!doc->BeginAdjust(CKorvelDoc::AdjustTarget::Picture));
        QWidget* canvas = f.frame->ActiveChild()->GetShowView()->viewport();
        QTest::qWait(20);
        drag(canvas, QPoint(10, 250), QPoint(190, 520)); // across all three pages
        QCOMPARE(doc->LayerCount(), 1);
        const Rect r = doc->Layer(0)->SourceRect();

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
        const QImage joined = doc->GetImage()->Image().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(joined.size(), QSize(560, 300));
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

    // The window holds a joined picture whole: a strip past the memory the
    // system leaves is refused before anything is read.
    void overBudgetIsRefused()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("an address-space cap cannot work under the address sanitizer");
#endif
        // Four pages of 2000 x 8000: a strip of 256 MB, under a cap of 120 MB.
        QStringList pages;
        QImage white(2000, 8000, QImage::Format_RGB32);
        white.fill(Qt::white);
        for (int i = 0; i < 4; ++i) {
            pages << m_dir.filePath(QString("tall%1.jpg").arg(i));
            QVERIFY(white.save(pages.last(), "JPG"));
        }
        white = QImage();
        const ChildResult r = runScenario("join", pages);
        QVERIFY(r.finished);
        QVERIFY2(QString::fromUtf8(r.out).startsWith(QStringLiteral("refused: 图片太大")), r.out.constData());
    }

private:
    QTemporaryDir m_dir;
    QStringList m_pages;
};

// In a child, with little memory left: the pages joined by a document;
// says how it ended.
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
    std::printf("%s: %s\n", ok ? "opened" : "refused", qPrintable(reason));
    std::fflush(stdout);
    return 0;
}

int main(int argc, char** argv)
{
    return testMainWithScenarios<TestJoinOpen, QApplication>(argc, argv, { { "join", joinScenario } });
}
#include "tst_joinopen.moc"
