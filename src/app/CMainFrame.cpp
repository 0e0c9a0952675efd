/*
 * Drives the main window: it builds the menus, toolbar, status bar and MDI area, and turns a click
 * or key press into a call on the active document window. One static command table feeds two sets
 * of actions, one for menu items and one for keys, and a key only triggers the menu action of the
 * same id. Handlers reach their target through OnActiveChild or OnSelectedLayer, so they do
 * nothing to a document when no window is active. Document signals and window activation come back
 * through the Update methods, which re-read the current state instead of trusting the sender.
 * Closing by any route passes through MayDiscard, and m_discardAccepted carries an answer already
 * given so the same document is not asked about twice.
 */
#include "app/CMainFrame.h"

#include "app/CDlgPreferences.h"
#include "app/LockKeyState.h"
#include "adjust/AdjustCommands.h"
#include "adjust/DetectCommand.h"
#include "adjust/DivideCommand.h"
#include "doc/CKorvelDoc.h"
#include "doc/CRecentFileList.h"
#include "doc/SaveFolders.h"
#include "pieces/LosslessCheck.h"
#include "export/BatchCommand.h"
#include "export/PrintTilesCommand.h"
#include "export/PyramidCommand.h"
#include "export/LayoutCommands.h"
#include "toolbar/CTopToolBar.h"
#include "ui/StatusProgress.h"
#include "ui/KorvelMessageBox.h"
#include "views/CChildFrame.h"
#include "views/CDlgLayerProps.h"
#include "views/CPicPartView.h"
#include "views/CPicShowView.h"
#include "views/RubberBandTool.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>

#include <vector>

