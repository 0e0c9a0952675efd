/*
 * Holds a picture, the layers cut from it and the selection, and turns edits into undo steps. An
 * edit method checks that no adjustment session stands in its way, makes the changed layers, gives
 * them a fresh revision and hands a command to Push, which trims old steps to the memory limit.
 * InsertLayers, RemoveLayers, SetLayerStates, SetLayerSettings and SetPictureVersion put a state
 * in place without making a step. Revisions tie layers to the last export, and m_versionSteps
 * records how a picture version came from the opened file. BeginAdjust must be closed by EndAdjust
 * before edits and undo work again.
 */
#include "doc/CKorvelDoc.h"

#include "doc/undo/AddLayersCommand.h"
#include "doc/ExportRun.h"
#include "pieces/StripCut.h"
#include "doc/undo/LayerSettingsCommand.h"
#include "doc/undo/LayerStatesCommand.h"
#include "doc/undo/PictureCommand.h"
#include "doc/undo/RemoveLayersCommand.h"
#include "doc/undo/ReplaceLayerCommand.h"
#include "pieces/FullDepthParts.h"
#include "pieces/LosslessCheck.h"
#include "image/PictureLoader.h"
#include "image/PictureStretch.h"
#include "image/StripPixels.h"

#include <QCoreApplication>
#include <QPainter>

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

CKorvelDoc::CKorvelDoc(QObject* parent)
    : QObject(parent)
{
    connect(&m_undo, &QUndoStack::indexChanged, this, &CKorvelDoc::undoStateChanged);
}

CKorvelDoc::~CKorvelDoc()
{
    // Nobody is told about the steps going with the document: the windows
    // that would listen are going too.
    blockSignals(true);
    m_undo.clear();
}

bool CKorvelDoc::OnNewDocument()
{
    return true;
}

bool CKorvelDoc::OnOpenDocument(const QString& path, QString* reason)
{
    Picture picture;
    const bool loaded = picture.Load(path);
    if (!loaded && reason)
        *reason = picture.LastError();
    // A failed load comes here too and empties the document: the old picture, layers and steps are
    // gone whether or not the file could be read.
    OpenPicture(std::move(picture));
    return loaded;
}

void CKorvelDoc::OpenPicture(Picture picture)
{
    // m_nDropped counts steps at the bottom of this stack, so it goes back to 0 with them.
    // m_pSelLayer points into m_layers and must not outlive its layer.
    m_undo.clear();
    m_nDropped = 0;
    m_layers.clear();
    m_pSelLayer = nullptr;
    m_exported.clear();
    m_picture = picture.IsValid() ? std::make_shared<const Picture>(std::move(picture)) : nullptr;
    PictureOpened();
    ShowNewPicture();
    emit undoStateChanged();
}

const Picture* CKorvelDoc::GetImage() const
{
    // Callers get a pointer they can use even with no picture. While the whole picture is being
    // adjusted they get the working image, and m_picture stays as it was until EndAdjust.
    static const Picture kNone;
    if (m_adjusting && m_adjusting->target == AdjustTarget::Picture)
        return &m_adjusting->work.GetImage();
    return m_picture ? m_picture.get() : &kNone;
}

const CutLayer* CKorvelDoc::Layer(int index) const
{
    // The index is not checked here and must lie from 0 to LayerCount() - 1; MutableLayer is the
    // one that answers null outside that range.
    return m_layers[static_cast<size_t>(index)].get();
}

CutLayer* CKorvelDoc::MutableLayer(int index)
{
    if (index < 0 || index >= LayerCount())
        return nullptr;
    return m_layers[static_cast<size_t>(index)].get();
}

// A revision number names one state of one layer. SetLayerStates, m_exported and m_stripCopies go
// by the number alone, so a layer changed without a new one would pass for its old state.
void CKorvelDoc::Stamp(CutLayer& layer)
{
    layer.SetRevision(m_nextRevision++);
}

void CKorvelDoc::SetSelection(CutLayer* layer)
{
    if (m_pSelLayer == layer)
        return;
    m_pSelLayer = layer;
    emit selectionChanged();
}

// ---- Undo stack ------------------------------------------------------------

void CKorvelDoc::Push(QUndoCommand* command)
{
    // QUndoStack takes ownership, deletes undone steps above the current one and runs the
    // command's redo before push returns. The command must be a DocCommand, since UndoMemory and
    // TrimUndo cast to that type unchecked.
    m_undo.push(command);
    TrimUndo();
}

qint64 CKorvelDoc::UndoMemory() const
{
    // Gathered into a set because several steps can hold the same version: a picture of 4000 by
    // 3000 pixels at 4 bytes each counts once, as 48,000,000 bytes, even if two steps point to it.
    // Steps below m_nDropped have given up their buffers and are left out.
    std::vector<const Picture*> held;
    for (int i = m_nDropped; i < m_undo.count(); ++i)
        static_cast<const DocCommand*>(m_undo.command(i))->Versions(held);
    // What the document itself shows is there anyway.
    std::set<const Picture*> extra(held.begin(), held.end());
    extra.erase(nullptr);
    extra.erase(m_picture.get());
    for (const auto& layer : m_layers)
        extra.erase(layer->Source().get());
    qint64 bytes = 0;
    for (const Picture* p : extra)
        bytes += p->Image().sizeInBytes();
    return bytes;
}

