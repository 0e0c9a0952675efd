#include "doc/CKorvelDoc.h"

#include "doc/ExportRun.h"

#include <algorithm>

CKorvelDoc::~CKorvelDoc()
{
    ClearLayers();
    m_wholeImage.cutImage.Destroy();
}

bool CKorvelDoc::OnNewDocument()
{
    return true;
}

bool CKorvelDoc::OnOpenDocument(const QString& path, QString* reason)
{
    Picture& picture = m_wholeImage.cutImage;
    const bool loaded = picture.Load(path);
    m_dZoom = 1.0;
    m_wholeImage.cutRect = Rect(0, 0, picture.GetWidth(), picture.GetHeight());
    if (!loaded && reason)
        *reason = picture.LastError();
    return loaded;
}

void CKorvelDoc::AddLayer(const Rect& rect)
{
    if (!m_wholeImage.cutImage.IsValid())
        return;
    if (rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0)
        return;
    auto layer = std::make_unique<CutLayer>();
    // A failed crop still makes a layer (with an empty picture), as the
    // layer strip and the export expect to meet such layers.
    m_wholeImage.cutImage.Crop(rect, &layer->cutImage);
    layer->cutRect = rect;
    m_pSelLayer = layer.get();
    m_layers.push_back(std::move(layer));
}

void CKorvelDoc::SelectLayer(int index)
{
    if (index < 0)
        m_pSelLayer = nullptr;
    else if (index < LayerCount())
        m_pSelLayer = m_layers[static_cast<size_t>(index)].get();
}

int CKorvelDoc::GetSelectedIndex() const
{
    if (!m_pSelLayer)
        return -1;
    auto it = std::find_if(m_layers.begin(), m_layers.end(),
                           [this](const auto& p) { return p.get() == m_pSelLayer; });
    return it == m_layers.end() ? -1 : static_cast<int>(it - m_layers.begin());
}

void CKorvelDoc::DeleteLayer(int index)
{
    if (index < 0 || index >= LayerCount())
        return;
    if (m_layers[static_cast<size_t>(index)].get() == m_pSelLayer)
        SelectLayer(-1);
    m_layers.erase(m_layers.begin() + index);
}

void CKorvelDoc::ClearLayers()
{
    m_layers.clear();
    m_layers.shrink_to_fit();
    m_pSelLayer = nullptr;
}

void CKorvelDoc::OnFileSave(ExportUi& ui)
{
    if (!GetImage()->IsValid())
        return;
    // The run writes the layers' own pictures; shallow copies, and the
    // modal questions keep the document from changing meanwhile.
    std::vector<Picture> pictures;
    pictures.reserve(m_layers.size());
    for (const auto& layer : m_layers)
        pictures.push_back(layer->cutImage);
    ExportRun(std::move(pictures), ui).Run();
}