namespace {

// Translated on each call and not stored, so the text follows the translator installed at that
// moment. The constructor, event() and the load handler all take the idle text from here.
QString IdleText()
{
    return QCoreApplication::translate("CMainFrame", "就绪");
}

// Commands without a prompt of their own show a blank message pane while
// their menu item is highlighted; an empty tip would mean "idle" instead.
const QString kNoPrompt = QStringLiteral(" ");

// Every command of the program, once: its menu text, where the menu shows
// its key, its status-bar prompt and its keys. A menu item shows its first
// key between text and mnemonic ("新建\tCtrl+N(&N)"); a command without
// text has keys only.
struct CommandRow {
    // Links the row to its entries in m_commands and m_keys and to StandardKeys. Ids must be
    // unique in the table, because Row() returns the first match and a second insert would replace
    // the first action.
    int id;
    // Source text, translated only in ApplyKeys. With nullptr the command gets no entry in
    // m_commands, so such an id must not be given to MakeMenu or to the handler wiring in
    // CreateCommands.
    const char* text;
    // Appended after the key text, and only when the translated text has no '&' of its own;
    // otherwise the item would carry two mnemonics.
    const char* mnemonic;
    // Source text of the status tip. An empty prompt is replaced by kNoPrompt when the action is
    // made.
    const char* prompt;
    // Order matters: the first key is the one the menu shows, the rest work without being shown.
    // StandardKeys can replace the whole list.
    QList<QKeySequence> keys;
};

// Built on the first call and constant afterwards, so the references and row pointers handed out
// stay valid until the program ends.
const std::vector<CommandRow>& CommandTable()
{
    using M = CMainFrame;
    // Translation happens where the texts are used, not here: QT_TRANSLATE_NOOP only marks the
    // strings for extraction, and a table that lives as long as the program would otherwise freeze
    // the language of its first use.
    static const std::vector<CommandRow> table = {
        { M::ID_FILE_NEW, QT_TRANSLATE_NOOP("CMainFrame", "新建"), "(&N)", QT_TRANSLATE_NOOP("CMainFrame", "创建新文档"), { Qt::CTRL | Qt::Key_N } },
        { M::ID_FILE_OPEN, QT_TRANSLATE_NOOP("CMainFrame", "打开..."), "(&O)", QT_TRANSLATE_NOOP("CMainFrame", "打开现有文档"), { Qt::CTRL | Qt::Key_O } },
        { M::ID_FILE_JOINOPEN, QT_TRANSLATE_NOOP("CMainFrame", "拼接打开..."), "(&J)", QT_TRANSLATE_NOOP("CMainFrame", "把多张图片（如漫画的各页）按顺序上下或左右相接，作为一张图片打开"),
            { Qt::CTRL | Qt::SHIFT | Qt::Key_O } },
        { M::ID_FILE_CLOSE, QT_TRANSLATE_NOOP("CMainFrame", "关闭(&C)"), "", QT_TRANSLATE_NOOP("CMainFrame", "关闭活动文档"), {} },
        { M::ID_FILE_SAVE, QT_TRANSLATE_NOOP("CMainFrame", "保存"), "(&S)", QT_TRANSLATE_NOOP("CMainFrame", "保存活动文档"), { Qt::CTRL | Qt::Key_S } },
        { M::ID_FILE_SAVELAYOUT, QT_TRANSLATE_NOOP("CMainFrame", "保存布局..."), "", QT_TRANSLATE_NOOP("CMainFrame", "把图层的位置和大小保存为布局文件（korvel-cut --layers 也能读）"), {} },
        { M::ID_FILE_LOADLAYOUT, QT_TRANSLATE_NOOP("CMainFrame", "载入布局..."), "", QT_TRANSLATE_NOOP("CMainFrame", "从布局文件加入图层"), {} },
        { M::ID_FILE_RECENTLAYOUTS, QT_TRANSLATE_NOOP("CMainFrame", "最近的布局"), "", QT_TRANSLATE_NOOP("CMainFrame", "载入最近保存或载入过的布局"), {} },
        { M::ID_FILE_BATCH, QT_TRANSLATE_NOOP("CMainFrame", "批量切割..."), "", QT_TRANSLATE_NOOP("CMainFrame", "选择多张图片，按当前的图层布局和保存设置逐张切割"), {} },
        { M::ID_FILE_PYRAMID, QT_TRANSLATE_NOOP("CMainFrame", "导出金字塔..."), "", QT_TRANSLATE_NOOP("CMainFrame", "把整张图片写成可缩放的图块金字塔（Deep Zoom、IIIF 或 XYZ）和一个查看网页"), {} },
        { M::ID_FILE_PRINTTILES, QT_TRANSLATE_NOOP("CMainFrame", "打印拼贴..."), "", QT_TRANSLATE_NOOP("CMainFrame", "把图片或选定图层按打印尺寸排在多张纸上，写成带总览页和裁切标记的 PDF"), {} },
        { M::ID_FILE_MRU_FILE1, QT_TRANSLATE_NOOP("CMainFrame", "最近的文件"), "", QT_TRANSLATE_NOOP("CMainFrame", "打开此文档"), {} },
        { M::ID_APP_PREFERENCES, QT_TRANSLATE_NOOP("CMainFrame", "首选项..."), "", QT_TRANSLATE_NOOP("CMainFrame", "选择快捷键和打开图片时的缩放"), {} },
        { M::ID_APP_EXIT, QT_TRANSLATE_NOOP("CMainFrame", "退出(&X)"), "", QT_TRANSLATE_NOOP("CMainFrame", "退出应用程序；提示保存文档"), {} },
        { M::ID_VIEW_TOOLBAR, QT_TRANSLATE_NOOP("CMainFrame", "工具栏(&T)"), "", QT_TRANSLATE_NOOP("CMainFrame", "显示或隐藏工具栏"), {} },
        { M::ID_VIEW_STATUS_BAR, QT_TRANSLATE_NOOP("CMainFrame", "状态栏(&S)"), "", QT_TRANSLATE_NOOP("CMainFrame", "显示或隐藏状态栏"), {} },
        { M::ID_APP_ABOUT, QT_TRANSLATE_NOOP("CMainFrame", "关于 Korvel(&A)..."), "", QT_TRANSLATE_NOOP("CMainFrame", "显示程序信息、版本号和版权"), {} },
        // The common zoom keys besides the program's own.
        { M::ID_SHOW_ZOOMIN, QT_TRANSLATE_NOOP("CMainFrame", "放大"), "", "", { Qt::CTRL | Qt::Key_1, Qt::CTRL | Qt::Key_Equal, Qt::CTRL | Qt::Key_Plus } },
        { M::ID_SHOW_ZOOMOUT, QT_TRANSLATE_NOOP("CMainFrame", "缩小"), "", "", { Qt::CTRL | Qt::Key_2, Qt::CTRL | Qt::Key_Minus } },
        { M::ID_SHOW_FITCANVAS, QT_TRANSLATE_NOOP("CMainFrame", "满画布显示"), "", "", { Qt::CTRL | Qt::Key_3 } },
        { M::ID_SHOW_FITWINDOW, QT_TRANSLATE_NOOP("CMainFrame", "适合窗口"), "", QT_TRANSLATE_NOOP("CMainFrame", "缩放到整张图片显示在窗口中"),
            { Qt::CTRL | Qt::SHIFT | Qt::Key_3 } },
        { M::ID_SHOW_ACTUALPIXELS, QT_TRANSLATE_NOOP("CMainFrame", "实际像素"), "", "", { Qt::CTRL | Qt::Key_4, Qt::CTRL | Qt::Key_0 } },
        { M::ID_VIEW_SNAP, QT_TRANSLATE_NOOP("CMainFrame", "对齐"), "", QT_TRANSLATE_NOOP("CMainFrame", "绘制、移动和缩放图层时边缘对齐图像和其他图层的边缘"), {} },
        { M::ID_VIEW_SNAPBLOCKS, QT_TRANSLATE_NOOP("CMainFrame", "对齐 JPEG 块"), "", QT_TRANSLATE_NOOP("CMainFrame", "绘制、移动和缩放图层时左上角对齐 JPEG 的压缩块，以便无损导出"),
            { Qt::CTRL | Qt::Key_B } },
        { M::ID_LAYER_EDITMODE, QT_TRANSLATE_NOOP("CMainFrame", "编辑图层"), "", QT_TRANSLATE_NOOP("CMainFrame", "选择、移动和缩放已有的图层"), { Qt::Key_E } },
        { M::ID_LAYER_PROPERTIES, QT_TRANSLATE_NOOP("CMainFrame", "图层属性..."), "", QT_TRANSLATE_NOOP("CMainFrame", "输入选定图层的位置和大小"), {} },
        { M::ID_LAYER_RENAME, QT_TRANSLATE_NOOP("CMainFrame", "重命名图层"), "", QT_TRANSLATE_NOOP("CMainFrame", "给选定图层一个名称，保存名称中的 {name} 用它"), { Qt::Key_F2 } },
        { M::ID_LAYER_RECUT, QT_TRANSLATE_NOOP("CMainFrame", "用当前图像重新切割图层"), "", QT_TRANSLATE_NOOP("CMainFrame", "从当前图像重新切割选定图层"), {} },
        { M::ID_LAYER_RECUTALL, QT_TRANSLATE_NOOP("CMainFrame", "用当前图像重新切割所有图层"), "", QT_TRANSLATE_NOOP("CMainFrame", "从当前图像重新切割所有图层"), {} },
        { M::ID_IMAGE_BRIGHTCONTRAST, QT_TRANSLATE_NOOP("CMainFrame", "亮度/对比度"), "", "", {} },
        { M::ID_IMAGE_ROTATE, QT_TRANSLATE_NOOP("CMainFrame", "图像旋转"), "", "", {} },
        { M::ID_LAYER_BRIGHTCONTRAST, QT_TRANSLATE_NOOP("CMainFrame", "亮度/对比度"), "", "", {} },
        { M::ID_LAYER_ROTATE, QT_TRANSLATE_NOOP("CMainFrame", "图层旋转"), "", "", {} },
        { M::ID_EDIT_UNDO, QT_TRANSLATE_NOOP("CMainFrame", "撤销上一步"), "", QT_TRANSLATE_NOOP("CMainFrame", "撤消上一操作"), { Qt::ALT | Qt::Key_Backspace } },
        { M::ID_EDIT_REDO, QT_TRANSLATE_NOOP("CMainFrame", "重做"), "", QT_TRANSLATE_NOOP("CMainFrame", "恢复上次撤消的操作"),
            { Qt::CTRL | Qt::Key_Y, Qt::CTRL | Qt::SHIFT | Qt::Key_Z } },
        { M::ID_LAYER_DETECT, QT_TRANSLATE_NOOP("CMainFrame", "自动检测..."), "", QT_TRANSLATE_NOOP("CMainFrame", "查找图片中的照片、条带或对象，作为图层加入"), {} },
        { M::ID_LAYER_DIVIDE, QT_TRANSLATE_NOOP("CMainFrame", "等分..."), "", QT_TRANSLATE_NOOP("CMainFrame", "把整张图片或选定图层的区域按行列或块的大小分成多个图层"), { Qt::CTRL | Qt::Key_G } },
        { M::ID_UNDO_DELETELAST, QT_TRANSLATE_NOOP("CMainFrame", "删除上次选择图层"), "", "", { Qt::CTRL | Qt::Key_Z } },
        { M::ID_UNDO_CLEARALL, QT_TRANSLATE_NOOP("CMainFrame", "清除所有图层"), "", "", { Qt::CTRL | Qt::Key_Q } },
        { M::ID_UNDO_DELETESELECTED, QT_TRANSLATE_NOOP("CMainFrame", "删除选定图层"), "", "", { Qt::Key_Delete } },
        { M::ID_WINDOW_NEW, QT_TRANSLATE_NOOP("CMainFrame", "新建窗口(&N)"), "", QT_TRANSLATE_NOOP("CMainFrame", "为活动文档打开另一个窗口"), {} },
        { M::ID_WINDOW_CASCADE, QT_TRANSLATE_NOOP("CMainFrame", "层叠(&C)"), "", QT_TRANSLATE_NOOP("CMainFrame", "以重叠方式排列窗口"), {} },
        { M::ID_WINDOW_TILE_HORZ, QT_TRANSLATE_NOOP("CMainFrame", "平铺(&T)"), "", QT_TRANSLATE_NOOP("CMainFrame", "以非重叠的平铺方式排列窗口"), {} },
        { M::ID_WINDOW_ARRANGE, QT_TRANSLATE_NOOP("CMainFrame", "排列图标(&A)"), "", QT_TRANSLATE_NOOP("CMainFrame", "在窗口底部排列图标"), {} },
        { M::ID_NEXT_PANE, nullptr, "", "", { Qt::Key_F6 } },
        { M::ID_PREV_PANE, nullptr, "", "", { Qt::SHIFT | Qt::Key_F6 } },
        // Copy, cut and paste have no handler: their keys do nothing here,
        // while a text field keeps its own editing keys.
        { M::ID_EDIT_COPY, nullptr, "", "", { Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_Insert } },
        { M::ID_EDIT_CUT, nullptr, "", "", { Qt::CTRL | Qt::Key_X, Qt::SHIFT | Qt::Key_Delete } },
        { M::ID_EDIT_PASTE, nullptr, "", "", { Qt::CTRL | Qt::Key_V, Qt::SHIFT | Qt::Key_Insert } },
    };
    return table;
}

// Linear search that returns a pointer into the static table, or nullptr for an id without a row.
// Callers must not delete it.
const CommandRow* Row(int id)
{
    for (const CommandRow& row : CommandTable()) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

// The keys "标准快捷键" gives the commands it changes; the others keep
// theirs.
const QList<QKeySequence>* StandardKeys(int id)
{
    using M = CMainFrame;
    // Each list replaces the command's usual keys completely. The entries depend on each other:
    // giving Ctrl+Z to undo requires moving "delete last layer" to Ctrl+Alt+Z, and giving Ctrl+Q
    // to exit requires moving "clear all" to Ctrl+Alt+Q. Two enabled actions with the same
    // shortcut in one window are ambiguous to Qt, and neither would be triggered.
    static const QHash<int, QList<QKeySequence>> keys = {
        { M::ID_EDIT_UNDO, { Qt::CTRL | Qt::Key_Z, Qt::ALT | Qt::Key_Backspace } },
        { M::ID_EDIT_REDO, { Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Qt::CTRL | Qt::Key_Y } },
        { M::ID_APP_EXIT, { Qt::CTRL | Qt::Key_Q } },
        { M::ID_UNDO_DELETELAST, { Qt::CTRL | Qt::ALT | Qt::Key_Z } },
        { M::ID_UNDO_CLEARALL, { Qt::CTRL | Qt::ALT | Qt::Key_Q } },
    };
    const auto it = keys.constFind(id);
    // The pointer refers into the static hash, which is never changed after its construction, so
    // callers may keep it. nullptr means the command keeps the keys of its table row.
    return it == keys.constEnd() ? nullptr : &it.value();
}

} // namespace

// The order of the calls matters. CreateCommands connects to the toolbar, so the toolbar exists
// first; SetPreferences writes texts and keys into the actions CreateCommands made; CreateMenus
// puts those actions into menus; and UpdateMenuState needs the finished menu lists to fill the
// menu bar.
CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(QStringLiteral("Korvel"));
    setAcceptDrops(true);
    setWindowIcon(QIcon(QStringLiteral(":/korvel/korvel.png")));

    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setObjectName(QStringLiteral("MdiArea"));
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdiArea);

    m_wndTopToolBar = new CTopToolBar(this);
    addToolBar(Qt::TopToolBarArea, m_wndTopToolBar);

    CreateStatusBar();
    CreateCommands();
    SetPreferences(Preferences::Load());
    CreateMenus();
    UpdateRecentFileMenu({});
    UpdateMenuState();
    LoadDefaultSaveFolder();

    // The toolbar's two buttons are File > Open and File > Save.
    connect(m_wndTopToolBar, &CTopToolBar::openRequested, CommandAction(ID_FILE_OPEN), &QAction::trigger);
    connect(m_wndTopToolBar, &CTopToolBar::saveRequested, CommandAction(ID_FILE_SAVE), &QAction::trigger);
    // The window passed in is ignored because it can be null when the last one goes. The three
    // updates ask the MDI area for its current window instead and cope with there being none.
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
        UpdateMenuState();
        UpdateFrameTitles();
        UpdateZoomPane();
    });
}

