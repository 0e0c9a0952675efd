/*
 * Collects the source pointers of layer states for the steps; they carry no ownership, and
 * duplicates stay.
 */
#include "doc/undo/DocCommand.h"

void DocCommand::Sources(const std::vector<CutLayer::State>& states, std::vector<const Picture*>& out)
{
    for (const CutLayer::State& s : states)
        out.push_back(s.source.get());
}

DocCommand::DocCommand(DocumentModel* doc, const QString& text)
    : QUndoCommand(text)
    , m_pDoc(doc)
{
}
