/*
 * Opens files for reading through one gate, openRegular, which hands out a descriptor only after
 * fstat has shown a regular file. Open passes that descriptor on to a QFile, while IsReadable
 * closes it again and keeps only the answer. ReadAt works on a descriptor that is already open and
 * leaves its position alone.
 */
#include "base/RegularFile.h"

#include "base/FileName.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns an open descriptor of a regular file, or -1 with *reason set.
int openRegular(const QString& path, QString* reason)
{
    const QByteArray name = FileName::Encode(path);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, because the calls that build the message may change errno.
        const int e = errno;
        if (reason) {
            if (e == ENOENT || e == ENOTDIR)
                *reason = QCoreApplication::translate("RegularFile", "文件不存在");
            else if (e == EACCES || e == EPERM)
                *reason = QCoreApplication::translate("RegularFile", "没有读取权限");
            else
                *reason = QString::fromLocal8Bit(std::strerror(e));
        }
        return -1;
    }
    struct stat st { };
    // Asks about the open descriptor, not the path, so the file checked is the very one read
    // later, even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (reason)
            *reason = S_ISDIR(st.st_mode) ? QCoreApplication::translate("RegularFile", "这是文件夹，不是文件")
                                          : QCoreApplication::translate("RegularFile", "不是普通文件（管道、设备或套接字）");
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never block; clear the flag all the same.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace

bool RegularFile::Open(const QString& path, QFile& file, QString* reason)
{
    const int fd = openRegular(path, reason);
    if (fd < 0)
        return false;
    // With AutoCloseHandle the QFile owns the descriptor once open succeeds; when it fails, the
    // descriptor is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (reason)
            *reason = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool RegularFile::IsReadable(const QString& path)
{
    const int fd = openRegular(path, nullptr);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

qint64 RegularFile::ReadAt(int fd, void* to, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        // pread may return less than asked, so the loop goes on from done until size is reached,
        // the file ends or an error comes.
        const ssize_t n = ::pread(fd, static_cast<char*>(to) + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? done : -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}