CMainFrame::~CMainFrame()
{
    // The document windows go before anything else of the frame.
    const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList();
    // Runs over a copy of the list, since each deletion changes the MDI area's own list. Deleting
    // the windows here, while the frame's members still exist, matters because window signals can
    // reach lambdas that use those members. The timer started by a window's destroyed signal is
    // bound to the frame and is dropped with it.
    for (QMdiSubWindow* w : windows)
        delete w;
}

int CMainFrame::GetSelStyle() const
{
    return m_wndTopToolBar->GetSelStyle();
}

int CMainFrame::GetSelWidth() const
{
    return m_wndTopToolBar->GetSelWidth();
}

int CMainFrame::GetSelHeight() const
{
    return m_wndTopToolBar->GetSelHeight();
}

void CMainFrame::SetStatusText(const QString& text)
{
    m_wndMessagePane->setText(text);
    // Paints at once instead of waiting for the event loop, so the message is visible even when
    // the caller goes on with long work.
    m_wndMessagePane->repaint();
}

QString CMainFrame::StatusText() const
{
    return m_wndMessagePane->text();
}

QAction* CMainFrame::CommandAction(int id) const
{
    // The menu action wins because it carries the handlers and the enabled state. Only a command
    // without menu text, such as the pane keys, falls through to its key action; an unknown id
    // gives nullptr.
    if (QAction* a = m_commands.value(id))
        return a;
    return m_keys.value(id);
}

