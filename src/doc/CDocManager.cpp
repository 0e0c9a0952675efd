/*
 * Makes documents for a new file, an opened file, a background load or a join, and lists them by
 * weak pointer. A document enters the list only once its start has succeeded, through Track, or
 * through TrackFile when it has a path to be found by. Lookups go through Documents, which locks
 * the pointers still alive, so whoever asks for a document must keep the returned shared pointer
 * or the document is gone at once.
 */
#include "doc/CDocManager.h"

#include "doc/CKorvelDoc.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

CDocManager::CDocManager() = default;
CDocManager::~CDocManager() = default;

void CDocManager::Track(const std::shared_ptr<CKorvelDoc>& doc)
{
    // Dead entries are swept when a document is added, because the lookups are const and merely
    // skip them.
    std::erase_if(m_docs, [](const auto& w) { return w.expired(); });
    m_docs.push_back(doc);
}

std::shared_ptr<CKorvelDoc> CDocManager::NewDocument()
{
    auto doc = std::make_shared<CKorvelDoc>();
    if (!doc->OnNewDocument())
        return nullptr;
    // The counter moves on after OnNewDocument has succeeded, so a failed try uses up no number.
    doc->SetTitle(QStringLiteral("Korvel%1").arg(++m_nUntitledCount));
    Track(doc);
    return doc;
}

std::shared_ptr<CKorvelDoc> CDocManager::FindDocument(const QString& path) const
{
    const QString canonical = CanonicalPath(path);
    if (canonical.isEmpty())
        return nullptr;
    for (const auto& doc : Documents()) {
        // New and joined documents have no path name and are passed over.
        if (!doc->GetPathName().isEmpty() && CanonicalPath(doc->GetPathName()) == canonical)
            return doc;
    }
    return nullptr;
}

std::shared_ptr<CKorvelDoc> CDocManager::OpenDocument(const QString& path, QString* reason)
{
    auto doc = std::make_shared<CKorvelDoc>();
    QString why;
    if (!doc->OnOpenDocument(path, &why)) {
        if (reason)
            *reason = why;
        return nullptr;
    }
    TrackFile(doc, path);
    return doc;
}

std::shared_ptr<CKorvelDoc> CDocManager::StartOpening(const QString& path, QString* reason)
{
    auto doc = std::make_shared<CKorvelDoc>();
    if (!doc->BeginOpen(path, reason))
        return nullptr;
    TrackFile(doc, path);
    return doc;
}

std::shared_ptr<CKorvelDoc> CDocManager::StartJoining(
    const QStringList& pages, const PictureStrip::Settings& settings, QString* reason)
{
    auto doc = std::make_shared<CKorvelDoc>();
    if (pages.isEmpty() || !doc->BeginOpenJoined(pages, settings, reason))
        return nullptr;
    doc->SetTitle(JoinedTitle(pages));
    Track(doc);
    return doc;
}

QString CDocManager::JoinedTitle(const QStringList& pages)
{
    if (pages.isEmpty())
        return QString();
    return QCoreApplication::translate("CDocManager", "%1 等 %n 张（拼接）", nullptr, int(pages.size()))
        .arg(QFileInfo(pages.constFirst()).fileName());
}

void CDocManager::TrackFile(const std::shared_ptr<CKorvelDoc>& doc, const QString& path)
{
    const QString canonical = CanonicalPath(path);
    // The title keeps the name as given: a link opened under its own name shows that name, while
    // the path stored is the one it leads to.
    doc->SetPathName(canonical.isEmpty() ? path : canonical);
    doc->SetTitle(QFileInfo(path).fileName());
    Track(doc);
}

std::vector<std::shared_ptr<CKorvelDoc>> CDocManager::Documents() const
{
    std::vector<std::shared_ptr<CKorvelDoc>> alive;
    for (const auto& w : m_docs) {
        if (auto doc = w.lock())
            alive.push_back(std::move(doc));
    }
    return alive;
}

int CDocManager::DocumentCount() const
{
    return static_cast<int>(Documents().size());
}

bool CDocManager::Contains(const CKorvelDoc* doc) const
{
    const auto alive = Documents();
    return std::any_of(alive.begin(), alive.end(), [doc](const auto& d) { return d.get() == doc; });
}

QString CDocManager::CanonicalPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist; the absolute path then takes its
    // place.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}