void CKorvelDoc::TrimUndo()
{
    int dropped = 0;
    // Oldest first, since undo goes back step by step and could not pass a gap. The sum is taken
    // anew after a drop, because a version shared with a later step frees nothing yet. A low limit
    // can cost the newest step as well.
    while (m_nDropped < m_undo.count() && UndoMemory() > m_nUndoLimit) {
        // The stack hands out its steps read-only; giving up a step's
        // buffers is the document's own business.
        const_cast<DocCommand*>(static_cast<const DocCommand*>(m_undo.command(m_nDropped)))->Drop();
        ++m_nDropped;
        ++dropped;
    }
    if (dropped > 0) {
        emit undoStepsDropped(dropped);
        emit undoStateChanged();
    }
}

void CKorvelDoc::SetUndoMemoryLimit(qint64 bytes)
{
    m_nUndoLimit = std::max<qint64>(0, bytes);
    TrimUndo();
}

bool CKorvelDoc::CanUndo() const
{
    // Dropped steps stay in the stack, so its own canUndo would still say yes to them. With 10
    // steps done and 3 dropped, undo ends at index 3 and UndoCount gives 7.
    return !m_adjusting && m_undo.index() > m_nDropped;
}

bool CKorvelDoc::CanRedo() const
{
    return !m_adjusting && m_undo.canRedo();
}

void CKorvelDoc::Undo()
{
    if (CanUndo())
        m_undo.undo();
}

void CKorvelDoc::Redo()
{
    if (CanRedo())
        m_undo.redo();
}

int CKorvelDoc::UndoCount() const
{
    return std::max(0, m_undo.index() - m_nDropped);
}

void CKorvelDoc::ReportUndoFailure()
{
    emit undoFailed();
}

void CKorvelDoc::Rebuild(const CutLayer::State& state, CutLayer* out)
{
    if (CutLayer::FromState(state, out))
        return;
    // Without memory for the pixels the layer still keeps its place, so
    // the list stays in step with the steps around it.
    *out = CutLayer(state.sourceRect, Picture());
    // A new number, not state.revision: with the old one this layer without pixels would pass in
    // SetLayerStates and UnexportedLayerCount for the state it could not be given.
    out->SetRevision(m_nextRevision++);
    out->SetName(state.name);
    out->SetOutput(state.output);
    emit undoFailed();
}

void CKorvelDoc::InsertLayers(std::vector<std::pair<int, CutLayer>> layers)
{
    // The indices are places in the finished list, so they must ascend: x at 1 and y at 3 put into
    // A B C give A x B y C. The layers sit behind unique_ptr, so m_pSelLayer stays good when the
    // vector moves its items.
    for (auto& [index, layer] : layers) {
        const int at = std::clamp(index, 0, LayerCount());
        m_layers.insert(m_layers.begin() + at, std::make_unique<CutLayer>(std::move(layer)));
    }
    emit layersChanged();
}

void CKorvelDoc::RemoveLayers(const std::vector<int>& indices)
{
    bool selectionGone = false;
    // Walked from the back so that an erase does not shift the places still to come; the indices
    // must ascend without duplicates. Removing 1 and 3 from A B C D erases D, then B.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        if (*it < 0 || *it >= LayerCount())
            continue;
        if (m_layers[size_t(*it)].get() == m_pSelLayer) {
            m_pSelLayer = nullptr;
            selectionGone = true;
        }
        m_layers.erase(m_layers.begin() + *it);
    }
    if (m_layers.empty())
        m_layers.shrink_to_fit();
    emit layersChanged();
    if (selectionGone)
        emit selectionChanged();
}

void CKorvelDoc::SetLayerStates(const std::vector<std::pair<int, CutLayer::State>>& states)
{
    for (const auto& [index, state] : states) {
        CutLayer* layer = MutableLayer(index);
        // A layer already in that state (a step just made) is left alone.
        if (!layer || layer->Revision() == state.revision)
            continue;
        Rebuild(state, layer);
    }
    emit layersChanged();
}

void CKorvelDoc::SetLayerSettings(int index, const QString& name, const LayerOutput& output, quint64 revision)
{
    CutLayer* layer = MutableLayer(index);
    if (!layer)
        return;
    layer->SetName(name);
    layer->SetOutput(output);
    layer->SetRevision(revision);
    emit layersChanged();
}

void CKorvelDoc::PictureOpened()
{
    m_versionSteps.clear();
    m_openedSize = m_picture ? QSize(m_picture->GetWidth(), m_picture->GetHeight()) : QSize();
    // The opened picture gets an entry with an empty step list. That differs from having no entry,
    // where StepsOf gives null because the way from the file is unknown.
    if (m_picture)
        m_versionSteps.push_back({ m_picture, {} });
}

