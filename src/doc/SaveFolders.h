#pragma once

#include <QString>

// The folder the program was started in (fixed once the main window exists)
// and the folder the settings dialog offers for saving. The process's
// working directory is never changed: relative save folders and dir.dat are
// resolved against g_startFolder explicitly.
extern QString g_startFolder;
extern QString g_defaultSaveFolder;

// Takes the working directory as the start folder and reads the default save
// folder from its dir.dat; without a usable dir.dat (missing, empty,
// damaged, or not a regular file: a FIFO there must not stop the start)
// the default is the start folder. Never shows anything.
void LoadDefaultSaveFolder();
// The same with the start folder given.
void LoadDefaultSaveFolder(const QString& startFolder);

// Makes folder the default and writes it to dir.dat in the start folder (an
// empty folder gives an empty file). The file is replaced atomically; false
// when it could not be written, and then neither the file nor
// g_defaultSaveFolder has changed.
bool StoreDefaultSaveFolder(const QString& folder);

// Makes sure path is a folder, creating it one level deep (its parent must
// exist), as the save settings and korvel-cut both do. True when it is a
// folder now; *created says whether this call made it.
bool EnsureSaveFolder(const QString& path, bool* created = nullptr);

// path as the program uses it: a relative path is taken inside the start
// folder (or the working directory while no start folder is known).
QString ResolveFromStartFolder(const QString& path);
