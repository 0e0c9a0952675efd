#pragma once

#include "doc/CutLayer.h"

#include <memory>
#include <utility>
#include <vector>

class Picture;

// What the undo steps read and change of a document: its layer list, its
// selection and its picture version. The document implements it; each
// change announces itself as the document's other changes do.
class DocumentModel {
public:
    virtual int LayerCount() const = 0;
    virtual const CutLayer* Layer(int index) const = 0;
    virtual int GetSelectedIndex() const = 0;
    virtual void SelectLayer(int index) = 0;
    virtual const std::shared_ptr<const Picture>& PictureVersion() const = 0;

    // Each layer inserted at its index, in the order given.
    virtual void InsertLayers(std::vector<std::pair<int, CutLayer>> layers) = 0;
    // indices ascending.
    virtual void RemoveLayers(const std::vector<int>& indices) = 0;
    virtual void SetLayerStates(const std::vector<std::pair<int, CutLayer::State>>& states) = 0;
    // The layer's name and output settings, nothing cut again.
    virtual void SetLayerSettings(int index, const QString& name, const LayerOutput& output, quint64 revision) = 0;
    virtual void SetPictureVersion(std::shared_ptr<const Picture> version) = 0;
    // A picture version made again from another by adjustments (an undo
    // or redo whose version had been given up), so the document knows
    // what made it.
    virtual void VersionMade(const std::shared_ptr<const Picture>& made, const std::shared_ptr<const Picture>& from,
        const std::vector<LayerAdjustment>& adjustments) = 0;
    // A layer made again from its state; without memory for its pixels it
    // keeps its place without them and the failure is reported.
    virtual void Rebuild(const CutLayer::State& state, CutLayer* out) = 0;
    // An undo or redo found no memory to make a picture again.
    virtual void ReportUndoFailure() = 0;

protected:
    ~DocumentModel() = default;
};
