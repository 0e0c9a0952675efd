#pragma once

#include <QString>

// How exported layer files are named: folder, '/', base name, running
// number zero-filled to 1..4 digits as printf's %0Nd writes it, ".jpg".
class ExportNaming {
public:
    // digitsIndex 0..3 means 1..4 digits. The folder is used as given, so a
    // folder ending in '/' gives a double slash, which the system accepts.
    static QString FileName(const QString& folder, const QString& name, int digitsIndex, long long number);
    // The part of path from its last '/' on, slash included ("/pic7.jpg"):
    // what the replace question shows.
    static QString ShownPart(const QString& path);
    // The running number alone, as FileName writes it.
    static QString Number(int digitsIndex, long long number);
    // What the settings dialog shows as its example: with 1 digit the whole
    // path (folder, '/', name, number), with more digits the file name only.
    static QString Example(const QString& folder, const QString& name, int digitsIndex, long long number);
};
