#include "adjust/AdjustCommands.h"

#include "adjust/CDlgCirCle.h"
#include "adjust/CDlgDealImg.h"
#include "doc/CKorvelDoc.h"
#include "ui/KorvelMessageBox.h"

namespace {

// caption, when given, replaces the dialog's own: the dialog names what it works on.
template <typename Dialog>
void runOn(QWidget* parent, CKorvelDoc* doc, CKorvelDoc::AdjustTarget which, const QString& caption = QString())
{
    if (!doc)
        return;
    CutLayer* target = doc->BeginAdjust(which);
    if (!target) {
        if (which == CKorvelDoc::AdjustTarget::SelectedLayer && !doc->GetSelectedLayer())
            KorvelMessageBox::Show(parent, QStringLiteral("请在左侧选择一张要处理的图层！"));
        return;
    }
    bool accepted = false;
    {
        Dialog dlg(parent, target);
        if (!caption.isEmpty())
            dlg.setWindowTitle(caption);
        QObject::connect(&dlg, &Dialog::targetChanged, doc, &CKorvelDoc::AdjustPreviewChanged);
        accepted = dlg.DoModal() == Dialog::IDOK;
    }
    doc->EndAdjust(accepted);
}

} // namespace

void AdjustCommands::OnLayerBrightContrast(QWidget* parent, CKorvelDoc* doc)
{
    runOn<CDlgDealImg>(parent, doc, CKorvelDoc::AdjustTarget::SelectedLayer);
}

void AdjustCommands::OnImageBrightContrast(QWidget* parent, CKorvelDoc* doc)
{
    runOn<CDlgDealImg>(parent, doc, CKorvelDoc::AdjustTarget::Picture);
}

void AdjustCommands::OnLayerRotate(QWidget* parent, CKorvelDoc* doc)
{
    runOn<CDlgCirCle>(parent, doc, CKorvelDoc::AdjustTarget::SelectedLayer);
}

void AdjustCommands::OnImageRotate(QWidget* parent, CKorvelDoc* doc)
{
    runOn<CDlgCirCle>(parent, doc, CKorvelDoc::AdjustTarget::Picture, QStringLiteral("图像旋转"));
}
