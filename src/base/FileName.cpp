/*
 * Turns file name bytes into a QString and back, keeping bytes that are not UTF-8. Decode checks
 * each sequence itself and stores a bad byte as a lone low surrogate, 0xDC00 plus the byte. Encode
 * turns those back into single bytes and leaves the text between them to Qt.
 */
#include "base/FileName.h"

#include <QFile>

namespace {

// Length of the UTF-8 sequence at p (1 to 4), with its code point, or 0
// when the bytes there are not one (overlong forms and surrogates included).
int sequence(const uchar* p, qsizetype left, char32_t* code)
{
    const uchar b = p[0];
    int n = 0;
    char32_t c = 0, least = 0;
    if (b < 0x80) {
        *code = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, c = b & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (p[i] & 0x3F);
    }
    // The least value for each length catches overlong forms: C0 AF would give 0x2F, below 0x80.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *code = c;
    return n;
}

} // namespace

QString FileName::Decode(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t code = 0;
        const int n = sequence(p + i, bytes.size() - i, &code);
        if (n == 0) {
            // Bytes below 0x80 always decode, so this yields only U+DC80 to U+DCFF, the range
            // Encode looks for; 0xFF becomes U+DCFF.
            out.append(QChar(char16_t(0xDC00 + p[i])));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out.append(QChar::highSurrogate(code));
            out.append(QChar::lowSurrogate(code));
        } else {
            out.append(QChar(char16_t(code)));
        }
        i += n;
    }
    return out;
}

QByteArray FileName::Encode(const QString& name)
{
    // Names without lone surrogates are Qt's to convert.
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            // A real pair is skipped whole, or its low half could pass for a kept byte: U+1F480 is
            // D83D DC80.
            ++i;
            continue;
        }
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) {
            out += QFile::encodeName(name.mid(from, i - from));
            out.append(char(c.unicode() - 0xDC00));
            from = i + 1;
        }
    }
    // Still zero means no kept byte was found, since each one moves from to at least 1.
    if (from == 0)
        return QFile::encodeName(name);
    out += QFile::encodeName(name.mid(from));
    return out;
}
