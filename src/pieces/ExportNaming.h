#pragma once

#include <QString>

// How exported layer files are named: folder, '/', base name, running
// number zero-filled to 1..4 digits as printf's %0Nd writes it, ".jpg" (or
// the extension of the chosen format).
class ExportNaming {
public:
    // digitsIndex 0..3 means 1..4 digits (up to 9, 10 digits, for callers
    // that choose a width to fit their numbers). The folder is used as given, so a
    // folder ending in '/' gives a double slash, which the system accepts.
    static QString FileName(const QString& folder, const QString& name, int digitsIndex, long long number,
        const QString& extension = QStringLiteral("jpg"));
    // The part of path from its last '/' on, slash included ("/pic7.jpg"):
    // what the replace question shows.
    static QString ShownPart(const QString& path);
    // The running number alone, as FileName writes it.
    static QString Number(int digitsIndex, long long number);
    // True when count numbers from start on (start .. start + count - 1)
    // are all within int, as every layer's number must be.
    static bool NumbersFit(long long start, long long count);
    // Digits of the largest number of a run (1 when it is not positive):
    // zero-filled to this many, all its positive numbers line up and sort.
    static int DigitsToFit(long long largest);
    // What {stem} stands for: the picture's file name without its folder
    // and its last extension. A stem of dots alone ("..." gives "..") has
    // them as '_', and characters the file system's name did not encode
    // become U+FFFD, so a stem is never a folder step of its own.
    static QString Stem(const QString& picturePath);
    // What the settings dialog shows as its example: with 1 digit the whole
    // path (folder, '/', name, number), with more digits the file name only.
    static QString Example(const QString& folder, const QString& name, int digitsIndex, long long number,
        const QString& extension = QStringLiteral("jpg"));
};
