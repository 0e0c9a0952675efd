#include "AppFixture.h"
#include "LibraryPictures.h"
#include "ModalAnswer.h"

#include "doc/CKorvelDoc.h"
#include "export/CDlgSave.h"
#include "toolbar/CTopToolBar.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

void Drag(QWidget* w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(w, from + (to - from) / 3);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

void Retype(QWidget* field, const QString& text)
{
    auto* edit = qobject_cast<QLineEdit*>(field);
    if (!edit)
        return;
    edit->setFocus();
    // Typed over the selection: the field is never empty on the way (an
    // empty number field brings up the integer prompt).
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Answers the next message box (not whatever modal is still closing).
void AnswerMessageBox(QString* text)
{
    auto* timer = new QTimer;
    auto* elapsed = new QElapsedTimer;
    elapsed->start();
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, text]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box || elapsed->elapsed() > 10000) {
            if (box) {
                *text = box->text();
                box->accept();
            }
            timer->stop();
            timer->deleteLater();
            delete elapsed;
        }
    });
    timer->start(10);
}

} // namespace

// A whole session with the mouse and the keyboard only: open a picture
// with the toolbar's button, draw two layers, Ctrl+S, fill in the settings
// dialog, and find the two pictures on disk.
class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void openDrawSave();
    void sixteenBitPictureSession();
};

// The app started and its window active, the picture opened with the
// toolbar's button (the file chooser answered with it): its window.
static void OpenWithToolbar(AppFixture& f, const QString& pic, CChildFrame** child)
{
    QVERIFY(f.Start());
    f.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.frame));
    f.app.SetFileChooser([pic](QWidget*) { return pic; });
    QTest::mouseClick(f.frame->TopToolBar()->OpenButton(), Qt::LeftButton);
    *child = f.frame->ActiveChild();
}

void TestEndToEnd::openDrawSave()
{
    QTemporaryDir dir;
    const QString pic = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(WritePicture(pic, 400, 300));
    const QString out = dir.filePath(QStringLiteral("out"));

    AppFixture f;
    CChildFrame* child = nullptr;
    OpenWithToolbar(f, pic, &child);
    QVERIFY(child);
    CKorvelDoc* doc = child->GetDocument();
    QCOMPARE(doc->GetImage()->GetWidth(), 400);
    QCOMPARE(f.frame->windowTitle(), QStringLiteral("Korvel - photo.jpg"));

    QWidget* canvas = child->GetShowView()->viewport();
    QTest::qWait(20);
    Drag(canvas, QPoint(10, 10), QPoint(110, 80));
    Drag(canvas, QPoint(150, 100), QPoint(250, 220));
    QCOMPARE(doc->LayerCount(), 2);
    QVERIFY(f.frame->StatusText().startsWith(QStringLiteral("X:")));

    QString done;
    bool settingsSeen = false;
    answerNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<CDlgSave*>(w);
        if (!dlg) {
            w->close();
            return;
        }
        settingsSeen = true;
        Retype(dlg->GetDlgItem(CDlgSave::IDC_SAVE_PATH), out);
        Retype(dlg->GetDlgItem(CDlgSave::IDC_SAVE_NAME), QStringLiteral("cut"));
        Retype(dlg->GetDlgItem(CDlgSave::IDC_SAVE_START), QStringLiteral("1"));
        AnswerMessageBox(&done);
        QTest::mouseClick(qobject_cast<QPushButton*>(dlg->GetDlgItem(CDlgSave::IDOK)), Qt::LeftButton);
    });
    QTest::keyClick(child->GetShowView(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(settingsSeen);
    QTRY_COMPARE(done, QStringLiteral("保存完毕"));

    for (int i = 0; i < 2; ++i) {
        const QString file = QDir(out).filePath(QStringLiteral("cut%1.jpg").arg(i + 1));
        QImageReader reader(file);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage img = reader.read();
        QVERIFY2(!img.isNull(), qPrintable(file));
        const Rect r = doc->Layer(i)->GetRect();
        QCOMPARE(img.width(), r.right - r.left);
        QCOMPARE(img.height(), r.bottom - r.top);
    }
    QCOMPARE(doc->Layer(0)->GetRect().right - doc->Layer(0)->GetRect().left, 100);
    QVERIFY(!QFile::exists(QDir(out).filePath(QStringLiteral("cut3.jpg"))));
    // The first layer came from the red quarter.
    const QColor c = QImage(QDir(out).filePath(QStringLiteral("cut1.jpg"))).pixelColor(20, 20);
    QVERIFY2(c.red() > 150 && c.blue() < 100, qPrintable(c.name()));
}

// A 16-bit PNG with alpha opened with the toolbar's button, a layer drawn,
// Ctrl+S and PNG chosen in the settings dialog: the file holds the layer's
// pixels at 16 bits, alpha too, as libpng decodes the picture.
void TestEndToEnd::sixteenBitPictureSession()
{
    using namespace libpics;
    QTemporaryDir dir;
    const QString pic = dir.filePath(QStringLiteral("deep.png"));
    const QByteArray png = WritePng(300, 200, PngLayout { PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false });
    QFile file(pic);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(png) == png.size());
    file.close();
    const QString out = dir.filePath(QStringLiteral("out"));

    AppFixture f;
    CChildFrame* child = nullptr;
    OpenWithToolbar(f, pic, &child);
    QVERIFY(child);
    CKorvelDoc* doc = child->GetDocument();
    QTRY_VERIFY(doc->HasPicture());
    QWidget* canvas = child->GetShowView()->viewport();
    QTest::qWait(20);
    Drag(canvas, QPoint(20, 15), QPoint(140, 95));
    QCOMPARE(doc->LayerCount(), 1);
    const Rect r = doc->Layer(0)->GetRect();

    QString done;
    answerNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<CDlgSave*>(w);
        if (!dlg) {
            w->close();
            return;
        }
        Retype(dlg->GetDlgItem(CDlgSave::IDC_SAVE_PATH), out);
        Retype(dlg->GetDlgItem(CDlgSave::IDC_SAVE_NAME), QStringLiteral("cut"));
        qobject_cast<QComboBox*>(dlg->GetDlgItem(CDlgSave::IDC_SAVE_FORMAT))->setCurrentIndex(1); // PNG
        AnswerMessageBox(&done);
        QTest::mouseClick(qobject_cast<QPushButton*>(dlg->GetDlgItem(CDlgSave::IDOK)), Qt::LeftButton);
    });
    QTest::keyClick(child->GetShowView(), Qt::Key_S, Qt::ControlModifier);
    QTRY_COMPARE(done, QStringLiteral("保存完毕"));

    QFile piece(QDir(out).filePath(QStringLiteral("cut0.png")));
    QVERIFY(piece.open(QIODevice::ReadOnly));
    const QByteArray bytes = piece.readAll();
    QCOMPARE(int(uchar(bytes[24])), 16); // IHDR's bit depth
    const Rgba16 want = ReadPng(png).Crop(r.left, r.top, r.right - r.left, r.bottom - r.top);
    const Rgba16 got = ReadPng(bytes);
    QVERIFY2(got == want, qPrintable(got.Difference(want)));
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
