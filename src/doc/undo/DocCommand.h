#pragma once

#include "doc/CutLayer.h"

#include <QUndoCommand>

#include <vector>

class DocumentModel;

// One undo step of a document. Steps keep what they need to go back and
// forth: geometry and parameters for layers (their pixels are made again
// from the picture version they were cut from), and for the picture only
// the version an operation that cannot be inverted leaves behind.
class DocCommand : public QUndoCommand {
public:
    DocCommand(DocumentModel* doc, const QString& text);

    // The picture versions the step holds on to (they may be kept alive by
    // nothing else).
    virtual void Versions(std::vector<const Picture*>& out) const = 0;
    // Lets go of everything kept for undoing; the step can no longer be
    // undone (the document no longer offers it).
    virtual void Drop() = 0;

protected:
    // The versions the layers of states were cut from.
    static void Sources(const std::vector<CutLayer::State>& states, std::vector<const Picture*>& out);

    DocumentModel* m_pDoc;
};
