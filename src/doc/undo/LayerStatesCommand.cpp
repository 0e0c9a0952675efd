/*
 * Sets layers to their stored after or before states, handing the document the whole list in one
 * call. Layers are addressed by index, so steps have to run in stack order.
 */
#include "doc/undo/LayerStatesCommand.h"

#include "doc/DocumentModel.h"

LayerStatesCommand::LayerStatesCommand(DocumentModel* doc, std::vector<Change> changes, const QString& text)
    : DocCommand(doc, text)
    , m_changes(std::move(changes))
{
}

void LayerStatesCommand::redo()
{
    std::vector<std::pair<int, CutLayer::State>> states;
    for (const Change& c : m_changes)
        states.emplace_back(c.index, c.after);
    m_pDoc->SetLayerStates(states);
}

void LayerStatesCommand::undo()
{
    std::vector<std::pair<int, CutLayer::State>> states;
    for (const Change& c : m_changes)
        states.emplace_back(c.index, c.before);
    m_pDoc->SetLayerStates(states);
}

void LayerStatesCommand::Versions(std::vector<const Picture*>& out) const
{
    // Both sides count, since a layer cut again can have a different source before and after.
    for (const Change& c : m_changes) {
        out.push_back(c.before.source.get());
        out.push_back(c.after.source.get());
    }
}

void LayerStatesCommand::Drop()
{
    m_changes.clear();
}
