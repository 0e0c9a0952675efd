/*
 * Copies the rectangle, name and output of each layer into three lists that share one index, asks
 * for the pictures and hands it all to a BatchRun. Without a document or a picture in it nothing
 * happens, and a cancelled choice ends the command before a BatchRun is made.
 */
#include "export/BatchCommand.h"

#include "doc/BatchRun.h"
#include "doc/CKorvelDoc.h"
#include "export/DialogExportUi.h"

#include <QFileDialog>

namespace {

bool choosePictures(QWidget* parent, QStringList* pictures)
{
    QFileDialog dialog(parent, BatchCommand::tr("批量切割：选择图片"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(BatchCommand::tr("图片类型 (*.jpg *.jpeg *.bmp *.png *.tif *.tiff *.webp)"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *pictures = dialog.selectedFiles();
    return !pictures->isEmpty();
}

} // namespace

void BatchCommand::Run(QWidget* parent, CKorvelDoc* doc, PictureChooser chooser, ExportUi* ui)
{
    if (!doc || !doc->HasPicture())
        return;
    // A local of Run, so it outlives the BatchRun below that is given it by reference.
    DialogExportUi dialogs(parent);
    ExportUi& asking = ui ? *ui : dialogs;
    std::vector<Rect> rects;
    std::vector<QString> names;
    std::vector<LayerOutput> outputs;
    for (int i = 0; i < doc->LayerCount(); ++i) {
        rects.push_back(doc->Layer(i)->SourceRect());
        names.push_back(doc->Layer(i)->Name());
        outputs.push_back(doc->Layer(i)->Output());
    }
    // Tested before the chooser opens, so nobody picks pictures for a layout that has no
    // rectangles to cut.
    if (rects.empty()) {
        asking.ShowMessage(tr("请选择您要切割的区域！"));
        return;
    }
    QStringList pictures;
    if (!(chooser ? chooser : choosePictures)(parent, &pictures))
        return;
    BatchRun run(pictures, std::move(rects), asking);
    run.SetLayerDetails(std::move(names), std::move(outputs));
    run.Run();
}
