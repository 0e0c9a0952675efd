#pragma once

#include <QByteArray>
#include <QString>

// File names as the system holds them: bytes, nearly always UTF-8. Qt's
// own conversion turns every byte that is not UTF-8 into U+FFFD, so a file
// with such a name could not be found again from its QString. Here each
// such byte becomes a lone surrogate (U+DC80 to U+DCFF) and back, and every
// other name converts exactly as Qt converts it.
class FileName {
public:
    static QString Decode(const QByteArray& bytes);
    static QByteArray Encode(const QString& name);
};
