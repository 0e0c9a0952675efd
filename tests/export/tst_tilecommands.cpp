/*
 * Runs two menu commands the way a user would, through their modal dialogs, and checks the files
 * they write for a 600 x 400 JPEG. A test saves the picture, opens it in a document and queues a
 * handler for the dialog. It also starts a timer that answers message boxes, and only then calls
 * the command's Run, which holds the test function until the dialogs are done. The handler fills
 * in the settings, copies the status text out and presses OK. The checks afterwards compare that
 * text, the collected messages and the files on disk.
 */
#include "codec/PictureHeader.h"
#include "doc/CKorvelDoc.h"
#include "export/PrintTilesCommand.h"
#include "export/PyramidCommand.h"
#include "image/Picture.h"
#include "pieces/CutJob.h"

#include "ModalAnswer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QSpinBox>
#include <QProcess>
#include <QStandardPaths>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

QImage pattern(int w, int h)
{
    // All three channels wrap at 256, so the picture repeats every 256 pixels both ways: (300, 10)
    // and (44, 10) both get 44, 10, 184.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x * y) & 0xff));
    return img;
}

// Presses OK in every message box that comes up until *stop; their texts
// go to *texts.
void answerMessages(std::shared_ptr<QStringList> texts, std::shared_ptr<bool> stop)
{
    // Each shot arms the next, so one timer is pending at a time, and it fires inside the event
    // loop of whatever box is open. The lambda holds copies of both pointers, so the list and the
    // flag stay alive even if the last shot fires after the test has returned.
    QTimer::singleShot(10, [texts, stop] {
        // Tested before anything else, so a shot still pending at the end neither clicks a later
        // test's box nor arms another.
        if (*stop)
            return;
        // With no modal widget up the cast gives null, and a dialog that is not a message box is
        // left to its own handler.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *texts << box->text();
            box->buttons().first()->click();
        }
        answerMessages(texts, stop);
    });
}

} // namespace

