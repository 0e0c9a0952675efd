#include "doc/CRecentFileList.h"

#include "doc/CDocManager.h"

#include <QSettings>

namespace {

const QString kSection = QStringLiteral("Recent File List");

} // namespace

CRecentFileList::CRecentFileList()
    : CRecentFileList(kSection)
{
}

CRecentFileList::CRecentFileList(const QString& section)
    : m_section(section)
{
    Load();
}

void CRecentFileList::Add(const QString& path)
{
    const QString canonical = CDocManager::CanonicalPath(path);
    if (canonical.isEmpty())
        return;
    for (int i = m_entries.size() - 1; i >= 0; --i) {
        if (CDocManager::CanonicalPath(m_entries[i]) == canonical)
            m_entries.removeAt(i);
    }
    m_entries.prepend(canonical);
    while (m_entries.size() > kMaxEntries)
        m_entries.removeLast();
    Store();
}

void CRecentFileList::Remove(int index)
{
    if (index < 0 || index >= m_entries.size())
        return;
    m_entries.removeAt(index);
    Store();
}

void CRecentFileList::Load()
{
    QSettings settings(QString::fromUtf8(Organization()), QString::fromUtf8(Application()));
    settings.beginGroup(m_section);
    for (int i = 1; i <= kMaxEntries; ++i) {
        const QString path = settings.value(QStringLiteral("File%1").arg(i)).toString();
        if (!path.isEmpty())
            m_entries.append(path);
    }
}

// Written at once rather than at exit, so the list survives a crash.
void CRecentFileList::Store() const
{
    QSettings settings(QString::fromUtf8(Organization()), QString::fromUtf8(Application()));
    settings.beginGroup(m_section);
    settings.remove(QString());
    for (int i = 0; i < m_entries.size(); ++i)
        settings.setValue(QStringLiteral("File%1").arg(i + 1), m_entries[i]);
}