const std::vector<LayerAdjustment>* CKorvelDoc::StepsOf(const std::shared_ptr<const Picture>& version) const
{
    // The expired test keeps a dead entry, whose lock() is null, from matching a null version.
    for (const VersionSteps& v : m_versionSteps)
        if (!v.version.expired() && v.version.lock() == version)
            return &v.steps;
    return nullptr;
}

void CKorvelDoc::VersionMade(const std::shared_ptr<const Picture>& made, const std::shared_ptr<const Picture>& from,
    const std::vector<LayerAdjustment>& adjustments)
{
    // Swept before StepsOf, whose result points into m_versionSteps; the steps are copied before
    // push_back can move that storage. Lists grow from version to version: none for the opened
    // picture, then [a], then [a, b].
    std::erase_if(m_versionSteps, [](const VersionSteps& v) { return v.version.expired(); });
    const std::vector<LayerAdjustment>* before = StepsOf(from);
    if (!made || !before)
        return; // not known to come from the file: its layers keep the pixels shown
    std::vector<LayerAdjustment> steps = *before;
    steps.insert(steps.end(), adjustments.begin(), adjustments.end());
    m_versionSteps.push_back({ made, std::move(steps) });
}

void CKorvelDoc::SetPictureVersion(std::shared_ptr<const Picture> version)
{
    m_picture = std::move(version);
    // The old version's reduced copies must be gone before pictureChanged, or DrawPicture would
    // paint them for the new picture.
    MakeReducedCopies();
    emit pictureChanged();
}

// ---- Layers ----------------------------------------------------------------

void CKorvelDoc::AddLayer(const Rect& rect)
{
    AddLayers({ rect });
}

std::vector<CutLayer> CKorvelDoc::CutLayers(const std::vector<Rect>& rects,
    const std::vector<std::vector<LayerAdjustment>>& adjustments, bool* adjustedAll, const std::vector<QString>& names,
    const std::vector<LayerOutput>& outputs)
{
    std::vector<CutLayer> layers;
    for (size_t i = 0; i < rects.size(); ++i) {
        const Rect& rect = rects[i];
        // Measured in 64 bits: from -2,000,000,000 to 2,000,000,000 is 4,000,000,000, too much for
        // an int. Empty and reversed rectangles are skipped, yet adjustments, names and outputs
        // stay matched because they are looked up by the place in rects.
        if (static_cast<qint64>(rect.right) - rect.left <= 0 || static_cast<qint64>(rect.bottom) - rect.top <= 0)
            continue;
        CutLayer layer(m_picture, rect);
        if (i < adjustments.size())
            for (const LayerAdjustment& a : adjustments[i]) {
                if (a.kind == LayerAdjustment::FreeTurn && std::abs(a.angle) <= LayerAdjustment::kSmallestTurn)
                    continue;
                // A failed adjustment ends the chain for this layer, which is still added with the
                // ones that worked. The caller learns of it through adjustedAll, which must not be
                // null. Free turns too small to matter were passed over above and do not count as
                // failures.
                if (!layer.Apply(a)) {
                    *adjustedAll = false;
                    break;
                }
            }
        // A name that the check refuses is dropped without a word, and the layer keeps the one it
        // was made with.
        if (i < names.size() && LayerName::Check(names[i]))
            layer.SetName(names[i]);
        if (i < outputs.size())
            layer.SetOutput(outputs[i]);
        Stamp(layer);
        layers.push_back(std::move(layer));
    }
    return layers;
}

bool CKorvelDoc::AddLayers(const std::vector<Rect>& rects, const std::vector<std::vector<LayerAdjustment>>& adjustments,
    const std::vector<QString>& names, const std::vector<LayerOutput>& outputs)
{
    // True means that no adjustment failed, not that layers were added: without a picture, or
    // during a session or a load, nothing happens.
    if (!m_picture || m_adjusting || IsLoading())
        return true;
    bool adjustedAll = true;
    std::vector<CutLayer> layers = CutLayers(rects, adjustments, &adjustedAll, names, outputs);
    if (layers.empty())
        return adjustedAll;
    const QString name = layers.size() == 1 ? QCoreApplication::translate("CKorvelDoc", "添加图层") : QCoreApplication::translate("CKorvelDoc", "添加 %n 个图层", nullptr, int(layers.size()));
    Push(new AddLayersCommand(this, std::move(layers), name));
    return adjustedAll;
}

void CKorvelDoc::ReplaceLayer(int index, const std::vector<Rect>& rects)
{
    if (!m_picture || m_adjusting || IsLoading() || index < 0 || index >= LayerCount())
        return;
    bool ignored = true;
    std::vector<CutLayer> layers = CutLayers(rects, {}, &ignored);
    // With no usable rectangle the old layer stays, rather than being replaced by nothing.
    if (layers.empty())
        return;
    Push(new ReplaceLayerCommand(this, index, std::move(layers),
        QCoreApplication::translate("CKorvelDoc", "把图层分成 %n 个", nullptr, int(layers.size()))));
}

void CKorvelDoc::SelectLayer(int index)
{
    if (index < 0)
        SetSelection(nullptr);
    else if (index < LayerCount())
        SetSelection(m_layers[static_cast<size_t>(index)].get());
}

