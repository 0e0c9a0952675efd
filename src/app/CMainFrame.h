#pragma once

#include "views/IMainFrame.h"

#include <QHash>
#include <QList>
#include <QMainWindow>

class CChildFrame;
class CKorvelApp;
class CKorvelDoc;
class CKorvelView;
class CTopToolBar;
class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

// The main window: the document windows in an MDI area, the top toolbar,
// the status bar, the two menu bars (one while no document window is open,
// one while a document window is active) and the program's keys. Commands
// of the panes go to the focused pane of the active document window.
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
    };
    // The two menu resources.
    enum { IDR_MAINFRAME = 128, IDR_DOCTYPE = 129 };

    explicit CMainFrame(CKorvelApp& app, QWidget* parent = nullptr);
    ~CMainFrame() override;

    int GetSelStyle() const override;
    int GetSelWidth() const override;
    int GetSelHeight() const override;
    void SetStatusText(const QString& text) override;

    CTopToolBar* TopToolBar() const { return m_wndTopToolBar; }
    QMdiArea* MdiArea() const { return m_mdiArea; }
    // Text of the message pane of the status bar.
    QString StatusText() const;
    // 128 while no document window is open, 129 otherwise.
    int CurrentMenu() const { return m_nCurrentMenu; }
    // The menu item or key action of a command (menu item first).
    QAction* CommandAction(int id) const;

    // Document windows.
    CChildFrame* ActiveChild() const;
    CKorvelDoc* ActiveDocument() const;
    QList<CChildFrame*> ChildFrames(const CKorvelDoc* doc = nullptr) const;
    // A new window on doc, placed, shown, activated and given its first update.
    CChildFrame* CreateChildFrame(CKorvelDoc* doc);
    // Brings the first window of doc to the front.
    void ActivateDocument(CKorvelDoc* doc);
    // Closes every window of doc.
    void CloseDocument(CKorvelDoc* doc);
    // The pane the view commands go to: the focused pane of the active
    // document window, else its image view.
    CKorvelView* ActiveView() const;

    // Rebuilds the recent-file entries of both File menus.
    void UpdateRecentFileMenu();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QAction* MakeCommand(int id, const QString& text, const QString& prompt);
    QAction* MakeKey(int id, const QList<QKeySequence>& keys);
    void CreateMenus();
    void CreateAccelerators();
    void CreateStatusBar();
    void SetMenu(int id);
    void UpdateMenuState();
    void UpdateFrameTitles();
    void UpdateViewMenu();
    void UpdateWindowMenu();
    void OnChildDestroyed(CKorvelDoc* doc);
    void OnNextPane();
    void OnArrangeIcons();
    void RouteToView(void (CKorvelView::*command)());

    CKorvelApp& m_app;
    QLabel* m_wndMessagePane = nullptr;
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
    int m_nCurrentMenu = 0;
};