// Works in two stages: first it makes the actions for every table row, then it connects their
// handlers. The toolbar must already exist. New, open, joined open, save, about and new window get
// no handler here; the application object connects those through CommandAction.
void CMainFrame::CreateCommands()
{
    for (const CommandRow& row : CommandTable()) {
        QAction* command = nullptr;
        if (row.text) {
            command = new QAction(this);
            command->setData(row.id);
            const QString prompt = QCoreApplication::translate("CMainFrame", row.prompt);
            command->setStatusTip(prompt.isEmpty() ? kNoPrompt : prompt);
            m_commands.insert(row.id, command);
        }
        // A command also needs a key action when only the standard set gives it a key. Exit has an
        // empty list in the table but receives Ctrl+Q from StandardKeys; without the second test
        // ApplyKeys would find no action to put that key on.
        if (row.keys.isEmpty() && !StandardKeys(row.id))
            continue;
        // One key table for the whole program, active whatever menu shows.
        auto* key = new QAction(this);
        key->setData(row.id);
        key->setShortcutContext(Qt::WindowShortcut);
        addAction(key);
        m_keys.insert(row.id, key);
        if (command) {
            // Going through trigger() makes a key behave exactly like a click on the menu item: a
            // checkable command flips, so E switches edit mode on and off, and the status of the
            // menu action decides whether anything happens.
            connect(key, &QAction::triggered, this, [command]() {
                // Only the commands of the menu on show, as a menu-less
                // command has nowhere to go.
                if (command->isEnabled())
                    command->trigger();
            });
        }
    }

    // Looks up the menu action, so the id must belong to a row with text and the action must have
    // been made by the loop above. A handler may take the checked state as a bool or leave it out.
    auto on = [this](int id, auto handler) { connect(m_commands.value(id), &QAction::triggered, this, handler); };
    on(ID_FILE_CLOSE, [this]() {
        if (CKorvelDoc* doc = ActiveDocument())
            CloseDocument(doc);
    });
    on(ID_APP_EXIT, [this]() { close(); });
    on(ID_APP_PREFERENCES, [this]() { OnPreferences(); });
    // The bool is the state after the click has flipped the action. Because this listens to
    // triggered and not toggled, UpdateViewMenu can set the check mark without showing or hiding
    // anything.
    on(ID_VIEW_TOOLBAR, [this](bool show) { m_wndTopToolBar->setVisible(show); });
    on(ID_VIEW_STATUS_BAR, [this](bool show) { statusBar()->setVisible(show); });
    on(ID_WINDOW_CASCADE, [this]() { m_mdiArea->cascadeSubWindows(); });
    on(ID_WINDOW_TILE_HORZ, [this]() { m_mdiArea->tileSubWindows(); });
    on(ID_WINDOW_ARRANGE, [this]() { OnArrangeIcons(); });

    // The commands of a document window: zooms go to its image view, the
    // rest to its document (dialogs over the image view).
    const std::pair<int, void (CPicShowView::*)()> zooms[] = {
        { ID_SHOW_ZOOMIN, &CPicShowView::OnShowZoomIn },
        { ID_SHOW_ZOOMOUT, &CPicShowView::OnShowZoomOut },
        { ID_SHOW_FITCANVAS, &CPicShowView::OnShowFitCanvas },
        { ID_SHOW_FITWINDOW, &CPicShowView::OnShowFitWindow },
        { ID_SHOW_ACTUALPIXELS, &CPicShowView::OnShowActualPixels },
    };
    for (const auto& [id, zoom] : zooms) {
        // The init-capture copies the member pointer, as a structured binding cannot be captured
        // directly before C++20. The copy also outlives the local array, which is gone by the time
        // the command runs.
        on(id, [this, zoom = zoom]() {
            OnActiveChild([zoom](CChildFrame* child) {
                if (CPicShowView* show = child->GetShowView())
                    (show->*zoom)();
            });
        });
    }
    const std::pair<int, void (*)(QWidget*, CKorvelDoc*)> adjustments[] = {
        { ID_IMAGE_BRIGHTCONTRAST, &AdjustCommands::OnImageBrightContrast },
        { ID_IMAGE_ROTATE, &AdjustCommands::OnImageRotate },
        { ID_LAYER_BRIGHTCONTRAST, &AdjustCommands::OnLayerBrightContrast },
        { ID_LAYER_ROTATE, &AdjustCommands::OnLayerRotate },
    };
    for (const auto& [id, adjust] : adjustments) {
        on(id, [this, adjust = adjust]() {
            OnActiveChild([this, adjust](CChildFrame* child) {
                // The dialog goes over the image view when there is one and over the whole
                // document window otherwise, so the parent is never null.
                QWidget* parent = child->GetShowView() ? static_cast<QWidget*>(child->GetShowView()) : child;
                CKorvelDoc* doc = child->GetDocument();
                // Taken before the adjustment runs, as comparing it afterwards is how this handler
                // tells a real change from a cancelled dialog.
                const auto before = doc->PictureVersion();
                adjust(parent, doc);
                // A changed picture leaves the layers with their pixels; say so,
                // and how to bring them up to date.
                if (doc->PictureVersion() == before)
                    return;
                // One layer cut from an older version of the picture is enough to show the hint,
                // so the search stops at the first. Without layers, or with all of them up to
                // date, the status text is left alone.
                for (int i = 0; i < doc->LayerCount(); ++i) {
                    if (doc->Layer(i)->Source() != doc->PictureVersion()) {
                        SetStatusText(tr("图像已调整，已有图层仍是调整前的像素。“用当前图像重新切割图层”可更新它们。"));
                        return;
                    }
                }
            });
        });
    }
    on(ID_LAYER_DETECT, [this]() {
        OnActiveChild([](CChildFrame* child) { DetectCommand::Run(child->GetShowView(), child->GetDocument()); });
    });
    on(ID_LAYER_DIVIDE, [this]() {
        OnActiveChild([](CChildFrame* child) { DivideCommand::Run(child->GetShowView(), child->GetDocument()); });
    });
    on(ID_FILE_SAVELAYOUT, [this]() {
        OnActiveChild([this](CChildFrame* child) {
            LayoutCommands::Save(child->GetShowView(), child->GetDocument(),
                LayersFile::Style { GetSelStyle(), GetSelWidth(), GetSelHeight() });
        });
    });
    on(ID_FILE_LOADLAYOUT, [this]() {
        OnActiveChild([](CChildFrame* child) { LayoutCommands::Load(child->GetShowView(), child->GetDocument()); });
    });
    // The recent layouts, read afresh each time the submenu opens.
    m_recentLayouts = new QMenu(this);
    // Setting a menu on the action turns the command into a submenu entry. It then needs no
    // triggered handler, and its contents are filled in by aboutToShow.
    m_commands.value(ID_FILE_RECENTLAYOUTS)->setMenu(m_recentLayouts);
    connect(m_recentLayouts, &QMenu::aboutToShow, this, [this]() {
        // QMenu::clear() deletes the entries the menu owns, and their connections go with them, so
        // reopening the submenu does not pile up old handlers.
        m_recentLayouts->clear();
        const QStringList layouts = LayoutCommands::RecentLayouts();
        if (layouts.isEmpty())
            m_recentLayouts->addAction(tr("（无）"))->setEnabled(false);
        for (int i = 0; i < layouts.size(); ++i) {
            const QString path = layouts[i];
            // Entries are numbered from 1, with '&' before the number as its mnemonic. The path is
            // filled in last, so a '%' followed by a digit in a file name is not taken for a
            // placeholder.
            QAction* entry = m_recentLayouts->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path)));
            // The path is captured by value, not its index: the list is read again at each
            // opening, and an index could by then stand for another layout.
            connect(entry, &QAction::triggered, this, [this, path]() {
                OnActiveChild([path](CChildFrame* child) {
                    LayoutCommands::LoadRecent(child->GetShowView(), child->GetDocument(), path);
                });
            });
        }
    });
    on(ID_FILE_BATCH, [this]() {
        OnActiveChild([this](CChildFrame* child) { BatchCommand::Run(this, child->GetDocument()); });
    });
    on(ID_FILE_PRINTTILES, [this]() {
        OnActiveChild([this](CChildFrame* child) { PrintTilesCommand::Run(this, child->GetDocument()); });
    });
    on(ID_FILE_PYRAMID, [this]() {
        OnActiveChild([this](CChildFrame* child) { PyramidCommand::Run(this, child->GetDocument()); });
    });
    on(ID_LAYER_PROPERTIES, [this]() {
        OnSelectedLayer([this](CChildFrame* child, int index) {
            CDlgLayerProps::EditLayer(child->GetShowView(), child->GetDocument(), index, GetSnapToBlocks());
        });
    });
    on(ID_LAYER_RENAME, [this]() {
        OnSelectedLayer([](CChildFrame* child, int index) {
            // Where the keys are: over the picture when it has them, else in the strip.
            CPicShowView* show = child->GetShowView();
            if (show && show->hasFocus())
                show->RenameLayer(index);
            else if (child->GetPartView())
                child->GetPartView()->RenameLayer(index);
        });
    });
    on(ID_LAYER_RECUT, [this]() {
        // The index is unused since the document recuts its own selection. OnSelectedLayer is
        // still needed for its check, which shows a message when nothing is selected.
        OnSelectedLayer([this](CChildFrame* child, int) {
            SetStatusText(child->GetDocument()->RecutSelectedLayer() ? tr("选定图层已用当前图像重新切割。")
                                                                     : tr("选定图层已是当前图像的像素。"));
        });
    });
    on(ID_LAYER_RECUTALL, [this]() {
        OnActiveChild([this](CChildFrame* child) {
            SetStatusText(child->GetDocument()->RecutAllLayers() ? tr("所有图层已用当前图像重新切割。")
                                                                 : tr("所有图层已是当前图像的像素。"));
        });
    });
    QAction* editMode = m_commands.value(ID_LAYER_EDITMODE);
    editMode->setCheckable(true);
    // Connected to toggled, so a change made by the toolbar through setChecked arrives here just
    // like a menu click. The action and the toolbar button update each other, and the circle ends
    // because setChecked emits nothing when the state stays the same.
    connect(editMode, &QAction::toggled, this, &CMainFrame::OnEditModeChanged);
    connect(m_wndTopToolBar, &CTopToolBar::editModeToggled, editMode, &QAction::setChecked);
    QAction* snap = m_commands.value(ID_VIEW_SNAP);
    snap->setCheckable(true);
    // Snapping starts switched on. No handler is connected, as the check mark itself is the
    // setting and GetSnap reads it when asked.
    snap->setChecked(true);
    QAction* blocks = m_commands.value(ID_VIEW_SNAPBLOCKS);
    blocks->setCheckable(true);
    // Block snapping starts switched off. The connected slot only reports in the status bar; the
    // setting itself is read through GetSnapToBlocks.
    connect(blocks, &QAction::toggled, this, &CMainFrame::OnSnapToBlocksChanged);
    const std::pair<int, void (CKorvelDoc::*)()> documentCommands[] = {
        { ID_EDIT_UNDO, &CKorvelDoc::Undo },
        { ID_EDIT_REDO, &CKorvelDoc::Redo },
        { ID_UNDO_DELETELAST, &CKorvelDoc::DeleteLastLayer },
        { ID_UNDO_CLEARALL, &CKorvelDoc::ClearLayers },
        { ID_UNDO_DELETESELECTED, &CKorvelDoc::DeleteSelectedLayer },
    };
    for (const auto& [id, command] : documentCommands)
        on(id, [this, id = id, command = command]() {
            OnActiveChild([this, id, command](CChildFrame* child) {
                CKorvelDoc* doc = child->GetDocument();
                // Counting before and after tells how many layers really went: clearing 5 layers
                // leaves 0 and reports 5, while a delete with nothing to delete gives 0 and stays
                // silent. The id test is needed because undo and redo can lower the count too and
                // must not be reported as a deletion.
                const int before = doc->LayerCount();
                (doc->*command)();
                const int gone = before - doc->LayerCount();
                if (gone > 0 && (id == ID_UNDO_DELETELAST || id == ID_UNDO_CLEARALL || id == ID_UNDO_DELETESELECTED))
                    ReportRemoved(id, gone);
            });
        });

    connect(m_keys.value(ID_NEXT_PANE), &QAction::triggered, this, &CMainFrame::OnNextPane);
    connect(m_keys.value(ID_PREV_PANE), &QAction::triggered, this, &CMainFrame::OnNextPane);

    // These two become checkable without an initial state. CreateMenus calls UpdateViewMenu at its
    // end to set the marks from what is really shown.
    m_commands.value(ID_VIEW_TOOLBAR)->setCheckable(true);
    m_commands.value(ID_VIEW_STATUS_BAR)->setCheckable(true);

    // The recent files stand where "最近的文件" is; it shows, greyed, while
    // the list is empty.
    m_mruPlaceholder = m_commands.value(ID_FILE_MRU_FILE1);
    m_mruPlaceholder->setEnabled(false);
    // The actions are made once and shared by both File menus. Later changes to the list alter
    // only their text and visibility, and the captured position is what the receiver of
    // recentFileRequested uses to look up the path.
    for (int i = 0; i < CRecentFileList::kMaxEntries; ++i) {
        auto* mru = new QAction(this);
        mru->setData(ID_FILE_MRU_FILE1 + i);
        mru->setStatusTip(tr("打开此文档"));
        connect(mru, &QAction::triggered, this, [this, i]() { emit recentFileRequested(i); });
        m_mruActions.append(mru);
    }
}

// The actions are shared, not copied, so one setEnabled or setText changes an item in both menu
// sets. The menu belongs to the frame and not to the menu bar, which lets SetMenu take it off the
// bar and put it back later. Each id other than 0 must have a menu action in m_commands.
QMenu* CMainFrame::MakeMenu(const QString& title, const QList<int>& ids)
{
    // 0 stands for a separator, ID_FILE_MRU_FILE1 for the recent files.
    auto* menu = new QMenu(title, this);
    for (int id : ids) {
        if (id == 0) {
            menu->addSeparator();
        } else if (id == ID_FILE_MRU_FILE1) {
            // The placeholder and all recent-file actions are added together; UpdateRecentFileMenu
            // decides which of them can be seen.
            menu->addAction(m_mruPlaceholder);
            menu->addActions(m_mruActions);
        } else {
            menu->addAction(m_commands.value(id));
        }
    }
    return menu;
}