int CKorvelDoc::GetSelectedIndex() const
{
    if (!m_pSelLayer)
        return -1;
    auto it = std::find_if(
        m_layers.begin(), m_layers.end(), [this](const auto& p) { return p.get() == m_pSelLayer; });
    return it == m_layers.end() ? -1 : static_cast<int>(it - m_layers.begin());
}

Rect CKorvelDoc::SelectedArea() const
{
    const Picture* picture = GetImage();
    if (!m_pSelLayer || !picture)
        return Rect();
    const Rect whole(0, 0, picture->GetWidth(), picture->GetHeight());
    // A layer may reach past the picture: one from -10 to 50 across a picture 40 wide gives 0 to
    // 40.
    return Rect::fromQRect(m_pSelLayer->GetRect().toQRect() & whole.toQRect());
}

void CKorvelDoc::DeleteLayerStep(int index, const QString& stepName)
{
    if (index < 0 || index >= LayerCount() || m_adjusting)
        return;
    Push(new RemoveLayersCommand(this, { index }, stepName));
}

void CKorvelDoc::DeleteLayer(int index)
{
    DeleteLayerStep(index, QCoreApplication::translate("CKorvelDoc", "删除图层"));
}

void CKorvelDoc::DeleteLastLayer()
{
    // Without layers the index is -1, which DeleteLayerStep turns down, so no empty step is made.
    DeleteLayerStep(LayerCount() - 1, QCoreApplication::translate("CKorvelDoc", "删除上次选择图层"));
}

void CKorvelDoc::DeleteSelectedLayer()
{
    if (!m_pSelLayer)
        return;
    const int index = GetSelectedIndex();
    if (index >= 0)
        DeleteLayerStep(index, QCoreApplication::translate("CKorvelDoc", "删除选定图层"));
    else
        SelectLayer(-1);
}

void CKorvelDoc::ClearLayers()
{
    if (m_layers.empty() || m_adjusting)
        return;
    std::vector<int> all(m_layers.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    Push(new RemoveLayersCommand(this, std::move(all), QCoreApplication::translate("CKorvelDoc", "清除所有图层")));
}

bool CKorvelDoc::ChangeLayer(
    int index, const Rect& sourceRect, const QString& stepName, const QString* name, const LayerOutput* output)
{
    CutLayer* layer = MutableLayer(index);
    if (!layer || m_adjusting)
        return false;
    // The same area needs no new cut and goes on as a settings change, which makes no step if name
    // and output are the same too. A null name or output means keeping the layer's own.
    if (layer->SourceRect() == sourceRect)
        return ChangeSettings(index, name ? *name : layer->Name(), output ? *output : layer->Output(), stepName);
    // Cut on a copy, so a failure leaves the layer as it was. The source is the layer's own
    // version, not m_picture: a layer cut before the picture was adjusted stays with that version
    // until Recut moves it on.
    CutLayer changed = *layer;
    if (!changed.Recut(layer->Source(), sourceRect))
        return false;
    if (name)
        changed.SetName(*name);
    if (output)
        changed.SetOutput(*output);
    Stamp(changed);
    // Taken while the layer still has its old state. The layer is changed before the push, and
    // SetLayerStates passes over a layer that already has the revision asked for.
    const CutLayer::State before = layer->GetState();
    *layer = std::move(changed);
    Push(new LayerStatesCommand(this, { { index, before, layer->GetState() } }, stepName));
    return true;
}

bool CKorvelDoc::ChangeSettings(int index, const QString& name, const LayerOutput& output, const QString& stepName)
{
    CutLayer* layer = MutableLayer(index);
    if (!layer || m_adjusting)
        return false;
    if (layer->Name() == name && layer->Output() == output)
        return true;
    const LayerSettingsCommand::Side before { layer->Name(), layer->Output(), layer->Revision() };
    // The layer is not touched here; the change is left to the command, whose redo runs inside the
    // push. Both sides carry their revision, so going back also gives back the old number.
    const LayerSettingsCommand::Side after { name, output, m_nextRevision++ };
    Push(new LayerSettingsCommand(this, index, before, after, stepName));
    return true;
}

bool CKorvelDoc::RenameLayer(int index, const QString& name, QString* why)
{
    const CutLayer* layer = MutableLayer(index);
    if (!layer || !LayerName::Check(name, why))
        return false;
    return ChangeSettings(index, name, layer->Output(), QCoreApplication::translate("CKorvelDoc", "重命名图层"));
}

bool CKorvelDoc::SetLayerOutput(int index, const LayerOutput& output)
{
    const CutLayer* layer = MutableLayer(index);
    if (!layer)
        return false;
    return ChangeSettings(index, layer->Name(), output, QCoreApplication::translate("CKorvelDoc", "图层输出设置"));
}

bool CKorvelDoc::EditLayer(int index, const Rect& rect, const QString& name, const LayerOutput& output, QString* why)
{
    const CutLayer* layer = MutableLayer(index);
    if (!layer || rect.IsRectEmpty() || !LayerName::Check(name, why))
        return false;
    const QString step = QCoreApplication::translate("CKorvelDoc", "图层属性");
    if (layer->GetRect() == rect)
        return ChangeSettings(index, name, output, step);
    // ChangeLayer works in source rectangles, while rect is compared with GetRect, so it has to go
    // through SourceRectFor first.
    return ChangeLayer(index, layer->SourceRectFor(rect), step, &name, &output);
}

bool CKorvelDoc::ChangeLayerRect(int index, const Rect& rect, const QString& stepName)
{
    const CutLayer* layer = MutableLayer(index);
    if (!layer || rect.IsRectEmpty())
        return false;
    if (layer->GetRect() == rect)
        return true;
    return ChangeLayer(index, layer->SourceRectFor(rect), stepName);
}

bool CKorvelDoc::MoveLayer(int index, int dx, int dy)
{
    const CutLayer* layer = MutableLayer(index);
    if (!layer)
        return false;
    const Rect& s = layer->SourceRect();
    auto hold = [](qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); };
    const Rect moved(hold(qint64(s.left) + dx), hold(qint64(s.top) + dy), hold(qint64(s.right) + dx),
        hold(qint64(s.bottom) + dy));
    // Clamping one side alone shrinks the rectangle: a layer 100 wide whose right side is 50 short
    // of INT_MAX, moved by 100, would come out 50 wide. Such a move is refused as a whole.
    if (moved.Width() != s.Width() || moved.Height() != s.Height())
        return false; // would leave the coordinate range
    return ChangeLayer(index, moved, QCoreApplication::translate("CKorvelDoc", "移动图层"));
}

