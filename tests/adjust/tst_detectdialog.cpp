#include "adjust/CDlgDetect.h"
#include "adjust/DetectCommand.h"
#include "adjust/DetectOverlay.h"
#include "detect/PieceDetector.h"
#include "views/CChildFrame.h"
#include "views/CPicShowView.h"
#include "views/IMainFrame.h"

#include "AnsweringExportUi.h"
#include "DocFixture.h"
#include "FakeMainFrame.h"
#include "ModalAnswer.h"
#include "SyntheticPages.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace synthetic;
using Mode = DetectSettings::Mode;

namespace {

// What the dialog showed, recorded inside its event loop.
struct Seen {
    int pieces = -1;
    int drawn = -1; // pieces the overlay over the picture holds
    int outlinePixels = 0; // pixels of the overlay's colour on the view
    QString status;
    bool okEnabled = false;
    std::vector<DetectedPiece> found;
    DetectSettings settings;
    QList<long long> numbers; // shown on the proposals
};

DetectOverlay* overlayOf(CPicShowView* view)
{
    return view->viewport()->findChild<DetectOverlay*>();
}

bool waitForSearch(CDlgDetect* dlg)
{
    return QTest::qWaitFor([dlg]() { return !dlg->IsSearching(); }, 60000);
}

// Records what the dialog shows once its search is done, lets change
// adjust it (searching again), then presses OK or Cancel.
void answerDetect(CPicShowView* view, Seen* seen, bool ok, std::function<void(CDlgDetect*)> change = {})
{
    answerNextModal([=](QWidget* w) {
        auto* dlg = qobject_cast<CDlgDetect*>(w);
        if (!dlg)
            return;
        if (change) {
            waitForSearch(dlg);
            change(dlg);
        }
        if (!waitForSearch(dlg))
            return;
        QCoreApplication::processEvents();
        seen->pieces = int(dlg->Pieces().size());
        seen->found = dlg->Pieces();
        seen->settings = dlg->Settings();
        seen->status = static_cast<QLabel*>(dlg->GetDlgItem(CDlgDetect::IDC_DETECT_STATUS))->text();
        seen->okEnabled = dlg->GetDlgItem(CDlgDetect::IDOK)->isEnabled();
        if (DetectOverlay* overlay = overlayOf(view)) {
            seen->drawn = int(overlay->Pieces().size());
            for (size_t i = 0; i < overlay->Pieces().size(); ++i)
                seen->numbers << overlay->NumberOf(i);
            const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    seen->outlinePixels += shot.pixel(x, y) == DetectOverlay::kOutline.rgb();
        }
        QTest::mouseClick(dlg->GetDlgItem(ok ? CDlgDetect::IDOK : CDlgDetect::IDCANCEL), Qt::LeftButton);
    });
}

} // namespace

class TestDetectDialog : public QObject {
    Q_OBJECT

    FakeMainFrame m_main;
    std::shared_ptr<CKorvelDoc> m_doc;
    CChildFrame* m_frame = nullptr;

    void open(const QImage& picture)
    {
        m_doc = MakeDocument(picture);
        m_frame = new CChildFrame(m_doc, &m_main);
        m_frame->resize(900, 700);
        m_frame->show();
        m_doc->SetZoom(0.5);
    }
    CPicShowView* view() const { return m_frame->GetShowView(); }

private slots:
    void cleanup()
    {
        delete m_frame;
        m_frame = nullptr;
        m_doc.reset();
        QVERIFY(!QApplication::activeModalWidget());
    }

