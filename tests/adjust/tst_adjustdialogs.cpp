/*
 * Drives the brightness/contrast and rotation dialogs with simulated clicks and keys, either
 * through the AdjustCommands functions or directly on a CutLayer, and compares pixels, rectangles
 * and undo counts with results worked out separately. A command blocks in its modal dialog, so a
 * test arms answerNextModal first; the handler works the dialog and closes it, and the checks
 * follow once the command returns. Changes may stay pending on the target while a dialog is open,
 * so shown() and shownPicture() make them visible. The low-memory test runs in a child process,
 * reached through main's scenario table.
 */
#include "adjust/AdjustCommands.h"
#include "adjust/CDlgCirCle.h"
#include "adjust/CDlgDealImg.h"
#include "image/FreeRotation.h"
#include "views/CChildFrame.h"
#include "views/CPicShowView.h"
#include "views/IMainFrame.h"

#include "ChildProcess.h"
#include "DocFixture.h"
#include "FakeMainFrame.h"
#include "ModalAnswer.h"
#include "NoiseImage.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <cstdio>

namespace {

// Red follows x, green y and blue both, so mirroring, flipping or turning moves recognisable
// values: pixel (0, 0) is (0, 0, 0) and pixel (99, 49) is (239, 147, 62), from 495, 147 and 574
// cut to eight bits.
QImage pattern(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 5) & 0xff, (y * 3) & 0xff, ((x ^ y) * 7) & 0xff));
    return img;
}

// The expected preview: contrast first, then brightness, from the kept copy.
QImage adjusted(const QImage& kept, int brightness, int contrast)
{
    // Two calls with one value each fix the order, whatever Light does when given both. The second
    // works on the first one's result, so swapping them could give other pixels.
    Picture p(kept);
    p.Light(0, contrast);
    p.Light(brightness, 0);
    return p.Image();
}

// The target's pixels as the dialog leaves them: what OK applies.
QImage shown(const CutLayer& layer)
{
    // Realise works out pending changes in place. Done on a copy, it leaves the dialog's target as
    // it is, so looking at the result doesn't alter what a later press or OK starts from.
    CutLayer copy = layer;
    copy.Realise();
    return copy.GetImage().Image();
}

// The whole picture as the image view shows it at zoom 1 during a preview.
QImage shownPicture(const CKorvelDoc& doc)
{
    // The format is pattern()'s, as QImage's == is false between different formats. A fresh QImage
    // holds undefined pixels, so it is filled before drawing to keep the comparison repeatable.
    QImage img(doc.ShownSize(), QImage::Format_RGB32);
    img.fill(0);
    QPainter p(&img);
    doc.DrawPicture(p, img.rect());
    return img;
}

// The click is handled before this returns. A button that opens a message box therefore holds the
// test here until the box is answered, so the answer must be armed before the call.
void press(QWidget* dialogItem)
{
    QTest::mouseClick(dialogItem, Qt::LeftButton);
}

