#pragma once

#include "doc/CutLayer.h"
#include "doc/undo/DocCommand.h"

// A change of one or more layers in place as one step: moved, resized,
// given a rectangle, adjusted, or cut again from the current picture.
// Each side is a state (source, source rectangle, adjustments); the pixels
// are made again from it.
class LayerStatesCommand : public DocCommand {
public:
    struct Change {
        int index;
        CutLayer::State before;
        CutLayer::State after;
    };

    LayerStatesCommand(DocumentModel* doc, std::vector<Change> changes, const QString& text);

    void redo() override;
    void undo() override;
    void Versions(std::vector<const Picture*>& out) const override;
    void Drop() override;

private:
    std::vector<Change> m_changes;
};
