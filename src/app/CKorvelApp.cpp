#include "app/CKorvelApp.h"

#include "app/CAboutDlg.h"
#include "app/CDlgJoinOpen.h"
#include "app/CMainFrame.h"
#include "doc/CKorvelDoc.h"
#include "export/DialogExportUi.h"
#include "base/JobProgress.h"
#include "base/UiLanguage.h"
#include "ui/KorvelMessageBox.h"
#include "ui/StatusProgress.h"
#include "views/CChildFrame.h"
#include "views/CPicShowView.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <QUrl>

// The icon lives in the widgets library; a static library's resources
// must be registered by name.
static void InitResources()
{
    Q_INIT_RESOURCE(korvel);
}

CKorvelApp::CKorvelApp()
{
    InitResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/korvel/korvel.png")));
    m_language = std::make_unique<UiLanguage>(UiLanguage::Chosen());
}

CKorvelApp::~CKorvelApp() = default;

bool CKorvelApp::InitInstance(const QStringList& arguments)
{
    m_pMainWnd = std::make_unique<CMainFrame>();
    const std::pair<int, void (CKorvelApp::*)()> commands[] = {
        { CMainFrame::ID_FILE_NEW, &CKorvelApp::OnFileNew },
        { CMainFrame::ID_FILE_OPEN, &CKorvelApp::OnFileOpen },
        { CMainFrame::ID_FILE_JOINOPEN, &CKorvelApp::OnFileJoinOpen },
        { CMainFrame::ID_FILE_SAVE, &CKorvelApp::OnFileSave },
        { CMainFrame::ID_APP_ABOUT, &CKorvelApp::OnAppAbout },
        { CMainFrame::ID_WINDOW_NEW, &CKorvelApp::OnWindowNew },
    };
    for (const auto& [id, handler] : commands)
        connect(m_pMainWnd->CommandAction(id), &QAction::triggered, this, handler);
    connect(m_pMainWnd.get(), &CMainFrame::recentFileRequested, this, &CKorvelApp::OnOpenRecentFile);
    // "先导出" in the question before a window closes.
    m_pMainWnd->SetExporter([this](CKorvelDoc* doc) { ExportDocument(doc); });
    connect(m_pMainWnd.get(), &CMainFrame::filesDropped, this, [this](const QStringList& paths) {
        for (const QString& path : paths)
            OpenDocumentFile(path);
    });
    m_pMainWnd->UpdateRecentFileMenu(m_recentFiles.Entries());
    // A sensible size to come back to from maximised, and the size used
    // where no window manager maximises anything.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        m_pMainWnd->resize(avail.width() * 9 / 10, avail.height() * 9 / 10);
        m_pMainWnd->move(avail.center() - m_pMainWnd->rect().center());
    }
    m_pMainWnd->showMaximized();
    m_pMainWnd->setWindowTitle(QStringLiteral("Korvel"));
    // From the event loop, so the main window shows before a large
    // picture keeps it busy.
    QTimer::singleShot(0, m_pMainWnd.get(), [this, arguments]() { OpenCommandLineFiles(arguments); });
    return true;
}

void CKorvelApp::OpenCommandLineFiles(const QStringList& arguments)
{
    // Options are not ours to refuse (a desktop may add its own); every
    // other argument names a picture.
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("file"), QString());
    parser.parse(arguments);
    // Every picture that opens comes first; the messages for the others
    // follow, so one bad file holds none of the rest back.
    QStringList failures;
    for (const QString& argument : parser.positionalArguments()) {
        if (argument.isEmpty())
            continue;
        const QUrl url(argument);
        const QString path = url.isLocalFile() ? url.toLocalFile() : QFileInfo(argument).absoluteFilePath();
        QString failure;
        if (!OpenWithoutMessage(path, &failure) && !failure.isEmpty())
            failures << failure;
    }
    for (const QString& failure : failures)
        KorvelMessageBox::Show(m_pMainWnd.get(), failure);
}

