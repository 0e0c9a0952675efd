#include "doc/CKorvelDoc.h"

#include "doc/ExportRun.h"
#include "image/PictureLoader.h"
#include "image/PictureStretch.h"

#include <QPainter>

#include <QFileInfo>

#include <algorithm>
#include <climits>

CKorvelDoc::CKorvelDoc(QObject* parent)
    : QObject(parent)
{
}

CKorvelDoc::~CKorvelDoc() = default;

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
    OpenPicture(std::move(picture));
    return loaded;
}

void CKorvelDoc::OpenPicture(Picture picture)
{
    m_layers.clear();
    m_pSelLayer = nullptr;
    m_exported.clear();
    m_picture = picture.IsValid() ? std::make_shared<const Picture>(std::move(picture)) : nullptr;
    m_dZoom = 1.0;
    MakeReducedCopies();
    emit pictureChanged();
    emit layersChanged();
    emit selectionChanged();
    emit zoomChanged();
}

const Picture* CKorvelDoc::GetImage() const
{
    static const Picture kNone;
    if (m_adjusting && m_adjusting->target == AdjustTarget::Picture)
        return &m_adjusting->work.GetImage();
    return m_picture ? m_picture.get() : &kNone;
}

const CutLayer* CKorvelDoc::Layer(int index) const
{
    return m_layers[static_cast<size_t>(index)].get();
}

CutLayer* CKorvelDoc::MutableLayer(int index)
{
    if (index < 0 || index >= LayerCount())
        return nullptr;
    return m_layers[static_cast<size_t>(index)].get();
}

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

void CKorvelDoc::AddLayer(const Rect& rect)
{
    if (!m_picture || m_adjusting || IsLoading())
        return;
    if (static_cast<qint64>(rect.right) - rect.left <= 0 || static_cast<qint64>(rect.bottom) - rect.top <= 0)
        return;
    auto layer = std::make_unique<CutLayer>(m_picture, rect);
    Stamp(*layer);
    CutLayer* raw = layer.get();
    m_layers.push_back(std::move(layer));
    emit layersChanged();
    SetSelection(raw);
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

void CKorvelDoc::DeleteLayer(int index)
{
    if (index < 0 || index >= LayerCount() || m_adjusting)
        return;
    const bool wasSelected = m_layers[static_cast<size_t>(index)].get() == m_pSelLayer;
    if (wasSelected)
        m_pSelLayer = nullptr;
    m_layers.erase(m_layers.begin() + index);
    emit layersChanged();
    if (wasSelected)
        emit selectionChanged();
}

void CKorvelDoc::DeleteLastLayer()
{
    DeleteLayer(LayerCount() - 1);
}

void CKorvelDoc::DeleteSelectedLayer()
{
    if (!m_pSelLayer)
        return;
    const int index = GetSelectedIndex();
    if (index >= 0)
        DeleteLayer(index);
    else
        SelectLayer(-1);
}

void CKorvelDoc::ClearLayers()
{
    if (m_layers.empty() || m_adjusting)
        return;
    m_layers.clear();
    m_layers.shrink_to_fit();
    emit layersChanged();
    SetSelection(nullptr);
}

bool CKorvelDoc::ChangeLayerRect(int index, const Rect& rect)
{
    CutLayer* layer = MutableLayer(index);
    if (!layer || m_adjusting || rect.IsRectEmpty())
        return false;
    if (layer->GetRect() == rect)
        return true;
    CutLayer moved = *layer;
    if (!moved.Recut(layer->Source(), layer->SourceRectFor(rect)))
        return false;
    Stamp(moved);
    *layer = std::move(moved);
    emit layersChanged();
    return true;
}

bool CKorvelDoc::MoveLayer(int index, int dx, int dy)
{
    CutLayer* layer = MutableLayer(index);
    if (!layer || m_adjusting)
        return false;
    const Rect& s = layer->SourceRect();
    auto hold = [](qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); };
    const Rect moved(hold(qint64(s.left) + dx), hold(qint64(s.top) + dy), hold(qint64(s.right) + dx),
        hold(qint64(s.bottom) + dy));
    if (moved.Width() != s.Width() || moved.Height() != s.Height())
        return false; // would leave the coordinate range
    CutLayer result = *layer;
    if (!result.Recut(layer->Source(), moved))
        return false;
    Stamp(result);
    *layer = std::move(result);
    emit layersChanged();
    return true;
}

bool CKorvelDoc::ResizeLayer(int index, const Rect& rect)
{
    return ChangeLayerRect(index, rect.Normalized());
}

bool CKorvelDoc::SetLayerRect(int index, const Rect& rect)
{
    return ChangeLayerRect(index, rect);
}

