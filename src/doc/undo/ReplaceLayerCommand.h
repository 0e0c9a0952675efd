#pragma once

#include "doc/CutLayer.h"
#include "doc/undo/DocCommand.h"

// One layer replaced by its parts as one step (等分 on a layer): the parts
// take its place in the list, in their order, and the first of them is
// selected. Undoing takes the parts out, puts the layer back where it was
// and brings back the selection.
class ReplaceLayerCommand : public DocCommand {
public:
    // parts: made already (their pixels are used for the first redo).
    ReplaceLayerCommand(DocumentModel* doc, int index, std::vector<CutLayer> parts, const QString& text);

    void redo() override;
    void undo() override;
    void Versions(std::vector<const Picture*>& out) const override;
    void Drop() override;

private:
    int m_nIndex;
    CutLayer::State m_replaced;
    std::vector<CutLayer> m_made;
    std::vector<CutLayer::State> m_parts;
    int m_nSelectedBefore;
};