    // An album page of three photos tilted 2 to 4 degrees on white: three
    // proposals drawn over the picture; OK makes three layers whose exported
    // files hold each photo straight and nothing of the page beyond the
    // padding asked for (a negative one trims the photo).
    void okAddsStraightPhotos_data()
    {
        QTest::addColumn<int>("padding");
        QTest::newRow("no padding") << 0;
        QTest::newRow("padding 12") << 12;
        QTest::newRow("trimmed by 5") << -5;
    }
    void okAddsStraightPhotos()
    {
        QFETCH(int, padding);
        const AlbumPage page = makeWhiteAlbumPage({ { 801, 501 }, { 640, 480 }, { 500, 700 } }, { 2.0, -3.0, 4.0 }, 27);
        open(page.image);
        Seen seen;
        answerDetect(view(), &seen, true, [padding](CDlgDetect* dlg) {
            static_cast<QSpinBox*>(dlg->GetDlgItem(CDlgDetect::IDC_DETECT_PADDING))->setValue(padding);
        });
        DetectCommand::Run(view(), m_doc.get());

        QCOMPARE(seen.pieces, 3);
        QCOMPARE(seen.drawn, 3);
        QVERIFY2(seen.outlinePixels > 200, qPrintable(QString::number(seen.outlinePixels)));
        QCOMPARE(seen.status, QStringLiteral("找到 3 个图层"));
        QVERIFY(seen.okEnabled);
        QVERIFY(!overlayOf(view()));
        QCOMPARE(m_doc->LayerCount(), 3);

        QTemporaryDir dir;
        AnsweringExportUi ui(dir.path());
        m_doc->OnFileSave(ui);
        const QStringList files = QDir(dir.path()).entryList({ QStringLiteral("*.jpg") }, QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // The layers come left to right, as the photos lie.
            const TiltedRect& truth = page.photos[size_t(i)];
            const QImage file(dir.filePath(QStringLiteral("l%1.jpg").arg(i)));
            QVERIFY(!file.isNull());
            const QString what = QStringLiteral("photo %1 (%2 x %3 in a %4 x %5 file)")
                                     .arg(i)
                                     .arg(truth.size.width())
                                     .arg(truth.size.height())
                                     .arg(file.width())
                                     .arg(file.height());
            QVERIFY2(std::abs(file.width() - (truth.size.width() + 2 * padding)) <= 3, qPrintable(what));
            QVERIFY2(std::abs(file.height() - (truth.size.height() + 2 * padding)) <= 3, qPrintable(what));
            const std::array<int, 4> margins = whiteMargins(file);
            for (int side = 0; side < 4; ++side)
                QVERIFY2(std::abs(margins[size_t(side)] - std::max(padding, 0)) <= 2,
                    qPrintable(QStringLiteral("%1: %2 white lines at side %3").arg(what).arg(margins[size_t(side)]).arg(side)));
        }
    }

    // Each proposal shows the number its layer gets: after the layers
    // there are, counted from 0 as the strip and the files count them.
    void proposalsNumberedAsTheirLayers_data()
    {
        QTest::addColumn<int>("before");
        QTest::newRow("no layers yet") << 0;
        QTest::newRow("two layers there") << 2;
    }
    void proposalsNumberedAsTheirLayers()
    {
        QFETCH(int, before);
        const AlbumPage page = makeWhiteAlbumPage({ { 300, 200 }, { 260, 200 }, { 200, 280 } }, { 2.0, -3.0, 4.0 }, 5);
        open(page.image);
        for (int i = 0; i < before; ++i)
            m_doc->AddLayer(Rect(i * 10, 0, i * 10 + 8, 8));
        Seen seen;
        answerDetect(view(), &seen, true);
        DetectCommand::Run(view(), m_doc.get());
        QCOMPARE(seen.numbers, (QList<long long> { before, before + 1, before + 2 }));
        // The layer numbered n is the n-th proposal.
        QCOMPARE(m_doc->LayerCount(), before + 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m_doc->Layer(before + i)->SourceRect(), seen.found[size_t(i)].rect);
    }

