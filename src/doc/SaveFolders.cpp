#include "doc/SaveFolders.h"

#include "base/AtomicFile.h"
#include "base/RegularFile.h"
#include "doc/DirDatCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString g_startFolder;
QString g_defaultSaveFolder;

namespace {

const QString kDirDat = QStringLiteral("dir.dat");

} // namespace

QString ResolveFromStartFolder(const QString& path)
{
    if (path.isEmpty() || !QDir::isRelativePath(path))
        return path;
    const QString base = g_startFolder.isEmpty() ? QDir::currentPath() : g_startFolder;
    return base.endsWith(QLatin1Char('/')) ? base + path : base + QLatin1Char('/') + path;
}

void LoadDefaultSaveFolder()
{
    LoadDefaultSaveFolder(QDir::currentPath());
}

void LoadDefaultSaveFolder(const QString& startFolder)
{
    g_startFolder = startFolder;
    g_defaultSaveFolder.clear();

    QFile file;
    if (RegularFile::Open(ResolveFromStartFolder(kDirDat), file, nullptr)) {
        QString folder;
        // A damaged file counts as no file: the start folder is offered.
        if (DirDatCodec::Decode(file, &folder))
            g_defaultSaveFolder = folder;
    }
    if (g_defaultSaveFolder.isEmpty())
        g_defaultSaveFolder = g_startFolder;
}

bool StoreDefaultSaveFolder(const QString& folder)
{
    const QByteArray bytes = DirDatCodec::Encode(folder);
    if (!folder.isEmpty() && bytes.isEmpty())
        return false;
    // Replaced as a whole, so a full disk never leaves a cut-off dir.dat,
    // and a dir.dat the user protected is not replaced behind their back.
    QString reason;
    if (!AtomicFile::Write(ResolveFromStartFolder(kDirDat), bytes, &reason))
        return false;
    g_defaultSaveFolder = folder;
    return true;
}

bool EnsureSaveFolder(const QString& path, bool* created)
{
    if (created)
        *created = false;
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkdir(path))
        return false;
    if (created)
        *created = true;
    return true;
}
