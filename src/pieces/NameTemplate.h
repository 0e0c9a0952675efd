#pragma once

#include "base/Rect.h"

#include <QString>

// Base names with fields, for the export and korvel-cut alike:
//   {stem}  the picture's file name without its extension
//   {n}     the piece's number, zero-filled to the digits chosen
//   {row}   {col}   the piece's row and column, from 1 at the top left,
//           zero-filled to as many digits as the largest has
//   {x} {y} where the piece lies in the picture, {w} {h} its size
//   {name}  the layer's own name; a layer without one gets its number
//           there, as {n} writes it
//   {scale} the size of a scaled copy, "@2x" style: how many times the
//           smallest scale of the run it is (empty when nothing is scaled);
//           a name without a piece field gets its number just before it
// A name with none of the piece's own fields ({n} {name} {row} {col} {x}
// {y} {w} {h}) gets the number after it, as a plain base name has it; a name
// without fields therefore gives exactly the names it always gave.
// Any other word in braces is refused, so a mistyped field never ends up
// in thousands of file names.
class NameTemplate {
public:
    struct Fields {
        QString stem;
        long long number = 0;
        int row = 1;
        int column = 1;
        int rowDigits = 1;
        int columnDigits = 1;
        Rect rect; // {x} {y} are its left and top, {w} {h} its size
        QString name; // {name}; empty: the number
        QString scale; // {scale}, e.g. "@2x"
    };

    // True when every word in braces is a field; else *why names the first
    // one that is not.
    static bool Check(const QString& name, QString* why = nullptr);
    // True when name holds the field ("stem", "n", "name", "row", ...).
    static bool Uses(const QString& name, const char* field);
    // folder, '/', the name with its fields filled in (and the number after
    // it when it has no piece field), '.', extension. digitsIndex 0..3
    // means 1..4 digits.
    static QString FileName(const QString& folder, const QString& name, int digitsIndex, const Fields& fields,
        const QString& extension = QStringLiteral("jpg"));
};