    // A sheet with transparency opens on objects (sprites, round ones too),
    // an opaque page on photos as before.
    void transparentSheetLooksForObjects()
    {
        QImage sheet(600, 400, QImage::Format_ARGB32);
        sheet.fill(Qt::transparent);
        {
            QPainter p(&sheet);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(220, 60, 60));
            p.drawEllipse(QRect(40, 40, 120, 120));
            p.setBrush(QColor(60, 160, 60));
            p.drawRect(QRect(250, 60, 150, 150));
            p.setBrush(QColor(60, 60, 220));
            p.drawPolygon(QPolygon({ QPoint(450, 250), QPoint(570, 330), QPoint(470, 380) }));
        }
        open(sheet);
        Seen seen;
        answerDetect(view(), &seen, true);
        DetectCommand::Run(view(), m_doc.get());
        QCOMPARE(seen.settings.mode, Mode::Objects);
        QCOMPARE(seen.pieces, 3);
        QCOMPARE(m_doc->LayerCount(), 3);

        cleanup();
        const AlbumPage page = makeWhiteAlbumPage({ { 300, 200 } }, { 0.0 }, 5);
        open(page.image);
        answerDetect(view(), &seen, false);
        DetectCommand::Run(view(), m_doc.get());
        QCOMPARE(seen.settings.mode, Mode::Photos);
    }

    // Bands on a strip with transparency: the dialog's closer look sees
    // opacity too, so the clear bands between the panels are cut.
    void transparentStripCutInItsClearBands()
    {
        QImage strip(300, 900, QImage::Format_ARGB32);
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x)
                strip.setPixel(x, y, qRgba((x * 97 + y * 31) & 0xFF, (x * 13 + y * 71) & 0xFF, (x * y) & 0xFF, 0));
        for (const auto& [top, end] : { std::pair { 20, 250 }, std::pair { 400, 560 }, std::pair { 700, 880 } })
            for (int y = top; y < end; ++y)
                for (int x = 10; x < 290; ++x)
                    strip.setPixel(x, y, qRgba(40, 40 + (y % 50), 200, 255));
        open(strip);
        Seen seen;
        answerDetect(view(), &seen, true, [](CDlgDetect* dlg) {
            static_cast<QComboBox*>(dlg->GetDlgItem(CDlgDetect::IDC_DETECT_MODE))->setCurrentIndex(1);
        });
        DetectCommand::Run(view(), m_doc.get());
        QCOMPARE(seen.settings.mode, Mode::Bands);
        QCOMPARE(seen.pieces, 3);
        QCOMPARE(m_doc->LayerCount(), 3);
    }

    void cancelAddsNothing()
    {
        const AlbumPage page = makeAlbumPage(QSize(1600, 1200), 3, 9, 3);
        open(page.image);
        m_doc->AddLayer(Rect(10, 10, 50, 50));
        Seen seen;
        answerDetect(view(), &seen, false);
        DetectCommand::Run(view(), m_doc.get());
        QCOMPARE(seen.drawn, 3);
        QCOMPARE(m_doc->LayerCount(), 1);
        QCOMPARE(m_doc->Layer(0)->GetRect(), Rect(10, 10, 50, 50));
        QVERIFY(!overlayOf(view()));
    }

    // Each kind of page with the mode chosen in the dialog: what the dialog
    // proposes is what a search with its settings finds, and OK makes one
    // layer per proposal at its place. A photograph with no plain
    // background gets no photos, a sentence saying why and nothing to add.
    void modes_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("statusHas");
        const Strip strip = makeStrip(700, 5, 11);
        const SpriteSheet sheet = makeSprites(QSize(900, 700), qRgb(255, 0, 255), 12, 41);
        QTest::newRow("bands") << strip.image << 1 << int(strip.gutters.size() + 1) << QStringLiteral("找到");
        QTest::newRow("objects") << sheet.image << 2 << int(sheet.sprites.size()) << QStringLiteral("找到");
        QTest::newRow("photograph") << makePhotograph(QSize(1200, 800), 51) << 0 << 0
                                    << QStringLiteral("没有找到照片");
    }
    void modes()
    {
        QFETCH(QImage, picture);
        QFETCH(int, mode);
        QFETCH(int, expected);
        QFETCH(QString, statusHas);
        open(picture);
        Seen seen;
        answerDetect(view(), &seen, true, [mode](CDlgDetect* dlg) {
            static_cast<QComboBox*>(dlg->GetDlgItem(CDlgDetect::IDC_DETECT_MODE))->setCurrentIndex(mode);
        });
        DetectCommand::Run(view(), m_doc.get());

        QCOMPARE(seen.pieces, expected);
        QCOMPARE(seen.drawn, expected);
        QVERIFY2(seen.status.contains(statusHas), qPrintable(seen.status));
        const DetectResult direct = PieceDetector::FindInImage(picture, seen.settings);
        QCOMPARE(int(direct.pieces.size()), expected);
        QCOMPARE(m_doc->LayerCount(), expected);
        for (int i = 0; i < expected; ++i) {
            QCOMPARE(seen.found[size_t(i)].rect, direct.pieces[size_t(i)].rect);
            QCOMPARE(m_doc->Layer(i)->GetRect(), direct.pieces[size_t(i)].rect);
        }
    }

    // A burst of changes (a dragged slider, a changed mode) ends with the
    // proposals of the last settings, not of some setting on the way.
    void proposalsFollowTheLastSettings()
    {
        const SpriteSheet sheet = makeSprites(QSize(900, 700), qRgb(255, 0, 255), 12, 42);
        open(sheet.image);
        Seen seen;
        answerDetect(view(), &seen, false, [](CDlgDetect* dlg) {
            auto* slider = static_cast<QSlider*>(dlg->GetDlgItem(CDlgDetect::IDC_DETECT_SENSITIVITY));
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(slider, Qt::Key_PageDown);
                QCoreApplication::processEvents();
            }
            static_cast<QComboBox*>(dlg->GetDlgItem(CDlgDetect::IDC_DETECT_MODE))->setCurrentIndex(2);
            QTest::keyClick(slider, Qt::Key_PageUp);
        });
        DetectCommand::Run(view(), m_doc.get());
        QCOMPARE(seen.settings.mode, Mode::Objects);
        QCOMPARE(seen.settings.sensitivity, 10); // down to 0, then one page up
        const DetectResult direct = PieceDetector::FindInImage(sheet.image, seen.settings);
        QCOMPARE(seen.pieces, int(direct.pieces.size()));
        QCOMPARE(seen.drawn, seen.pieces);
        QCOMPARE(seen.pieces, int(sheet.sprites.size()));
        QCOMPARE(m_doc->LayerCount(), 0);
    }

    // The proposals come in as one step: one undo takes all of them away
    // and leaves the layer drawn before; redo brings them back turned.
    void okIsOneUndoStep()
    {
        const AlbumPage page = makeAlbumPage(QSize(1600, 1200), 3, 9, 8);
        open(page.image);
        m_doc->AddLayer(Rect(10, 10, 50, 50));
        const int stepsBefore = m_doc->UndoCount();
        Seen seen;
        answerDetect(view(), &seen, true);
        DetectCommand::Run(view(), m_doc.get());
        QCOMPARE(m_doc->LayerCount(), 4);
        QCOMPARE(m_doc->UndoCount(), stepsBefore + 1);
        std::vector<QImage> added;
        for (int i = 1; i < 4; ++i)
            added.push_back(m_doc->Layer(i)->GetImage().Image());

        m_doc->Undo();
        QCOMPARE(m_doc->LayerCount(), 1);
        QCOMPARE(m_doc->Layer(0)->GetRect(), Rect(10, 10, 50, 50));
        m_doc->Redo();
        QCOMPARE(m_doc->LayerCount(), 4);
        for (int i = 1; i < 4; ++i)
            QVERIFY(m_doc->Layer(i)->GetImage().Image() == added[size_t(i - 1)]);
    }

    // Without a picture there is nothing to search: no dialog opens (were
    // one to open, the answer below would close it and say so).
    void noPictureNoDialog()
    {
        open(QImage());
        auto asked = std::make_shared<bool>(false);
        answerNextModal([asked](QWidget* w) { *asked = true; w->close(); }, 0);
        DetectCommand::Run(view(), m_doc.get());
        QVERIFY(!*asked);
        QCOMPARE(m_doc->LayerCount(), 0);
    }
};

QTEST_MAIN(TestDetectDialog)
#include "tst_detectdialog.moc"
