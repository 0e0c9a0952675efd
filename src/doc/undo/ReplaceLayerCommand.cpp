/*
 * Swaps the layer at m_nIndex for its parts and back. The first redo moves the ready layers out of
 * m_made; from then on that list is empty, so a later redo rebuilds the parts from their states.
 * Both directions remove first, then insert, then set the selection.
 */
#include "doc/undo/ReplaceLayerCommand.h"

#include "doc/DocumentModel.h"

ReplaceLayerCommand::ReplaceLayerCommand(DocumentModel* doc, int index, std::vector<CutLayer> parts, const QString& text)
    : DocCommand(doc, text)
    , m_nIndex(index)
    , m_replaced(doc->Layer(index)->GetState())
    , m_made(std::move(parts))
    , m_nSelectedBefore(doc->GetSelectedIndex())
{
    for (const CutLayer& layer : m_made)
        m_parts.push_back(layer.GetState());
}

void ReplaceLayerCommand::redo()
{
    m_pDoc->RemoveLayers({ m_nIndex });
    std::vector<std::pair<int, CutLayer>> layers;
    for (size_t i = 0; i < m_parts.size(); ++i) {
        CutLayer layer;
        if (i < m_made.size())
            layer = std::move(m_made[i]);
        else
            m_pDoc->Rebuild(m_parts[i], &layer);
        layers.emplace_back(m_nIndex + int(i), std::move(layer));
    }
    // The pixels live in the document now; the step keeps the states only.
    m_made.clear();
    m_pDoc->InsertLayers(std::move(layers));
    m_pDoc->SelectLayer(m_nIndex);
}

// The parts lie together from m_nIndex on, so their positions are counted, not stored: with index
// 2 and three parts, 2, 3 and 4 go out and the rebuilt layer comes back at 2.
void ReplaceLayerCommand::undo()
{
    std::vector<int> indices;
    for (size_t i = 0; i < m_parts.size(); ++i)
        indices.push_back(m_nIndex + int(i));
    m_pDoc->RemoveLayers(indices);
    CutLayer layer;
    m_pDoc->Rebuild(m_replaced, &layer);
    std::vector<std::pair<int, CutLayer>> back;
    back.emplace_back(m_nIndex, std::move(layer));
    m_pDoc->InsertLayers(std::move(back));
    m_pDoc->SelectLayer(m_nSelectedBefore);
}

void ReplaceLayerCommand::Versions(std::vector<const Picture*>& out) const
{
    Sources(m_parts, out);
    Sources({ m_replaced }, out);
}

void ReplaceLayerCommand::Drop()
{
    m_made.clear();
    m_parts.clear();
}
