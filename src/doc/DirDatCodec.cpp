#include "doc/DirDatCodec.h"

#include <QBuffer>
#include <QIODevice>
#include <QStringDecoder>

namespace {

// Reads exactly n (<= 4) bytes as a little-endian number; false at the end.
bool readLe(QIODevice& device, int n, quint32* value)
{
    char bytes[4];
    if (device.read(bytes, n) != n)
        return false;
    quint32 v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | quint8(bytes[i]);
    *value = v;
    return true;
}

qint64 remaining(const QIODevice& device)
{
    if (device.isSequential())
        return device.bytesAvailable();
    return device.size() - device.pos();
}

} // namespace

QByteArray DirDatCodec::LengthPrefix(quint64 length)
{
    QByteArray prefix;
    auto putLe = [&prefix](quint32 v, int n) {
        for (int i = 0; i < n; ++i)
            prefix.append(char((v >> (8 * i)) & 0xFF));
    };
    if (length < 0xFF) {
        putLe(quint32(length), 1);
    } else if (length < 0xFFFE) {
        prefix.append(char(0xFF));
        putLe(quint32(length), 2);
    } else {
        prefix.append(char(0xFF));
        putLe(0xFFFF, 2);
        putLe(quint32(length), 4);
    }
    return prefix;
}

QByteArray DirDatCodec::Encode(const QString& folder)
{
    const QByteArray text = folder.toUtf8();
    if (text.isEmpty() || quint64(text.size()) > 0xFFFFFFFFull)
        return QByteArray();
    return LengthPrefix(quint64(text.size())) + text;
}

bool DirDatCodec::Decode(QIODevice& device, QString* folder)
{
    folder->clear();
    if (remaining(device) <= 0)
        return true;

    quint32 b = 0;
    if (!readLe(device, 1, &b))
        return false;
    bool wide = false;
    quint64 length = 0;
    bool haveLength = false;
    quint32 w = 0;
    if (b < 0xFF) {
        length = b;
        haveLength = true;
    } else {
        if (!readLe(device, 2, &w))
            return false;
        if (w == 0xFFFE) {
            wide = true;
            if (!readLe(device, 1, &b))
                return false;
            if (b < 0xFF) {
                length = b;
                haveLength = true;
            } else if (!readLe(device, 2, &w)) {
                return false;
            }
        }
    }
    if (!haveLength) {
        if (w < 0xFFFF) {
            length = w;
        } else {
            quint32 l32 = 0;
            if (!readLe(device, 4, &l32))
                return false;
            length = l32;
        }
    }

    const quint64 bytes = wide ? 2 * length : length;
    // A damaged prefix may announce gigabytes: never allocate more than the
    // file really holds.
    if (bytes > quint64(remaining(device)))
        return false;
    const QByteArray data = device.read(qint64(bytes));
    if (quint64(data.size()) != bytes)
        return false;

    if (wide) {
        const auto* units = reinterpret_cast<const uchar*>(data.constData());
        QString text;
        text.reserve(qsizetype(length));
        for (quint64 i = 0; i < length; ++i) {
            const char16_t unit = char16_t(units[2 * i] | (units[2 * i + 1] << 8));
            if (unit == 0)
                break;
            text.append(QChar(unit));
        }
        // Halves of surrogate pairs on their own name no folder.
        if (!text.isValidUtf16())
            return false;
        *folder = text;
        return true;
    }

    const qsizetype zero = data.indexOf('\0');
    const QByteArray narrow = zero < 0 ? data : data.left(zero);
    // A name may start with U+FEFF like any other character: keep it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(narrow);
    if (decoder.hasError())
        return false;
    *folder = text;
    return true;
}

bool DirDatCodec::Decode(const QByteArray& data, QString* folder)
{
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return Decode(buffer, folder);
}