// Child: both adjustment dialogs on a big layer, the address space capped
// extraMb above what the process uses once they are shown. Each step either
// changes the layer or says that memory ran out and leaves it as it was.
// Prints one word per step ("turn:said", "turn:done"); exits 0 when the
// layer was right after every step.
int dialogsUnderCap(const QStringList& args)
{
    const QImage noise = noiseImage(2400, 1800, 3);
    const Rect rect(0, 0, 2400, 1800);
    CutLayer layer { rect, Picture(noise) };
    CDlgCirCle turn(nullptr, &layer);
    CDlgDealImg light(nullptr, &layer);
    // Both dialogs are shown and their events processed before the cap is set, so the memory the
    // windows need is already in use and the allowance is left for the steps.
    turn.show();
    light.show();
    QApplication::processEvents();
    // 33 degrees is no quarter turn, so the result needs a box wider than 2400, which the first
    // step's check relies on.
    static_cast<QLineEdit*>(turn.GetDlgItem(CDlgCirCle::IDC_EDIT_ANGLE))->setText(QStringLiteral("33"));
    // A missing argument reads as an empty string and so as 0 MB extra.
    capAddressSpace(args.value(0).toLongLong());

    // Gathers the verdicts instead of stopping at the first bad one, so the words of the later
    // steps are still printed.
    bool held = true;
    // act makes the change and done checks its result when no message came. The handler records
    // the text of a message box, so an empty text stands for success.
    auto step = [&](const char* what, const std::function<void()>& act, const std::function<bool()>& done) {
        QString said;
        answerNextModal([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                said = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        // The dialog shows its result at once and works it out whole on OK,
        // which is where the memory goes; on failure the caller puts the
        // target back, as the commands do.
        const CutLayer before = layer;
        act();
        // With nothing pending there is nothing to apply. When applying fails, the assignment
        // restores the layer in place, so the pointers both dialogs hold to it stay valid.
        if (layer.HasPending() && !AdjustCommands::ApplyPending(nullptr, layer))
            layer = before;
        // Taken before the reset at the end of the step, which would make it true whatever had
        // happened.
        const bool unchanged = layer.GetImage().Image() == noise && layer.GetRect() == rect;
        std::printf("%s:%s ", what, said.isEmpty() ? "done" : "said");
        // A step that gave a message must name the lack of memory and have changed nothing; a
        // silent one must have produced its result. So neither a half-done change nor a silent
        // failure passes.
        held = held && (said.isEmpty() ? done() : said.contains(QStringLiteral("内存不足")) && unchanged);
        // Back to the start for the next step, whatever this one did.
        layer = CutLayer { rect, Picture(noise) };
    };
    step("turn", [&] { press(turn.GetDlgItem(CDlgCirCle::IDC_ROTATE_ANGLE)); },
        [&] { return layer.GetImage().GetWidth() > 2400; });
    // A quarter turn keeps the top-left corner and swaps the sides: 2400 x 1800 at (0, 0) becomes
    // 1800 x 2400.
    step("quarter", [&] { press(turn.GetDlgItem(CDlgCirCle::IDC_ROTATE_RIGHT)); },
        [&] { return layer.GetRect() == Rect(0, 0, 1800, 2400); });
    auto* slider = static_cast<QSlider*>(light.GetDlgItem(CDlgDealImg::IDC_SLIDER_BRIGHTNESS));
    step("light", [&] { QTest::keyClick(slider, Qt::Key_PageUp); },
        [&] { return layer.GetImage().Image().pixel(3, 3) != noise.pixel(3, 3); });
    std::printf("\n");
    // The printed words tell which way a step went, not whether its result was right; the exit
    // code carries that.
    return held ? 0 : 1;
}

} // namespace

// QTest runs init and cleanup around each test function and each data row, so they start from a
// fresh document. Tests of the commands use that document through view(); tests of a dialog's
// arithmetic build a CutLayer of their own and pass its address, so the layer must be declared
// before the dialog and outlive it.
class TestAdjustDialogs : public QObject {
    Q_OBJECT

    std::shared_ptr<CKorvelDoc> m_doc;
    FakeMainFrame m_main;
    // Owned by the test: created in init, deleted in cleanup and null in between.
    CChildFrame* m_frame = nullptr;
    // The picture as first loaded, for comparing after Cancel and Undo. QImage shares its data
    // when copied and detaches on writing, so changes to the document's picture don't reach it.
    QImage m_picture;

    // Usable only between init and cleanup, as it goes through m_frame.
    CPicShowView* view() const { return m_frame->GetShowView(); }

private slots:
    // Layer 0 is 100 x 50 at (10, 20) and layer 1 is 40 x 30 at (50, 60), both inside the 200 x
    // 150 picture. The tests count on these numbers and on layer 0 being the selected one, which
    // the layer commands work on.
    void init()
    {
        m_picture = pattern(200, 150);
        m_doc = MakeDocument(m_picture);
        m_doc->AddLayer(Rect(10, 20, 110, 70));
        m_doc->AddLayer(Rect(50, 60, 90, 90));
        m_doc->SelectLayer(0);
        m_frame = new CChildFrame(m_doc, &m_main);
    }
    // The frame goes before the test drops its reference to the document. The last check catches a
    // dialog left open, which would disturb the next test.
    void cleanup()
    {
        delete m_frame;
        m_frame = nullptr;
        m_doc.reset();
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Brightness 40, contrast -20, brightness 60, each with the keyboard:
    // every preview is computed afresh from the kept copy, contrast first.
    void brightnessContrastPreviewAndOk()
    {
        // Connected before the command starts, so the count covers the whole dialog, OK included:
        // closing adds no request to the 41.
        QSignalSpy previews(m_doc.get(), &CKorvelDoc::previewChanged);
        const QImage kept = m_doc->GetImage()->Image();
        const QImage layerBefore = m_doc->Layer(0)->GetImage().Image();
        QString caption, edits;
        QImage after40, afterMinus20, after60;
        bool readOnly = false, noTicks = false;
        // Runs inside the dialog's event loop while the command below is still blocked. Findings
        // go into outer variables and are checked later, since a failing QVERIFY in here would
        // leave just the lambda, with the dialog still open.
        answerNextModal([&](QWidget* w) {
            auto* dlg = qobject_cast<CDlgDealImg*>(w);
            if (!dlg)
                return;
            caption = dlg->windowTitle();
            auto* b = static_cast<QSlider*>(dlg->GetDlgItem(CDlgDealImg::IDC_SLIDER_BRIGHTNESS));
            auto* c = static_cast<QSlider*>(dlg->GetDlgItem(CDlgDealImg::IDC_SLIDER_CONTRAST));
            auto* eb = static_cast<QLineEdit*>(dlg->GetDlgItem(CDlgDealImg::IDC_EDIT_BRIGHTNESS));
            auto* ec = static_cast<QLineEdit*>(dlg->GetDlgItem(CDlgDealImg::IDC_EDIT_CONTRAST));
            readOnly = eb->isReadOnly() && ec->isReadOnly();
            noTicks = b->tickPosition() == QSlider::NoTicks && b->minimum() == -100 && b->maximum() == 100;
            // Page Up moves brightness by 40 and an arrow key moves a slider by 1, so the three
            // stages are 40/0, 40/-20 and 60/-20.
            QTest::keyClick(b, Qt::Key_PageUp);
            after40 = shownPicture(*m_doc);
            for (int i = 0; i < 20; ++i)
                QTest::keyClick(c, Qt::Key_Left);
            afterMinus20 = shownPicture(*m_doc);
            for (int i = 0; i < 20; ++i)
                QTest::keyClick(b, Qt::Key_Right);
            after60 = shownPicture(*m_doc);
            edits = eb->text() + QLatin1Char('/') + ec->text();
            press(dlg->GetDlgItem(CDlgDealImg::IDOK));
        });
        AdjustCommands::OnImageBrightContrast(view(), m_doc.get());

        QCOMPARE(caption, QStringLiteral("亮度/对比度"));
        QVERIFY(readOnly);
        QVERIFY(noTicks);
        QCOMPARE(edits, QStringLiteral("60/-20"));
        QVERIFY(after40 == adjusted(kept, 40, 0));
        QVERIFY(afterMinus20 == adjusted(kept, 40, -20));
        QVERIFY(after60 == adjusted(kept, 60, -20));
        QVERIFY(after60 != adjusted(afterMinus20, 60, -20)); // not built on the previous preview
        QVERIFY(m_doc->GetImage()->Image() == after60);
        QCOMPARE(m_doc->GetImage()->Image().size(), QSize(200, 150));
        // One repaint request per change: 1 + 20 + 20.
        QCOMPARE(previews.count(), 41);
        // The picture command leaves every layer alone.
        QVERIFY(m_doc->Layer(0)->GetImage().Image() == layerBefore);
        // layerBefore shares the layer's buffer, and writing to a shared QImage detaches it. An
        // equal address therefore shows that the layer's pixels were not even rewritten with equal
        // values.
        QCOMPARE(m_doc->Layer(0)->GetImage().Image().constBits(), layerBefore.constBits());
    }

    // Cancel after several changes: the preview must really have altered the layer, and afterwards
    // its old pixels and rectangle must be back.
    void brightnessContrastCancelRestoresLayer()
    {
        const CutLayer* layer = m_doc->Layer(0);
        // A deep copy, so the comparison still means something if the layer's own buffer were
        // written in place.
        const QImage before = layer->GetImage().Image().copy();
        const Rect rectBefore = layer->GetRect();
        const uchar* wholeBits = m_doc->GetImage()->Image().constBits();
        bool changedWhileOpen = false;
        answerNextModal([&](QWidget* w) {
            auto* dlg = qobject_cast<CDlgDealImg*>(w);
            if (!dlg)
                return;
            auto* b = static_cast<QSlider*>(dlg->GetDlgItem(CDlgDealImg::IDC_SLIDER_BRIGHTNESS));
            auto* c = static_cast<QSlider*>(dlg->GetDlgItem(CDlgDealImg::IDC_SLIDER_CONTRAST));
            // Brightness goes to 100 and then to -100 with a contrast change in between, so Cancel
            // has more than one change to take back.
            QTest::keyClick(b, Qt::Key_End);
            QTest::keyClick(c, Qt::Key_PageDown);
            QTest::keyClick(b, Qt::Key_Home);
            // Asked of shown(), as the change may still be pending and not yet in the layer's
            // image.
            changedWhileOpen = !(shown(*layer) == before);
            press(dlg->GetDlgItem(CDlgDealImg::IDCANCEL));
        });
        AdjustCommands::OnLayerBrightContrast(view(), m_doc.get());
        QVERIFY(changedWhileOpen);
        QVERIFY(layer->GetImage().Image() == before);
        QCOMPARE(layer->GetRect(), rectBefore);
        QCOMPARE(m_doc->GetImage()->Image().constBits(), wholeBits);
    }

    // OK without touching anything: nothing was applied, not even a copy.
    void brightnessContrastOkUntouched()
    {
        // Adjusting by 0 could give equal pixels, so comparing those would prove little; an
        // unchanged buffer address shows that no new image was made.
        const uchar* bits = m_doc->Layer(0)->GetImage().Image().constBits();
        answerNextModal([](QWidget* w) {
            if (auto* dlg = qobject_cast<CDlgDealImg*>(w))
                press(dlg->GetDlgItem(CDlgDealImg::IDOK));
        });
        AdjustCommands::OnLayerBrightContrast(view(), m_doc.get());
        QCOMPARE(m_doc->Layer(0)->GetImage().Image().constBits(), bits);
    }

    void layerCommandsNeedASelection_data()
    {
        QTest::addColumn<int>("command");
        QTest::newRow("brightness/contrast") << 0;
        QTest::newRow("rotate") << 1;
    }
    // With no layer selected, both layer commands show a plain message in place of their dialog.
    void layerCommandsNeedASelection()
    {
        QFETCH(int, command);
        m_doc->SelectLayer(-1);
        QString text, caption;
        bool plain = false;
        answerNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // Another window, such as the dialog opening after all, is closed so that the command
            // returns and the text check below fails instead of the test hanging.
            if (!box) {
                w->close();
                return;
            }
            text = box->text();
            caption = box->windowTitle();
            plain = box->icon() == QMessageBox::NoIcon && box->buttons().size() == 1;
            box->button(QMessageBox::Ok)->click();
        });
        if (command == 0)
            AdjustCommands::OnLayerBrightContrast(view(), m_doc.get());
        else
            AdjustCommands::OnLayerRotate(view(), m_doc.get());
        QCOMPARE(text, QStringLiteral("请在左侧选择一张要处理的图层！"));
        QCOMPARE(caption, QStringLiteral("Korvel"));
        QVERIFY(plain);
    }

    // Without a document the four commands return before opening anything. No answer is armed, so
    // a dialog that did open would block the test right here.
    void noDocumentDoesNothing()
    {
        AdjustCommands::OnLayerBrightContrast(view(), nullptr);
        AdjustCommands::OnImageBrightContrast(view(), nullptr);
        AdjustCommands::OnLayerRotate(view(), nullptr);
        AdjustCommands::OnImageRotate(view(), nullptr);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The preview works out only what the view shows; OK then gives the
    // target exactly the pixels applying each change in turn gives.
    void okGivesTheAppliedPixels_data()
    {
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<bool>("picture");
        QTest::newRow("brightness/contrast, picture") << false << true;
        QTest::newRow("brightness/contrast, layer") << false << false;
        QTest::newRow("rotation, picture") << true << true;
        QTest::newRow("rotation, layer") << true << false;
    }
    void okGivesTheAppliedPixels()
    {
        QFETCH(bool, rotate);
        QFETCH(bool, picture);
        // For the whole picture a layer covering it from (0, 0) serves as the expected side, so
        // Apply can work out the result for either target.
        CutLayer expected = picture ? CutLayer(Rect(0, 0, 200, 150), Picture(m_picture)) : *m_doc->Layer(0);
        // The same changes in the same order as the handler's clicks. Mirroring and turning don't
        // commute, so another order would give another picture.
        const std::vector<LayerAdjustment> steps = rotate
            ? std::vector<LayerAdjustment> { LayerAdjustment::Make(LayerAdjustment::Mirror),
                  LayerAdjustment::Make(LayerAdjustment::TurnRight), LayerAdjustment::MakeFreeTurn(33.0f) }
            : std::vector<LayerAdjustment> { LayerAdjustment::MakeLight(40, -20) };
        for (const LayerAdjustment& a : steps)
            QVERIFY(expected.Apply(a));
        answerNextModal([&](QWidget* w) {
            if (auto* dlg = qobject_cast<CDlgCirCle*>(w)) {
                press(dlg->GetDlgItem(CDlgCirCle::IDC_MIRROR));
                press(dlg->GetDlgItem(CDlgCirCle::IDC_ROTATE_RIGHT));
                static_cast<QLineEdit*>(dlg->GetDlgItem(CDlgCirCle::IDC_EDIT_ANGLE))->setText(QStringLiteral("33"));
                press(dlg->GetDlgItem(CDlgCirCle::IDC_ROTATE_ANGLE));
                press(dlg->GetDlgItem(CDlgCirCle::IDOK));
            } else if (auto* light = qobject_cast<CDlgDealImg*>(w)) {
                // One Page Up is 40 and twenty Left keys are -20, to match MakeLight(40, -20).
                QTest::keyClick(light->GetDlgItem(CDlgDealImg::IDC_SLIDER_BRIGHTNESS), Qt::Key_PageUp);
                for (int i = 0; i < 20; ++i)
                    QTest::keyClick(light->GetDlgItem(CDlgDealImg::IDC_SLIDER_CONTRAST), Qt::Key_Left);
                press(light->GetDlgItem(CDlgDealImg::IDOK));
            }
        });
        if (rotate)
            (picture ? AdjustCommands::OnImageRotate : AdjustCommands::OnLayerRotate)(view(), m_doc.get());
        else
            (picture ? AdjustCommands::OnImageBrightContrast : AdjustCommands::OnLayerBrightContrast)(
                view(), m_doc.get());
        const QImage got = picture ? m_doc->GetImage()->Image() : m_doc->Layer(0)->GetImage().Image();
        QCOMPARE(got, expected.GetImage().Image());
        if (!picture) {
            // For a layer the recorded adjustments must match as well as the pixels, and OK must
            // leave nothing pending.
            QCOMPARE(m_doc->Layer(0)->GetRect(), expected.GetRect());
            QVERIFY(m_doc->Layer(0)->Adjustments() == expected.Adjustments());
            QVERIFY(!m_doc->Layer(0)->HasPending());
        }
    }

    // A clockwise quarter turn through the command, which must be a single undo step that Undo and
    // Redo carry both ways.
    void rotateLayerClockwiseThenOk()
    {
        const CutLayer* layer = m_doc->Layer(0);
        const QImage before = layer->GetImage().Image();
        QString caption;
        answerNextModal([&](QWidget* w) {
            auto* dlg = qobject_cast<CDlgCirCle*>(w);
            if (!dlg)
                return;
            caption = dlg->windowTitle();
            press(dlg->GetDlgItem(CDlgCirCle::IDC_ROTATE_RIGHT));
            press(dlg->GetDlgItem(CDlgCirCle::IDOK));
        });
        // init's AddLayer calls may have made steps of their own, so the count is compared with
        // this one rather than with 0.
        const int steps = m_doc->UndoCount();
        AdjustCommands::OnLayerRotate(view(), m_doc.get());
        QCOMPARE(caption, QStringLiteral("图层旋转"));
        QCOMPARE(m_doc->UndoCount(), steps + 1);
        m_doc->Undo();
        QCOMPARE(layer->GetRect(), Rect(10, 20, 110, 70));
        QVERIFY(layer->GetImage().Image() == before);
        m_doc->Redo();
        // The top-left corner stays and the sides swap: right is 10 + 50 = 60 and bottom is 20 +
        // 100 = 120.
        QCOMPARE(layer->GetRect(), Rect(10, 20, 60, 120));
        QCOMPARE(layer->GetImage().Image().size(), QSize(50, 100));
        // Clockwise, source pixel (x, y) lands at (49 - y, x), so (0, 0) goes to the top right and
        // (99, 49) to the bottom left. A counter-clockwise turn would put them exactly the other
        // way round.
        QCOMPARE(layer->GetImage().Image().pixel(49, 0), before.pixel(0, 0));
        QCOMPARE(layer->GetImage().Image().pixel(0, 99), before.pixel(99, 49));
        QVERIFY(m_doc->GetImage()->Image() == m_picture);
    }

    void rotateImageCancelRestores_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("cancel") << false;
        QTest::newRow("ok") << true;
    }
    // Mixes mirror, flip, quarter turn and free turn on the whole picture, then ends with OK or
    // Cancel as the row says.
    void rotateImageCancelRestores()
    {
        QFETCH(bool, ok);
        const QImage layer0 = m_doc->Layer(0)->GetImage().Image();
        const QImage layer1 = m_doc->Layer(1)->GetImage().Image();
        const Rect rect1 = m_doc->Layer(1)->GetRect();
        QString caption;
        answerNextModal([&](QWidget* w) {
            auto* dlg = qobject_cast<CDlgCirCle*>(w);
            if (!dlg)
                return;
            caption = dlg->windowTitle();
            press(dlg->GetDlgItem(CDlgCirCle::IDC_MIRROR));
            press(dlg->GetDlgItem(CDlgCirCle::IDC_FLIP));
            press(dlg->GetDlgItem(CDlgCirCle::IDC_ROTATE_LEFT));
            static_cast<QLineEdit*>(dlg->GetDlgItem(CDlgCirCle::IDC_EDIT_ANGLE))
                ->setText(QStringLiteral("33"));
            press(dlg->GetDlgItem(CDlgCirCle::IDC_ROTATE_ANGLE));
            press(dlg->GetDlgItem(ok ? CDlgCirCle::IDOK : CDlgCirCle::IDCANCEL));
        });
        const int steps = m_doc->UndoCount();
        AdjustCommands::OnImageRotate(view(), m_doc.get());
        // OK makes one undo step of everything the dialog did; Cancel none.
        QCOMPARE(m_doc->UndoCount(), steps + (ok ? 1 : 0));
        // The caption names what turns: the whole picture.
        QCOMPARE(caption, QStringLiteral("图像旋转"));
        if (ok) {
            // The left turn first makes 200 x 150 into 150 x 200, and the 33 degrees start from
            // that, so the bounding box is taken of the turned size.
            const QSize turned = FreeRotation::BoundingSize(150, 200, 33.0f);
            QCOMPARE(m_doc->GetImage()->Image().size(), turned);
            const QImage result = m_doc->GetImage()->Image();
            m_doc->Undo();
            QVERIFY(m_doc->GetImage()->Image() == m_picture);
            m_doc->Redo();
            QVERIFY(m_doc->GetImage()->Image() == result);
        } else {
            QVERIFY(m_doc->GetImage()->Image() == m_picture);
        }
        // The layers keep their own pixels and rectangles either way.
        QCOMPARE(m_doc->Layer(0)->GetImage().Image().constBits(), layer0.constBits());
        QCOMPARE(m_doc->Layer(1)->GetImage().Image().constBits(), layer1.constBits());
        QCOMPARE(m_doc->Layer(0)->GetRect(), Rect(10, 20, 110, 70));
        QCOMPARE(m_doc->Layer(1)->GetRect(), rect1);
    }

    // Free turns by the edit's opening 5 degrees, before and after a quarter turn, and then a
    // mirror: Cancel must go back past all of them to the start, not just undo the last press.
    void rotateLayerCancelAfterManyRestores()
    {
        const CutLayer* layer = m_doc->Layer(0);
        const QImage before = layer->GetImage().Image().copy();
        answerNextModal([&](QWidget* w) {
            auto* dlg = qobject_cast<CDlgCirCle*>(w);
            if (!dlg)
                return;
            press(dlg->GetDlgItem(CDlgCirCle::IDC_ROTATE_ANGLE));
            press(dlg->GetDlgItem(CDlgCirCle::IDC_ROTATE_RIGHT));
            press(dlg->GetDlgItem(CDlgCirCle::IDC_ROTATE_ANGLE));
            press(dlg->GetDlgItem(CDlgCirCle::IDC_MIRROR));
            dlg->reject(); // Esc and the close box end the same way
        });
        AdjustCommands::OnLayerRotate(view(), m_doc.get());
        QVERIFY(layer->GetImage().Image() == before);
        QCOMPARE(layer->GetRect(), Rect(10, 20, 110, 70));
    }

    // Presses of "自定义翻转" with the angles given; the running total is
    // brought into -360 ... 360.
    void freeAngleTotals_data()
    {
        // Beyond the range, whole turns are taken off until the total fits: 350 + 20 = 370 gives
        // 10, and 1000 gives 280. Exactly 360 is still within the range, so 720 ends at 360 and
        // not at 0.
        QTest::addColumn<QStringList>("angles");
        QTest::addColumn<float>("total");
        QTest::newRow("350 + 20") << QStringList { "350", "20" } << 10.0f;
        QTest::newRow("-350 - 20") << QStringList { "-350", "-20" } << -10.0f;
        QTest::newRow("720") << QStringList { "720" } << 360.0f;
        QTest::newRow("-720") << QStringList { "-720" } << -360.0f;
        QTest::newRow("1000") << QStringList { "1000" } << 280.0f;
        // Subtracting 360 from a float this large changes nothing, so repeated subtraction would
        // never end; std::fmod gives the exact remainder.
        QTest::newRow("huge") << QStringList { "1e30" } << std::fmod(1e30f, 360.0f);
        // Added up, these would give 11.995; the three tiny presses must be ignored for the total
        // to stay 12.
        QTest::newRow("small ones skipped") << QStringList { "12", "0.005", "0", "-0.01" } << 12.0f;
    }
    void freeAngleTotals()
    {
        QFETCH(QStringList, angles);
        QFETCH(float, total);
        CutLayer layer { Rect(5, 5, 45, 35), Picture(pattern(40, 30)) };
        const QImage kept = layer.GetImage().Image();
        CDlgCirCle dlg(view(), &layer);
        dlg.show();
        auto* edit = static_cast<QLineEdit*>(dlg.GetDlgItem(CDlgCirCle::IDC_EDIT_ANGLE));
        for (const QString& a : angles) {
            edit->setText(a);
            press(dlg.GetDlgItem(CDlgCirCle::IDC_ROTATE_ANGLE));
        }
        QCOMPARE(dlg.m_fTotalAngle, total);
        // One rotation of the untouched copy by the total. Turning an already turned picture again
        // would resample it and grow its box with each press.
        const QImage expected = FreeRotation::Rotate(kept, total);
        QVERIFY(shown(layer) == expected);
        QCOMPARE(layer.GetRect(), Rect(5, 5, 5 + expected.width(), 5 + expected.height()));
        dlg.close();
    }

    void tinyAnglesChangeNothing_data()
    {
        QTest::addColumn<QString>("angle");
        QTest::newRow("0") << "0";
        QTest::newRow("0.005") << "0.005";
        QTest::newRow("-0.01") << "-0.01";
    }
    // A negligible angle must leave pixels, rectangle and running total alone and send no change
    // signal.
    void tinyAnglesChangeNothing()
    {
        QFETCH(QString, angle);
        CutLayer layer { Rect(5, 5, 45, 35), Picture(pattern(40, 30)) };
        const uchar* bits = layer.GetImage().Image().constBits();
        CDlgCirCle dlg(view(), &layer);
        QSignalSpy changes(&dlg, &CDlgCirCle::targetChanged);
        dlg.show();
        static_cast<QLineEdit*>(dlg.GetDlgItem(CDlgCirCle::IDC_EDIT_ANGLE))->setText(angle);
        press(dlg.GetDlgItem(CDlgCirCle::IDC_ROTATE_ANGLE));
        QCOMPARE(layer.GetImage().Image().constBits(), bits);
        QCOMPARE(layer.GetRect(), Rect(5, 5, 45, 35));
        // QCOMPARE on floats allows a relative error, so against 0 just an exact 0 passes: the
        // tiny angle was not added.
        QCOMPARE(dlg.m_fTotalAngle, 0.0f);
        QCOMPARE(changes.count(), 0);
        dlg.close();
    }

    void firstFreeQuarterEqualsButtons_data()
    {
        QTest::addColumn<QString>("angle");
        QTest::addColumn<int>("button");
        // QTest checks that a value has the type of its column, so the control ids are cast to
        // int.
        QTest::newRow("90") << "90" << int(CDlgCirCle::IDC_ROTATE_RIGHT);
        QTest::newRow("-90") << "-90" << int(CDlgCirCle::IDC_ROTATE_LEFT);
    }
    // A free turn of 90 or -90 must give the very pixels and rectangle of the matching button, so
    // neither resampling nor a box rounded up by a pixel may creep in.
    void firstFreeQuarterEqualsButtons()
    {
        QFETCH(QString, angle);
        QFETCH(int, button);
        CutLayer free { Rect(10, 20, 110, 70), Picture(pattern(100, 50)) };
        CutLayer quarter = free;
        CDlgCirCle a(view(), &free);
        CDlgCirCle b(view(), &quarter);
        a.show();
        b.show();
        static_cast<QLineEdit*>(a.GetDlgItem(CDlgCirCle::IDC_EDIT_ANGLE))->setText(angle);
        press(a.GetDlgItem(CDlgCirCle::IDC_ROTATE_ANGLE));
        press(b.GetDlgItem(button));
        QVERIFY(shown(free) == shown(quarter));
        QCOMPARE(free.GetRect(), quarter.GetRect());
        QCOMPARE(free.GetRect(), Rect(10, 20, 60, 120));
        a.close();
        b.close();
    }

    // The edit shows 5 when the dialog opens; three presses turn the kept
    // copy once by 15, and 5 then -5 goes back to the kept copy with the
    // rectangle following it.
    void repeatedPressesStartFromKeptCopy()
    {
        CutLayer layer { Rect(10, 20, 110, 70), Picture(pattern(100, 50)) };
        const QImage kept = layer.GetImage().Image();
        CDlgCirCle dlg(view(), &layer);
        dlg.show();
        auto* edit = static_cast<QLineEdit*>(dlg.GetDlgItem(CDlgCirCle::IDC_EDIT_ANGLE));
        QCOMPARE(edit->text(), QStringLiteral("5"));
        for (int i = 0; i < 3; ++i)
            press(dlg.GetDlgItem(CDlgCirCle::IDC_ROTATE_ANGLE));
        const QImage fifteen = FreeRotation::Rotate(kept, 15.0f);
        QVERIFY(shown(layer) == fifteen);
        QCOMPARE(layer.GetRect(), Rect(10, 20, 10 + fifteen.width(), 20 + fifteen.height()));

        // One press of -15 cancels the three presses of 5: 15 - 15 = 0. At a total of 0 the pixels
        // are the kept copy's own and the rectangle is 100 x 50 again.
        edit->setText(QStringLiteral("-15"));
        press(dlg.GetDlgItem(CDlgCirCle::IDC_ROTATE_ANGLE));
        QCOMPARE(dlg.m_fTotalAngle, 0.0f);
        QVERIFY(shown(layer) == kept);
        QCOMPARE(layer.GetRect(), Rect(10, 20, 110, 70));
        dlg.close();
    }

    // A text that is not a number: the press stops after the prompt, and OK
    // reports it and stays open.
    void nonNumericAngle()
    {
        CutLayer layer { Rect(10, 20, 110, 70), Picture(pattern(100, 50)) };
        const uchar* bits = layer.GetImage().Image().constBits();
        CDlgCirCle dlg(view(), &layer);
        dlg.show();
        auto* edit = static_cast<QLineEdit*>(dlg.GetDlgItem(CDlgCirCle::IDC_EDIT_ANGLE));
        edit->setText(QStringLiteral("abc"));
        QStringList prompts;
        // Collects the prompts so that their number can be checked too. It is armed once for each
        // expected prompt.
        auto answer = [&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                prompts << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        };
        answerNextModal(answer);
        press(dlg.GetDlgItem(CDlgCirCle::IDC_ROTATE_ANGLE));
        QCOMPARE(prompts, QStringList { QStringLiteral("请输入一个数字。") });
        QCOMPARE(layer.GetImage().Image().constBits(), bits);
        QCOMPARE(layer.GetRect(), Rect(10, 20, 110, 70));
        QCOMPARE(dlg.m_fTotalAngle, 0.0f);

        answerNextModal(answer);
        press(dlg.GetDlgItem(CDlgCirCle::IDOK));
        // The second prompt comes from OK, which also reads the edit and refuses to close on a bad
        // text.
        QCOMPARE(prompts.size(), 2);
        QVERIFY(dlg.isVisible());

        // With a number in place OK closes the dialog and stores the value in m_fAngle; turning is
        // left to the angle's own button.
        edit->setText(QStringLiteral("7.5"));
        press(dlg.GetDlgItem(CDlgCirCle::IDOK));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.m_fAngle, 7.5f);
        QCOMPARE(layer.GetImage().Image().constBits(), bits); // OK never turns
    }

    // Mirror swaps left and right, flip top and bottom, and mirroring twice gives the original
    // again. The size doesn't change, so the rectangle stays.
    void mirrorAndFlip()
    {
        const QImage original = pattern(100, 50);
        CutLayer layer { Rect(10, 20, 110, 70), Picture(original) };
        CDlgCirCle dlg(view(), &layer);
        dlg.show();
        press(dlg.GetDlgItem(CDlgCirCle::IDC_MIRROR));
        QVERIFY(shown(layer) == original.mirrored(true, false));
        press(dlg.GetDlgItem(CDlgCirCle::IDC_MIRROR));
        QVERIFY(shown(layer) == original);
        press(dlg.GetDlgItem(CDlgCirCle::IDC_FLIP));
        QVERIFY(shown(layer) == original.mirrored(false, true));
        QCOMPARE(layer.GetRect(), Rect(10, 20, 110, 70));
        // A free turn after a flip starts from the flipped picture.
        press(dlg.GetDlgItem(CDlgCirCle::IDC_ROTATE_ANGLE));
        // 5 is the edit's opening text. The expected base is the flipped picture: a free turn
        // starting from the picture as first opened would lose the flip.
        QVERIFY(shown(layer) == FreeRotation::Rotate(original.mirrored(false, true), 5.0f));
        dlg.close();
    }

    // A grey picture must not come out in colour: the format has to survive the rotation buttons
    // and then the other dialog, opened on the same layer.
    void grayStaysGray()
    {
        QImage gray = pattern(60, 40).convertToFormat(QImage::Format_Grayscale8);
        CutLayer layer { Rect(0, 0, 60, 40), Picture(gray) };
        CDlgCirCle dlg(view(), &layer);
        dlg.show();
        for (int id : { CDlgCirCle::IDC_MIRROR, CDlgCirCle::IDC_FLIP, CDlgCirCle::IDC_ROTATE_RIGHT,
                 CDlgCirCle::IDC_ROTATE_ANGLE })
            press(dlg.GetDlgItem(id));
        QCOMPARE(shown(layer).format(), QImage::Format_Grayscale8);
        dlg.close();
        CDlgDealImg light(view(), &layer);
        light.show();
        QTest::keyClick(light.GetDlgItem(CDlgDealImg::IDC_SLIDER_CONTRAST), Qt::Key_Right);
        QCOMPARE(shown(layer).format(), QImage::Format_Grayscale8);
        light.close();
    }

    // A target without a picture: the buttons change nothing.
    void emptyTarget()
    {
        CutLayer empty;
        CDlgCirCle dlg(view(), &empty);
        dlg.show();
        for (int id : { CDlgCirCle::IDC_MIRROR, CDlgCirCle::IDC_FLIP, CDlgCirCle::IDC_ROTATE_RIGHT,
                 CDlgCirCle::IDC_ROTATE_LEFT, CDlgCirCle::IDC_ROTATE_ANGLE })
            press(dlg.GetDlgItem(id));
        QVERIFY(!empty.GetImage().IsValid());
        // Still the default rectangle: the turns must not give it a size when there is no picture
        // to take one from.
        QCOMPARE(empty.GetRect(), Rect());
        dlg.close();
        CDlgDealImg light(view(), &empty);
        light.show();
        QTest::keyClick(light.GetDlgItem(CDlgDealImg::IDC_SLIDER_BRIGHTNESS), Qt::Key_PageUp);
        QVERIFY(!empty.GetImage().IsValid());
        light.close();
    }

    // Every control lies inside its dialog, texts fit, and Tab walks the
    // controls in their order.
    void layoutAndTabOrder()
    {
        // Neither dialog is shown, so positions and tab order are checked as the constructors
        // leave them.
        CutLayer layer { Rect(0, 0, 10, 10), Picture(pattern(10, 10)) };
        CDlgDealImg light(view(), &layer);
        CDlgCirCle turn(view(), &layer);
        const QList<int> lightOrder { CDlgDealImg::IDOK, CDlgDealImg::IDCANCEL,
            CDlgDealImg::IDC_SLIDER_BRIGHTNESS, CDlgDealImg::IDC_EDIT_BRIGHTNESS,
            CDlgDealImg::IDC_SLIDER_CONTRAST, CDlgDealImg::IDC_EDIT_CONTRAST };
        const QList<int> turnOrder { CDlgCirCle::IDOK, CDlgCirCle::IDCANCEL, CDlgCirCle::IDC_MIRROR,
            CDlgCirCle::IDC_FLIP, CDlgCirCle::IDC_ROTATE_RIGHT, CDlgCirCle::IDC_ROTATE_LEFT,
            CDlgCirCle::IDC_EDIT_ANGLE, CDlgCirCle::IDC_ROTATE_ANGLE };
        // Returns an empty string when the layout is right and otherwise a description of the
        // first problem, so a failing QCOMPARE prints what is wrong.
        auto check = [](QDialog& dlg, const QList<QWidget*>& order) {
            // geometry() is relative to the parent widget, so comparing it with dlg.rect() suits
            // controls placed straight in the dialog.
            for (QWidget* child : dlg.findChildren<QWidget*>()) {
                if (!dlg.rect().contains(child->geometry()))
                    return QStringLiteral("%1 outside").arg(child->objectName());
                if (auto* b = qobject_cast<QPushButton*>(child);
                    b && b->fontMetrics().horizontalAdvance(b->text()) > b->width())
                    return QStringLiteral("%1 text clipped").arg(b->text());
                if (auto* l = qobject_cast<QLabel*>(child);
                    l && l->fontMetrics().horizontalAdvance(l->text()) > l->width())
                    return QStringLiteral("%1 text clipped").arg(l->text());
            }
            QWidget* w = order.first();
            for (int i = 1; i < order.size(); ++i) {
                // The focus chain is circular and also runs through widgets not in the list, such
                // as labels, which are skipped. order.first() is in the list, so the walk ends
                // there at the latest.
                do
                    w = w->nextInFocusChain();
                while (!order.contains(w) && w != order.first());
                if (w != order[i])
                    return QStringLiteral("tab order at %1").arg(i);
            }
            return QString();
        };
        QList<QWidget*> a, b;
        for (int id : lightOrder)
            a << light.GetDlgItem(id);
        for (int id : turnOrder)
            b << turn.GetDlgItem(id);
        QCOMPARE(check(light, a), QString());
        QCOMPARE(check(turn, b), QString());
        QCOMPARE(
            static_cast<QPushButton*>(light.GetDlgItem(CDlgDealImg::IDOK))->text(), QStringLiteral("确定"));
        QCOMPARE(
            static_cast<QPushButton*>(turn.GetDlgItem(CDlgCirCle::IDCANCEL))->text(), QStringLiteral("取消"));
    }
    // Memory running out in a dialog or on its OK: it says so, and the
    // layer stays as it was; with memory enough the same steps just work.
    void lowMemoryIsSaid_data()
    {
        // A new 2400 x 1800 picture at 4 bytes a pixel takes 17,280,000 bytes, over 16 MB: too
        // much for 6 MB, while 400 MB holds many of them.
        QTest::addColumn<int>("extraMb");
        QTest::addColumn<bool>("said");
        QTest::newRow("6 MB above use") << 6 << true;
        QTest::newRow("400 MB above use") << 400 << false;
    }
    void lowMemoryIsSaid()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer reserves more address space than any cap allows");
#endif
        QFETCH(int, extraMb);
        QFETCH(bool, said);
        // A child process takes the cap, since limiting this one's address space would hit the
        // tests that follow.
        const ChildResult r = runScenario("dialogs-under-cap", { QString::number(extraMb) });
        // Tells a child that died from one that ended with a bad exit code; the tail of its error
        // output goes into the message.
        QVERIFY2(r.finished, qPrintable("the child died: " + QString::fromLocal8Bit(r.err.right(300))));
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(r.exitCode == 0, qPrintable(out + QString::fromLocal8Bit(r.err.right(300))));
        // trimmed drops the space printed after the last word and the newline.
        QCOMPARE(out.trimmed(),
            said ? QStringLiteral("turn:said quarter:said light:said") : QStringLiteral("turn:done quarter:done light:done"));
    }
};

// The scenario's name must be the one lowMemoryIsSaid passes to runScenario. Widgets need a
// QApplication, in the child as well.
int main(int argc, char** argv)
{
    return testMainWithScenarios<TestAdjustDialogs, QApplication>(
        argc, argv, { { "dialogs-under-cap", dialogsUnderCap } });
}
#include "tst_adjustdialogs.moc"