bool CKorvelDoc::ResizeLayer(int index, const Rect& rect)
{
    // Swapped sides are put in order here, while SetLayerRect hands its rectangle on as it is.
    return ChangeLayerRect(index, rect.Normalized(), QCoreApplication::translate("CKorvelDoc", "调整图层大小"));
}

bool CKorvelDoc::SetLayerRect(int index, const Rect& rect)
{
    return ChangeLayerRect(index, rect, QCoreApplication::translate("CKorvelDoc", "图层属性"));
}

bool CKorvelDoc::Recut(int from, int to)
{
    // The range runs up to but not including to. A document without layers ends here as well,
    // since RecutAllLayers then asks for 0 to 0.
    if (!m_picture || m_adjusting || from < 0 || to > LayerCount() || from >= to)
        return false;
    // All or nothing: every result is made before any layer changes.
    std::vector<std::pair<int, CutLayer>> results;
    for (int i = from; i < to; ++i) {
        const CutLayer& layer = *m_layers[size_t(i)];
        if (layer.Source() == m_picture)
            continue; // already cut from the current picture
        CutLayer recut = layer;
        if (!recut.Recut(m_picture, layer.SourceRect()))
            return false;
        results.emplace_back(i, std::move(recut));
    }
    // False also when the layers were already cut from the current picture, so no empty step is
    // made.
    if (results.empty())
        return false;
    std::vector<LayerStatesCommand::Change> changes;
    for (auto& [i, layer] : results) {
        Stamp(layer);
        CutLayer& target = *m_layers[size_t(i)];
        changes.push_back({ i, target.GetState(), layer.GetState() });
        target = std::move(layer);
    }
    Push(new LayerStatesCommand(this, std::move(changes), QCoreApplication::translate("CKorvelDoc", "用当前图像重新切割图层")));
    return true;
}

bool CKorvelDoc::RecutSelectedLayer()
{
    const int index = GetSelectedIndex();
    return index >= 0 && Recut(index, index + 1);
}

bool CKorvelDoc::RecutAllLayers()
{
    return Recut(0, LayerCount());
}

// ---- Adjustments -----------------------------------------------------------

CutLayer* CKorvelDoc::BeginAdjust(AdjustTarget target)
{
    if (m_adjusting || IsLoading())
        return nullptr;
    if (target == AdjustTarget::SelectedLayer) {
        const int index = GetSelectedIndex();
        if (index < 0)
            return nullptr;
        // The layer itself is worked on; the copy is what EndAdjust goes back to, or keeps as the
        // state before the step. The index stays right because AddLayers, ReplaceLayer, the
        // deletes and undo are refused while m_adjusting is set.
        m_adjusting = Adjusting { target, index, *m_layers[size_t(index)], CutLayer() };
        emit undoStateChanged();
        return m_layers[size_t(index)].get();
    }
    if (IsJoined())
        return nullptr; // the joined picture stands as its pages show it
    const Picture picture = m_picture ? *m_picture : Picture();
    const Rect whole(0, 0, picture.GetWidth(), picture.GetHeight());
    // The whole picture is adjusted as one layer covering it, apart from m_picture. The pointer
    // returned leads into m_adjusting and is good only until EndAdjust.
    m_adjusting = Adjusting { target, -1, CutLayer(), CutLayer(whole, picture) };
    emit undoStateChanged();
    return &m_adjusting->work;
}

void CKorvelDoc::AdjustPreviewChanged()
{
    if (m_adjusting)
        emit previewChanged();
}

