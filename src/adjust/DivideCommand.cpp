#include "adjust/DivideCommand.h"

#include "adjust/CDlgDivide.h"
#include "doc/CKorvelDoc.h"

void DivideCommand::Run(QWidget* parent, CKorvelDoc* doc)
{
    if (!doc || !doc->GetImage() || !doc->GetImage()->IsValid() || doc->IsLoading())
        return;
    const Picture* picture = doc->GetImage();
    const Rect whole(0, 0, picture->GetWidth(), picture->GetHeight());
    // The selected layer's rectangle as it lies on the picture.
    Rect layer;
    if (const CutLayer* selected = doc->GetSelectedLayer())
        layer = Rect::fromQRect(selected->GetRect().toQRect() & whole.toQRect());
    CDlgDivide dlg(parent, whole, layer, &picture->Image());
    if (dlg.DoModal() != CDlgDivide::IDOK)
        return;
    // A layer divided gives way to its parts: keeping it as well would
    // write its pixels twice, once whole and once in pieces.
    if (dlg.DividesLayer())
        doc->ReplaceLayer(doc->GetSelectedIndex(), dlg.Rects());
    else
        doc->AddLayers(dlg.Rects());
}
