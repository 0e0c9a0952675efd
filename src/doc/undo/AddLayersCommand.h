#pragma once

#include "doc/CutLayer.h"
#include "doc/undo/DocCommand.h"

// Adding one or more layers at the end of the list as one step; the last
// of them is selected. Undoing removes them and brings back the selection.
class AddLayersCommand : public DocCommand {
public:
    // layers: made already (their pixels are used for the first redo).
    AddLayersCommand(DocumentModel* doc, std::vector<CutLayer> layers, const QString& text);

    void redo() override;
    void undo() override;
    void Versions(std::vector<const Picture*>& out) const override;
    void Drop() override;

private:
    std::vector<CutLayer> m_made;
    std::vector<CutLayer::State> m_states;
    int m_nSelectedBefore;
};
