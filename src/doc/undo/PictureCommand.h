#pragma once

#include "doc/undo/DocCommand.h"
#include "image/LayerAdjustment.h"

#include <memory>

// A change of the whole picture as one step: the adjustments that made the
// new version from the old one. A step of mirrors, flips and quarter turns
// keeps no pixels: undoing applies the inverse adjustments. Any other step
// keeps the old version (the one the adjustment had to keep anyway while
// its dialog was open). Either side is taken back as it is while something
// else (a layer cut from it) still holds it, so no version is ever held
// twice.
class PictureCommand : public DocCommand {
public:
    PictureCommand(DocumentModel* doc, std::shared_ptr<const Picture> before, std::shared_ptr<const Picture> after,
        std::vector<LayerAdjustment> adjustments, const QString& text);

    void redo() override;
    void undo() override;
    void Versions(std::vector<const Picture*>& out) const override;
    void Drop() override;

private:
    // The picture with adjustments applied in order, or null when there was
    // no memory for it.
    std::shared_ptr<const Picture> Adjusted(
        const std::shared_ptr<const Picture>& from, const std::vector<LayerAdjustment>& adjustments);

    std::vector<LayerAdjustment> m_adjustments;
    std::shared_ptr<const Picture> m_keptBefore; // only when it cannot be made again
    std::weak_ptr<const Picture> m_before;
    std::shared_ptr<const Picture> m_pendingAfter; // until the first redo
    std::weak_ptr<const Picture> m_after;
};
