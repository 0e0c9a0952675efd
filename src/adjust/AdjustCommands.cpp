#include "adjust/AdjustCommands.h"

#include "adjust/CDlgCirCle.h"
#include "adjust/CDlgDealImg.h"
#include "app/CChildFrame.h"
#include "doc/CKorvelDoc.h"
#include "ui/KorvelMessageBox.h"
#include "views/CKorvelView.h"
#include "views/CPicPartView.h"
#include "views/CPicShowView.h"

namespace {

enum class Target { Layer, Image };

// Repaints the layer strip (when asked) and then the image view of the
// view's window; a missing pane is skipped.
void repaint(CKorvelView* view, bool layerView)
{
    CChildFrame* frame = view->GetParentFrame();
    if (!frame)
        return;
    if (layerView)
        if (CPicPartView* part = frame->GetPartView())
            part->viewport()->update();
    if (CPicShowView* show = frame->GetShowView())
        show->viewport()->update();
}

// Keeps a copy of the target (shared pixels: free until either side is
// written), runs the dialog and puts the copy back unless it ends with OK.
template <typename Dialog> void runOn(CKorvelView* view, Target which)
{
    if (!view)
        return;
    CKorvelDoc* doc = view->GetDocument();
    if (!doc)
        return;
    CutLayer* target = nullptr;
    if (which == Target::Layer) {
        target = doc->GetSelectedLayer();
        if (!target) {
            KorvelMessageBox::Show(view, QStringLiteral("请在左侧选择一张要处理的图层！"));
            return;
        }
    } else {
        target = &doc->m_wholeImage;
    }
    const CutLayer backup = *target;
    {
        Dialog dlg(view, target);
        if (dlg.DoModal() != Dialog::IDOK)
            *target = backup;
    }
    repaint(view, which == Target::Layer);
}

} // namespace

void AdjustCommands::OnLayerBrightContrast(CKorvelView* view)
{
    runOn<CDlgDealImg>(view, Target::Layer);
}

void AdjustCommands::OnImageBrightContrast(CKorvelView* view)
{
    runOn<CDlgDealImg>(view, Target::Image);
}

void AdjustCommands::OnLayerRotate(CKorvelView* view)
{
    runOn<CDlgCirCle>(view, Target::Layer);
}

void AdjustCommands::OnImageRotate(CKorvelView* view)
{
    runOn<CDlgCirCle>(view, Target::Image);
}