void CKorvelDoc::EndAdjust(bool accept, const QString& stepName)
{
    if (!m_adjusting)
        return;
    Adjusting session = std::move(*m_adjusting);
    // Closed before the signals below, so that GetImage, CanUndo and DrawPicture are back on the
    // document's own state when listeners ask.
    m_adjusting.reset();
    if (session.target == AdjustTarget::SelectedLayer) {
        CutLayer& layer = *m_layers[size_t(session.index)];
        // Accepting without a net change is treated like cancelling: the copy goes back in and no
        // step is made.
        if (!accept || layer.Adjustments() == session.before.Adjustments()) {
            layer = std::move(session.before);
            emit layersChanged();
        } else {
            Stamp(layer);
            const CutLayer::State after = layer.GetState();
            Push(new LayerStatesCommand(this, { { session.index, session.before.GetState(), after } }, stepName));
        }
        emit undoStateChanged();
        return;
    }
    if (accept && !session.work.Adjustments().empty() && session.work.GetImage().IsValid()) {
        auto after = std::make_shared<const Picture>(session.work.GetImage());
        // Has to come before the push, which moves after away; m_picture is still the version the
        // session began with.
        VersionMade(after, m_picture, session.work.Adjustments());
        Push(new PictureCommand(this, m_picture, std::move(after), session.work.Adjustments(), stepName));
    } else {
        // m_picture did not change, but the views showed the working image and have to draw the
        // old one again.
        emit pictureChanged();
    }
    emit undoStateChanged();
}

// ---- Display state and export ----------------------------------------------

void CKorvelDoc::SetRubberBand(const Rect& band)
{
    if (m_rcSelect == band)
        return;
    const Rect before = m_rcSelect;
    m_rcSelect = band;
    emit rubberBandChanged(before, band);
}

void CKorvelDoc::SetZoom(double zoom)
{
    m_dZoom = zoom;
    emit zoomChanged();
}

void CKorvelDoc::OnFileSave(ExportUi& ui)
{
    if (!GetImage()->IsValid() || m_adjusting || IsLoading())
        return;
    // The run writes the layers' own pictures; shallow copies, and the
    // modal questions keep the document from changing meanwhile.
    std::vector<Picture> pictures;
    pictures.reserve(m_layers.size());
    for (const auto& layer : m_layers)
        pictures.push_back(layer->GetImage());
    ExportPreview preview;
    preview.width = GetImage()->GetWidth();
    preview.height = GetImage()->GetHeight();
    // A joined picture is named after its first page, as korvel-cut --join
    // names it.
    const QString named = IsJoined() ? m_joinedPages.constFirst() : m_strPathName;
    preview.stem = QFileInfo(named).completeBaseName();
    preview.picture = named;
    preview.transparent = GetImage()->Image().hasAlphaChannel();
    for (const auto& layer : m_layers) {
        const Picture& picture = layer->GetImage();
        // The size is taken from the layer's own picture, because adjustments can make it differ
        // from the source rectangle.
        ExportPlan::Layer planned { layer->SourceRect(), QSize(picture.GetWidth(), picture.GetHeight()), 0 };
        planned.name = layer->Name();
        planned.output = layer->Output();
        preview.layers.push_back(planned);
        preview.adjustments.push_back(layer->Adjustments());
        preview.copiesBlocks.push_back(LosslessCheck::CanCopy(picture));
    }
    std::optional<ExportRun::Strip> strip;
    if (IsJoined()) {
        // Cut from the page files: the layers that are plain crops of the
        // strip, and which of them would be copies of a page's blocks.
        strip.emplace();
        strip->pages = m_joinedPages;
        strip->settings = m_joinedSettings;
        for (size_t i = 0; i < m_layers.size(); ++i) {
            const CutLayer& layer = *m_layers[i];
            std::optional<Rect> at;
            if (layer.Adjustments().empty() && layer.GetImage().IsValid())
                at = layer.PixelRect();
            // Pushed even when empty, as for an adjusted layer, so that rects[i] stays with layer
            // i.
            strip->rects.push_back(at);
            preview.copiesBlocks[i] = at && StripPartCopies(layer);
        }
    }
    ui.SetPreview(preview);
    ExportRun run(std::move(pictures), ui);
    run.SetLayout(preview);
    if (strip)
        run.SetStrip(std::move(*strip));
    // A 16-bit file's layers are made again from it at that depth; the
    // pixels here are its 8-bit face.
    const std::shared_ptr<const PictureMetadata>& said = m_picture ? m_picture->Metadata() : nullptr;
    if (!IsJoined() && said && FullDepthParts::IsDeep(*said)) {
        ExportRun::FullDepth deep { said->sourcePath, m_openedSize, said, {} };
        // One entry per layer here too. An empty one marks a layer that cannot be made again from
        // the file: its version has no recorded steps, or something in the layer is still pending.
        for (const auto& layer : m_layers) {
            const std::vector<LayerAdjustment>* steps = StepsOf(layer->Source());
            if (steps && !layer->HasPending())
                deep.layers.push_back(FullDepthParts::Part { *steps, layer->SourceRect(), layer->Adjustments() });
            else
                deep.layers.push_back(std::nullopt);
        }
        run.SetFullDepth(std::move(deep));
    }
    run.Run();
    // The chosen format is kept even if the run was then cancelled or some files failed.
    if (const SaveSettings* chosen = run.ChosenSettings())
        SetExportFormat(chosen->m_format);
    // Only a run that wrote every layer counts: anything less leaves some
    // layer that exists only here.
    if (!run.Cancelled() && run.Failures().empty() && LayerCount() > 0 && run.FileCount() > 0 && run.WrittenCount() == run.FileCount()) {
        // The set holds the last full export alone, and the stack's clean mark is set with it, so
        // undoing back to this point makes HasUnexportedChanges false again.
        m_exported.clear();
        for (const auto& layer : m_layers)
            m_exported.insert(layer->Revision());
        m_undo.setClean();
    }
}

