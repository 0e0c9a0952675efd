#include "app/CMainFrame.h"

#include "app/CChildFrame.h"
#include "app/CKorvelApp.h"
#include "doc/CKorvelDoc.h"
#include "doc/SaveFolders.h"
#include "toolbar/CTopToolBar.h"
#include "views/CKorvelView.h"
#include "views/CPicPartView.h"
#include "views/CPicShowView.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>

namespace {

const QString kIdle = QStringLiteral("就绪");

// Commands without a prompt of their own show a blank message pane while
// their menu item is highlighted; an empty tip would mean "idle" instead.
const QString kNoPrompt = QStringLiteral(" ");

} // namespace

CMainFrame::CMainFrame(CKorvelApp& app, QWidget* parent)
    : QMainWindow(parent)
    , m_app(app)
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
    connect(m_wndTopToolBar, &CTopToolBar::openRequested, &m_app, &CKorvelApp::OnFileOpen);
    connect(m_wndTopToolBar, &CTopToolBar::saveRequested, &m_app, &CKorvelApp::OnFileSave);

    CreateStatusBar();
    CreateMenus();
    CreateAccelerators();
    UpdateRecentFileMenu();
    UpdateMenuState();
    LoadDefaultSaveFolder();

    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
        UpdateMenuState();
        UpdateFrameTitles();
    });
}

CMainFrame::~CMainFrame()
{
    // The document windows go before anything else of the frame, while the
    // documents they show are still alive.
    const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList();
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
    m_wndMessagePane->repaint();
}

QString CMainFrame::StatusText() const
{
    return m_wndMessagePane->text();
}

QAction* CMainFrame::CommandAction(int id) const
{
    if (QAction* a = m_commands.value(id))
        return a;
    return m_keys.value(id);
}

QAction* CMainFrame::MakeCommand(int id, const QString& text, const QString& prompt)
{
    auto* action = new QAction(text, this);
    action->setData(id);
    action->setStatusTip(prompt.isEmpty() ? kNoPrompt : prompt);
    m_commands.insert(id, action);
    return action;
}

QAction* CMainFrame::MakeKey(int id, const QList<QKeySequence>& keys)
{
    auto* action = new QAction(this);
    action->setData(id);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    m_keys.insert(id, action);
    return action;
}