// The standard set wins where it has an entry, and the table row serves everything else. Undo
// yields Alt+Backspace normally, but Ctrl+Z followed by Alt+Backspace when standardKeys is on. An
// unknown id yields an empty list.
QList<QKeySequence> CMainFrame::KeysOf(int id) const
{
    const QList<QKeySequence>* standard = m_prefs.standardKeys ? StandardKeys(id) : nullptr;
    if (standard)
        return *standard;
    const CommandRow* row = Row(id);
    return row ? row->keys : QList<QKeySequence>();
}

// Brings every key and menu text in line with m_prefs. It starts from the table texts each time
// and never from the current action text, so it can run again after every change of preferences
// without adding a second key.
void CMainFrame::ApplyKeys()
{
    for (const CommandRow& row : CommandTable()) {
        const QList<QKeySequence> keys = KeysOf(row.id);
        // setShortcuts replaces the whole list, so keys of the previous choice stop working and an
        // empty list leaves the command without any.
        if (QAction* key = m_keys.value(row.id))
            key->setShortcuts(keys);
        QAction* command = m_commands.value(row.id);
        // Commands with keys only end here. Their text is nullptr and must not reach the code that
        // builds a menu text.
        if (!command)
            continue;
        // A menu item shows its first key; the Chinese texts put their
        // mnemonic after it, a translation that carries its own ("&New")
        // needs none.
        QString text = QCoreApplication::translate("CMainFrame", row.text);
        const QString mnemonic = text.contains(QLatin1Char('&')) ? QString() : QString::fromUtf8(row.mnemonic);
        // Qt shows what follows the tab as the shortcut column. With the standard keys, exit
        // becomes "退出(&X)", a tab and "Ctrl+Q"; its text already contains '&', so no mnemonic is
        // added behind that. The shortcut is set on the separate key action, so the menu action
        // needs it written into its text.
        if (!keys.isEmpty())
            text += QLatin1Char('\t') + keys.first().toString(QKeySequence::PortableText);
        command->setText(text + mnemonic);
    }
}

// Applies the preferences to the running window but does not save them; OnPreferences stores them
// first. It may run only after CreateCommands, since ApplyKeys works on the actions made there.
void CMainFrame::SetPreferences(const Preferences& preferences)
{
    m_prefs = preferences;
    ApplyKeys();
}

void CMainFrame::OnPreferences()
{
    CDlgPreferences dialog(this, m_prefs);
    // Leaving the dialog any other way changes neither the stored preferences nor the ones in use.
    if (dialog.DoModal() != CDialog::IDOK)
        return;
    const Preferences chosen = dialog.GetPreferences();
    chosen.Store();
    SetPreferences(chosen);
}

// Goes through KeysOf, so a message that names the undo key always names the one now in force and
// written in the menu.
QString CMainFrame::UndoKeyText() const
{
    const QList<QKeySequence> keys = KeysOf(ID_EDIT_UNDO);
    return keys.isEmpty() ? QString() : keys.first().toString(QKeySequence::PortableText);
}

// Both menu sets are built once and kept. SetMenu later swaps which set the menu bar shows, while
// the shared actions keep their state in either.
void CMainFrame::CreateMenus()
{
    // Menu 128: no document window.
    {
        QMenu* file = MakeMenu(tr("文件(&F)"),
            { ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_JOINOPEN, 0, ID_FILE_MRU_FILE1, 0, ID_FILE_CLOSE, ID_APP_PREFERENCES, ID_APP_EXIT });
        QMenu* view = MakeMenu(tr("视图(&V)"), { ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR });
        connect(view, &QMenu::aboutToShow, this, &CMainFrame::UpdateViewMenu);
        QMenu* help = MakeMenu(tr("帮助(&H)"), { ID_APP_ABOUT });
        m_menu128 = { file, view, help };
    }
    // Menu 129: a document window is active.
    {
        QMenu* file = MakeMenu(tr("文件(&F)"),
            { ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_JOINOPEN, ID_FILE_CLOSE, ID_FILE_SAVE, 0, ID_FILE_SAVELAYOUT, ID_FILE_LOADLAYOUT, ID_FILE_RECENTLAYOUTS, ID_FILE_BATCH, 0,
                ID_FILE_PYRAMID, ID_FILE_PRINTTILES, 0, ID_FILE_MRU_FILE1, 0, ID_APP_PREFERENCES, ID_APP_EXIT });
        QMenu* view = MakeMenu(tr("视图(&V)"), { ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, 0, ID_VIEW_SNAP, ID_VIEW_SNAPBLOCKS });
        connect(view, &QMenu::aboutToShow, this, &CMainFrame::UpdateViewMenu);
        QMenu* show = MakeMenu(tr("显示(&S)"),
            { ID_SHOW_ZOOMIN, ID_SHOW_ZOOMOUT, ID_SHOW_FITCANVAS, ID_SHOW_FITWINDOW, ID_SHOW_ACTUALPIXELS });
        QMenu* image = MakeMenu(tr("图像调整(&X)"), { ID_IMAGE_BRIGHTCONTRAST, ID_IMAGE_ROTATE });
        QMenu* layer = MakeMenu(tr("图层(&C)"),
            { ID_LAYER_BRIGHTCONTRAST, ID_LAYER_ROTATE, 0, ID_LAYER_DETECT, ID_LAYER_DIVIDE, 0, ID_LAYER_EDITMODE, ID_LAYER_PROPERTIES, ID_LAYER_RENAME, 0,
                ID_LAYER_RECUT, ID_LAYER_RECUTALL });
        QMenu* undo = MakeMenu(tr("撤销(&Z)"),
            { ID_EDIT_UNDO, ID_EDIT_REDO, 0, ID_UNDO_DELETELAST, ID_UNDO_CLEARALL, ID_UNDO_DELETESELECTED });
        m_windowMenu = MakeMenu(tr("窗口(&W)"),
            { ID_WINDOW_NEW, ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_ARRANGE });
        // The window list is rebuilt just before the menu opens, so windows opened, closed or
        // renamed in between need no bookkeeping of their own.
        connect(m_windowMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateWindowMenu);
        QMenu* help = MakeMenu(tr("帮助(&H)"), { ID_APP_ABOUT });
        m_menu129 = { file, view, show, image, layer, undo, m_windowMenu, help };
    }
    // Sets the first check marks of the two view commands, which otherwise would stay unchecked
    // until a View menu was opened.
    UpdateViewMenu();
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    m_wndMessagePane = new QLabel(IdleText(), bar);
    m_wndMessagePane->setObjectName(QStringLiteral("MessagePane"));
    // A label normally asks for at least the width of its text. A minimum of 1 keeps a long prompt
    // from forcing the whole window wider; the text is cut off instead.
    m_wndMessagePane->setMinimumWidth(1);
    bar->addWidget(m_wndMessagePane, 1);
    m_wndProgress = new StatusProgress(bar);
    bar->addWidget(m_wndProgress);
    // The active document's zoom.
    m_zoomPane = new QLabel(bar);
    m_zoomPane->setObjectName(QStringLiteral("ZOOM"));
    m_zoomPane->setAlignment(Qt::AlignCenter);
    // A fixed minimum measured from a sample text, with 12 pixels to spare, keeps the neighbouring
    // panes from shifting as the zoom figure changes or disappears.
    m_zoomPane->setMinimumWidth(m_zoomPane->fontMetrics().horizontalAdvance(QStringLiteral("1000%")) + 12);
    m_zoomPane->setFrameShape(QFrame::Panel);
    m_zoomPane->setFrameShadow(QFrame::Sunken);
    // After the message pane, before the lock keys.
    bar->addPermanentWidget(m_zoomPane);
    // Lock-key panes: each shows its name while its lock is on. Where the
    // window system does not tell, they stay empty rather than guess.
    for (const char* name : { "CAP", "NUM", "SCRL" }) {
        auto* pane = new QLabel(bar);
        // The object name is also the text UpdateLockPanes shows, so renaming a pane changes what
        // the user sees.
        pane->setObjectName(QString::fromLatin1(name));
        pane->setAlignment(Qt::AlignCenter);
        // Every pane gets the width "SCRL" needs, whatever its own name, so the row stays even and
        // does not move when a pane is empty.
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        bar->addPermanentWidget(pane);
        m_lockPanes.append(pane);
    }
    m_lockKeys = new LockKeyState(this);
    connect(m_lockKeys, &LockKeyState::changed, this, &CMainFrame::UpdateLockPanes);
    // The changed signal reports later changes only, so the state at start-up has to be read once
    // here.
    UpdateLockPanes();
}

