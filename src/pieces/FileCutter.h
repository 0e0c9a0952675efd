#pragma once

#include <QString>

// What korvel-cut needs to know of a picture file before it cuts it: its
// size as it will be cut (upright, as the window shows it), from the
// header alone, so every file name of a run can be made and checked before
// anything is written.
class FileCutter {
public:
    // False with *error in words when the file is missing, empty, not a
    // picture we read, or its header is damaged. page: a TIFF's page.
    static bool ReadSize(const QString& path, int* width, int* height, QString* error, int page = 0);
};
