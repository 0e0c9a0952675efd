#include "doc/AtomicWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

bool AtomicWrite::Write(const QString& path, const QByteArray& data, QString* reason)
{
    QFileInfo info(path);
    // Writing through a link writes the file it points to, not over the link.
    if (info.isSymLink() && info.exists())
        info = QFileInfo(info.symLinkTarget());
    if (info.isDir()) {
        *reason = QStringLiteral("已有同名的文件夹");
        return false;
    }
    const bool replacing = info.exists();
    // The rename would happily replace a file the user protected; don't.
    // A file without its owner's write bit counts as protected even for a
    // user who could write it anyway.
    if (replacing && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner))) {
        *reason = QStringLiteral("文件是只读的");
        return false;
    }
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        *reason = QStringLiteral("文件夹不存在");
        return false;
    }

    struct stat old { };
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const bool haveOld = replacing && ::stat(target.constData(), &old) == 0;

    // The temporary file sits beside the target, so the rename never crosses
    // file systems; new files get the usual permissions (0666 less umask).
    int fd = -1;
    QByteArray temp;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName()
            + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *reason = QStringLiteral("无法在文件夹中创建文件");
        return false;
    }
    bool ok = writeAll(fd, data.constData(), data.size());
    if (ok && haveOld)
        (void)::fchmod(fd, old.st_mode & 07777);
    // Only a replaced file has something to lose if the machine stops
    // before the data reach the disk, so only then wait for them.
    if (ok && haveOld)
        ok = ::fdatasync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temp.constData());
        *reason = QStringLiteral("写入失败（磁盘已满？）");
        return false;
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        *reason = QStringLiteral("无法替换文件");
        return false;
    }
    return true;
}
