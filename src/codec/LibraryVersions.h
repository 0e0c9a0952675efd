#pragma once

#include <QList>
#include <QString>

// A library the program is built on and the version in use.
struct LibraryVersion {
    QString name;
    QString version;
};

// Qt and the picture codecs, in that order: the version the library reports
// at run time where it offers one, else the version of the headers it was
// built against.
QList<LibraryVersion> LibraryVersions();