void CMainFrame::UpdateLockPanes()
{
    // The order must match the names CAP, NUM, SCRL in CreateStatusBar, since panes and locks are
    // paired by position. A fourth pane needs a fourth entry here, or the loop would read past the
    // array.
    const LockKeyState::Lock locks[] = { LockKeyState::Caps, LockKeyState::Num, LockKeyState::Scroll };
    for (int i = 0; i < m_lockPanes.size(); ++i)
        m_lockPanes[i]->setText(m_lockKeys->IsOn(locks[i]) ? m_lockPanes[i]->objectName() : QString());
}

// The checked state of the menu action is the only place the mode is kept. Toolbar, menu and key
// all change that action, so there is no second copy to fall out of step.
bool CMainFrame::GetEditMode() const
{
    return m_commands.value(ID_LAYER_EDITMODE)->isChecked();
}

bool CMainFrame::GetSnap() const
{
    return m_commands.value(ID_VIEW_SNAP)->isChecked();
}

bool CMainFrame::GetSnapToBlocks() const
{
    return m_commands.value(ID_VIEW_SNAPBLOCKS)->isChecked();
}

// Only explains the new setting. Nothing is said when it is switched off or when no document is
// active.
void CMainFrame::OnSnapToBlocksChanged(bool on)
{
    const CKorvelDoc* doc = ActiveDocument();
    if (!on || !doc)
        return;
    // An empty size means the picture has no JPEG blocks to align to; otherwise width and height
    // are reported separately, as blocks need not be square.
    const QSize block = LosslessCheck::BlockSize(*doc->GetImage());
    if (block.isEmpty())
        SetStatusText(tr("当前图片不是未经调整的 JPEG 图片，没有可对齐的块。"));
    else
        SetStatusText(tr("图层的左上角对齐 %1 × %2 像素的 JPEG 块。").arg(block.width()).arg(block.height()));
}

// Edit mode belongs to the frame, not to one document, so the toolbar button and the image view of
// every open window are told, including windows in the background.
void CMainFrame::OnEditModeChanged(bool on)
{
    m_wndTopToolBar->SetEditMode(on);
    for (CChildFrame* child : ChildFrames()) {
        if (CPicShowView* show = child->GetShowView())
            show->OnEditModeChanged();
    }
}

QString CMainFrame::ZoomText() const
{
    return m_zoomPane->text();
}

void CMainFrame::UpdateZoomPane()
{
    // Follows the active document's zoom while its window is active.
    disconnect(m_zoomWatch);
    CKorvelDoc* doc = ActiveDocument();
    // With no picture to show, the pane is emptied and no watch is set up. The next activation of
    // a document window tries again.
    if (!doc || !doc->GetImage()->IsValid()) {
        m_zoomPane->clear();
        return;
    }
    // The zoom is a factor, shown with at most three significant digits: 0.125 reads "12.5%", and
    // one third reads "33.3%".
    m_zoomPane->setText(QString::number(doc->GetZoom() * 100, 'g', 3) + QLatin1Char('%'));
    // The old watch was cut at the top, so there is one connection at a time. Without that, each
    // zoom step would add another call, and a document no longer active could still write to the
    // pane.
    m_zoomWatch = connect(doc, &CKorvelDoc::zoomChanged, this, &CMainFrame::UpdateZoomPane);
}

// Adds a selection check to OnActiveChild: the command runs only with an index of 0 or more, and a
// negative one brings up a message instead. Capturing the command by reference works because
// OnActiveChild calls it before returning.
void CMainFrame::OnSelectedLayer(const std::function<void(CChildFrame*, int)>& command)
{
    OnActiveChild([this, &command](CChildFrame* child) {
        const int index = child->GetDocument()->GetSelectedIndex();
        if (index < 0)
            KorvelMessageBox::Show(this, tr("请在左侧选择一张要处理的图层！"));
        else
            command(child, index);
    });
}

bool CMainFrame::event(QEvent* e)
{
    // Menu prompts go to the message pane; "就绪" when there is none.
    if (e->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        SetStatusText(tip.isEmpty() ? IdleText() : tip);
        // Consuming the event keeps QMainWindow from showing the tip as a temporary status-bar
        // message, which would cover the panes placed there.
        return true;
    }
    return QMainWindow::event(e);
}

void CMainFrame::SetMenu(int id)
{
    // UpdateMenuState calls this on every activation, so the usual case is that nothing changes
    // and the menu bar is not torn down and rebuilt.
    if (m_nCurrentMenu == id)
        return;
    m_nCurrentMenu = id;
    QMenuBar* bar = menuBar();
    // Takes the menus off the bar without destroying them, since the frame owns them and both
    // lists stay usable for the next swap.
    bar->clear();
    for (QMenu* menu : (id == IDR_DOCTYPE ? m_menu129 : m_menu128))
        bar->addMenu(menu);
}

// Recomputes the menu set and the enabled states from scratch, so it may be called at any time and
// in any order with other updates. It runs on activation, on creating or losing a window and when
// a load finishes.
void CMainFrame::UpdateMenuState()
{
    const bool any = !m_mdiArea->subWindowList().isEmpty();
    SetMenu(any ? IDR_DOCTYPE : IDR_MAINFRAME);
    // Nothing to close or save without a document window.
    m_commands.value(ID_FILE_CLOSE)->setEnabled(any);
    m_commands.value(ID_FILE_SAVE)->setEnabled(any);
    // A picture still opening has no pixels to export or adjust yet.
    const CKorvelDoc* doc = ActiveDocument();
    // Without a document, loading and joined are both false, so the commands below stay enabled.
    // That has no effect, because their handlers go through OnActiveChild and find no window.
    const bool loading = doc && doc->IsLoading();
    m_commands.value(ID_FILE_SAVE)->setEnabled(any && !loading);
    for (int id : { ID_IMAGE_BRIGHTCONTRAST, ID_IMAGE_ROTATE, ID_LAYER_BRIGHTCONTRAST, ID_LAYER_ROTATE, ID_LAYER_DIVIDE,
             ID_FILE_SAVELAYOUT, ID_FILE_LOADLAYOUT, ID_FILE_BATCH, ID_FILE_PYRAMID, ID_FILE_PRINTTILES })
        m_commands.value(id)->setEnabled(!loading);
    // A joined picture stands as its pages show it, has no file of its
    // own for a pyramid to read, and is never in memory whole for the
    // detection to look over or the tiles to be printed from.
    const bool joined = doc && doc->IsJoined();
    // Must follow the loop above, which sets most of the same commands by the loading state alone;
    // run the other way round, it would enable them again for a joined picture.
    for (int id : { ID_IMAGE_BRIGHTCONTRAST, ID_IMAGE_ROTATE, ID_FILE_PYRAMID, ID_FILE_PRINTTILES })
        m_commands.value(id)->setEnabled(!loading && !joined);
    m_commands.value(ID_LAYER_DETECT)->setEnabled(!joined);
    UpdateUndoActions();
}

// Connected to every open document but asks only the active one, so a change in a background
// document cannot put its undo state into the menu.
void CMainFrame::UpdateUndoActions()
{
    // Enabled only when the active document has a step to take back or
    // to do again.
    const CKorvelDoc* doc = ActiveDocument();
    m_commands.value(ID_EDIT_UNDO)->setEnabled(doc && doc->CanUndo());
    m_commands.value(ID_EDIT_REDO)->setEnabled(doc && doc->CanRedo());
}

void CMainFrame::UpdateViewMenu()
{
    // Tests isHidden, not isVisible: while the frame itself is not yet shown, as during
    // construction, its children are not visible even though nobody has hidden them. The toolbar
    // may also be hidden from QMainWindow's own context menu, which is why the mark is refreshed
    // before the menu opens.
    m_commands.value(ID_VIEW_TOOLBAR)->setChecked(!m_wndTopToolBar->isHidden());
    m_commands.value(ID_VIEW_STATUS_BAR)->setChecked(!statusBar()->isHidden());
}

