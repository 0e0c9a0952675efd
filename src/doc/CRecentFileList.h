#pragma once

#include <QString>
#include <QStringList>

// The four most recently opened files, newest first, kept in the user's
// settings under the program's organisation and name.
class CRecentFileList {
public:
    static constexpr int kMaxEntries = 4;

    CRecentFileList();

    const QStringList& Entries() const { return m_entries; }
    // Puts path at the top; an entry for the same file moves up.
    void Add(const QString& path);
    void Remove(int index);

    static const char* Organization() { return "应用程序向导生成的本地应用程序"; }
    static const char* Application() { return "Korvel"; }

private:
    void Load();
    void Store() const;

    QStringList m_entries;
};
