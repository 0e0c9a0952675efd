#pragma once

#include <QString>
#include <QStringList>

// The four most recently opened files, newest first, kept in the user's
// settings under the program's organisation and name (or another such list
// in a section of its own).
class CRecentFileList {
public:
    static constexpr int kMaxEntries = 4;

    CRecentFileList();
    // Another list of the same kind, kept in its own section (the recent
    // layouts).
    explicit CRecentFileList(const QString& section);

    const QStringList& Entries() const { return m_entries; }
    // Puts path at the top; an entry for the same file moves up.
    void Add(const QString& path);
    void Remove(int index);

    static const char* Organization() { return "应用程序向导生成的本地应用程序"; }
    static const char* Application() { return "Korvel"; }

private:
    void Load();
    void Store() const;

    QString m_section;
    QStringList m_entries;
};