bool CKorvelDoc::HasUnexportedChanges() const
{
    return !m_undo.isClean();
}

void CKorvelDoc::SetExportFormat(const PieceFormat& format)
{
    if (format == m_exportFormat)
        return;
    m_exportFormat = format;
    emit exportFormatChanged();
}

bool CKorvelDoc::LayerCopiesBlocks(int index) const
{
    const CutLayer* layer = Layer(index);
    if (!layer)
        return false;
    const PieceFormat format = layer->Output().Applied(m_exportFormat);
    const StripPixels* strip = m_picture ? StripPixels::Of(*m_picture) : nullptr;
    if (!strip)
        return LosslessCheck::WouldCopy(layer->GetImage(), format);
    // The format is asked first, which spares opening pages for one that copies no blocks anyway.
    return format.CopiesBlocks() && StripPartCopies(*layer);
}

bool CKorvelDoc::StripPartCopies(const CutLayer& layer) const
{
    const StripPixels* strip = m_picture ? StripPixels::Of(*m_picture) : nullptr;
    if (!strip || !layer.Adjustments().empty() || !layer.GetImage().IsValid())
        return false;
    // A piece across seams opens the pages it crosses to know: once per
    // state of the layer.
    if (const auto known = m_stripCopies.constFind(layer.Revision()); known != m_stripCopies.constEnd())
        return *known;
    // Made at first need and kept, so that later layers are asked of the same StripCut.
    if (!m_stripCut)
        m_stripCut = std::make_unique<StripCut>(strip->Strip());
    const bool copies = m_stripCut->CopyRefusal(layer.PixelRect()).isEmpty();
    m_stripCopies.insert(layer.Revision(), copies);
    return copies;
}

int CKorvelDoc::UnexportedLayerCount() const
{
    // Goes by revision: a layer exported at 5 and renamed to 8 counts, and a step that puts 5 back
    // makes it count as exported again.
    return static_cast<int>(std::count_if(
        m_layers.begin(), m_layers.end(), [this](const auto& l) { return !m_exported.contains(l->Revision()); }));
}

// ---- Opening in the background, and drawing the picture as shown ----

// Pictures below this many pixels are drawn from themselves at any zoom:
// even a whole zoomed-out view of one reads little memory.
static constexpr qint64 kReduceFrom = qint64(16) << 20;

bool CKorvelDoc::BeginOpen(const QString& path, QString* reason)
{
    return BeginLoad(std::make_unique<PictureLoader>(), [path](PictureLoader& l) { return l.Start(path); }, reason);
}

bool CKorvelDoc::BeginOpenJoined(const QStringList& pages, const PictureStrip::Settings& settings, QString* reason)
{
    if (!BeginLoad(std::make_unique<PictureLoader>(),
            [&pages, &settings](PictureLoader& l) { return l.StartStrip(pages, settings); }, reason))
        return false;
    // Set after the start has worked, so a refused start does not leave the document joined. The
    // pages must not be empty, as OnFileSave takes the first one for the name;
    // CDocManager::StartJoining sees to that.
    m_joinedPages = pages;
    m_joinedSettings = settings;
    return true;
}

bool CKorvelDoc::BeginLoad(std::unique_ptr<PictureLoader> loader, const std::function<bool(PictureLoader&)>& start, QString* reason)
{
    // Connected before the start, so that no signal can come before there is a listener. m_loader
    // is set only after a start that worked; otherwise the loader ends here, its error read first.
    connect(loader.get(), &PictureLoader::opened, this, &CKorvelDoc::OnLoadOpened);
    connect(loader.get(), &PictureLoader::firstLookGrown, this, &CKorvelDoc::firstLookGrown);
    connect(loader.get(), &PictureLoader::finished, this, &CKorvelDoc::OnLoadFinished);
    if (!start(*loader)) {
        if (reason)
            *reason = loader->Error();
        return false;
    }
    m_loader = std::move(loader);
    return true;
}

JobProgress* CKorvelDoc::LoadProgress() const
{
    return m_loader ? &m_loader->Progress() : nullptr;
}

void CKorvelDoc::CancelLoad()
{
    if (m_loader)
        m_loader->Cancel();
}

