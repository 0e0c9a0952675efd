#pragma once

#include "doc/CDocManager.h"
#include "doc/CRecentFileList.h"
#include "image/PictureStrip.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class CChildFrame;
class CKorvelDoc;
class CMainFrame;
class UiLanguage;
class QWidget;

// The application: start-up, the documents, the recent-file list, and the
// commands that make or find documents (New, Open, Save, About, New Window).
class CKorvelApp : public QObject {
    Q_OBJECT
public:
    // Asks for the picture to open; an empty string cancels.
    using FileChooser = std::function<QString(QWidget* parent)>;

    CKorvelApp();
    ~CKorvelApp() override;

    // Creates the main window, shown maximised, and then, once the event
    // loop runs, opens every picture named on the command line (the file
    // manager's "open with") as File > Open would. False when the main
    // window cannot be created.
    bool InitInstance(const QStringList& arguments);

    CMainFrame* GetMainWnd() const { return m_pMainWnd.get(); }
    CDocManager& Documents() { return m_docManager; }
    CRecentFileList& RecentFiles() { return m_recentFiles; }

    // Replaces the file-open dialog (tests script it).
    void SetFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    // Asks for the pictures to join and how; false cancels.
    using JoinChooser = std::function<bool(QWidget* parent, QStringList* pages, PictureStrip::Settings* settings)>;
    // Replaces the 拼接打开 dialog (tests script it).
    void SetJoinChooser(JoinChooser chooser) { m_joinChooser = std::move(chooser); }

    void OnFileNew();
    void OnFileOpen();
    // 文件 › 拼接打开...: the chosen pictures as one document, in a new window.
    void OnFileJoinOpen();
    // Opens pages joined as one document (CKorvelDoc::BeginOpenJoined) in
    // a new window; a set that cannot be joined gets a message and no
    // window. Returns the document, or nullptr.
    CKorvelDoc* OpenJoined(const QStringList& pages, const PictureStrip::Settings& settings);
    void OnFileSave();
    void OnAppAbout();
    void OnWindowNew();
    void OnOpenRecentFile(int index);
    // Opens path in a new document window, or brings its window to the
    // front when the file is already open. A file that is not a picture
    // gets a message naming it and the reason, no window and no recent
    // entry. Returns the document, or nullptr.
    CKorvelDoc* OpenDocumentFile(const QString& path);

private:
    static QString ChooseFile(QWidget* parent);
    // OpenDocumentFile without the message box: on failure, its text.
    CKorvelDoc* OpenWithoutMessage(const QString& path, QString* failure);
    void OpenCommandLineFiles(const QStringList& arguments);
    // Shows doc's window once its picture is known and waits for the load
    // to end. False when it failed (*reason says why; empty: cancelled) or
    // its window was closed meanwhile.
    bool WaitForLoad(const std::shared_ptr<CKorvelDoc>& doc, QString* reason);
    // The batch export of doc with the real dialogs.
    void ExportDocument(CKorvelDoc* doc);
    // A window for a picture just opened, fitted to it when the user chose so.
    CChildFrame* ShowOpened(const std::shared_ptr<CKorvelDoc>& doc);

    // The interface language, ours and Qt's own texts (standard buttons,
    // the file dialog); first, so every window is made in it.
    std::unique_ptr<UiLanguage> m_language;
    CDocManager m_docManager;
    CRecentFileList m_recentFiles;
    std::unique_ptr<CMainFrame> m_pMainWnd;
    FileChooser m_fileChooser;
    JoinChooser m_joinChooser;
};
