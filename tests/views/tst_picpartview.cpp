#include "AnsweringExportUi.h"
#include "ViewTestSupport.h"

#include "views/CPicPartView.h"
#include "views/CPicShowView.h"
#include "views/CDlgLayerProps.h"
#include "views/LayerNameEditor.h"
#include "ModalAnswer.h"
#include "Fixtures.h"

#include <QSignalSpy>
#include <QDir>
#include <QTemporaryDir>
#include <QLabel>
#include <QSpinBox>

#include <QPainter>
#include <QScrollBar>
#include <QTest>

Q_DECLARE_METATYPE(Rect)

namespace {

// The export's questions answered with one file format.
class FormatUi : public AnsweringExportUi {
public:
    FormatUi(const QString& folder, const PieceFormat& format)
        : AnsweringExportUi(folder)
        , m_format(format)
    {
    }
    bool AskSettings(SaveSettings& out) override
    {
        AnsweringExportUi::AskSettings(out);
        out.m_format = m_format;
        return true;
    }

private:
    PieceFormat m_format;
};

const QRgb kColours[] = { qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200), qRgb(200, 200, 30),
    qRgb(30, 200, 200), qRgb(200, 30, 200) };

// Where layer i of a strip is cut: side by side, 300 pixels apart.
Rect LayerPlace(int i, QSize size)
{
    return Rect(i * 300, 0, i * 300 + size.width(), size.height());
}

// A picture with a patch of its own colour for every layer.
QImage Patches(const QList<QSize>& layers)
{
    QImage img(300 * std::max<int>(1, layers.size()), 300, QImage::Format_RGB32);
    img.fill(Qt::gray);
    for (int i = 0; i < layers.size(); ++i)
        QPainter(&img).fillRect(LayerPlace(i, layers[i]).toQRect(), kColours[i % 6]);
    return img;
}

// A document window whose strip holds one layer per given size (image
// pixels), each of its own colour. An empty size makes a layer cut beside
// the picture, without pixels.
struct Strip {
    std::shared_ptr<CKorvelDoc> doc;
    FakeMainFrame mainFrame;
    std::unique_ptr<CChildFrame> frame;

