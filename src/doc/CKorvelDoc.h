#pragma once

#include "doc/CutLayer.h"
#include "doc/DocumentModel.h"
#include "image/Picture.h"
#include "image/PictureStrip.h"
#include "base/Rect.h"
#include "image/ReducedCopies.h"
#include "base/WorkerThread.h"
#include "codec/PieceFormat.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ExportUi;
class JobProgress;
class StripCut;
class PictureLoader;
class QPainter;
class QRect;

// The document: one picture opened from a file, the layers cut from it in
// creation order, which of them is selected, and the display state the
// panes of its windows share (zoom factor and rubber band). Every change is
// announced by a signal; the panes listen and never poll.
//
// The picture is held as an immutable version: a whole-picture adjustment
// makes a new version, and layers keep the version they were cut from.
//
// Every change of layers or pixels is one step on the document's undo
// stack. Steps that keep picture versions alive count against a memory
// limit; past it the oldest steps are given up.
class CKorvelDoc : public QObject, private DocumentModel {
    Q_OBJECT
public:
    explicit CKorvelDoc(QObject* parent = nullptr);
    ~CKorvelDoc() override;
    CKorvelDoc(const CKorvelDoc&) = delete;
    CKorvelDoc& operator=(const CKorvelDoc&) = delete;

    // File > New: no picture, no layers.
    bool OnNewDocument();
    // File > Open: loads the picture at zoom 1.0. A file that cannot be read
    // as a picture leaves the document empty and returns false; *reason then
    // says why (the shell shows it and opens no window).
    bool OnOpenDocument(const QString& path, QString* reason = nullptr);
    // The same with the pixels already in memory: zoom 1.0, no layers.
    void OpenPicture(Picture picture);

    // File > Open in the background (see PictureLoader). False, with
    // *reason, only when no worker thread could be had. loadOpened() comes
    // once the picture's size is known and its memory held: windows may
    // show it from then on, drawn from the first look until the pixels are
    // in. loadFinished(true) then, or loadFinished(false, reason) with the
    // document left without a picture (an empty reason: cancelled). While
    // loading, nothing that needs the pixels can be done: no layer, no
    // adjustment, no export.
    bool BeginOpen(const QString& path, QString* reason = nullptr);
    // 文件 › 拼接打开...: the pictures at pages joined into one (see
    // PictureStrip), opened in the background as BeginOpen opens one file.
    // Such a document is read-only as a picture: no adjustment of the whole
    // picture (BeginAdjust(Picture) gives null); its layers are made,
    // adjusted and exported as any other document's.
    bool BeginOpenJoined(const QStringList& pages, const PictureStrip::Settings& settings, QString* reason = nullptr);
    // The pictures joined, in order; empty for a document of one file.
    const QStringList& JoinedPages() const { return m_joinedPages; }
    bool IsJoined() const { return !m_joinedPages.isEmpty(); }
    bool IsLoading() const { return m_loader != nullptr; }
    // A picture is open and wholly loaded: the commands that read it may run.
    bool HasPicture() const { return GetImage() && GetImage()->IsValid() && !IsLoading(); }
    // After loadFinished(true): what the user should know about what was
    // opened (only an animation's first frame, one page of several).
    const QString& LoadNote() const { return m_loadNote; }
    // The running load's progress (null when none runs).
    JobProgress* LoadProgress() const;
    void CancelLoad();

    // The size of the picture as shown: while an adjustment of the whole
    // picture is previewed, with the adjustments made so far.
    QSize ShownSize() const;
    // Draws the picture as shown (ShownSize()) stretched into target, canvas
    // pixels, without smoothing: from the first look while loading, else
    // from the reduced copy that suits the target once it is made.
    void DrawPicture(QPainter& painter, const QRect& target) const;
    // The reduced copies of the current picture (empty until made: in the
    // background after opening and after each change of the whole picture).
    const ReducedCopies& Reduced() const { return m_reduced; }