void CMainFrame::CreateMenus()
{
    QAction* fileNew
        = MakeCommand(ID_FILE_NEW, QStringLiteral("新建\tCtrl+N(&N)"), QStringLiteral("创建新文档"));
    QAction* fileOpen
        = MakeCommand(ID_FILE_OPEN, QStringLiteral("打开...\tCtrl+O(&O)"), QStringLiteral("打开现有文档"));
    QAction* fileClose
        = MakeCommand(ID_FILE_CLOSE, QStringLiteral("关闭(&C)"), QStringLiteral("关闭活动文档"));
    QAction* fileSave
        = MakeCommand(ID_FILE_SAVE, QStringLiteral("保存\tCtrl+S(&S)"), QStringLiteral("保存活动文档"));
    QAction* appExit
        = MakeCommand(ID_APP_EXIT, QStringLiteral("退出(&X)"), QStringLiteral("退出应用程序；提示保存文档"));
    QAction* viewToolBar
        = MakeCommand(ID_VIEW_TOOLBAR, QStringLiteral("工具栏(&T)"), QStringLiteral("显示或隐藏工具栏"));
    QAction* viewStatusBar
        = MakeCommand(ID_VIEW_STATUS_BAR, QStringLiteral("状态栏(&S)"), QStringLiteral("显示或隐藏状态栏"));
    QAction* appAbout = MakeCommand(
        ID_APP_ABOUT, QStringLiteral("关于 Korvel(&A)..."), QStringLiteral("显示程序信息、版本号和版权"));
    QAction* zoomIn = MakeCommand(ID_SHOW_ZOOMIN, QStringLiteral("放大\tCtrl+1"), QString());
    QAction* zoomOut = MakeCommand(ID_SHOW_ZOOMOUT, QStringLiteral("缩小\tCtrl+2"), QString());
    QAction* fitCanvas = MakeCommand(ID_SHOW_FITCANVAS, QStringLiteral("满画布显示\tCtrl+3"), QString());
    QAction* actualPixels = MakeCommand(ID_SHOW_ACTUALPIXELS, QStringLiteral("实际像素\tCtrl+4"), QString());
    QAction* imageBright = MakeCommand(ID_IMAGE_BRIGHTCONTRAST, QStringLiteral("亮度/对比度"), QString());
    QAction* imageRotate = MakeCommand(ID_IMAGE_ROTATE, QStringLiteral("图像旋转"), QString());
    QAction* layerBright = MakeCommand(ID_LAYER_BRIGHTCONTRAST, QStringLiteral("亮度/对比度"), QString());
    QAction* layerRotate = MakeCommand(ID_LAYER_ROTATE, QStringLiteral("图层旋转"), QString());
    QAction* deleteLast
        = MakeCommand(ID_UNDO_DELETELAST, QStringLiteral("删除上次选择图层\tCtrl+Z"), QString());
    QAction* clearAll = MakeCommand(ID_UNDO_CLEARALL, QStringLiteral("清除所有图层\tCtrl+Q"), QString());
    QAction* deleteSelected
        = MakeCommand(ID_UNDO_DELETESELECTED, QStringLiteral("删除选定图层\tDel"), QString());
    QAction* windowNew = MakeCommand(
        ID_WINDOW_NEW, QStringLiteral("新建窗口(&N)"), QStringLiteral("为活动文档打开另一个窗口"));
    QAction* cascade
        = MakeCommand(ID_WINDOW_CASCADE, QStringLiteral("层叠(&C)"), QStringLiteral("以重叠方式排列窗口"));
    QAction* tile = MakeCommand(
        ID_WINDOW_TILE_HORZ, QStringLiteral("平铺(&T)"), QStringLiteral("以非重叠的平铺方式排列窗口"));
    QAction* arrange = MakeCommand(
        ID_WINDOW_ARRANGE, QStringLiteral("排列图标(&A)"), QStringLiteral("在窗口底部排列图标"));

    viewToolBar->setCheckable(true);
    viewStatusBar->setCheckable(true);

    // The recent files stand where "最近的文件" is; it shows, greyed, while
    // the list is empty.
    m_mruPlaceholder
        = MakeCommand(ID_FILE_MRU_FILE1, QStringLiteral("最近的文件"), QStringLiteral("打开此文档"));
    m_mruPlaceholder->setEnabled(false);
    for (int i = 0; i < CRecentFileList::kMaxEntries; ++i) {
        auto* mru = new QAction(this);
        mru->setData(ID_FILE_MRU_FILE1 + i);
        mru->setStatusTip(QStringLiteral("打开此文档"));
        connect(mru, &QAction::triggered, this, [this, i]() { m_app.OnOpenRecentFile(i); });
        m_mruActions.append(mru);
    }
    auto addRecent = [this](QMenu* menu) {
        menu->addAction(m_mruPlaceholder);
        menu->addActions(m_mruActions);
    };

    // Menu 128: no document window.
    {
        auto* file = new QMenu(QStringLiteral("文件(&F)"), this);
        file->addAction(fileNew);
        file->addAction(fileOpen);
        file->addSeparator();
        addRecent(file);
        file->addSeparator();
        file->addAction(fileClose);
        file->addAction(appExit);
        auto* view = new QMenu(QStringLiteral("视图(&V)"), this);
        view->addAction(viewToolBar);
        view->addAction(viewStatusBar);
        connect(view, &QMenu::aboutToShow, this, &CMainFrame::UpdateViewMenu);
        auto* help = new QMenu(QStringLiteral("帮助(&H)"), this);
        help->addAction(appAbout);
        m_menu128 = { file, view, help };
    }
    // Menu 129: a document window is active.
    {
        auto* file = new QMenu(QStringLiteral("文件(&F)"), this);
        file->addAction(fileNew);
        file->addAction(fileOpen);
        file->addAction(fileClose);
        file->addAction(fileSave);
        file->addSeparator();
        addRecent(file);
        file->addSeparator();
        file->addAction(appExit);
        auto* view = new QMenu(QStringLiteral("视图(&V)"), this);
        view->addAction(viewToolBar);
        view->addAction(viewStatusBar);
        connect(view, &QMenu::aboutToShow, this, &CMainFrame::UpdateViewMenu);
        auto* show = new QMenu(QStringLiteral("显示(&S)"), this);
        show->addActions({ zoomIn, zoomOut, fitCanvas, actualPixels });
        auto* image = new QMenu(QStringLiteral("图像调整(&X)"), this);
        image->addActions({ imageBright, imageRotate });
        auto* layer = new QMenu(QStringLiteral("图层调整(&C)"), this);
        layer->addActions({ layerBright, layerRotate });
        auto* undo = new QMenu(QStringLiteral("撤销(&Z)"), this);
        undo->addActions({ deleteLast, clearAll, deleteSelected });
        m_windowMenu = new QMenu(QStringLiteral("窗口(&W)"), this);
        m_windowMenu->addActions({ windowNew, cascade, tile, arrange });
        connect(m_windowMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateWindowMenu);
        auto* help = new QMenu(QStringLiteral("帮助(&H)"), this);
        help->addAction(appAbout);
        m_menu129 = { file, view, show, image, layer, undo, m_windowMenu, help };
    }

    connect(fileNew, &QAction::triggered, &m_app, &CKorvelApp::OnFileNew);
    connect(fileOpen, &QAction::triggered, &m_app, &CKorvelApp::OnFileOpen);
    connect(fileSave, &QAction::triggered, &m_app, &CKorvelApp::OnFileSave);
    connect(fileClose, &QAction::triggered, this, [this]() {
        if (CKorvelDoc* doc = ActiveDocument())
            CloseDocument(doc);
    });
    connect(appExit, &QAction::triggered, this, &QWidget::close);
    connect(appAbout, &QAction::triggered, &m_app, &CKorvelApp::OnAppAbout);
    connect(viewToolBar, &QAction::triggered, this, [this](bool on) { m_wndTopToolBar->setVisible(on); });
    connect(viewStatusBar, &QAction::triggered, this, [this](bool on) { statusBar()->setVisible(on); });
    connect(windowNew, &QAction::triggered, &m_app, &CKorvelApp::OnWindowNew);
    connect(cascade, &QAction::triggered, m_mdiArea, &QMdiArea::cascadeSubWindows);
    connect(tile, &QAction::triggered, m_mdiArea, &QMdiArea::tileSubWindows);
    connect(arrange, &QAction::triggered, this, &CMainFrame::OnArrangeIcons);

    const std::pair<QAction*, void (CKorvelView::*)()> viewCommands[] = {
        { zoomIn, &CKorvelView::OnShowZoomIn },
        { zoomOut, &CKorvelView::OnShowZoomOut },
        { fitCanvas, &CKorvelView::OnShowFitCanvas },
        { actualPixels, &CKorvelView::OnShowActualPixels },
        { imageBright, &CKorvelView::OnImageBrightContrast },
        { imageRotate, &CKorvelView::OnImageRotate },
        { layerBright, &CKorvelView::OnLayerBrightContrast },
        { layerRotate, &CKorvelView::OnLayerRotate },
        { deleteLast, &CKorvelView::OnUndoDeleteLast },
        { clearAll, &CKorvelView::OnUndoClearAll },
        { deleteSelected, &CKorvelView::OnUndoDeleteSelected },
    };
    for (const auto& [action, command] : viewCommands)
        connect(action, &QAction::triggered, this, [this, command = command]() { RouteToView(command); });

    UpdateViewMenu();
}

