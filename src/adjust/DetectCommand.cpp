/*
 * Shows the detection dialog over an image view and turns the pieces it accepts into layers. While
 * the dialog is open, each piecesChanged signal copies its pieces to the overlay. After OK they go
 * to AddPieces, which builds a list of rectangles with a matching list of adjustments and hands
 * both to the document in one call.
 */
#include "adjust/DetectCommand.h"

#include <QCoreApplication>

#include "adjust/CDlgDetect.h"
#include "adjust/DetectOverlay.h"
#include "doc/CKorvelDoc.h"
#include "ui/KorvelMessageBox.h"
#include <QAbstractScrollArea>

void DetectCommand::Run(QAbstractScrollArea* view, CKorvelDoc* doc)
{
    if (!view || !doc || !doc->GetImage() || !doc->GetImage()->IsValid())
        return;
    if (doc->IsJoined()) {
        // Its pages are decoded only as they are shown.
        KorvelMessageBox::Show(view,
            QCoreApplication::translate("DetectCommand",
                "拼接打开的图片不会整个读入内存，不能自动检测。\n要在空白处切开，请用 korvel-cut --join v --detect bands。"));
        return;
    }
    std::vector<DetectedPiece> accepted;
    {
        // This inner scope ends the dialog and then the overlay before any layer is added;
        // accepted is declared outside it to outlive both.
        DetectOverlay overlay(view, doc);
        CDlgDetect dlg(view, doc->GetImage()->Image());
        QObject::connect(&dlg, &CDlgDetect::piecesChanged, &overlay, [&]() { overlay.SetPieces(dlg.Pieces()); });
        if (dlg.DoModal() == CDlgDetect::IDOK)
            accepted = dlg.Pieces();
    }
    if (!AddPieces(doc, accepted))
        KorvelMessageBox::Show(view, QCoreApplication::translate("DetectCommand", "内存不足，有的照片没能转正，已按原样加入。"));
}

bool DetectCommand::AddPieces(CKorvelDoc* doc, const std::vector<DetectedPiece>& pieces)
{
    // Each photo turned back by its tilt, as the layer rotation dialog
    // would, then cut free of the white corners the turn opened.
    std::vector<Rect> rects;
    std::vector<std::vector<LayerAdjustment>> adjustments;
    for (const DetectedPiece& piece : pieces) {
        rects.push_back(piece.rect);
        // An upright piece gets an empty list rather than none, which keeps adjustments[i] matched
        // to rects[i].
        std::vector<LayerAdjustment>& list = adjustments.emplace_back();
        if (piece.Turn() != 0) {
            list.push_back(LayerAdjustment::MakeFreeTurn(piece.Turn()));
            if (!piece.straight.IsRectEmpty())
                list.push_back(LayerAdjustment::MakeCrop(piece.straight));
        }
    }
    return doc->AddLayers(rects, adjustments);
}
