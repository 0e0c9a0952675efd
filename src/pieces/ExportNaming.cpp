/*
 * Builds the names of exported files from a folder, a base name and a running number. FileName and
 * Example both take their digits from Number, so a shown example is filled with zeros just as a
 * written name is. NumbersFit and DigitsToFit judge a whole run of numbers rather than one. The
 * functions work on strings and numbers alone; nothing here looks at the disk.
 */
#include "pieces/ExportNaming.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>

QString ExportNaming::Stem(const QString& picturePath)
{
    QString stem = QFileInfo(picturePath).completeBaseName();
    if (!stem.isEmpty() && std::all_of(stem.begin(), stem.end(), [](QChar c) { return c == QLatin1Char('.'); }))
        stem.fill(QLatin1Char('_'));
    // A pair of surrogates is a character; a lone one stands for a byte that
    // was not UTF-8.
    for (qsizetype i = 0; i < stem.size(); ++i) {
        // Stepping over the low half keeps it from being met alone on the next turn and replaced.
        if (stem[i].isHighSurrogate() && i + 1 < stem.size() && stem[i + 1].isLowSurrogate())
            ++i;
        else if (stem[i].isSurrogate())
            stem[i] = QChar(QChar::ReplacementCharacter);
    }
    return stem;
}

QString ExportNaming::FileName(
    const QString& folder, const QString& name, int digitsIndex, long long number, const QString& extension)
{
    return folder + QLatin1Char('/') + name + Number(digitsIndex, number) + QLatin1Char('.') + extension;
}

QString ExportNaming::Number(int digitsIndex, long long number)
{
    // Index 2 gives 3 digits; an index outside 0..9 is drawn to the nearer end.
    const int digits = std::clamp(digitsIndex, 0, 9) + 1;
    // printf's %0Nd keeps the minus sign inside the width: -5 in 3 digits is "-05".
    // The magnitude in unsigned arithmetic, so the most negative number has one too.
    const unsigned long long magnitude = number < 0 ? 0ull - static_cast<unsigned long long>(number)
                                                    : static_cast<unsigned long long>(number);
    QString num = QString::number(magnitude);
    const int width = number < 0 ? digits - 1 : digits;
    if (num.size() < width)
        num = QString(width - num.size(), QLatin1Char('0')) + num;
    if (number < 0)
        num.prepend(QLatin1Char('-'));
    return num;
}

QString ExportNaming::Example(
    const QString& folder, const QString& name, int digitsIndex, long long number, const QString& extension)
{
    if (digitsIndex == 0)
        return FileName(folder, name, 0, number, extension);
    return name + Number(digitsIndex, number) + QLatin1Char('.') + extension;
}

QString ExportNaming::ShownPart(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash);
}

bool ExportNaming::NumbersFit(long long start, long long count)
{
    // start is checked before the subtraction, which then stays far inside long long; from INT_MAX
    // itself one number still fits.
    return count >= 0 && start >= INT_MIN && start <= INT_MAX && count <= static_cast<long long>(INT_MAX) - start + 1;
}

int ExportNaming::DigitsToFit(long long largest)
{
    return largest > 0 ? int(QString::number(largest).size()) : 1;
}
