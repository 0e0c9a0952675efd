#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// dir.dat: one length-prefixed string. The length L in bytes is written as
// one byte (L <= 254), as FF + 16-bit little-endian (L <= 65533) or as
// FF FF FF + 32-bit little-endian; the text follows as UTF-8 without a zero.
// An empty folder is an empty file. The reader also accepts the wide form,
// FF FE FF + the same prefix counted in 16-bit units + UTF-16LE text.
class DirDatCodec {
public:
    // The bytes of the file for folder (empty for an empty folder).
    static QByteArray Encode(const QString& folder);
    static QByteArray LengthPrefix(quint64 length);

    // Reads one string from the device's current position. Stops at the
    // first zero byte/unit; anything after the string is ignored. Returns
    // false for a damaged string (ends inside its prefix, announces more than
    // the device holds, text that is not UTF-8 or not UTF-16); nothing is allocated beyond
    // what the device holds. An empty device gives true and an empty folder.
    static bool Decode(QIODevice& device, QString* folder);
    static bool Decode(const QByteArray& data, QString* folder);
};
