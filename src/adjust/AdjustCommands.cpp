#include "adjust/AdjustCommands.h"

#include "adjust/CDlgCirCle.h"
#include "adjust/CDlgDealImg.h"
#include "doc/CKorvelDoc.h"
#include "ui/KorvelMessageBox.h"

namespace {

// stepName names the undo step an OK makes; caption, when given, replaces
// the dialog's own: the dialog names what it works on.
template <typename Dialog>
void runOn(QWidget* parent, CKorvelDoc* doc, CKorvelDoc::AdjustTarget which, const QString& stepName,
    const QString& caption = QString())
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
    // One undo step for an OK that changed something; none for Cancel.
    doc->EndAdjust(accepted, stepName);
}

} // namespace

void AdjustCommands::OnLayerBrightContrast(QWidget* parent, CKorvelDoc* doc)
{
    runOn<CDlgDealImg>(parent, doc, CKorvelDoc::AdjustTarget::SelectedLayer, QStringLiteral("图层亮度/对比度"));
}

void AdjustCommands::OnImageBrightContrast(QWidget* parent, CKorvelDoc* doc)
{
    runOn<CDlgDealImg>(parent, doc, CKorvelDoc::AdjustTarget::Picture, QStringLiteral("图像亮度/对比度"));
}

void AdjustCommands::OnLayerRotate(QWidget* parent, CKorvelDoc* doc)
{
    runOn<CDlgCirCle>(parent, doc, CKorvelDoc::AdjustTarget::SelectedLayer, QStringLiteral("图层旋转"));
}

void AdjustCommands::OnImageRotate(QWidget* parent, CKorvelDoc* doc)
{
    const QString name = QStringLiteral("图像旋转");
    runOn<CDlgCirCle>(parent, doc, CKorvelDoc::AdjustTarget::Picture, name, name);
}
