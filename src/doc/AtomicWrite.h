#pragma once

#include <QByteArray>
#include <QString>

// Writes a whole file or nothing: the bytes go to a temporary file beside
// the target, which is renamed over the target only when every byte is
// written. A target that exists but is protected (not writable, or without
// its owner's write bit) is left alone and the call fails. A replaced file
// keeps its permissions and its data reach the disk before the rename; new
// files get the usual 0666 less umask. On failure *reason says why, in words
// for a message box, and no temporary file is left behind.
//
// (QSaveFile is not used: it commits a cut-off file when the disk fills up
// part-way through its final flush.)
class AtomicWrite {
public:
    static bool Write(const QString& path, const QByteArray& data, QString* reason);
};