void CKorvelDoc::OnLoadOpened()
{
    if (!m_loader)
        return;
    // Holds the pixels the loader is still writing; nothing reads them
    // until the load has finished.
    m_undo.clear();
    m_nDropped = 0;
    m_layers.clear();
    m_pSelLayer = nullptr;
    m_exported.clear();
    // No reduced copies yet, as making them would read pixels still being written; DrawPicture
    // shows the loader's first look meanwhile.
    m_picture = std::make_shared<const Picture>(m_loader->Target());
    PictureOpened();
    m_dZoom = 1.0;
    emit pictureChanged();
    emit zoomChanged();
    emit loadOpened();
}

void CKorvelDoc::OnLoadFinished(bool ok)
{
    if (!m_loader)
        return;
    // Taken out of m_loader first, so that LoadProgress and DrawPicture no longer see a load when
    // the signals below go out.
    std::unique_ptr<PictureLoader> loader = std::move(m_loader);
    const QString reason = loader->Error();
    if (!ok) {
        // What was loaded so far is given up; GetImage then hands out the empty picture.
        m_picture.reset();
        emit pictureChanged();
        emit loadFinished(false, reason);
        return;
    }
    m_loadNote = loader->Note();
    // Only now are the pixels ours alone to read.
    if (!m_picture || m_picture->GetWidth() != loader->Target().GetWidth()
        || m_picture->GetHeight() != loader->Target().GetHeight())
        m_picture = std::make_shared<const Picture>(loader->Target());
    // Run again because m_picture may now be another object than the one noted in OnLoadOpened,
    // and StepsOf compares pointers.
    PictureOpened();
    loader.reset();
    // The zoom and place the user chose while it loaded stay.
    ShowNewPicture(false);
    emit loadFinished(true, QString());
}

void CKorvelDoc::ShowNewPicture(bool actualPixels)
{
    if (actualPixels)
        m_dZoom = 1.0;
    MakeReducedCopies();
    emit pictureChanged();
    emit layersChanged();
    emit selectionChanged();
    emit zoomChanged();
}

void CKorvelDoc::MakeReducedCopies()
{
    // The running job is stopped and its copies emptied first; until new ones arrive, DrawPicture
    // draws from the picture itself.
    m_reducing.Stop();
    m_reduced = ReducedCopies();
    if (m_picture && StripPixels::Of(*m_picture)) {
        // A joined picture keeps its own copies, made from one page after
        // another; the view is told as they grow.
        std::shared_ptr<const StripPixels> strip = std::dynamic_pointer_cast<const StripPixels>(m_picture->Paged());
        if (!strip->CopiesDone())
            m_reducing.Start([this, strip](const std::atomic<bool>& stop) {
                strip->MakeCopies(stop, [this] { QMetaObject::invokeMethod(this, &CKorvelDoc::firstLookGrown); });
            });
        return;
    }
    // 4000 by 4000 is 16,000,000 pixels, below the limit of 16,777,216, and gets no copies; 4096
    // by 4096 meets it exactly and does.
    if (!m_picture || qint64(m_picture->GetWidth()) * m_picture->GetHeight() < kReduceFrom)
        return;
    // The job holds its own share of the version, so the pixels live on while it reads them, even
    // if the document moves to another picture.
    std::shared_ptr<const Picture> version = m_picture;
    m_reducing.Start([this, version](const std::atomic<bool>& stop) {
        ReducedCopies made = ReducedCopies::Make(version->Image(), &stop);
        if (made.IsEmpty() || stop)
            return;
        // The result is handed over in the document's own thread. The picture may have changed by
        // then, so copies of another version are thrown away.
        QMetaObject::invokeMethod(this, [this, version, made = std::move(made)]() mutable {
            if (version == m_picture)
                m_reduced = std::move(made);
        });
    });
}

void CKorvelDoc::DrawPicture(QPainter& painter, const QRect& target) const
{
    const Picture& shown = *GetImage();
    // During a load the picture's own pixels are left alone: what is drawn is the first look, as
    // far as its rows have come, or nothing if there is none yet.
    if (m_loader) {
        const QImage& look = m_loader->FirstLook();
        if (!look.isNull())
            PictureStretch::Draw(painter, target, QSize(shown.GetWidth(), shown.GetHeight()), look,
                PictureLoader::kFirstLookShift, m_loader->FirstLookRows());
        return;
    }
    // The preview can start from the reduced copies, since m_picture and its copies stay unchanged
    // during the session.
    if (m_adjusting && m_adjusting->target == AdjustTarget::Picture)
        m_adjusting->work.Draw(painter, target, m_reduced.IsEmpty() ? nullptr : &m_reduced);
    else if (m_picture && &shown == m_picture.get() && !m_reduced.IsEmpty())
        m_reduced.Draw(painter, target, shown.Image());
    else
        shown.Draw(painter, target);
}

QSize CKorvelDoc::ShownSize() const
{
    // Asked of the working layer because its shown size can differ from that of its image during
    // the session.
    if (m_adjusting && m_adjusting->target == AdjustTarget::Picture)
        return m_adjusting->work.ShownSize();
    return QSize(GetImage()->GetWidth(), GetImage()->GetHeight());
}
