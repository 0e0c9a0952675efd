/*
 * Switches the document between two picture versions while owning as few of them as it can. Each
 * direction tries an owned version first, then one still alive elsewhere through a weak pointer,
 * and last makes it again from the document's current version.
 */
#include "doc/undo/PictureCommand.h"

#include "doc/DocumentModel.h"

#include <algorithm>

PictureCommand::PictureCommand(DocumentModel* doc, std::shared_ptr<const Picture> before,
    std::shared_ptr<const Picture> after, std::vector<LayerAdjustment> adjustments, const QString& text)
    : DocCommand(doc, text)
    , m_adjustments(std::move(adjustments))
    , m_before(before)
    , m_pendingAfter(std::move(after))
{
    const bool invertible = std::all_of(
        m_adjustments.begin(), m_adjustments.end(), [](const LayerAdjustment& a) { return a.IsInvertible(); });
    // m_before has already taken its weak reference, so before can be moved from.
    if (!invertible)
        m_keptBefore = std::move(before);
}

std::shared_ptr<const Picture> PictureCommand::Adjusted(
    const std::shared_ptr<const Picture>& from, const std::vector<LayerAdjustment>& adjustments)
{
    if (!from)
        return nullptr;
    // Works on a copy, because from is shared and must stay as it is.
    Picture picture = *from;
    Rect rect(0, 0, picture.GetWidth(), picture.GetHeight());
    for (const LayerAdjustment& a : adjustments) {
        if (!a.Apply(picture, rect))
            return nullptr;
    }
    auto made = std::make_shared<const Picture>(std::move(picture));
    m_pDoc->VersionMade(made, from, adjustments);
    return made;
}

void PictureCommand::redo()
{
    // Emptied on the first redo, so from then on the step no longer owns the new version.
    std::shared_ptr<const Picture> after = std::exchange(m_pendingAfter, nullptr);
    if (!after)
        after = m_after.lock();
    if (!after)
        after = Adjusted(m_pDoc->PictureVersion(), m_adjustments);
    if (!after) {
        // The document keeps its current version when none could be made.
        m_pDoc->ReportUndoFailure();
        return;
    }
    m_after = after;
    m_pDoc->SetPictureVersion(std::move(after));
}

void PictureCommand::undo()
{
    std::shared_ptr<const Picture> before = m_keptBefore ? m_keptBefore : m_before.lock();
    if (!before) {
        std::vector<LayerAdjustment> inverse;
        // Last adjustment first: A then B is undone by the inverse of B, then that of A.
        for (auto it = m_adjustments.rbegin(); it != m_adjustments.rend(); ++it)
            inverse.push_back(it->Inverse());
        before = Adjusted(m_pDoc->PictureVersion(), inverse);
    }
    if (!before) {
        m_pDoc->ReportUndoFailure();
        return;
    }
    // A version made again is a new object, so the weak pointer has to follow it.
    m_before = before;
    m_pDoc->SetPictureVersion(std::move(before));
}

void PictureCommand::Versions(std::vector<const Picture*>& out) const
{
    // Either pointer may be null, so the list can receive null entries.
    out.push_back(m_keptBefore.get());
    out.push_back(m_pendingAfter.get());
}

void PictureCommand::Drop()
{
    m_keptBefore.reset();
    m_pendingAfter.reset();
    m_adjustments.clear();
}
