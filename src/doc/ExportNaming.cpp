#include "doc/ExportNaming.h"

#include <algorithm>

QString ExportNaming::FileName(const QString& folder, const QString& name, int digitsIndex, long long number)
{
    const int digits = std::clamp(digitsIndex, 0, 3) + 1;
    // printf's %0Nd keeps the minus sign inside the width: -5 in 3 digits is "-05".
    QString num = QString::number(number < 0 ? -number : number);
    const int width = number < 0 ? digits - 1 : digits;
    if (num.size() < width)
        num = QString(width - num.size(), QLatin1Char('0')) + num;
    if (number < 0)
        num.prepend(QLatin1Char('-'));
    return folder + QLatin1Char('/') + name + num + QStringLiteral(".jpg");
}

QString ExportNaming::ShownPart(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash);
}