void CMainFrame::UpdateWindowMenu()
{
    // The open document windows, numbered, the active one checked.
    qDeleteAll(m_windowListActions);
    // The actions were just deleted, which also takes them out of the menu. The list must be
    // emptied with them, or the next opening would delete the same pointers again.
    m_windowListActions.clear();
    const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList();
    if (windows.isEmpty())
        return;
    // The separator goes into the list as well, so it is removed with the entries and does not
    // multiply each time the menu opens.
    m_windowListActions.append(m_windowMenu->addSeparator());
    QMdiSubWindow* current = m_mdiArea->currentSubWindow();
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* w = windows[i];
        QAction* a = m_windowMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == current);
        a->setStatusTip(tr("激活此窗口"));
        // The entry stays until the menu is next opened, and its window may be gone by then. The
        // QPointer turns null in that case and the click does nothing.
        connect(a, &QAction::triggered, this, [this, w = QPointer<QMdiSubWindow>(w)]() {
            if (w)
                m_mdiArea->setActiveSubWindow(w);
        });
        m_windowListActions.append(a);
    }
}

// Fits the fixed set of recent-file actions to the list: used ones get text and show, the others
// hide. Entries beyond the number of actions are left out, and the greyed placeholder shows only
// for an empty list.
void CMainFrame::UpdateRecentFileMenu(const QStringList& entries)
{
    m_mruPlaceholder->setVisible(entries.isEmpty());
    for (int i = 0; i < m_mruActions.size(); ++i) {
        QAction* a = m_mruActions[i];
        if (i < entries.size()) {
            QString shown = QDir::toNativeSeparators(entries[i]);
            // A path over 60 characters keeps its first 20 and last 37, joined by three dots,
            // which makes exactly 60. A path of 100 characters loses 43 from the middle, and the
            // end with the file name is favoured.
            if (shown.size() > 60)
                shown = shown.left(20) + QStringLiteral("...") + shown.right(37);
            // Doubling makes Qt show a plain '&' instead of a mnemonic. It comes after the
            // shortening so that the cut cannot split a pair and the added characters do not count
            // towards the 60.
            shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
            a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
            a->setVisible(true);
        } else {
            a->setVisible(false);
        }
    }
}

CChildFrame* CMainFrame::ActiveChild() const
{
    // currentSubWindow still gives the window when the program itself has lost the focus, where
    // activeSubWindow would give null. The result is null when no window is open.
    return qobject_cast<CChildFrame*>(m_mdiArea->currentSubWindow());
}

CKorvelDoc* CMainFrame::ActiveDocument() const
{
    CChildFrame* child = ActiveChild();
    return child ? child->GetDocument() : nullptr;
}

// A null document, presumably the default, means all windows. Creation order is asked for
// explicitly, as the ":1", ":2" numbering and the choice of window in ActivateDocument depend on a
// stable order.
QList<CChildFrame*> CMainFrame::ChildFrames(const CKorvelDoc* doc) const
{
    QList<CChildFrame*> result;
    for (QMdiSubWindow* w : m_mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        auto* child = qobject_cast<CChildFrame*>(w);
        if (child && (!doc || child->GetDocument() == doc))
            result.append(child);
    }
    return result;
}

// Makes, places and shows a window for a document, which may already have others. The window takes
// over the shared pointer, so after its construction the document is reached through the window
// and no longer through the parameter.
CChildFrame* CMainFrame::CreateChildFrame(std::shared_ptr<CKorvelDoc> doc)
{
    // Every window of a document reports on its undo steps the same way.
    connect(doc.get(), &CKorvelDoc::undoStateChanged, this, &CMainFrame::UpdateUndoActions, Qt::UniqueConnection);
    // With UniqueConnection a second window on the same document adds no second connection, so a
    // message is not handled twice. Qt supports this for member functions but not for lambdas.
    connect(doc.get(), &CKorvelDoc::undoStepsDropped, this, &CMainFrame::OnUndoStepsDropped, Qt::UniqueConnection);
    connect(doc.get(), &CKorvelDoc::undoFailed, this, &CMainFrame::OnUndoFailed, Qt::UniqueConnection);
    auto* child = new CChildFrame(std::move(doc), this);
    // Closing must delete the window rather than hide it: the destroyed signal below drives the
    // menu and title updates, and a hidden window would still count among the document's windows.
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->setWindowIcon(windowIcon());
    // Lets eventFilter see the window's close event before the window does, which is where
    // unexported work is asked about.
    child->installEventFilter(this);
    // After the MDI area's own title handling of maximise and restore.
    connect(child, &QMdiSubWindow::windowStateChanged, this,
        [this]() { QTimer::singleShot(0, this, &CMainFrame::UpdateFrameTitles); });
    m_mdiArea->addSubWindow(child);
    connect(child->GetDocument(), &CKorvelDoc::loadFinished, this, &CMainFrame::UpdateMenuState);
    // Once the pixels are in, a drag no longer has to wait; a note about
    // the load, if any, takes the status bar.
    connect(child->GetDocument(), &CKorvelDoc::loadFinished, this, [this, doc = child->GetDocument()](bool ok) {
        // Comparing the text makes sure that only the waiting message is replaced; anything else
        // shown in the meantime stays.
        if (StatusText() == RubberBandTool::WaitText())
            SetStatusText(IdleText());
        if (ok && !doc->LoadNote().isEmpty())
            SetStatusText(doc->LoadNote());
    });
    connect(child, &QObject::destroyed, this, [this]() {
        // On the next turn of the event loop, once the window is entirely gone.
        QTimer::singleShot(0, this, [this]() {
            UpdateMenuState();
            UpdateFrameTitles();
        });
    });

    // A new window takes three quarters of the area, cascaded from the top
    // left below the ones already open; a picture then sizes it to fit in its
    // first update.
    const QSize area = m_mdiArea->viewport()->size();
    // An area of 1200 by 800 gives a window of 900 by 600. In a small area the lower limits of 320
    // and 240 apply, even if the window then exceeds the area.
    const QSize size(qMax(320, area.width() * 3 / 4), qMax(240, area.height() * 3 / 4));
    child->resize(size);
    // The new window is already in the list, so one is subtracted to get its position; the first
    // window gets 0 and sits in the corner.
    child->move(CascadePosition(m_mdiArea->subWindowList().size() - 1, size, area,
        child->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, child)));
    child->show();
    m_mdiArea->setActiveSubWindow(child);
    child->OnInitialUpdate();
    UpdateMenuState();
    UpdateFrameTitles();
    return child;
}

QPoint CMainFrame::CascadePosition(int index, const QSize& size, const QSize& area, int step)
{
    // Each window one title bar further down and right; back to the corner
    // once the next would leave the area.
    step = qMax(8, step);
    // The smaller of the two free distances counts, as each step moves down and right by the same
    // amount. Room is negative when the window is larger than the area.
    const int room = qMin(area.width() - size.width(), area.height() - size.height());
    // With an area of 1200 by 800, a window of 900 by 600 and a step of 30, room is 200 and places
    // is 6 + 1 = 7. Index 6 lands at 180, and index 7 starts again at 0. The lower limit of 1
    // covers negative room and keeps the remainder below from dividing by zero.
    const int places = qMax(1, room / step + 1);
    const int at = qMax(0, index) % places;
    return QPoint(at * step, at * step);
}

void CMainFrame::ActivateDocument(const CKorvelDoc* doc)
{
    const QList<CChildFrame*> frames = ChildFrames(doc);
    if (frames.isEmpty())
        return;
    // Of several windows the oldest is chosen. It is restored first if minimised, so that
    // activating it really brings the picture into view.
    CChildFrame* child = frames.first();
    if (child->isMinimized())
        child->showNormal();
    m_mdiArea->setActiveSubWindow(child);
}

void CMainFrame::CloseDocument(CKorvelDoc* doc)
{
    const QList<CChildFrame*> frames = ChildFrames(doc);
    if (frames.isEmpty() || !MayDiscard(doc))
        return;
    // Records the answer for the time of the closing, so that eventFilter, which calls MayDiscard
    // for the last window, does not ask again. The entry is removed afterwards, and by pointer
    // value only, since the document may be on its way out by then.
    m_discardAccepted.append(doc);
    for (CChildFrame* child : frames)
        child->close();
    m_discardAccepted.removeAll(doc);
}