    // The picture as shown: the current version, or the working picture
    // while an adjustment dialog previews a change of the whole picture.
    const Picture* GetImage() const;
    // The current version itself (null before a picture is opened).
    const std::shared_ptr<const Picture>& PictureVersion() const override { return m_picture; }

    // Layers, in creation order.
    int LayerCount() const override { return static_cast<int>(m_layers.size()); }
    const CutLayer* Layer(int index) const override;
    // Cuts rect (image pixels, normalised by the caller) from the picture as
    // a new layer at the end of the list and selects it. Nothing without a
    // picture or for a rect without width or height.
    void AddLayer(const Rect& rect);
    // The same for many rectangles at once, as one step; the last new
    // layer is selected. adjustments, when given, holds for each rectangle
    // the adjustments its new layer gets, in order, as the adjustment
    // dialogs would make them (a found tilted photo: the free turn that sets
    // it straight, then the crop to the photo). False when some adjustment
    // found no memory: that layer comes in with the ones before it only.
    // names and outputs, when given, are the new layers' own (a layout's).
    bool AddLayers(const std::vector<Rect>& rects, const std::vector<std::vector<LayerAdjustment>>& adjustments = {},
        const std::vector<QString>& names = {}, const std::vector<LayerOutput>& outputs = {});
    // The layer at index replaced, as one step, by layers cut at rects,
    // which take its place in the list in their order; the first of them is
    // selected. Nothing for an index outside the list or no rects.
    void ReplaceLayer(int index, const std::vector<Rect>& rects);
    // index < 0 selects none; an index past the end changes nothing.
    void SelectLayer(int index) override;
    const CutLayer* GetSelectedLayer() const { return m_pSelLayer; }
    // Position of the selected layer, or -1.
    int GetSelectedIndex() const override;
    // The selected layer's rectangle as it lies on the picture; empty when
    // none is selected.
    Rect SelectedArea() const;

    // Removes the layer at index; clears the selection if it was selected.
    void DeleteLayer(int index);
    // "删除上次选择图层": the newest layer goes (the selection with it, if it
    // was selected). Nothing on an empty list.
    void DeleteLastLayer();
    // "删除选定图层": the selected layer goes, nothing is selected after.
    void DeleteSelectedLayer();
    // "清除所有图层": every layer goes, nothing is selected.
    void ClearLayers();

    // The layer at index cut again at a new place from the version it was
    // cut from, its own adjustments applied again in order. False (nothing
    // changed) for a bad index, an empty rectangle, or failed pixel work.
    //   MoveLayer     by an offset in image pixels
    //   ResizeLayer   to the rectangle a resize handle gives
    //   SetLayerRect  to a rectangle typed by the user
    // A rectangle is the layer's rectangle as shown; see
    // CutLayer::SourceRectFor for turned layers.
    bool MoveLayer(int index, int dx, int dy);
    bool ResizeLayer(int index, const Rect& rect);
    bool SetLayerRect(int index, const Rect& rect);
    // The layer's own name (empty: it goes by its number), as one step.
    // False, with *why, for a name that cannot stand in a file name
    // (LayerName) or a bad index; true and no step when nothing changes.
    bool RenameLayer(int index, const QString& name, QString* why = nullptr);
    // The layer's own output settings, as one step.
    bool SetLayerOutput(int index, const LayerOutput& output);
    // "图层属性": rectangle, name and output settings at once, one step.
    bool EditLayer(int index, const Rect& rect, const QString& name, const LayerOutput& output, QString* why = nullptr);
    // The selected layer, or every layer, cut again from the current
    // picture, keeping its place and its own adjustments. False when there
    // was nothing to cut again or the pixel work failed.
    bool RecutSelectedLayer();
    bool RecutAllLayers();

    // A live adjustment of the whole picture or of the selected layer:
    // BeginAdjust hands out the record the dialog changes (the picture as a
    // record covering it, or the selected layer itself); null when no layer
    // is selected or another adjustment runs. After each change the dialog
    // calls AdjustPreviewChanged, which repaints the picture pane. EndAdjust
    // keeps the change as one undo step (accept, when something changed)
    // or puts the target back exactly.
    enum class AdjustTarget { Picture, SelectedLayer };
    CutLayer* BeginAdjust(AdjustTarget target);
    void AdjustPreviewChanged();
    // stepName names the undo step a kept change makes.
    void EndAdjust(bool accept, const QString& stepName = QString());

