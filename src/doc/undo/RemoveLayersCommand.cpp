/*
 * Takes layers out of the document by position and can bring them back. The constructor records
 * each layer's state while the layers are still there; undo rebuilds the layers from these states
 * and inserts them at their old positions. m_states[i] belongs to m_indices[i], so Drop clears
 * both.
 */
#include "doc/undo/RemoveLayersCommand.h"

#include "doc/DocumentModel.h"

RemoveLayersCommand::RemoveLayersCommand(DocumentModel* doc, std::vector<int> indices, const QString& text)
    : DocCommand(doc, text)
    , m_indices(std::move(indices))
    , m_nSelectedBefore(doc->GetSelectedIndex())
{
    for (int i : m_indices)
        m_states.push_back(doc->Layer(i)->GetState());
}

void RemoveLayersCommand::redo()
{
    m_pDoc->RemoveLayers(m_indices);
}

void RemoveLayersCommand::undo()
{
    std::vector<std::pair<int, CutLayer>> layers;
    for (size_t i = 0; i < m_indices.size(); ++i) {
        CutLayer layer;
        m_pDoc->Rebuild(m_states[i], &layer);
        layers.emplace_back(m_indices[i], std::move(layer));
    }
    m_pDoc->InsertLayers(std::move(layers));
    m_pDoc->SelectLayer(m_nSelectedBefore);
}

void RemoveLayersCommand::Versions(std::vector<const Picture*>& out) const
{
    Sources(m_states, out);
}

void RemoveLayersCommand::Drop()
{
    m_states.clear();
    m_indices.clear();
}