void CKorvelApp::OnFileNew()
{
    std::shared_ptr<CKorvelDoc> doc = m_docManager.NewDocument();
    if (doc && m_pMainWnd)
        m_pMainWnd->CreateChildFrame(std::move(doc));
}

void CKorvelApp::OnFileOpen()
{
    QWidget* parent = m_pMainWnd.get();
    const QString path = m_fileChooser ? m_fileChooser(parent) : ChooseFile(parent);
    if (!path.isEmpty())
        OpenDocumentFile(path);
}

QString CKorvelApp::ChooseFile(QWidget* parent)
{
    // The dialog shows the filter's own name; the patterns behind it match
    // in any letter case.
    QFileDialog dialog(parent, tr("打开"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    // The first filter is the one the dialog opens with; the others add
    // the formats read beside JPEG and BMP.
    dialog.setNameFilters({ tr("图片类型(*.jpg;*.bmp) (*.jpg *.bmp)"),
        tr("所有图片(*.jpg;*.bmp;*.png;*.tif;*.webp) (*.jpg *.jpeg *.bmp *.png *.tif *.tiff *.webp)"),
        tr("PNG 图片(*.png) (*.png)"), tr("TIFF 图片(*.tif;*.tiff) (*.tif *.tiff)"), tr("WebP 图片(*.webp) (*.webp)") });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

CKorvelDoc* CKorvelApp::OpenDocumentFile(const QString& path)
{
    QString failure;
    CKorvelDoc* doc = OpenWithoutMessage(path, &failure);
    if (!doc && !failure.isEmpty())
        KorvelMessageBox::Show(m_pMainWnd.get(), failure);
    return doc;
}

CKorvelDoc* CKorvelApp::OpenWithoutMessage(const QString& path, QString* failure)
{
    if (!m_pMainWnd || path.isEmpty())
        return nullptr;
    if (std::shared_ptr<CKorvelDoc> open = m_docManager.FindDocument(path)) {
        if (!m_pMainWnd->ChildFrames(open.get()).isEmpty())
            m_pMainWnd->ActivateDocument(open.get());
        else
            ShowOpened(open);
        return open.get();
    }

    // The picture opens in the background while the window goes on; its
    // window shows once the file is known to be a picture (see
    // PictureLoader), and this call returns once the load has ended.
    QString reason;
    std::shared_ptr<CKorvelDoc> doc = m_docManager.StartOpening(path, &reason);
    bool loaded = false;
    // Loaded, but with its window closed meanwhile, it counts as cancelled.
    if (doc)
        loaded = WaitForLoad(doc, &reason);
    if (!loaded) {
        if (!doc && reason.isEmpty())
            reason = tr("文件不是可以识别的 JPEG、BMP、PNG、TIFF 或 WebP 图片。");
        // Cancelled: nothing to say.
        if (!reason.isEmpty())
            *failure = tr("无法打开图片文件“%1”。\n%2").arg(QDir::toNativeSeparators(path), reason);
        return nullptr;
    }
    m_recentFiles.Add(doc->GetPathName());
    m_pMainWnd->UpdateRecentFileMenu(m_recentFiles.Entries());
    return doc.get();
}

bool CKorvelApp::WaitForLoad(const std::shared_ptr<CKorvelDoc>& doc, QString* reason)
{
    CKorvelDoc* d = doc.get();
    bool loaded = false;
    StatusProgress* progress = m_pMainWnd->Progress();
    progress->Track(
        d, tr("正在打开 %1").arg(d->GetTitle()),
        [d] { return d->LoadProgress() ? d->LoadProgress()->PerMille() : -1; }, [d] { d->CancelLoad(); });
    QEventLoop wait;
    connect(d, &CKorvelDoc::loadOpened, &wait, [this, doc]() {
        CChildFrame* child = ShowOpened(doc);
        // Closing the last window of a picture still opening stops it.
        connect(child, &QObject::destroyed, doc.get(), [this, d = doc.get()]() {
            QTimer::singleShot(0, d, [this, d]() {
                if (m_pMainWnd && m_pMainWnd->ChildFrames(d).isEmpty())
                    d->CancelLoad();
            });
        });
    });
    connect(d, &CKorvelDoc::loadFinished, &wait, [&](bool ok, const QString& why) {
        loaded = ok;
        *reason = why;
        wait.quit();
    });
    wait.exec();
    progress->Untrack(d);
    if (!loaded) {
        d->CancelLoad(); // the loop may have ended because the program is ending
        for (CChildFrame* child : m_pMainWnd->ChildFrames(d))
            child->close();
        return false;
    }
    // Its window may have been closed meanwhile.
    return !m_pMainWnd->ChildFrames(d).isEmpty();
}

void CKorvelApp::OnFileJoinOpen()
{
    QWidget* parent = m_pMainWnd.get();
    QStringList pages;
    PictureStrip::Settings settings;
    bool chosen = false;
    if (m_joinChooser) {
        chosen = m_joinChooser(parent, &pages, &settings);
    } else {
        CDlgJoinOpen dlg(parent);
        chosen = dlg.DoModal() == CDlgJoinOpen::IDOK;
        pages = dlg.Pages();
        settings = dlg.Settings();
    }
    if (chosen && !pages.isEmpty())
        OpenJoined(pages, settings);
}

CKorvelDoc* CKorvelApp::OpenJoined(const QStringList& pages, const PictureStrip::Settings& settings)
{
    if (!m_pMainWnd || pages.isEmpty())
        return nullptr;
    QString reason;
    std::shared_ptr<CKorvelDoc> doc = m_docManager.StartJoining(pages, settings, &reason);
    if (doc && WaitForLoad(doc, &reason))
        return doc.get(); // no recent entry: the list holds files
    if (!reason.isEmpty())
        KorvelMessageBox::Show(m_pMainWnd.get(), tr("无法拼接打开这些图片。\n%1").arg(reason));
    return nullptr;
}

void CKorvelApp::OnOpenRecentFile(int index)
{
    const QStringList entries = m_recentFiles.Entries();
    if (index < 0 || index >= entries.size())
        return;
    const QString path = entries[index];
    if (!OpenDocumentFile(path)) {
        // A file that no longer opens leaves the list.
        const int at = m_recentFiles.Entries().indexOf(path);
        m_recentFiles.Remove(at);
        if (m_pMainWnd)
            m_pMainWnd->UpdateRecentFileMenu(m_recentFiles.Entries());
    }
}

void CKorvelApp::OnFileSave()
{
    if (!m_pMainWnd)
        return;
    if (CKorvelDoc* doc = m_pMainWnd->ActiveDocument())
        ExportDocument(doc);
}

void CKorvelApp::ExportDocument(CKorvelDoc* doc)
{
    if (!m_pMainWnd || !doc)
        return;
    DialogExportUi ui(m_pMainWnd.get());
    doc->OnFileSave(ui);
}

CChildFrame* CKorvelApp::ShowOpened(const std::shared_ptr<CKorvelDoc>& doc)
{
    CChildFrame* child = m_pMainWnd->CreateChildFrame(doc);
    if (m_pMainWnd->GetPreferences().fitOnOpen && child && child->GetShowView())
        child->GetShowView()->FitToWindow(false);
    return child;
}

void CKorvelApp::OnAppAbout()
{
    CAboutDlg dlg(m_pMainWnd.get());
    dlg.exec();
}

void CKorvelApp::OnWindowNew()
{
    if (!m_pMainWnd)
        return;
    if (CChildFrame* child = m_pMainWnd->ActiveChild())
        m_pMainWnd->CreateChildFrame(child->Document());
}
