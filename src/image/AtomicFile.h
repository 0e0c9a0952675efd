#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// A file written whole or not at all: bytes go to a temporary file beside
// the target, which is renamed over the target only by Commit(), after every
// byte was written. A target that exists but is protected (not writable, or
// without any write bit, which root would otherwise ignore) or is a folder is
// left alone and Open() fails. A replaced file keeps its permissions and its
// data reach the disk before the rename; new files get 0666 less umask.
// Destroying an uncommitted file discards the temporary file. Reasons are in
// words for a message box.
//
// (QSaveFile is not used: in Qt 6.4 it commits a cut-off file when the disk
// fills up during its final flush.)
class AtomicFile : public QIODevice {
public:
    explicit AtomicFile(const QString& path);
    ~AtomicFile() override;

    // Opens the temporary file for writing; false with Reason() set when the
    // target is protected or the folder cannot take a new file.
    bool Open();
    // Moves the written file into place. False (and nothing replaced) when a
    // write failed or the data could not be brought to disk.
    bool Commit();
    // Throws the temporary file away; the target stays as it was.
    void Discard();
    const QString& Reason() const { return m_reason; }

    bool isSequential() const override { return true; }

    // The whole of data written to path in one go.
    static bool Write(const QString& path, const QByteArray& data, QString* reason);

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool Fail(const QString& reason);

    QString m_path;
    QByteArray m_target;
    QByteArray m_temp;
    QString m_reason;
    int m_fd = -1;
    bool m_replacing = false;
    unsigned m_oldMode = 0;
    bool m_writeFailed = false;
};
