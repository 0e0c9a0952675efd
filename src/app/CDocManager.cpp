/*
 * Owns the open documents, each with a count of its windows, and hands out raw pointers that last
 * until the entry is erased. A document enters with a count of zero, so the caller follows
 * NewDocument or OpenDocument with AddWindow. OpenDocument does not look for a copy already open;
 * FindDocument has to be asked first for that.
 */
#include "app/CDocManager.h"

#include "doc/CKorvelDoc.h"

#include <QFileInfo>

#include <algorithm>

// Defined here, where CKorvelDoc is a complete type, as the unique_ptr in Entry needs to delete
// it.
CDocManager::CDocManager() = default;
CDocManager::~CDocManager() = default;

CKorvelDoc* CDocManager::NewDocument()
{
    auto doc = std::make_unique<CKorvelDoc>();
    if (!doc->OnNewDocument())
        return nullptr;
    // The number is taken only after OnNewDocument succeeds, so a failure leaves no gap in the
    // titles.
    doc->SetTitle(QStringLiteral("Korvel%1").arg(++m_nUntitledCount));
    CKorvelDoc* raw = doc.get();
    m_docs.push_back(Entry { std::move(doc), 0 });
    return raw;
}

CKorvelDoc* CDocManager::FindDocument(const QString& path) const
{
    const QString canonical = CanonicalPath(path);
    if (canonical.isEmpty())
        return nullptr;
    for (const Entry& e : m_docs) {
        // Untitled documents have no path and are passed over.
        if (!e.doc->GetPathName().isEmpty() && CanonicalPath(e.doc->GetPathName()) == canonical)
            return e.doc.get();
    }
    return nullptr;
}

CKorvelDoc* CDocManager::OpenDocument(const QString& path, QString* reason)
{
    auto doc = std::make_unique<CKorvelDoc>();
    QString why;
    if (!doc->OnOpenDocument(path, &why)) {
        if (reason)
            *reason = why;
        return nullptr;
    }
    const QString canonical = CanonicalPath(path);
    doc->SetPathName(canonical.isEmpty() ? path : canonical);
    doc->SetTitle(QFileInfo(path).fileName());
    CKorvelDoc* raw = doc.get();
    m_docs.push_back(Entry { std::move(doc), 0 });
    return raw;
}

int CDocManager::AddWindow(CKorvelDoc* doc)
{
    Entry* e = Find(doc);
    return e ? ++e->windows : 0;
}

int CDocManager::ReleaseWindow(CKorvelDoc* doc)
{
    Entry* e = Find(doc);
    if (!e)
        return 0;
    if (--e->windows > 0)
        return e->windows;
    auto it
        = std::find_if(m_docs.begin(), m_docs.end(), [doc](const Entry& x) { return x.doc.get() == doc; });
    // Erasing the entry destroys the document, so doc and e both dangle from here on.
    m_docs.erase(it);
    return 0;
}

int CDocManager::WindowCount(const CKorvelDoc* doc) const
{
    const Entry* e = Find(doc);
    return e ? e->windows : 0;
}

bool CDocManager::Contains(const CKorvelDoc* doc) const
{
    return Find(doc) != nullptr;
}

QString CDocManager::CanonicalPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist; the absolute path then stands
    // in, with links unresolved.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

CDocManager::Entry* CDocManager::Find(const CKorvelDoc* doc)
{
    auto it
        = std::find_if(m_docs.begin(), m_docs.end(), [doc](const Entry& e) { return e.doc.get() == doc; });
    return it == m_docs.end() ? nullptr : &*it;
}

const CDocManager::Entry* CDocManager::Find(const CKorvelDoc* doc) const
{
    auto it
        = std::find_if(m_docs.begin(), m_docs.end(), [doc](const Entry& e) { return e.doc.get() == doc; });
    return it == m_docs.end() ? nullptr : &*it;
}
