/*
 * Expands base names with {word} fields into file names. The public methods all rest on scan,
 * which splits a name into literal stretches and words: Check and Uses look at the words alone,
 * while FileName runs it twice, first to learn whether a number must be added and then to build
 * the text. FileName does not call Check, so a caller that wants unknown words refused has to
 * check the name beforehand.
 */
#include "pieces/NameTemplate.h"

#include "pieces/ExportNaming.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// Check accepts exactly these words. One added here also needs a branch in FileName, or it is
// written out with its braces, and it counts as a piece field unless isPieceField excludes it.
const char* const kFields[] = { "stem", "n", "name", "row", "col", "x", "y", "w", "h", "scale" };

// Fields that tell the pieces of one picture apart.
bool isPieceField(QStringView word)
{
    // Says yes to unknown words as well, so isField has to be asked too, as FileName does.
    return word != QLatin1String("stem") && word != QLatin1String("scale");
}

// Digits are not part of a word, so {x1} is literal text to scan.
bool isWordChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || c == QLatin1Char('_');
}

bool isField(QStringView word)
{
    for (const char* f : kFields)
        if (word == QLatin1String(f))
            return true;
    return false;
}

// Calls out(text) for literal text and field(word) for every {word}, in
// order; a brace that does not open a {word} is literal.
template <typename Literal, typename Field> void scan(const QString& name, Literal out, Field field)
{
    // In "a{{n}b" the first brace opens no word and stays literal: out gets "a{", field gets "n",
    // out gets "b". The views point into name, so text needed after the call must be copied.
    qsizetype i = 0;
    qsizetype literal = 0;
    while (i < name.size()) {
        if (name[i] != QLatin1Char('{')) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < name.size() && isWordChar(name[j]))
            ++j;
        if (j == i + 1 || j >= name.size() || name[j] != QLatin1Char('}')) {
            ++i;
            continue;
        }
        out(QStringView(name).mid(literal, i - literal));
        field(QStringView(name).mid(i + 1, j - i - 1));
        i = literal = j + 1;
    }
    out(QStringView(name).mid(literal));
}

QString padded(long long value, int digits)
{
    // Number takes an index one below the digit count: 3 digits are passed as 2.
    return ExportNaming::Number(digits - 1, value);
}

} // namespace

bool NameTemplate::Check(const QString& name, QString* why)
{
    QString unknown;
    scan(
        name, [](QStringView) {},
        [&](QStringView word) {
            // scan cannot be stopped early, so the test for empty is what keeps the first unknown
            // word.
            if (unknown.isEmpty() && !isField(word))
                unknown = word.toString();
        });
    if (unknown.isEmpty())
        return true;
    if (why)
        *why = QCoreApplication::translate("NameTemplate", "名称中的 {%1} 不是可用的字段（可用 {stem} {n} {name} {row} {col} {x} {y} {w} {h} {scale}）")
                   .arg(unknown);
    return false;
}

bool NameTemplate::Uses(const QString& name, const char* field)
{
    bool found = false;
    scan(name, [](QStringView) {}, [&](QStringView word) { found = found || word == QLatin1String(field); });
    return found;
}

QString NameTemplate::FileName(
    const QString& folder, const QString& name, int digitsIndex, const Fields& f, const QString& extension)
{
    QString expanded;
    // A name that tells its pieces apart by a field of their own ({n},
    // {name}, {row}, {x}, ...) gets no number after it; {stem} and {scale}
    // alone do not. The number of such a name goes just before its scale.
    bool numbered = false;
    // The whole name is looked at before anything is expanded, because in "{scale}{n}" the field
    // that makes an added number needless comes after the scale.
    scan(name, [](QStringView) {}, [&](QStringView word) { numbered = numbered || (isField(word) && isPieceField(word)); });
    bool scaled = false;
    scan(
        name, [&](QStringView text) { expanded += text; },
        [&](QStringView word) {
            if (word == QLatin1String("scale")) {
                // "{stem}{scale}" with stem cat, digitsIndex 1, number 7 and scale @2x gives
                // cat07@2x. A second {scale} adds no second number.
                if (!numbered && !scaled)
                    expanded += ExportNaming::Number(digitsIndex, f.number);
                scaled = true;
                expanded += f.scale;
            } else if (word == QLatin1String("stem"))
                expanded += f.stem;
            else if (word == QLatin1String("n"))
                expanded += ExportNaming::Number(digitsIndex, f.number);
            else if (word == QLatin1String("name"))
                expanded += f.name.isEmpty() ? ExportNaming::Number(digitsIndex, f.number) : f.name;
            else if (word == QLatin1String("row"))
                expanded += padded(f.row, f.rowDigits);
            else if (word == QLatin1String("col"))
                expanded += padded(f.column, f.columnDigits);
            else if (word == QLatin1String("x"))
                expanded += QString::number(f.rect.left);
            else if (word == QLatin1String("y"))
                expanded += QString::number(f.rect.top);
            else if (word == QLatin1String("w"))
                expanded += QString::number(f.rect.Width());
            else if (word == QLatin1String("h"))
                expanded += QString::number(f.rect.Height());
            else {
                expanded += QLatin1Char('{');
                expanded += word;
                expanded += QLatin1Char('}');
            }
        });
    if (!numbered && !scaled)
        return ExportNaming::FileName(folder, expanded, digitsIndex, f.number, extension);
    // Here the name already holds its number or a piece field, so nothing is added after it.
    return folder + QLatin1Char('/') + expanded + QLatin1Char('.') + extension;
}
