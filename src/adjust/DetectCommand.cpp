#include "adjust/DetectCommand.h"

#include "adjust/CDlgDetect.h"
#include "adjust/DetectOverlay.h"
#include "doc/CKorvelDoc.h"
#include "doc/LayerAdjustment.h"
#include "views/CKorvelView.h"

#include <cmath>

void DetectCommand::Run(CKorvelView* view, CKorvelDoc* doc)
{
    if (!view || !doc || !doc->GetImage() || !doc->GetImage()->IsValid())
        return;
    std::vector<DetectedPiece> accepted;
    {
        DetectOverlay overlay(view, doc);
        CDlgDetect dlg(view, doc->GetImage()->Image());
        QObject::connect(&dlg, &CDlgDetect::piecesChanged, &overlay, [&]() { overlay.SetPieces(dlg.Pieces()); });
        if (dlg.DoModal() == CDlgDetect::IDOK)
            accepted = dlg.Pieces();
    }
    AddPieces(doc, accepted);
}

void DetectCommand::AddPieces(CKorvelDoc* doc, const std::vector<DetectedPiece>& pieces)
{
    for (const DetectedPiece& piece : pieces) {
        const int before = doc->LayerCount();
        doc->AddLayer(piece.rect);
        if (doc->LayerCount() == before)
            continue;
        // Turned back by its tilt, as the layer rotation dialog would: the
        // photo comes out straight, the corners the turn opens are white.
        if (std::abs(piece.Tilt()) <= LayerAdjustment::kSmallestTurn)
            continue;
        doc->SelectLayer(before);
        if (CutLayer* layer = doc->BeginAdjust(CKorvelDoc::AdjustTarget::SelectedLayer)) {
            const bool turned = layer->Apply(LayerAdjustment::MakeFreeTurn(float(-piece.Tilt())));
            doc->EndAdjust(turned);
        }
    }
}