    // Undo and redo. Nothing while an adjustment runs.
    bool CanUndo() const;
    bool CanRedo() const;
    void Undo();
    void Redo();
    // Steps that can be undone.
    int UndoCount() const;
    // The memory the steps keep alive that nothing else needs (picture
    // versions no layer and no window shows), and its limit.
    qint64 UndoMemory() const;
    qint64 UndoMemoryLimit() const { return m_nUndoLimit; }
    void SetUndoMemoryLimit(qint64 bytes);
    static constexpr qint64 kDefaultUndoLimit = qint64(1) << 30;

    // The rubber band of a selection in progress, canvas pixels.
    const Rect& GetRubberBand() const { return m_rcSelect; }
    void SetRubberBand(const Rect& band);
    // Canvas pixels per image pixel.
    double GetZoom() const { return m_dZoom; }
    void SetZoom(double zoom);

    // The batch export of every layer; every question and message goes
    // through ui, so the run can be driven by real dialogs or by a script.
    void OnFileSave(ExportUi& ui);
    // The file format chosen at this document's last export (the program's
    // JPEG until one is chosen): whether its layers would be copies of the
    // source's blocks (the strip's 无损 marks) depends on it.
    const PieceFormat& ExportFormat() const { return m_exportFormat; }
    void SetExportFormat(const PieceFormat& format);
    // Whether the layer at index would be written as a copy of a JPEG's
    // blocks in ExportFormat() (or the format the layer asks for): a layer
    // still as loaded, on the file's block grid; of a joined picture, a
    // part of it not adjusted that lies within one JPEG page on its grid,
    // or across seams the pages' blocks join at.
    bool LayerCopiesBlocks(int index) const;
    // Layers that are not, as they stand, in the files of the last export
    // that wrote every layer.
    int UnexportedLayerCount() const;
    // Whether the history holds work that the last export that wrote every
    // layer does not: any step made or undone since, also one that removed
    // layers (which only the history still holds). False after opening
    // until the first step, and again once the history is back where that
    // export left it.
    bool HasUnexportedChanges() const;

    // Path and title given by the shell after a successful open, or the
    // running "KorvelN" title for a new document.
    const QString& GetPathName() const { return m_strPathName; }
    void SetPathName(const QString& path) { m_strPathName = path; }
    const QString& GetTitle() const { return m_strTitle; }
    void SetTitle(const QString& title) { m_strTitle = title; }

signals:
    // The picture's pixels or size (a new version, or a preview of one).
    void pictureChanged();
    // The list of layers, or any layer's pixels or rectangle.
    void layersChanged();
    void selectionChanged();
    void zoomChanged();
    void rubberBandChanged(const Rect& before, const Rect& after);
    // A step of a live adjustment preview (picture pane only).
    void previewChanged();
    // What Undo and Redo can do changed.
    void undoStateChanged();
    // The oldest count steps were given up to stay within the memory limit.
    void undoStepsDropped(int count);
    // An undo or redo found no memory to make a picture again.
    void undoFailed();
    // Background opening; see BeginOpen.
    void loadOpened();
    void loadFinished(bool ok, const QString& reason);
    // More of the first look is there to be shown.
    void firstLookGrown();
    // ExportFormat() changed.
    void exportFormatChanged();

private:
    // Whether a part of a joined picture (not adjusted) would be copied
    // from the pages' blocks, worked out once per state of the layer.
    bool StripPartCopies(const CutLayer& layer) const;
    // What the undo steps do to the document (DocumentModel).
    void InsertLayers(std::vector<std::pair<int, CutLayer>> layers) override;
    void RemoveLayers(const std::vector<int>& indices) override;
    void SetLayerStates(const std::vector<std::pair<int, CutLayer::State>>& states) override;
    void SetLayerSettings(int index, const QString& name, const LayerOutput& output, quint64 revision) override;
    void SetPictureVersion(std::shared_ptr<const Picture> version) override;
    void VersionMade(const std::shared_ptr<const Picture>& made, const std::shared_ptr<const Picture>& from,
        const std::vector<LayerAdjustment>& adjustments) override;
    void Rebuild(const CutLayer::State& state, CutLayer* out) override;
    void ReportUndoFailure() override;

