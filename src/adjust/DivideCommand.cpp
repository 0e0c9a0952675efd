#include "adjust/DivideCommand.h"

#include "adjust/CDlgDivide.h"
#include "doc/CKorvelDoc.h"

void DivideCommand::Run(QWidget* parent, CKorvelDoc* doc)
{
    if (!doc || !doc->HasPicture())
        return;
    const Picture* picture = doc->GetImage();
    const Rect whole(0, 0, picture->GetWidth(), picture->GetHeight());
    // A joined picture is not in memory to look for blank pieces in.
    const QImage* pixels = picture->Image().isNull() ? nullptr : &picture->Image();
    CDlgDivide dlg(parent, whole, doc->SelectedArea(), pixels);
    if (dlg.DoModal() != CDlgDivide::IDOK)
        return;
    // A layer divided gives way to its parts: keeping it as well would
    // write its pixels twice, once whole and once in pieces.
    if (dlg.DividesLayer())
        doc->ReplaceLayer(doc->GetSelectedIndex(), dlg.Rects());
    else
        doc->AddLayers(dlg.Rects());
}