void CMainFrame::CreateAccelerators()
{
    // One key table for the whole program, active whatever menu shows.
    // Copy, cut and paste have no handler: their keys do nothing here,
    // while a text field keeps its own editing keys.
    const auto forward = [this](int id, const QList<QKeySequence>& keys) {
        QAction* key = MakeKey(id, keys);
        QAction* command = m_commands.value(id);
        connect(key, &QAction::triggered, this, [this, command]() {
            // Only the commands of the menu on show, as a menu-less command
            // has nowhere to go.
            if (command && command->isEnabled())
                command->trigger();
        });
    };
    forward(ID_FILE_NEW, { QKeySequence(Qt::CTRL | Qt::Key_N) });
    forward(ID_FILE_OPEN, { QKeySequence(Qt::CTRL | Qt::Key_O) });
    forward(ID_FILE_SAVE, { QKeySequence(Qt::CTRL | Qt::Key_S) });
    forward(ID_SHOW_ZOOMIN, { QKeySequence(Qt::CTRL | Qt::Key_1) });
    forward(ID_SHOW_ZOOMOUT, { QKeySequence(Qt::CTRL | Qt::Key_2) });
    forward(ID_SHOW_FITCANVAS, { QKeySequence(Qt::CTRL | Qt::Key_3) });
    forward(ID_SHOW_ACTUALPIXELS, { QKeySequence(Qt::CTRL | Qt::Key_4) });
    forward(ID_UNDO_DELETELAST, { QKeySequence(Qt::CTRL | Qt::Key_Z) });
    forward(ID_UNDO_CLEARALL, { QKeySequence(Qt::CTRL | Qt::Key_Q) });
    forward(ID_UNDO_DELETESELECTED, { QKeySequence(Qt::Key_Delete) });

    QAction* next = MakeKey(ID_NEXT_PANE, { QKeySequence(Qt::Key_F6) });
    QAction* prev = MakeKey(ID_PREV_PANE, { QKeySequence(Qt::SHIFT | Qt::Key_F6) });
    connect(next, &QAction::triggered, this, &CMainFrame::OnNextPane);
    connect(prev, &QAction::triggered, this, &CMainFrame::OnNextPane);

    MakeKey(ID_EDIT_COPY, { QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert) });
    MakeKey(ID_EDIT_CUT, { QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete) });
    MakeKey(ID_EDIT_PASTE, { QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert) });
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    m_wndMessagePane = new QLabel(kIdle, bar);
    m_wndMessagePane->setObjectName(QStringLiteral("MessagePane"));
    m_wndMessagePane->setMinimumWidth(1);
    bar->addWidget(m_wndMessagePane, 1);
    // Lock-key panes. The lock state is not something the window system
    // tells every platform, so they show their names greyed, as when off.
    for (const char* name : { "CAP", "NUM", "SCRL" }) {
        auto* pane = new QLabel(QString::fromLatin1(name), bar);
        pane->setObjectName(QString::fromLatin1(name));
        pane->setAlignment(Qt::AlignCenter);
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        pane->setEnabled(false);
        bar->addPermanentWidget(pane);
    }
}

