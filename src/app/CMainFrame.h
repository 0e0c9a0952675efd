#pragma once

#include "app/Preferences.h"
#include "views/IMainFrame.h"

#include <QHash>
#include <QList>
#include <QMainWindow>

#include <functional>
#include <memory>

class CChildFrame;
class CKorvelDoc;
class CTopToolBar;
class LockKeyState;
class QAction;
class QKeySequence;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class StatusProgress;

// The main window: the document windows in an MDI area, the top toolbar,
// the status bar, the two menu bars (one while no document window is open,
// one while a document window is active) and the program's keys, all made
// from one command table. Commands that work on a document go to the
// active document window; the application connects to the actions of the
// commands that make or find documents.
class CMainFrame : public QMainWindow, public IMainFrame {
    Q_OBJECT
public:
    // Command ids, as the menus and keys know them.
    enum Command {
        ID_FILE_NEW = 57600,
        ID_FILE_OPEN = 57601,
        ID_FILE_CLOSE = 57602,
        ID_FILE_SAVE = 57603,
        ID_FILE_MRU_FILE1 = 57616,
        ID_EDIT_COPY = 57634,
        ID_EDIT_CUT = 57635,
        ID_EDIT_PASTE = 57637,
        ID_EDIT_UNDO = 57643,
        ID_EDIT_REDO = 57644,
        ID_WINDOW_NEW = 57648,
        ID_WINDOW_ARRANGE = 57649,
        ID_WINDOW_CASCADE = 57650,
        ID_WINDOW_TILE_HORZ = 57651,
        ID_APP_ABOUT = 57664,
        ID_APP_EXIT = 57665,
        ID_NEXT_PANE = 57680,
        ID_PREV_PANE = 57681,
        ID_VIEW_TOOLBAR = 59392,
        ID_VIEW_STATUS_BAR = 59393,
        ID_SHOW_ZOOMIN = 32807,
        ID_SHOW_ZOOMOUT = 32808,
        ID_SHOW_FITCANVAS = 32809,
        ID_SHOW_ACTUALPIXELS = 32810,
        ID_UNDO_DELETELAST = 32813,
        ID_UNDO_CLEARALL = 32814,
        ID_LAYER_BRIGHTCONTRAST = 32833,
        ID_LAYER_ROTATE = 32835,
        ID_IMAGE_BRIGHTCONTRAST = 32838,
        ID_IMAGE_ROTATE = 32839,
        ID_UNDO_DELETESELECTED = 32841,
        ID_LAYER_DETECT = 32842,
        // Commands beyond the original table.
        ID_LAYER_EDITMODE = 32850,
        ID_VIEW_SNAP = 32851,
        ID_LAYER_PROPERTIES = 32852,
        ID_LAYER_RECUT = 32853,
        ID_LAYER_RECUTALL = 32854,
        ID_VIEW_SNAPBLOCKS = 32855,
        // Grids, layouts and many pictures at once.
        ID_LAYER_DIVIDE = 32870,
        ID_FILE_SAVELAYOUT = 32871,
        ID_FILE_LOADLAYOUT = 32872,
        ID_FILE_BATCH = 32873,
        // Preferences, and fitting the whole picture into the window.
        ID_APP_PREFERENCES = 32890,
        ID_SHOW_FITWINDOW = 32891,
        // Tiles for viewers and printers.
        ID_FILE_PYRAMID = 32880,
        ID_FILE_PRINTTILES = 32881,
        // Layers with names and settings of their own.
        ID_LAYER_RENAME = 32885,
        ID_FILE_RECENTLAYOUTS = 32886,
        // Many pictures opened as one.
        ID_FILE_JOINOPEN = 32896,
    };
    // The two menu resources.
    enum { IDR_MAINFRAME = 128, IDR_DOCTYPE = 129 };

    // What to do with a document whose work was not exported, before its
    // window closes: export it first (offered when canExport), give the
    // work up, or keep the window. The default asks in a message box with
    // 先导出, 放弃 and 取消.
    enum class CloseAnswer { ExportFirst, Discard, Cancel };
    using DiscardQuestion = std::function<CloseAnswer(QWidget* parent, const QString& text, bool canExport)>;
    // Runs the batch export of a document, as File > Save does.
    using Exporter = std::function<void(CKorvelDoc* doc)>;

    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    int GetSelStyle() const override;
    int GetSelWidth() const override;
    int GetSelHeight() const override;
    void SetStatusText(const QString& text) override;
    bool GetEditMode() const override;
    bool GetSnap() const override;
    bool GetSnapToBlocks() const override;

