#pragma once

#include <QString>
#include <QtGlobal>

class QFile;

// Opening a file for reading without ever blocking: a FIFO, a device or a
// socket would hang in open() or read() forever, so only regular files are
// opened. Reasons are in words for a message box.
class RegularFile {
public:
    // Opens path read-only into file (which must be closed). False with
    // *reason set when the path is missing, a folder, not a regular file,
    // or cannot be read.
    static bool Open(const QString& path, QFile& file, QString* reason);
    // True when path names a regular file this process may read.
    static bool IsReadable(const QString& path);
    // Reads up to size bytes at offset of an open file without moving its
    // position, so several threads may read one descriptor at once. Bytes
    // read (fewer only at the end of the file), or -1.
    static qint64 ReadAt(int fd, void* to, qint64 size, qint64 offset);
};