bool CMainFrame::event(QEvent* e)
{
    // Menu prompts go to the message pane; "就绪" when there is none.
    if (e->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        SetStatusText(tip.isEmpty() ? kIdle : tip);
        return true;
    }
    return QMainWindow::event(e);
}

void CMainFrame::SetMenu(int id)
{
    if (m_nCurrentMenu == id)
        return;
    m_nCurrentMenu = id;
    QMenuBar* bar = menuBar();
    bar->clear();
    for (QMenu* menu : (id == IDR_DOCTYPE ? m_menu129 : m_menu128))
        bar->addMenu(menu);
}

void CMainFrame::UpdateMenuState()
{
    const bool any = !m_mdiArea->subWindowList().isEmpty();
    SetMenu(any ? IDR_DOCTYPE : IDR_MAINFRAME);
    // Nothing to close or save without a document window.
    m_commands.value(ID_FILE_CLOSE)->setEnabled(any);
    m_commands.value(ID_FILE_SAVE)->setEnabled(any);
}

void CMainFrame::UpdateViewMenu()
{
    m_commands.value(ID_VIEW_TOOLBAR)->setChecked(!m_wndTopToolBar->isHidden());
    m_commands.value(ID_VIEW_STATUS_BAR)->setChecked(!statusBar()->isHidden());
}

void CMainFrame::UpdateWindowMenu()
{
    // The open document windows, numbered, the active one checked.
    qDeleteAll(m_windowListActions);
    m_windowListActions.clear();
    const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList();
    if (windows.isEmpty())
        return;
    m_windowListActions.append(m_windowMenu->addSeparator());
    QMdiSubWindow* current = m_mdiArea->currentSubWindow();
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* w = windows[i];
        QAction* a = m_windowMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == current);
        a->setStatusTip(QStringLiteral("激活此窗口"));
        connect(a, &QAction::triggered, this, [this, w = QPointer<QMdiSubWindow>(w)]() {
            if (w)
                m_mdiArea->setActiveSubWindow(w);
        });
        m_windowListActions.append(a);
    }
}

