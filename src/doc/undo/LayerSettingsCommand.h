#pragma once

#include "doc/undo/DocCommand.h"
#include "pieces/LayerOutput.h"

#include <QString>

// A layer renamed, or given its own output settings, as one step. Nothing
// is cut again: only the name, the settings and the layer's revision (a
// renamed layer is not the layer that was exported) go back and forth.
class LayerSettingsCommand : public DocCommand {
public:
    struct Side {
        QString name;
        LayerOutput output;
        quint64 revision = 0;
    };

    LayerSettingsCommand(DocumentModel* doc, int index, Side before, Side after, const QString& text);

    void redo() override;
    void undo() override;
    void Versions(std::vector<const Picture*>&) const override { }
    void Drop() override { }

private:
    int m_index;
    Side m_before;
    Side m_after;
};
