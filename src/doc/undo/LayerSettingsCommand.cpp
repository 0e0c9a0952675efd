/*
 * Switches one layer between two stored sets of name, output settings and revision. The layer is
 * found by index, so the list must be ordered as when the step was made.
 */
#include "doc/undo/LayerSettingsCommand.h"

#include "doc/DocumentModel.h"

LayerSettingsCommand::LayerSettingsCommand(DocumentModel* doc, int index, Side before, Side after, const QString& text)
    : DocCommand(doc, text)
    , m_index(index)
    , m_before(std::move(before))
    , m_after(std::move(after))
{
}

void LayerSettingsCommand::redo()
{
    m_pDoc->SetLayerSettings(m_index, m_after.name, m_after.output, m_after.revision);
}

void LayerSettingsCommand::undo()
{
    m_pDoc->SetLayerSettings(m_index, m_before.name, m_before.output, m_before.revision);
}