void CMainFrame::UpdateRecentFileMenu()
{
    const QStringList& entries = m_app.RecentFiles().Entries();
    m_mruPlaceholder->setVisible(entries.isEmpty());
    for (int i = 0; i < m_mruActions.size(); ++i) {
        QAction* a = m_mruActions[i];
        if (i < entries.size()) {
            QString shown = QDir::toNativeSeparators(entries[i]);
            if (shown.size() > 60)
                shown = shown.left(20) + QStringLiteral("...") + shown.right(37);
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
    return qobject_cast<CChildFrame*>(m_mdiArea->currentSubWindow());
}

CKorvelDoc* CMainFrame::ActiveDocument() const
{
    CChildFrame* child = ActiveChild();
    return child ? child->GetDocument() : nullptr;
}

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

CChildFrame* CMainFrame::CreateChildFrame(CKorvelDoc* doc)
{
    auto* child = new CChildFrame(doc, this);
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->setWindowIcon(windowIcon());
    // After the MDI area's own title handling of maximise and restore.
    connect(child, &QMdiSubWindow::windowStateChanged, this,
        [this]() { QTimer::singleShot(0, this, &CMainFrame::UpdateFrameTitles); });
    m_mdiArea->addSubWindow(child);
    m_app.Documents().AddWindow(doc);
    connect(child, &QObject::destroyed, this, [this, doc]() {
        // Released on the next turn of the event loop, once the window and
        // its panes are entirely gone.
        QTimer::singleShot(0, this, [this, doc]() { OnChildDestroyed(doc); });
    });

    // A new window takes three quarters of the area; a picture then sizes it
    // to fit in its first update.
    const QSize area = m_mdiArea->viewport()->size();
    child->resize(qMax(320, area.width() * 3 / 4), qMax(240, area.height() * 3 / 4));
    child->show();
    m_mdiArea->setActiveSubWindow(child);
    child->OnInitialUpdate();
    UpdateMenuState();
    UpdateFrameTitles();
    return child;
}

void CMainFrame::ActivateDocument(CKorvelDoc* doc)
{
    const QList<CChildFrame*> frames = ChildFrames(doc);
    if (frames.isEmpty())
        return;
    CChildFrame* child = frames.first();
    if (child->isMinimized())
        child->showNormal();
    m_mdiArea->setActiveSubWindow(child);
}

void CMainFrame::CloseDocument(CKorvelDoc* doc)
{
    for (CChildFrame* child : ChildFrames(doc))
        child->close();
}

void CMainFrame::OnChildDestroyed(CKorvelDoc* doc)
{
    m_app.Documents().ReleaseWindow(doc);
    UpdateMenuState();
    UpdateFrameTitles();
}

void CMainFrame::UpdateFrameTitles()
{
    // A document's windows carry its title, numbered ":1", ":2" ... while
    // there is more than one; the main window adds the active document's.
    QHash<const CKorvelDoc*, QList<CChildFrame*>> byDoc;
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
    CKorvelDoc* doc = active ? active->GetDocument() : nullptr;
    if (!active || !doc)
        setWindowTitle(QStringLiteral("Korvel"));
    else if (active->isMaximized())
        setWindowTitle(QStringLiteral("Korvel - [%1]").arg(active->windowTitle()));
    else
        setWindowTitle(QStringLiteral("Korvel - %1").arg(doc->GetTitle()));
}

CKorvelView* CMainFrame::ActiveView() const
{
    CChildFrame* child = ActiveChild();
    if (!child)
        return nullptr;
    CPicPartView* part = child->GetPartView();
    CPicShowView* show = child->GetShowView();
    const QWidget* focus = child->focusWidget();
    if (part && focus && (focus == part || part->isAncestorOf(focus)))
        return part;
    if (show)
        return show;
    return part;
}

void CMainFrame::RouteToView(void (CKorvelView::*command)())
{
    if (CKorvelView* view = ActiveView())
        (view->*command)();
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
    const QWidget* focus = child->focusWidget();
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

void CMainFrame::closeEvent(QCloseEvent* e)
{
    // No document is ever modified: every window closes without a question.
    m_mdiArea->closeAllSubWindows();
    e->accept();
}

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
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    e->acceptProposedAction();
    // Opened after the drop has finished, so a message box about a bad
    // file does not run inside the drag's own event handling.
    QTimer::singleShot(0, this, [this, paths]() {
        for (const QString& path : paths)
            m_app.OpenDocumentFile(path);
    });
}