// Answers whether the document's last window may go: true when nothing would be lost, when the
// user gave the work up, or when an export saved it. It may run a dialog and an export, so it can
// take a while and change the document.
bool CMainFrame::MayDiscard(CKorvelDoc* doc)
{
    // The history, not the list as it stands, tells what would be lost:
    // layers cleared or deleted since the last export are still in it.
    if (!doc || !doc->HasUnexportedChanges() || m_discardAccepted.contains(doc))
        return true;
    // Brings the document forward first, so the user sees which picture the question is about.
    ActivateDocument(doc);
    const int count = doc->UnexportedLayerCount();
    const QString title = doc->GetTitle();
    const QString text = count > 0
        ? tr("“%1”中有 %n 个图层还没有导出，关闭后就会丢失。", nullptr, count).arg(title)
        : tr("“%1”中有还没有导出的改动（例如清除或删除的图层），关闭后不能再撤销找回。").arg(title);
    // Exporting first needs layers to write.
    const bool canExport = m_exporter && doc->LayerCount() > 0 && !doc->IsLoading();
    // A question set from outside takes the place of the message box and gets the same text and
    // the same word on whether exporting is possible.
    const CloseAnswer answer = m_discardQuestion ? m_discardQuestion(this, text, canExport) : AskDiscard(text, canExport);
    if (answer == CloseAnswer::Discard)
        return true;
    // Anything except an export that can be carried out counts as cancel. This also covers a
    // replaced question that answers ExportFirst although it was told that exporting is not
    // possible.
    if (answer != CloseAnswer::ExportFirst || !canExport)
        return false;
    // Only an export that wrote every layer lets the window go; otherwise
    // its own messages said what went wrong, and the window stays.
    m_exporter(doc);
    return !doc->HasUnexportedChanges();
}

CMainFrame::CloseAnswer CMainFrame::AskDiscard(const QString& text, bool canExport)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Korvel"), text, QMessageBox::NoButton, this);
    QPushButton* exportFirst = canExport ? box.addButton(tr("先导出(&E)"), QMessageBox::AcceptRole) : nullptr;
    QPushButton* discard = box.addButton(tr("放弃(&D)"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(tr("取消"), QMessageBox::RejectRole);
    // Enter starts the export when it is offered and cancels otherwise, so pressing it without
    // reading never throws work away.
    box.setDefaultButton(exportFirst ? exportFirst : cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // The pointer is tested first because it is null when exporting is not offered, and
    // clickedButton() can be null too; the two would otherwise compare equal.
    if (exportFirst && box.clickedButton() == exportFirst)
        return CloseAnswer::ExportFirst;
    return box.clickedButton() == discard ? CloseAnswer::Discard : CloseAnswer::Cancel;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* e)
{
    // Closing the last window of a document whose history holds work not
    // exported asks first; "取消" keeps the window.
    if (e->type() == QEvent::Close) {
        if (auto* child = qobject_cast<CChildFrame*>(watched)) {
            // The window being closed is still in the list, so a count of 1 means it is the last.
            // While another window shows the document, nothing is lost and no question is asked.
            if (ChildFrames(child->GetDocument()).size() == 1 && !MayDiscard(child->GetDocument())) {
                // Ignoring the event tells whoever asked for the close that it was refused, and
                // returning true keeps the window from handling it and closing anyway.
                e->ignore();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void CMainFrame::UpdateFrameTitles()
{
    // A document's windows carry its title, numbered ":1", ":2" ... while
    // there is more than one; the main window adds the active document's.
    QHash<const CKorvelDoc*, QList<CChildFrame*>> byDoc;
    // ChildFrames goes by creation order, so each document's list does too. When the first of
    // three windows closes, the other two are renumbered ":1" and ":2" on the next update.
    for (CChildFrame* child : ChildFrames())
        byDoc[child->GetDocument()].append(child);
    for (auto it = byDoc.cbegin(); it != byDoc.cend(); ++it) {
        const QList<CChildFrame*>& frames = it.value();
        const QString title = it.key() ? it.key()->GetTitle() : QString();
        for (int i = 0; i < frames.size(); ++i)
            frames[i]->setWindowTitle(
                frames.size() > 1 ? QStringLiteral("%1:%2").arg(title).arg(i + 1) : title);
    }
    // A maximised document window shows its own title in brackets instead.
    CChildFrame* active = ActiveChild();
    // Has to come after the loop, because the maximised case reads the title just given to the
    // window. With two windows on a.jpg and the second maximised, the frame shows "Korvel -
    // [a.jpg:2]"; not maximised, it shows "Korvel - a.jpg" without the number.
    CKorvelDoc* doc = active ? active->GetDocument() : nullptr;
    if (!active || !doc)
        setWindowTitle(QStringLiteral("Korvel"));
    else if (active->isMaximized())
        setWindowTitle(QStringLiteral("Korvel - [%1]").arg(active->windowTitle()));
    else
        setWindowTitle(QStringLiteral("Korvel - %1").arg(doc->GetTitle()));
}

void CMainFrame::ReportRemoved(int command, int count)
{
    // Nothing asks before layers go; the way back is said at once.
    const QString key = UndoKeyText();
    if (command == ID_UNDO_CLEARALL)
        SetStatusText(tr("已清除 %n 个图层。“撤销上一步”(%1) 可以把它们找回。", nullptr, count).arg(key));
    else if (command == ID_UNDO_DELETELAST)
        SetStatusText(tr("已删除最后画的图层。“撤销上一步”(%1) 可以把它找回。").arg(key));
    else
        SetStatusText(tr("已删除选定图层。“撤销上一步”(%1) 可以把它找回。").arg(key));
}

void CMainFrame::OnUndoStepsDropped(int count)
{
    SetStatusText(tr("撤销记录超出内存上限，最早的 %n 步已不能撤销。", nullptr, count));
}

void CMainFrame::OnUndoFailed()
{
    SetStatusText(tr("内存不足，这一步没能完全撤销或重做。"));
}

// Calls the command at once and only with a window that has a document, so handlers need not test
// for either. With no active window it returns without a message.
void CMainFrame::OnActiveChild(const std::function<void(CChildFrame*)>& command)
{
    CChildFrame* child = ActiveChild();
    if (child && child->GetDocument())
        command(child);
}

void CMainFrame::OnNextPane()
{
    // With two panes, the next and the previous pane are the same one.
    CChildFrame* child = ActiveChild();
    if (!child)
        return;
    CPicPartView* part = child->GetPartView();
    CPicShowView* show = child->GetShowView();
    if (!part || !show)
        return;
    // Asks the document window for its focus widget, which is remembered even while the keyboard
    // focus is elsewhere, for instance in the toolbar.
    const QWidget* focus = child->focusWidget();
    // A widget inside the part view, such as a text field, counts as that pane. If nothing has had
    // the focus yet, the part view receives it.
    const bool inPart = focus && (focus == part || part->isAncestorOf(focus));
    if (inPart)
        show->setFocus(Qt::OtherFocusReason);
    else
        part->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::OnArrangeIcons()
{
    // The MDI area lines up its minimised windows along the bottom whenever
    // it is resized; a resize to the same size asks for just that.
    QResizeEvent resize(m_mdiArea->size(), m_mdiArea->size());
    QCoreApplication::sendEvent(m_mdiArea, &resize);
}

// Runs in two rounds: all questions first, then all closing. A refusal for the last document
// therefore still finds every window open, though an export chosen for an earlier one has been
// done.
void CMainFrame::closeEvent(QCloseEvent* e)
{
    // Every document with work not exported is asked about once; "取消" for
    // any of them keeps the program running with every window open.
    QList<CKorvelDoc*> docs;
    // Collects each document once, as one with several windows would otherwise be asked about
    // several times.
    for (CChildFrame* child : ChildFrames()) {
        if (!docs.contains(child->GetDocument()))
            docs.append(child->GetDocument());
    }
    for (CKorvelDoc* doc : docs) {
        if (!MayDiscard(doc)) {
            e->ignore();
            return;
        }
    }
    // Every document has passed by now, so all are marked as accepted while the windows close;
    // eventFilter would otherwise repeat the question for each last window.
    m_discardAccepted = QList<const CKorvelDoc*>(docs.cbegin(), docs.cend());
    m_mdiArea->closeAllSubWindows();
    m_discardAccepted.clear();
    e->accept();
}

// One local file among the dragged items is enough to accept. The type is not checked here, so a
// file that is no picture is dealt with when it is opened. Left unaccepted, the drag cannot be
// dropped on the window.
void CMainFrame::dragEnterEvent(QDragEnterEvent* e)
{
    const QMimeData* mime = e->mimeData();
    if (mime && mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile()) {
                e->acceptProposedAction();
                return;
            }
        }
    }
}

void CMainFrame::dropEvent(QDropEvent* e)
{
    const QMimeData* mime = e->mimeData();
    if (!mime || !mime->hasUrls())
        return;
    QStringList paths;
    // A mixed drop can hold web addresses beside files; only local paths are passed on, in the
    // order they were dropped.
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    e->acceptProposedAction();
    // Opened after the drop has finished, so a message box about a bad
    // file does not run inside the drag's own event handling.
    QTimer::singleShot(0, this, [this, paths]() { emit filesDropped(paths); });
}
