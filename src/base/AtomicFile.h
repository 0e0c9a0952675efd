#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

// A file written whole or not at all. Bytes go to an unnamed file in the
// target's folder (O_TMPFILE; where the file system has none, a short
// hidden name), which Commit() links in under the target's name only after
// every byte was written. A kill at any moment therefore leaves no partial
// file and, on the usual file systems, no temporary file either, and a
// target name as long as the file system allows can be written.
//
// Publishing never follows a link at the target's name and never writes
// outside the target's folder: Replace puts the new file in place of
// whatever name is there (a link is replaced, not the file it points to);
// NoReplace fails when anything holds the name at that moment, so a file
// that appeared meanwhile is kept. A target that is a folder, or a file
// the user protected (not writable, or without any write bit, which root
// would otherwise ignore), is never replaced. A replaced file keeps its
// permissions and its data reach the disk before it takes the old one's
// place; new files get 0666 less umask. Destroying an uncommitted file
// throws its data away. Reasons are in words for a message box.
//
// (QSaveFile is not used: in Qt 6.4 it commits a cut-off file when the disk
// fills up during its final flush.)
class AtomicFile : public QIODevice {
public:
    enum class Publish { Replace, NoReplace };

    explicit AtomicFile(const QString& path);
    ~AtomicFile() override;

    // Opens the unnamed file for writing; false with Reason() set when the
    // folder is missing or cannot take a new file.
    bool Open();
    // Puts the written file in place. False (and nothing replaced) when a
    // write failed, the data could not be brought to disk, or the target
    // refuses to be replaced in this mode.
    bool Commit(Publish mode = Publish::Replace);
    // Throws the written data away; the target stays as it was.
    void Discard();
    const QString& Reason() const { return m_reason; }

    bool isSequential() const override { return true; }

    // The whole of data written to path in one go.
    static bool Write(const QString& path, const QByteArray& data, QString* reason,
        Publish mode = Publish::Replace);

    struct Folder;

    // Where the folder offers no unnamed files (NFS, some FUSE file
    // systems), a file is written under a hidden name until it is complete,
    // and a process killed meanwhile leaves it behind. Removes the regular
    // files of folder with such a name, owned by this user, that were not
    // written to for olderThan seconds (a live writer keeps touching its
    // file); returns how many went.
    static int RemoveStale(const QString& folder, qint64 olderThan = 3600);
    // The reason for a system error (errno) in words for a message.
    static QString ReasonFor(int error);

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool Fail(const QString& reason);
    bool OpenUnnamed();
    bool OpenNamed();
    bool CheckTarget(Publish mode, bool* replacing, unsigned* oldMode);
    bool Link(Publish mode);
    bool LinkUnnamed(const char* name) const;

    QString m_path;
    QByteArray m_name; // the target's last component, in the folder m_dir
    QByteArray m_temp; // the hidden name, when the folder offers no unnamed files
    QString m_reason;
    std::shared_ptr<Folder> m_folder; // m_dir's owner, shared with files open beside this one
    int m_dir = -1;
    int m_fd = -1;
    int m_writeErrno = 0;
};
