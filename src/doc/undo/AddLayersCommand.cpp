/*
 * Appends a run of layers and takes the same number off the end again. The first redo moves the
 * finished layers into the document; later ones rebuild them from the states kept here.
 */
#include "doc/undo/AddLayersCommand.h"

#include "doc/DocumentModel.h"

AddLayersCommand::AddLayersCommand(DocumentModel* doc, std::vector<CutLayer> layers, const QString& text)
    : DocCommand(doc, text)
    , m_made(std::move(layers))
    , m_nSelectedBefore(doc->GetSelectedIndex())
{
    // Taken now, because the first redo moves the layers away.
    for (const CutLayer& layer : m_made)
        m_states.push_back(layer.GetState());
}

void AddLayersCommand::redo()
{
    const int first = m_pDoc->LayerCount();
    std::vector<std::pair<int, CutLayer>> layers;
    for (size_t i = 0; i < m_states.size(); ++i) {
        CutLayer layer;
        if (i < m_made.size())
            layer = std::move(m_made[i]);
        else
            m_pDoc->Rebuild(m_states[i], &layer);
        layers.emplace_back(first + int(i), std::move(layer));
    }
    // The pixels live in the document now; the step keeps the states only.
    m_made.clear();
    m_pDoc->InsertLayers(std::move(layers));
    m_pDoc->SelectLayer(m_pDoc->LayerCount() - 1);
}

void AddLayersCommand::undo()
{
    std::vector<int> indices;
    // Counted back from the end: with 5 layers of which 2 were added, 3 and 4. This needs the
    // added layers to be last again, as undoing in order ensures.
    for (size_t i = 0; i < m_states.size(); ++i)
        indices.push_back(m_pDoc->LayerCount() - int(m_states.size()) + int(i));
    m_pDoc->RemoveLayers(indices);
    m_pDoc->SelectLayer(m_nSelectedBefore);
}

void AddLayersCommand::Versions(std::vector<const Picture*>& out) const
{
    Sources(m_states, out);
}

void AddLayersCommand::Drop()
{
    m_made.clear();
    m_states.clear();
}