bool CKorvelDoc::Recut(int from, int to)
{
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
    if (results.empty())
        return false;
    for (auto& [i, layer] : results) {
        Stamp(layer);
        *m_layers[size_t(i)] = std::move(layer);
    }
    emit layersChanged();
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

CutLayer* CKorvelDoc::BeginAdjust(AdjustTarget target)
{
    if (m_adjusting || IsLoading())
        return nullptr;
    if (target == AdjustTarget::SelectedLayer) {
        const int index = GetSelectedIndex();
        if (index < 0)
            return nullptr;
        m_adjusting = Adjusting { target, index, *m_layers[size_t(index)], CutLayer() };
        return m_layers[size_t(index)].get();
    }
    const Picture picture = m_picture ? *m_picture : Picture();
    const Rect whole(0, 0, picture.GetWidth(), picture.GetHeight());
    m_adjusting = Adjusting { target, -1, CutLayer(), CutLayer(whole, picture) };
    return &m_adjusting->work;
}

void CKorvelDoc::AdjustPreviewChanged()
{
    if (m_adjusting)
        emit previewChanged();
}

void CKorvelDoc::EndAdjust(bool accept)
{
    if (!m_adjusting)
        return;
    Adjusting session = std::move(*m_adjusting);
    m_adjusting.reset();
    if (session.target == AdjustTarget::SelectedLayer) {
        CutLayer& layer = *m_layers[size_t(session.index)];
        if (!accept || layer.Adjustments() == session.before.Adjustments())
            layer = std::move(session.before);
        else
            Stamp(layer);
        emit layersChanged();
        return;
    }
    if (accept && !session.work.Adjustments().empty() && session.work.GetImage().IsValid()) {
        m_picture = std::make_shared<const Picture>(session.work.GetImage());
        MakeReducedCopies();
    }
    emit pictureChanged();
}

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
    preview.stem = QFileInfo(m_strPathName).completeBaseName();
    for (const auto& layer : m_layers) {
        const Picture& picture = layer->GetImage();
        preview.layers.push_back(ExportPlan::Layer {
            layer->SourceRect(), QSize(picture.GetWidth(), picture.GetHeight()), 0 });
    }
    ui.SetPreview(preview);
    ExportRun run(std::move(pictures), ui);
    run.Run();
    // Only a run that wrote every layer counts: anything less leaves some
    // layer that exists only here.
    if (!run.Cancelled() && run.Failures().empty() && LayerCount() > 0 && run.WrittenCount() == LayerCount()) {
        m_exported.clear();
        for (const auto& layer : m_layers)
            m_exported.insert(layer->Revision());
    }
}

int CKorvelDoc::UnexportedLayerCount() const
{
    return static_cast<int>(std::count_if(
        m_layers.begin(), m_layers.end(), [this](const auto& l) { return !m_exported.contains(l->Revision()); }));
}

// ---- Opening in the background, and drawing the picture as shown ----

// Pictures below this many pixels are drawn from themselves at any zoom:
// even a whole zoomed-out view of one reads little memory.
static constexpr qint64 kReduceFrom = qint64(16) << 20;

bool CKorvelDoc::BeginOpen(const QString& path, QString* reason)
{
    auto loader = std::make_unique<PictureLoader>();
    connect(loader.get(), &PictureLoader::opened, this, &CKorvelDoc::OnLoadOpened);
    connect(loader.get(), &PictureLoader::firstLookGrown, this, &CKorvelDoc::firstLookGrown);
    connect(loader.get(), &PictureLoader::finished, this, &CKorvelDoc::OnLoadFinished);
    if (!loader->Start(path)) {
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
    m_layers.clear();
    m_pSelLayer = nullptr;
    m_picture = std::make_shared<const Picture>(m_loader->Target());
    m_dZoom = 1.0;
    emit pictureChanged();
    emit zoomChanged();
    emit loadOpened();
}

void CKorvelDoc::OnLoadFinished(bool ok)
{
    if (!m_loader)
        return;
    std::unique_ptr<PictureLoader> loader = std::move(m_loader);
    const QString reason = loader->Error();
    if (!ok) {
        m_picture.reset();
        emit pictureChanged();
        emit loadFinished(false, reason);
        return;
    }
    // Only now are the pixels ours alone to read.
    if (!m_picture || m_picture->GetWidth() != loader->Target().GetWidth()
        || m_picture->GetHeight() != loader->Target().GetHeight())
        m_picture = std::make_shared<const Picture>(loader->Target());
    loader.reset();
    m_dZoom = 1.0;
    MakeReducedCopies();
    emit pictureChanged();
    emit layersChanged();
    emit selectionChanged();
    emit zoomChanged();
    emit loadFinished(true, QString());
}

void CKorvelDoc::MakeReducedCopies()
{
    m_reducing.Stop();
    m_reduced = ReducedCopies();
    if (!m_picture || qint64(m_picture->GetWidth()) * m_picture->GetHeight() < kReduceFrom)
        return;
    std::shared_ptr<const Picture> version = m_picture;
    m_reducing.Start([this, version](const std::atomic<bool>& stop) {
        ReducedCopies made = ReducedCopies::Make(version->Image(), &stop);
        if (made.IsEmpty() || stop)
            return;
        QMetaObject::invokeMethod(this, [this, version, made = std::move(made)]() mutable {
            if (version == m_picture)
                m_reduced = std::move(made);
        });
    });
}

void CKorvelDoc::DrawPicture(QPainter& painter, const QRect& target) const
{
    const Picture& shown = *GetImage();
    if (m_loader) {
        const QImage& look = m_loader->FirstLook();
        if (!look.isNull())
            PictureStretch::Draw(painter, target, QSize(shown.GetWidth(), shown.GetHeight()), look,
                PictureLoader::kFirstLookShift, m_loader->FirstLookRows());
        return;
    }
    if (m_adjusting && m_adjusting->target == AdjustTarget::Picture)
        m_adjusting->work.Draw(painter, target, m_reduced.IsEmpty() ? nullptr : &m_reduced);
    else if (m_picture && &shown == m_picture.get() && !m_reduced.IsEmpty())
        m_reduced.Draw(painter, target, shown.Image());
    else
        shown.Draw(painter, target);
}

QSize CKorvelDoc::ShownSize() const
{
    if (m_adjusting && m_adjusting->target == AdjustTarget::Picture)
        return m_adjusting->work.ShownSize();
    return QSize(GetImage()->GetWidth(), GetImage()->GetHeight());
}