class TestTileCommands : public QObject {
    Q_OBJECT

private slots:
    // 文件 › 导出金字塔...: the dialog's settings write the pyramid of the
    // picture's file with its page, and the last message says so; the
    // dialog counts the tiles before anything is written.
    void writesThePyramid_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<int>("tile"); // 0: as the dialog opens
        QTest::addColumn<bool>("lossless");
        QTest::addColumn<QString>("says");
        // Halving 600 down to 1 takes 10 steps, so the picture has 11 levels, numbered 0 to 10.
        // Their tiles add up to 6 + 2 + 9 x 1 = 17.
        QTest::newRow("deep zoom") << 0 << "p.dzi" << 0 << false << "";
        QTest::newRow("iiif") << 1 << "info.json" << 0 << false << "";
        // This layout is recognised by a tile, 0/0/0.jpg, instead of a descriptor file.
        QTest::newRow("xyz") << 2 << "0/0/0.jpg" << 0 << false << "";
        // 600 / 256 rounds up to 3 columns and 400 / 256 to 2 rows, which makes the 6 tiles the
        // status has to name.
        QTest::newRow("deep zoom, copied, 256 tiles without overlap")
            << 0 << "p.dzi" << 256 << true << "最深一级的 6 个图块直接复制 JPEG 块";
        QTest::newRow("deep zoom, copy asked, overlap 1") << 0 << "p.dzi" << 0 << true << "重叠 1 像素";
    }
    void writesThePyramid()
    {
        QFETCH(int, layout);
        QFETCH(QString, descriptor);
        QFETCH(int, tile);
        QFETCH(bool, lossless);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString picture = dir.filePath("p.jpg");
        QVERIFY(Picture(pattern(600, 400)).Save(picture));
        CKorvelDoc doc;
        QVERIFY(doc.OnOpenDocument(picture));
        doc.SetPathName(picture); // as File › Open leaves it
        const QString out = dir.filePath("tiles");
        QString status;
        // Must be queued before Run, which does not return while the dialog is up. Capturing by
        // reference works because these locals outlive that call.
        answerNextModal([&](QWidget* dlg) {
            auto* d = qobject_cast<CDlgPyramid*>(dlg);
            // A failed check returns from this lambda only, not from the test. If a message box
            // came up in place of the dialog, its text becomes the failure message.
            QVERIFY2(d, qPrintable(qobject_cast<QMessageBox*>(dlg) ? qobject_cast<QMessageBox*>(dlg)->text() : QString(dlg->metaObject()->className())));
            static_cast<QComboBox*>(d->GetDlgItem(CDlgPyramid::IDC_PYRAMID_LAYOUT))->setCurrentIndex(layout);
            static_cast<QLineEdit*>(d->GetDlgItem(CDlgPyramid::IDC_PYRAMID_FOLDER))->setText(out);
            // JPEG blocks can be copied only where a tile starts on a block edge. 256 is a
            // multiple of 8 and 16, but an overlap of 1 would start the second tile at 255, so the
            // overlap goes to 0 too.
            if (tile > 0) {
                static_cast<QSpinBox*>(d->GetDlgItem(CDlgPyramid::IDC_PYRAMID_TILE))->setValue(tile);
                static_cast<QSpinBox*>(d->GetDlgItem(CDlgPyramid::IDC_PYRAMID_OVERLAP))->setValue(0);
            }
            static_cast<QCheckBox*>(d->GetDlgItem(CDlgPyramid::IDC_PYRAMID_LOSSLESS))->setChecked(lossless);
            // Read after the last setting and before OK, so the text reflects all the choices
            // while nothing has been written yet.
            status = static_cast<QLabel*>(d->GetDlgItem(CDlgPyramid::IDC_PYRAMID_STATUS))->text();
            if (qEnvironmentVariableIsSet("KORVEL_SHOTS") && lossless)
                d->grab().save(qEnvironmentVariable("KORVEL_SHOTS") + QString("/outputs-pyramid-dialog-%1.png").arg(tile));
            QTest::mouseClick(d->GetDlgItem(CDlgPyramid::IDOK), Qt::LeftButton);
        });
        auto messages = std::make_shared<QStringList>();
        auto stop = std::make_shared<bool>(false);
        QWidget parent;
        QTimer::singleShot(200, [messages, stop] { answerMessages(messages, stop); });
        PyramidCommand::Run(&parent, &doc);
        *stop = true;
        QVERIFY(QFileInfo::exists(out + "/" + descriptor));
        QVERIFY(QFileInfo::exists(out + "/p.html"));
        // Exactly one message: an additional warning box would fail here even if the files were
        // right.
        QCOMPARE(messages->size(), 1);
        QVERIFY2(messages->at(0).contains("p.html"), qPrintable(messages->join('|')));
        // Deep Zoom: 11 levels of 254-pixel tiles: 3 x 2 at full size, 2 x 1 at half, one each below.
        if (layout == 0 && tile == 0)
            QVERIFY2(status.contains("11 级") && status.contains("共 17 个图块"), qPrintable(status));
        QVERIFY2(status.contains(says), qPrintable(status));
        if (tile == 0)
            return;
        // A deepest tile is the picture's blocks: what the engine's block copy writes.
        PictureHeader header;
        QString why;
        QVERIFY(PictureHeader::Read(picture, &header, &why));
        PieceFormat copy;
        copy.lossless = PieceFormat::Lossless::Require;
        CutJob job(1);
        job.SetFormat(copy);
        PieceOrder order;
        // Left, top, right, bottom of the tile in column 1, row 1. The bottom stops at the
        // picture's 400, so the piece is 256 x 144.
        order.rect = Rect(256, 256, 512, 400);
        order.path = dir.filePath("copy.jpg");
        QVERIFY(job.Run(header, { order }).pieces.at(0).IsWritten());
        // Level 10 is the full-size one, and the tile is named column_row.
        QFile a(out + "/p_files/10/1_1.jpg"), b(order.path);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // Compares whole files, so the headers must agree as well as the picture data.
        QCOMPARE(a.readAll(), b.readAll());
    }

    // 文件 › 打印拼贴...: the selected layer's part of the picture as it
    // stands in the window, over as many sheets as its print size needs.
    void printsTheSelectedLayer()
    {
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
            QSKIP("poppler-utils is not installed (scripts/test installs it)");
        QTemporaryDir dir;
        const QString picture = dir.filePath("p.jpg");
        QVERIFY(Picture(pattern(600, 400)).Save(picture));
        CKorvelDoc doc;
        QVERIFY(doc.OnOpenDocument(picture));
        doc.SetPathName(picture);
        // 400 x 300 pixels, smaller than the picture, so printing the whole picture by mistake
        // would change the sheet count.
        doc.AddLayer(Rect(100, 50, 500, 350));
        doc.SelectLayer(0);
        const QString pdf = dir.filePath("sheets.pdf");
        QString status;
        answerNextModal([&](QWidget* dlg) {
            auto* d = qobject_cast<CDlgPrintTiles*>(dlg);
            QVERIFY(d);
            static_cast<QCheckBox*>(d->GetDlgItem(CDlgPrintTiles::IDC_PRINT_LAYER))->setChecked(true);
            // 400 x 300 pixels at 50 dpi: 203 x 152 mm, two A4 sheets across with 10 mm shared.
            static_cast<QDoubleSpinBox*>(d->GetDlgItem(CDlgPrintTiles::IDC_PRINT_DPI))->setValue(50);
            static_cast<QLineEdit*>(d->GetDlgItem(CDlgPrintTiles::IDC_PRINT_FILE))->setText(pdf);
            status = static_cast<QLabel*>(d->GetDlgItem(CDlgPrintTiles::IDC_PRINT_STATUS))->text();
            QTest::mouseClick(d->GetDlgItem(CDlgPrintTiles::IDOK), Qt::LeftButton);
        });
        auto messages = std::make_shared<QStringList>();
        auto stop = std::make_shared<bool>(false);
        QWidget parent;
        QTimer::singleShot(200, [messages, stop] { answerMessages(messages, stop); });
        PrintTilesCommand::Run(&parent, &doc);
        *stop = true;
        // The grid has 2 sheets but the job has 3 pages; the dialog, the closing message and the
        // PDF must all agree on 3.
        QVERIFY2(status.contains("2 × 1 张纸") && status.contains("共 3 页"), qPrintable(status));
        QCOMPARE(messages->size(), 1);
        QVERIFY2(messages->at(0).contains("3 页"), qPrintable(messages->join('|')));
        QProcess info;
        info.start("pdfinfo", { pdf });
        QVERIFY(info.waitForFinished(30000));
        // The line break after the 3 keeps a count such as 30 from matching.
        QVERIFY(info.readAllStandardOutput().contains("Pages:           3\n"));
    }
};

// The dialogs are widgets, so this needs the full QApplication that QTEST_MAIN creates.
QTEST_MAIN(TestTileCommands)
#include "tst_tilecommands.moc"
