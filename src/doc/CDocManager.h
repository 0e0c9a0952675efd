#pragma once

#include "image/PictureStrip.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CKorvelDoc;

// The open documents. A document is made by File > New or File > Open and
// belongs to the windows that show it (they share its ownership); it lives
// until the last of them is gone. The manager only keeps track of the
// documents that are still alive, to find an open file again.
class CDocManager {
public:
    CDocManager();
    ~CDocManager();
    CDocManager(const CDocManager&) = delete;
    CDocManager& operator=(const CDocManager&) = delete;

    // A new empty document titled Korvel1, Korvel2, ... (the number runs on
    // for the life of the program).
    std::shared_ptr<CKorvelDoc> NewDocument();
    // The document already showing path, if any (same file, however named).
    std::shared_ptr<CKorvelDoc> FindDocument(const QString& path) const;
    // A new document with the picture at path, titled with its file name.
    // Null, with *reason set, when the file is not a picture we can read.
    std::shared_ptr<CKorvelDoc> OpenDocument(const QString& path, QString* reason);
    // The same, the picture opening in the background (CKorvelDoc::BeginOpen):
    // the document is titled and found by FindDocument at once. Null, with
    // *reason, only when no worker thread could be had.
    std::shared_ptr<CKorvelDoc> StartOpening(const QString& path, QString* reason);
    // Pictures joined into one document (CKorvelDoc::BeginOpenJoined),
    // titled with the first one's name and how many there are. It has no
    // file of its own: FindDocument never finds it, and every call makes a
    // new one.
    std::shared_ptr<CKorvelDoc> StartJoining(const QStringList& pages, const PictureStrip::Settings& settings, QString* reason);
    // "p01.jpg 等 40 张（拼接）"
    static QString JoinedTitle(const QStringList& pages);

    // Documents still alive.
    int DocumentCount() const;
    bool Contains(const CKorvelDoc* doc) const;
    std::vector<std::shared_ptr<CKorvelDoc>> Documents() const;

    // The canonical form of a file path, so one file opens once.
    static QString CanonicalPath(const QString& path);

private:
    void Track(const std::shared_ptr<CKorvelDoc>& doc);
    // Names doc after the file at path and keeps track of it.
    void TrackFile(const std::shared_ptr<CKorvelDoc>& doc, const QString& path);

    std::vector<std::weak_ptr<CKorvelDoc>> m_docs;
    int m_nUntitledCount = 0;
};
