#pragma once

#include <QString>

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
};
