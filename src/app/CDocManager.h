#pragma once

#include <QString>

#include <memory>
#include <vector>

class CKorvelDoc;

// The open documents and how many windows show each. A document is made by
// File > New or File > Open and lives until its last window is gone; it
// is never asked whether to save, as nothing marks it modified.
class CDocManager {
public:
    CDocManager();
    ~CDocManager();
    CDocManager(const CDocManager&) = delete;
    CDocManager& operator=(const CDocManager&) = delete;

    // A new empty document titled Korvel1, Korvel2, ... (the number runs on
    // for the life of the program).
    CKorvelDoc* NewDocument();
    // The document already showing path, if any (same file, however named).
    CKorvelDoc* FindDocument(const QString& path) const;
    // A new document with the picture at path, titled with its file name.
    // nullptr, with *reason set, when the file is not a picture we can read.
    CKorvelDoc* OpenDocument(const QString& path, QString* reason);

    // Window bookkeeping: the document is destroyed when its last window
    // is released. Returns the document's window count afterwards.
    int AddWindow(CKorvelDoc* doc);
    int ReleaseWindow(CKorvelDoc* doc);
    int WindowCount(const CKorvelDoc* doc) const;

    int DocumentCount() const { return static_cast<int>(m_docs.size()); }
    bool Contains(const CKorvelDoc* doc) const;

    // The canonical form of a file path, so one file opens once.
    static QString CanonicalPath(const QString& path);

private:
    struct Entry {
        std::unique_ptr<CKorvelDoc> doc;
        int windows = 0;
    };
    Entry* Find(const CKorvelDoc* doc);
    const Entry* Find(const CKorvelDoc* doc) const;

    std::vector<Entry> m_docs;
    int m_nUntitledCount = 0;
};