    explicit Strip(const QList<QSize>& layers, int height = 700)
        : doc(MakeDocument(Patches(layers)))
    {
        for (int i = 0; i < layers.size(); ++i) {
            if (layers[i].isEmpty())
                doc->AddLayer(Rect(5000, 0, 5050, 50));
            else
                doc->AddLayer(LayerPlace(i, layers[i]));
        }
        frame = std::make_unique<CChildFrame>(doc, &mainFrame);
        frame->resize(600, height);
        frame->show();
        frame->OnInitialUpdate();
        frame->resize(600, height);
        part()->UpdateLayerStrip();
    }
    CPicPartView* part() const { return frame->GetPartView(); }
    QWidget* vp() const { return part()->viewport(); }
    QImage grab() const { return vp()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void click(QPoint p) const
    {
        sendMouse(vp(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        sendMouse(vp(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    QList<Rect> rects() const
    {
        QList<Rect> out;
        for (int i = 0; i < doc->LayerCount(); ++i)
            out << doc->Layer(i)->GetRect();
        return out;
    }
};

QList<QSize> squares(int n)
{
    return QList<QSize>(n, QSize(50, 50));
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestPicPartView : public QObject {
    Q_OBJECT
private slots:
    void thumbnailGeometry_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Rect>("thumb");
        QTest::newRow("wide") << QSize(250, 100) << Rect(0, 300, 100, 340);
        QTest::newRow("tall") << QSize(100, 250) << Rect(0, 300, 40, 400);
        QTest::newRow("square") << QSize(77, 77) << Rect(0, 300, 100, 400);
        QTest::newRow("sliver") << QSize(1, 1000) << Rect(0, 300, 1, 400); // one line, not a blank slot
        QTest::newRow("flat sliver") << QSize(1000, 1) << Rect(0, 300, 100, 301);
        QTest::newRow("huge") << QSize(60000, 40000) << Rect(0, 300, 100, 366);
    }
    void thumbnailGeometry()
    {
        QFETCH(QSize, size);
        QFETCH(Rect, thumb);
        QCOMPARE(CPicPartView::ThumbnailRect(size.width(), size.height(), 300), thumb);
    }

    void stripPainting()
    {
        Strip s({ QSize(250, 100), QSize(100, 250), QSize(60, 60) });
        s.doc->SelectLayer(1);
        const QImage shot = s.grab();
        // Slot 0: a 100 x 40 thumbnail at the top, white below it, black frame.
        QCOMPARE(shot.pixel(50, 20), kColours[0]);
        QCOMPARE(shot.pixel(50, 60), qRgb(255, 255, 255));
        QCOMPARE(shot.pixel(0, 60), qRgb(0, 0, 0));
        QCOMPARE(shot.pixel(99, 60), qRgb(0, 0, 0));
        // Slot 1: 40 x 100 at the left, framed with the red dashes.
        QCOMPARE(shot.pixel(20, 150), kColours[1]);
        QCOMPARE(shot.pixel(70, 150), qRgb(255, 255, 255));
        int red = 0;
        for (int x = 0; x < 100; ++x)
            red += shot.pixel(x, 100) == qRgb(255, 0, 0) || shot.pixel(x, 101) == qRgb(255, 0, 0);
        QVERIFY2(red > 20 && red < 95, qPrintable(QString::number(red))); // dashed, not solid
        // Slot 2 fills its square; below the strip the pane is white.
        QCOMPARE(shot.pixel(50, 250), kColours[2]);
        QCOMPARE(shot.pixel(50, 350), qRgb(255, 255, 255));
        QCOMPARE(s.part()->GetTotalSize(), QSize(100, 300));
    }

    void invalidLayerTakesNoSlot()
    {
        Strip s({ QSize(50, 50), QSize(), QSize(50, 50) });
        QCOMPARE(s.part()->GetTotalSize(), QSize(100, 300)); // still counted
        const QImage shot = s.grab();
        QCOMPARE(shot.pixel(50, 150), kColours[2]); // slot 1 shows the next valid layer
        QCOMPARE(shot.pixel(50, 250), qRgb(255, 255, 255));
        s.click(QPoint(50, 150)); // ...but a click there picks list position 1
        QCOMPARE(s.doc->GetSelectedIndex(), 1);
    }

    void clicks_data()
    {
        QTest::addColumn<int>("layers");
        QTest::addColumn<int>("scroll");
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<int>("selected");
        QTest::newRow("first") << 5 << 0 << QPoint(50, 30) << 0;
        QTest::newRow("top edge") << 5 << 0 << QPoint(0, 0) << 0;
        QTest::newRow("second row") << 5 << 0 << QPoint(10, 100) << 1;
        QTest::newRow("scrolled by 250") << 5 << 250 << QPoint(50, 30) << 2;
        QTest::newRow("right of the strip") << 5 << 0 << QPoint(101, 130) << 1;
        QTest::newRow("below the last slot") << 2 << 0 << QPoint(50, 230) << 4;
    }
    void clicks()
    {
        QFETCH(int, layers);
        QFETCH(int, scroll);
        QFETCH(QPoint, click);
        QFETCH(int, selected);
        Strip s(squares(layers), 220);
        s.doc->SelectLayer(layers - 1);
        QVERIFY(s.vp()->width() > click.x());
        s.part()->ScrollToPosition(QPoint(0, scroll));
        QCOMPARE(s.part()->GetScrollPosition().y(), scroll);
        s.click(click);
        QCOMPARE(s.doc->GetSelectedIndex(), selected < layers ? selected : layers - 1);
    }

    void clickRepaintsBothPanes()
    {
        Strip s(squares(3));
        QVERIFY(QTest::qWaitForWindowExposed(s.frame.get()));
        settle();
        PaintCounter partPaints(s.vp());
        PaintCounter showPaints(s.frame->GetShowView()->viewport());
        s.click(QPoint(20, 120));
        QTRY_VERIFY(partPaints.count > 0 && showPaints.count > 0);
    }

    void deleteLast()
    {
        for (int selected : { 0, 2 }) {
            Strip s(squares(3));
            s.doc->SelectLayer(selected);
            const QList<Rect> before = s.rects();
            s.doc->DeleteLastLayer();
            QCOMPARE(s.rects(), before.mid(0, 2));
            // Another selection survives; the newest going clears it.
            QCOMPARE(s.doc->GetSelectedIndex(), selected == 2 ? -1 : 0);
            QCOMPARE(s.part()->GetTotalSize(), QSize(100, 200));
        }
    }

    void deleteSelected()
    {
        Strip s({ QSize(10, 10), QSize(20, 20), QSize(30, 30), QSize(40, 40), QSize(50, 50) });
        s.doc->SelectLayer(2);
        s.doc->DeleteSelectedLayer();
        QCOMPARE(s.rects(),
            (QList<Rect> { Rect(0, 0, 10, 10), Rect(300, 0, 320, 20), Rect(900, 0, 940, 40),
                Rect(1200, 0, 1250, 50) }));
        QCOMPARE(s.doc->GetSelectedIndex(), -1);
        QCOMPARE(s.part()->GetTotalSize(), QSize(100, 400));
        // Nothing selected: nothing deleted.
        s.doc->DeleteSelectedLayer();
        QCOMPARE(s.doc->LayerCount(), 4);
    }

    void clearAll()
    {
        Strip s(squares(4));
        s.doc->SelectLayer(1);
        s.doc->ClearLayers();
        QCOMPARE(s.doc->LayerCount(), 0);
        QVERIFY(s.doc->GetSelectedLayer() == nullptr);
        QCOMPARE(s.part()->GetTotalSize(), QSize(100, 0));
    }

    void deleteOnEmptyListRepaintsNothing()
    {
        Strip s({});
        QVERIFY(QTest::qWaitForWindowExposed(s.frame.get()));
        settle();
        PaintCounter partPaints(s.vp());
        PaintCounter showPaints(s.frame->GetShowView()->viewport());
        s.doc->DeleteLastLayer();
        s.doc->ClearLayers();
        s.doc->DeleteSelectedLayer();
        settle();
        QCOMPARE(partPaints.count + showPaints.count, 0);
        QCOMPARE(s.part()->GetTotalSize(), QSize(100, 0));
    }

    void paneWithoutFrame()
    {
        // Panes outside a document window work on their document alone; an
        // image view without a main frame has no style to follow.
        auto doc = MakeDocument(blockImage(100, 100));
        doc->AddLayer(Rect(0, 0, 10, 10));
        CPicPartView part(doc.get());
        part.OnInitialUpdate();
        doc->DeleteLastLayer();
        QCOMPARE(part.GetTotalSize(), QSize(100, 0));
        CPicShowView show(doc.get());
        show.resize(300, 300);
        show.OnInitialUpdate();
        show.OnShowZoomIn();
        QCOMPARE(doc->GetZoom(), 1.1);
        QCOMPARE(show.GetTotalSize(), QSize(110, 110));
        sendMouse(show.viewport(), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        sendMouse(show.viewport(), QEvent::MouseMove, QPoint(50, 50), Qt::NoButton, Qt::LeftButton);
        sendMouse(show.viewport(), QEvent::MouseButtonRelease, QPoint(50, 50), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(doc->LayerCount(), 0);
    }

    // A double click on a slot opens "图层属性" with the layer's place and
    // size in picture pixels; OK makes the typed rectangle the layer's,
    // cut afresh there, in one change; Cancel changes nothing.
    void propertiesDialog_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("ok") << true;
        QTest::newRow("cancel") << false;
    }
    void propertiesDialog()
    {
        QFETCH(bool, ok);
        Strip s(squares(3));
        QSignalSpy changes(s.doc.get(), &CKorvelDoc::layersChanged);
        QString caption;
        QList<int> shown;
        answerNextModal([&](QWidget* w) {
            auto* dlg = qobject_cast<CDlgLayerProps*>(w);
            if (!dlg)
                return;
            caption = dlg->windowTitle();
            const int ids[] = { CDlgLayerProps::IDC_LAYER_X, CDlgLayerProps::IDC_LAYER_Y, CDlgLayerProps::IDC_LAYER_W,
                CDlgLayerProps::IDC_LAYER_H };
            const int typed[] = { 40, 30, 200, 120 };
            for (int i = 0; i < 4; ++i) {
                auto* box = static_cast<QSpinBox*>(dlg->GetDlgItem(ids[i]));
                shown << box->value();
                box->setValue(typed[i]);
            }
            if (ok)
                dlg->accept();
            else
                dlg->reject();
        });
        const QPoint slot1(50, 150);
        QTest::mouseDClick(s.vp(), Qt::LeftButton, {}, slot1);
        QCOMPARE(caption, QStringLiteral("图层属性"));
        QCOMPARE(shown, QList<int>({ 300, 0, 50, 50 }));
        QCOMPARE(s.doc->GetSelectedIndex(), 1);
        if (ok) {
            QCOMPARE(s.doc->Layer(1)->GetRect(), Rect(40, 30, 240, 150));
            QVERIFY(s.doc->Layer(1)->GetImage().Image() == s.doc->GetImage()->Image().copy(40, 30, 200, 120));
            QCOMPARE(changes.count(), 1);
            // One step: undo puts the layer back where it was, redo where it was typed.
            s.doc->Undo();
            QCOMPARE(s.doc->Layer(1)->GetRect(), Rect(300, 0, 350, 50));
            QVERIFY(s.doc->Layer(1)->GetImage().Image() == s.doc->GetImage()->Image().copy(300, 0, 50, 50));
            s.doc->Redo();
            QCOMPARE(s.doc->Layer(1)->GetRect(), Rect(40, 30, 240, 150));
        } else {
            QCOMPARE(s.doc->Layer(1)->GetRect(), Rect(300, 0, 350, 50));
            QCOMPARE(changes.count(), 0);
        }
    }

    // Each slot carries its layer's export number.
    void numbersInTheSlots()
    {
        Strip s(squares(2));
        const QImage shot = s.grab();
        QVERIFY(qGray(shot.pixel(3, 3)) < 100);
        QVERIFY(qGray(shot.pixel(3, 103)) < 100);
        QVERIFY(shot.copy(2, 2, 10, 12) != shot.copy(2, 102, 10, 12));
    }

    // While the lossless export is chosen (the last export chose it),
    // layers of an open JPEG that would be written as copies of its blocks
    // (top-left on the block grid, not adjusted) are marked "无损" under
    // their thumbnail; the others are not. Without it no layer is marked.
    void losslessMarks()
    {
        QTemporaryDir dir;
        QImage grey(600, 400, QImage::Format_RGB32);
        grey.fill(qRgb(128, 128, 128));
        const QString path = fixtures::writeFile(dir, "p.jpg", fixtures::tjEncode(grey, TJSAMP_420));
        auto doc = std::make_shared<CKorvelDoc>();
        QVERIFY(doc->OnOpenDocument(path));
        doc->AddLayer(Rect(16, 16, 116, 116)); // on the 16 x 16 grid
        doc->AddLayer(Rect(24, 16, 124, 116)); // 8 off it
        doc->AddLayer(Rect(32, 32, 132, 132)); // on it, made lighter below
        FakeMainFrame mainFrame;
        CChildFrame frame(doc, &mainFrame);
        frame.resize(600, 700);
        frame.show();
        frame.OnInitialUpdate();
        CPicPartView* part = frame.GetPartView();
        part->UpdateLayerStrip();
        // As opened nothing is marked, and an export without 无损导出 keeps it so.
        QCOMPARE(part->SlotMark(0), QString());
        FormatUi ui(dir.filePath("out"), PieceFormat());
        doc->OnFileSave(ui);
        QCOMPARE(part->SlotMark(0), QString());
        PieceFormat lossless;
        lossless.lossless = PieceFormat::Lossless::Auto;
        FormatUi losslessUi(dir.filePath("out"), lossless);
        doc->OnFileSave(losslessUi);
        QCOMPARE(part->SlotMark(2), QStringLiteral("无损"));
        doc->SelectLayer(2);
        QVERIFY(doc->BeginAdjust(CKorvelDoc::AdjustTarget::SelectedLayer)->Apply(LayerAdjustment::MakeLight(20, 0)));
        doc->EndAdjust(true);
        settle();
        QCOMPARE(part->SlotMark(0), QStringLiteral("无损"));
        QCOMPARE(part->SlotMark(1), QString());
        QCOMPARE(part->SlotMark(2), QString());
        // The mark's box at the slot's bottom-left: green on the first
        // thumbnail, the grey thumbnail on the others.
        const QImage shot = part->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto green = [&](int slot) {
            const QRgb c = shot.pixel(2, slot * CPicPartView::kSlot + 90);
            return qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 40;
        };
        QVERIFY(green(0));
        QVERIFY(!green(1));
        QVERIFY(!green(2));

        // An export that turns it off takes the marks away again, at once.
        QDir(dir.filePath("out")).removeRecursively();
        doc->OnFileSave(ui);
        QCOMPARE(part->SlotMark(0), QString());
        const QRgb after = part->viewport()->grab().toImage().pixel(2, 90);
        QVERIFY(!(qGreen(after) > qRed(after) + 40 && qGreen(after) > qBlue(after) + 40));
        // A layer that asks for lossless itself is marked all the same.
        LayerOutput own;
        own.lossless = true;
        QVERIFY(doc->SetLayerOutput(0, own));
        QCOMPARE(part->SlotMark(0), QStringLiteral("无损"));
        QCOMPARE(part->SlotMark(1), QString());
    }

    // With "对齐 JPEG 块" on, "图层属性" says under the numbers, as they are
    // typed, whether the lossless export would copy the layer or re-encode
    // it and why; OK takes the numbers as typed. With it off the dialog is
    // as it always was.
    void propertiesNoteOnTheBlockGrid_data()
    {
        QTest::addColumn<bool>("blocks");
        QTest::addColumn<bool>("lighter");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<QString>("note"); // empty: no note
        const QString copy = QStringLiteral("无损导出时直接复制 JPEG 块。");
        QTest::newRow("on the grid") << true << false << "32" << "48" << copy;
        QTest::newRow("8 off it") << true << false << "40" << "48"
                                  << "无损导出时将重新编码：未对齐 JPEG 块（左边 x=40 不是 16 的倍数）";
        QTest::newRow("both edges off: the dialog grows for the longer note")
            << true << false << "43" << "5"
            << "无损导出时将重新编码：未对齐 JPEG 块（左边 x=43 不是 16 的倍数，上边 y=5 不是 16 的倍数）";
        QTest::newRow("above the picture: cut from its top") << true << false << "32" << "-5" << copy;
        QTest::newRow("outside the picture") << true << false << "700" << "48"
                                             << "无损导出时将重新编码：图层不在图片之内";
        QTest::newRow("made lighter") << true << true << "32" << "48"
                                      << "无损导出时将重新编码：图层或图片调整过（亮度、对比度、翻转或旋转）";
        QTest::newRow("snapping off") << false << false << "40" << "48" << "";
    }
    void propertiesNoteOnTheBlockGrid()
    {
        QFETCH(bool, blocks);
        QFETCH(bool, lighter);
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(QString, note);
        QTemporaryDir dir;
        QImage grey(600, 400, QImage::Format_RGB32);
        grey.fill(qRgb(128, 128, 128));
        auto doc = std::make_shared<CKorvelDoc>();
        QVERIFY(doc->OnOpenDocument(fixtures::writeFile(dir, "p.jpg", fixtures::tjEncode(grey, TJSAMP_420))));
        doc->AddLayer(Rect(16, 16, 116, 116));
        if (lighter) {
            QVERIFY(doc->BeginAdjust(CKorvelDoc::AdjustTarget::SelectedLayer)->Apply(LayerAdjustment::MakeLight(20, 0)));
            doc->EndAdjust(true);
        }
        FakeMainFrame mainFrame;
        mainFrame.snapToBlocks = blocks;
        CChildFrame frame(doc, &mainFrame);
        frame.resize(600, 700);
        frame.show();
        frame.OnInitialUpdate();
        frame.GetPartView()->UpdateLayerStrip();
        QString shown, typed;
        bool found = false, whole = false;
        answerNextModal([&](QWidget* w) {
            auto* dlg = qobject_cast<CDlgLayerProps*>(w);
            if (!dlg)
                return;
            found = true;
            auto* label = qobject_cast<QLabel*>(dlg->GetDlgItem(CDlgLayerProps::IDC_LAYER_NOTE));
            shown = label ? label->text() : QString();
            const std::pair<int, QString> fields[] = { { CDlgLayerProps::IDC_LAYER_X, x },
                { CDlgLayerProps::IDC_LAYER_Y, y } };
            for (const auto& [id, text] : fields) {
                auto* box = static_cast<QSpinBox*>(dlg->GetDlgItem(id));
                box->setFocus();
                box->selectAll();
                QTest::keyClicks(box, text);
            }
            typed = label && label->isVisible() ? label->text() : QString();
            QCoreApplication::processEvents();
            whole = !label || label->height() >= label->heightForWidth(label->width());
            dlg->accept();
        });
        QTest::mouseDClick(frame.GetPartView()->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
        QVERIFY(found);
        QCOMPARE(typed, note);
        QVERIFY2(whole, "the note is cut off");
        // The note followed the typing: it began from the layer's own place.
        if (!note.isEmpty())
            QCOMPARE(shown, lighter ? note : QStringLiteral("无损导出时直接复制 JPEG 块。"));
        const int left = x.toInt(), top = y.toInt();
        QCOMPARE(doc->Layer(0)->GetRect(), Rect(left, top, left + 100, top + 100));
    }

    // F2 on the selected layer, or a double click on a slot's label, opens
    // the name field over the label; Enter names the layer (one step, the
    // label shows it), Esc and a refused name leave it as it was. A double
    // click on the thumbnail still opens 图层属性.
    void renameInTheStrip_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("finish"); // Qt::Key_Return or Qt::Key_Escape
        QTest::addColumn<QString>("named"); // the layer's name after
        QTest::newRow("F2, Enter") << true << "天空" << int(Qt::Key_Return) << "天空";
        QTest::newRow("double click, Enter") << false << "sea" << int(Qt::Key_Return) << "sea";
        QTest::newRow("blanks round the name go") << false << "  sea " << int(Qt::Key_Return) << "sea";
        QTest::newRow("F2, Esc") << true << "sea" << int(Qt::Key_Escape) << "";
        QTest::newRow("a folder in the name is refused") << false << "a/b" << int(Qt::Key_Return) << "";
    }
    void renameInTheStrip()
    {
        QFETCH(bool, byKey);
        QFETCH(QString, typed);
        QFETCH(int, finish);
        QFETCH(QString, named);
        Strip s(squares(3));
        s.doc->SelectLayer(1); // the frame the click or double click gives
        settle();
        const QImage before = s.grab();
        s.doc->SelectLayer(-1);
        const int steps = s.doc->UndoCount();
        if (byKey) {
            s.click(QPoint(50, 150));
            s.part()->setFocus();
            QTest::keyClick(s.part(), Qt::Key_F2);
        } else {
            QTest::mouseDClick(s.vp(), Qt::LeftButton, {}, QPoint(30, 108));
        }
        QCOMPARE(s.doc->GetSelectedIndex(), 1);
        auto* editor = s.vp()->findChild<LayerNameEditor*>();
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->LayerIndex(), 1);
        QVERIFY(editor->geometry().top() >= 100 && editor->geometry().top() < 100 + CPicPartView::kLabelBand);
        editor->selectAll();
        editor->insert(typed); // as typed (keyClicks knows ASCII only)
        QTest::keyClick(editor, Qt::Key(finish));
        QCOMPARE(s.doc->Layer(1)->Name(), named);
        QCOMPARE(s.doc->UndoCount(), steps + (named.isEmpty() ? 0 : 1));
        const bool refused = finish == Qt::Key_Return && named.isEmpty();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A refused name keeps the field open for another try.
        QCOMPARE(s.vp()->findChild<LayerNameEditor*>() != nullptr, refused);
        if (refused)
            QTest::keyClick(s.vp()->findChild<LayerNameEditor*>(), Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!s.vp()->findChild<LayerNameEditor*>());
        settle();
        // The label of slot 1 shows the name; the others are as they were.
        const QImage after = s.grab();
        QCOMPARE(after.copy(0, 100, 100, 18) != before.copy(0, 100, 100, 18), !named.isEmpty());
        QCOMPARE(after.copy(0, 0, 100, 100), before.copy(0, 0, 100, 100));
        if (!named.isEmpty()) {
            s.doc->Undo();
            QCOMPARE(s.doc->Layer(1)->Name(), QString());
            s.doc->Redo();
            QCOMPARE(s.doc->Layer(1)->Name(), named);
        }
    }

    // A layer with output settings of its own carries a badge saying which.
    void outputBadge()
    {
        Strip s(squares(2));
        const QImage before = s.grab();
        LayerOutput webp;
        webp.kind = PieceFormat::Kind::Webp;
        webp.quality = 80;
        QCOMPARE(webp.Badge(), QStringLiteral("WebP 80"));
        QVERIFY(s.doc->SetLayerOutput(1, webp));
        settle();
        const QImage after = s.grab();
        QCOMPARE(after.copy(0, 0, 100, 100), before.copy(0, 0, 100, 100));
        QVERIFY(after.copy(50, 180, 50, 20) != before.copy(50, 180, 50, 20));
    }

    // 图层属性 shows the layer's own scale (its save-dialog entry when it has
    // none); a scale typed there is the layer's in one step, its badge says
    // it, and undo takes it back. A scale that whole percent cannot show
    // stays as it was when the field is left alone.
    void propertiesScale_data()
    {
        QTest::addColumn<double>("given"); // 0: none
        QTest::addColumn<int>("typed"); // -1: left alone
        QTest::addColumn<int>("shown");
        QTest::addColumn<double>("after"); // 0: none
        QTest::newRow("none, then half") << 0.0 << 50 << 0 << 0.5;
        QTest::newRow("a third, left alone") << 1.0 / 3 << -1 << 33 << 1.0 / 3;
        QTest::newRow("a quarter, back to the dialog's") << 0.25 << 0 << 25 << 0.0;
    }
    void propertiesScale()
    {
        QFETCH(double, given);
        QFETCH(int, typed);
        QFETCH(int, shown);
        QFETCH(double, after);
        Strip s(squares(3));
        if (given > 0) {
            LayerOutput out;
            out.scale = given;
            QVERIFY(s.doc->SetLayerOutput(1, out));
        }
        const int steps = s.doc->UndoCount();
        int seen = -2;
        QString special;
        answerNextModal([&](QWidget* w) {
            auto* dlg = qobject_cast<CDlgLayerProps*>(w);
            if (!dlg)
                return;
            auto* box = static_cast<QSpinBox*>(dlg->GetDlgItem(CDlgLayerProps::IDC_LAYER_SCALE));
            seen = box ? box->value() : -3;
            special = box ? box->specialValueText() : QString();
            if (box && typed >= 0)
                box->setValue(typed);
            dlg->accept();
        });
        QTest::mouseDClick(s.vp(), Qt::LeftButton, {}, QPoint(50, 150));
        QCOMPARE(seen, shown);
        QCOMPARE(special, QStringLiteral("按保存设置"));
        const std::optional<double> scale = s.doc->Layer(1)->Output().scale;
        QCOMPARE(scale.value_or(0), after);
        if (after > 0)
            QVERIFY2(s.doc->Layer(1)->Output().Badge().endsWith(QStringLiteral("%")), qPrintable(s.doc->Layer(1)->Output().Badge()));
        if (typed >= 0 && after != given) {
            QCOMPARE(s.doc->UndoCount(), steps + 1);
            s.doc->Undo();
            QCOMPARE(s.doc->Layer(1)->Output().scale.value_or(0), given);
        }
    }
};

QTEST_MAIN(TestPicPartView)
#include "tst_picpartview.moc"
