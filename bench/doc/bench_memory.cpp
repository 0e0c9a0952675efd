// Resident memory of a document on a 150-megapixel picture at rest: after
// opening, after 20 layer edits, after one whole-picture brightness change
// (as its dialog makes it), and after a mirror of the picture. Each figure
// is given against the picture's own buffer, the floor of any editor that
// holds the picture in memory; the memory the undo steps alone keep alive
// is given beside it.
#include "BenchCores.h"
#include "PhotoLike.h"
#include "ResidentMemory.h"

#include "doc/CKorvelDoc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// One run of the brightness dialog: three slider positions, then OK.
void brightnessDialog(CKorvelDoc& doc, CKorvelDoc::AdjustTarget target)
{
    CutLayer* work = doc.BeginAdjust(target);
    const CutLayer kept = *work;
    for (int b : { 10, 20, 30 })
        work->ApplyLightFrom(kept, b, 0);
    doc.EndAdjust(true, QStringLiteral("亮度/对比度"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    printCores();
    const int W = 15000, H = 10000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.jpg"));
    {
        Picture picture(makePhotoLike(W, H));
        QString error;
        if (!picture.Save(path, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    const long base = residentKb();
    CKorvelDoc doc;
    QString reason;
    if (!doc.OnOpenDocument(path, &reason)) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    const double picMb = doc.GetImage()->Image().sizeInBytes() / 1048576.0;
    std::printf("picture %d x %d, buffer %.0f MB; resident before opening %ld MB\n", W, H, picMb, base / 1024);
    auto report = [&](const char* when) {
        const double mb = (residentKb() - base) / 1024.0;
        std::printf("%-46s resident +%6.0f MB = %.2f x picture; undo keeps %4.0f MB; %d steps\n", when, mb,
            mb / picMb, doc.UndoMemory() / 1048576.0, doc.UndoCount());
    };
    report("after opening:");
    // The reduced copies zoomed-out views read are made in the background
    // after opening: at rest, they are there.
    {
        QTimer wake;
        wake.start(50);
        QElapsedTimer waited;
        waited.start();
        while (doc.Reduced().IsEmpty() && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    report("at rest, with the reduced copies:");

    // 20 layer edits: 8 layers drawn, moved, resized, adjusted, one deleted.
    for (int i = 0; i < 8; ++i)
        doc.AddLayer(Rect(i * 1500, i * 1000, i * 1500 + 1200, i * 1000 + 800));
    for (int i = 0; i < 4; ++i)
        doc.MoveLayer(i, 37, -21);
    for (int i = 4; i < 7; ++i)
        doc.ResizeLayer(i, Rect(i * 1500, i * 1000, i * 1500 + 900, i * 1000 + 1100));
    for (int i = 0; i < 4; ++i) {
        doc.SelectLayer(i);
        brightnessDialog(doc, CKorvelDoc::AdjustTarget::SelectedLayer);
    }
    doc.DeleteLastLayer();
    report("after 20 layer edits:");

    brightnessDialog(doc, CKorvelDoc::AdjustTarget::Picture);
    report("after a picture brightness change:");

    doc.BeginAdjust(CKorvelDoc::AdjustTarget::Picture)->Apply(LayerAdjustment::Make(LayerAdjustment::Mirror));
    doc.EndAdjust(true, QStringLiteral("图像旋转"));
    report("after a picture mirror:");

    // Without layers, nothing else holds the old picture: the step does.
    CKorvelDoc bare;
    bare.OnOpenDocument(path, &reason);
    const long bareBase = residentKb();
    brightnessDialog(bare, CKorvelDoc::AdjustTarget::Picture);
    std::printf("%-46s resident +%6.0f MB = %.2f x picture; undo keeps %4.0f MB\n",
        "no layers, after a brightness change:", (residentKb() - bareBase) / 1024.0,
        (residentKb() - bareBase) / 1024.0 / picMb, bare.UndoMemory() / 1048576.0);
    return 0;
}
