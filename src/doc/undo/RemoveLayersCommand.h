#pragma once

#include "doc/CutLayer.h"
#include "doc/undo/DocCommand.h"

// Removing layers from the list as one step (the newest, the selected one,
// or all); a removed selected layer leaves nothing selected. Undoing puts
// them back in their places and brings back the selection.
class RemoveLayersCommand : public DocCommand {
public:
    // indices: positions in the list, ascending.
    RemoveLayersCommand(DocumentModel* doc, std::vector<int> indices, const QString& text);

    void redo() override;
    void undo() override;
    void Versions(std::vector<const Picture*>& out) const override;
    void Drop() override;

private:
    std::vector<int> m_indices;
    std::vector<CutLayer::State> m_states;
    int m_nSelectedBefore;
};