    // Pushes a step and gives up the oldest ones past the memory limit.
    void Push(QUndoCommand* command);
    void TrimUndo();

    struct Adjusting {
        AdjustTarget target;
        int index = -1; // SelectedLayer: the layer's position
        CutLayer before; // the target as it was
        CutLayer work; // Picture: the picture as a record covering it
    };

    CutLayer* MutableLayer(int index);
    void DeleteLayerStep(int index, const QString& stepName);
    // name and output, when given, change in the same step.
    bool ChangeLayer(int index, const Rect& sourceRect, const QString& stepName, const QString* name = nullptr,
        const LayerOutput* output = nullptr);
    bool ChangeSettings(int index, const QString& name, const LayerOutput& output, const QString& stepName);
    bool ChangeLayerRect(int index, const Rect& rect, const QString& stepName);
    bool Recut(int from, int to);
    void Stamp(CutLayer& layer);
    // New layers cut at rects (those without width or height left out),
    // each given its adjustments; *adjustedAll turns false where one failed.
    std::vector<CutLayer> CutLayers(const std::vector<Rect>& rects,
        const std::vector<std::vector<LayerAdjustment>>& adjustments, bool* adjustedAll,
        const std::vector<QString>& names = {}, const std::vector<LayerOutput>& outputs = {});
    void SetSelection(CutLayer* layer);
    void OnLoadOpened();
    void OnLoadFinished(bool ok);
    // Starts making the reduced copies of the current picture.
    void MakeReducedCopies();
    // A new picture is in place: actual pixels (unless kept as they are),
    // its reduced copies under way, and everyone told.
    void ShowNewPicture(bool actualPixels = true);

    std::shared_ptr<const Picture> m_picture;
    // What made each picture version from the file, as far as known: the
    // adjustments of the whole picture since it was opened, in order. The
    // export makes a 16-bit file's layers again from it with them.
    struct VersionSteps {
        std::weak_ptr<const Picture> version;
        std::vector<LayerAdjustment> steps;
    };
    std::vector<VersionSteps> m_versionSteps;
    QSize m_openedSize;
    // A picture was opened: it is the first version, made by nothing.
    void PictureOpened();
    const std::vector<LayerAdjustment>* StepsOf(const std::shared_ptr<const Picture>& version) const;
    std::vector<std::unique_ptr<CutLayer>> m_layers;
    CutLayer* m_pSelLayer = nullptr;
    Rect m_rcSelect { -1, -1, 0, 0 };
    double m_dZoom = 1.0;
    std::optional<Adjusting> m_adjusting;
    QUndoStack m_undo;
    // Steps at the bottom of the stack given up for memory.
    int m_nDropped = 0;
    QString m_loadNote;
    qint64 m_nUndoLimit = kDefaultUndoLimit;
    quint64 m_nextRevision = 1;
    QSet<quint64> m_exported;
    PieceFormat m_exportFormat;
    QString m_strPathName;
    QString m_strTitle;

    // Connects a new loader; false (no thread) with *reason.
    bool BeginLoad(std::unique_ptr<PictureLoader> loader, const std::function<bool(PictureLoader&)>& start, QString* reason);

    QStringList m_joinedPages;
    PictureStrip::Settings m_joinedSettings;
    // The joined picture's pages as the export cuts them, read when first
    // asked, and per layer revision whether its part would be copied.
    mutable std::unique_ptr<StripCut> m_stripCut;
    mutable QHash<quint64, bool> m_stripCopies;
    std::unique_ptr<PictureLoader> m_loader;
    ReducedCopies m_reduced;
    WorkerThread m_reducing; // last: stopped before anything it may post to goes
};