    CTopToolBar* TopToolBar() const { return m_wndTopToolBar; }
    QMdiArea* MdiArea() const { return m_mdiArea; }
    // Text of the message pane of the status bar.
    QString StatusText() const;
    // Text of the zoom pane: the active document's zoom in percent.
    QString ZoomText() const;
    // The status bar's part for long jobs (opening a picture).
    StatusProgress* Progress() const { return m_wndProgress; }
    // 128 while no document window is open, 129 otherwise.
    int CurrentMenu() const { return m_nCurrentMenu; }
    // The menu item or key action of a command (menu item first).
    QAction* CommandAction(int id) const;

    // Document windows.
    CChildFrame* ActiveChild() const;
    CKorvelDoc* ActiveDocument() const;
    QList<CChildFrame*> ChildFrames(const CKorvelDoc* doc = nullptr) const;
    // A new window on doc, placed, shown, activated and given its first update.
    CChildFrame* CreateChildFrame(std::shared_ptr<CKorvelDoc> doc);
    // Where the index-th document window opens (0 for the first): cascaded
    // from the area's top left by step, a window of size staying inside area.
    static QPoint CascadePosition(int index, const QSize& size, const QSize& area, int step);
    // Brings the first window of doc to the front.
    void ActivateDocument(const CKorvelDoc* doc);
    // Closes every window of doc, after asking once if work would be lost.
    void CloseDocument(CKorvelDoc* doc);

    // Rebuilds the recent-file entries of both File menus.
    void UpdateRecentFileMenu(const QStringList& entries);
    // Replaces the question asked before unexported layers are given up
    // (tests script it).
    void SetDiscardQuestion(DiscardQuestion question) { m_discardQuestion = std::move(question); }
    void SetExporter(Exporter exporter) { m_exporter = std::move(exporter); }

    // "首选项": the choices in force, and new ones put in force (not stored).
    const Preferences& GetPreferences() const { return m_prefs; }
    void SetPreferences(const Preferences& preferences);

signals:
    // An entry of the recent-file list was chosen (0 is the newest).
    void recentFileRequested(int index);
    // Local files were dropped on the window.
    void filesDropped(const QStringList& paths);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void CreateCommands();
    void CreateMenus();
    void CreateStatusBar();
    QMenu* MakeMenu(const QString& title, const QList<int>& ids);
    void SetMenu(int id);
    void UpdateMenuState();
    void UpdateUndoActions();
    void OnUndoStepsDropped(int count);
    void OnUndoFailed();
    void UpdateFrameTitles();
    void UpdateViewMenu();
    void UpdateWindowMenu();
    void OnNextPane();
    void OnArrangeIcons();
    // Runs command on the active document window, if there is one.
    void OnActiveChild(const std::function<void(CChildFrame*)>& command);
    // True when doc may go: nothing unexported, exported now, or the user
    // gave it up.
    bool MayDiscard(CKorvelDoc* doc);
    CloseAnswer AskDiscard(const QString& text, bool canExport);
    // The keys of a command under the preferences in force, and the menu
    // texts that show them.
    QList<QKeySequence> KeysOf(int id) const;
    void ApplyKeys();
    void OnPreferences();
    QString UndoKeyText() const;
    // Says what a delete command removed and how to bring it back.
    void ReportRemoved(int command, int count);

    void UpdateLockPanes();
    void UpdateZoomPane();
    void OnEditModeChanged(bool on);
    // Says what "对齐 JPEG 块" will line up with in the active document.
    void OnSnapToBlocksChanged(bool on);
    // Runs command on the active document's selected layer; without one,
    // says that a layer must be chosen first.
    void OnSelectedLayer(const std::function<void(CChildFrame*, int)>& command);

    QLabel* m_wndMessagePane = nullptr;
    StatusProgress* m_wndProgress = nullptr;
    QList<QLabel*> m_lockPanes; // CAP, NUM, SCRL
    QLabel* m_zoomPane = nullptr;
    QMetaObject::Connection m_zoomWatch;
    LockKeyState* m_lockKeys = nullptr;
    CTopToolBar* m_wndTopToolBar = nullptr;
    QMdiArea* m_mdiArea = nullptr;

    QHash<int, QAction*> m_commands;
    QHash<int, QAction*> m_keys;
    QList<QMenu*> m_menu128;
    QList<QMenu*> m_menu129;
    QMenu* m_windowMenu = nullptr;
    QList<QAction*> m_windowListActions;
    QAction* m_mruPlaceholder = nullptr;
    QList<QAction*> m_mruActions;
    QMenu* m_recentLayouts = nullptr;
    int m_nCurrentMenu = 0;
    DiscardQuestion m_discardQuestion;
    Exporter m_exporter;
    Preferences m_prefs;
    // Documents whose loss the user has already accepted while closing.
    QList<const CKorvelDoc*> m_discardAccepted;
};
