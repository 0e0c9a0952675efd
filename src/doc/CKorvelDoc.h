#pragma once

#include "doc/CutLayer.h"
#include "image/Rect.h"

#include <QString>

#include <memory>
#include <vector>

class ExportUi;

// The document: one picture opened from a file, the layers cut from it in
// creation order, which of them is selected, and the display state the two
// panes of its windows share (zoom factor and rubber band).
class CKorvelDoc {
public:
    CKorvelDoc() = default;
    ~CKorvelDoc();
    CKorvelDoc(const CKorvelDoc&) = delete;
    CKorvelDoc& operator=(const CKorvelDoc&) = delete;

    // File > New: no picture, no layers.
    bool OnNewDocument();
    // File > Open: loads the picture at zoom 1.0. A file that cannot be read
    // as a picture leaves the document empty and returns false; *reason then
    // says why (the shell shows it and opens no window).
    bool OnOpenDocument(const QString& path, QString* reason = nullptr);

    Picture* GetImage() { return &m_wholeImage.cutImage; }
    const Picture* GetImage() const { return &m_wholeImage.cutImage; }

    // Cuts rect (image pixels, normalised by the caller) from the picture as
    // a new layer at the end of the list and selects it.
    void AddLayer(const Rect& rect);
    // index < 0 selects none; an index past the end changes nothing.
    void SelectLayer(int index);
    CutLayer* GetSelectedLayer() const { return m_pSelLayer; }
    // Position of the selected layer in m_layers, or -1.
    int GetSelectedIndex() const;
    // Destroys the layer at index; clears the selection if it was selected.
    void DeleteLayer(int index);
    void ClearLayers();
    int LayerCount() const { return static_cast<int>(m_layers.size()); }
    CutLayer* Layer(int index) const { return m_layers[static_cast<size_t>(index)].get(); }

    // The batch export of every layer; every question and message goes
    // through ui, so the run can be driven by real dialogs or by a script.
    void OnFileSave(ExportUi& ui);

    // Path and title given by the shell after a successful open, or the
    // running "KorvelN" title for a new document.
    const QString& GetPathName() const { return m_strPathName; }
    void SetPathName(const QString& path) { m_strPathName = path; }
    const QString& GetTitle() const { return m_strTitle; }
    void SetTitle(const QString& title) { m_strTitle = title; }

    CutLayer m_wholeImage;
    std::vector<std::unique_ptr<CutLayer>> m_layers;
    Rect m_rcSelect{-1, -1, 0, 0};
    double m_dZoom = 1.0;

private:
    CutLayer* m_pSelLayer = nullptr;
    QString m_strPathName;
    QString m_strTitle;
};
