#include "image/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AtomicFile::AtomicFile(const QString& path)
    : m_path(path)
{
}

AtomicFile::~AtomicFile()
{
    Discard();
}

bool AtomicFile::Fail(const QString& reason)
{
    m_reason = reason;
    Discard();
    return false;
}

bool AtomicFile::Open()
{
    Discard();
    m_reason.clear();
    m_writeFailed = false;
    QFileInfo info(m_path);
    // Writing through a link writes the file it points to, not over the link.
    if (info.isSymLink() && info.exists())
        info = QFileInfo(info.symLinkTarget());
    if (info.isDir())
        return Fail(QStringLiteral("已有同名的文件夹"));
    m_replacing = info.exists();
    // The rename would happily replace a file the user protected; don't.
    // Root could write it anyway, so a file with no write bit at all counts
    // as protected too.
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (m_replacing && (!info.isWritable() || !(info.permissions() & anyWrite)))
        return Fail(QStringLiteral("文件是只读的"));
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir())
        return Fail(QStringLiteral("文件夹不存在"));

    m_target = QFile::encodeName(info.absoluteFilePath());
    struct stat old { };
    m_replacing = m_replacing && ::stat(m_target.constData(), &old) == 0;
    m_oldMode = m_replacing ? unsigned(old.st_mode & 07777) : 0;

    // Beside the target, so the rename never crosses file systems.
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        m_temp = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName()
            + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        m_fd = ::open(m_temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        m_temp.clear();
        return Fail(QStringLiteral("无法在文件夹中创建文件"));
    }
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 AtomicFile::writeData(const char* data, qint64 size)
{
    if (m_fd < 0)
        return -1;
    const qint64 total = size;
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(std::min<qint64>(size, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_writeFailed = true;
            setErrorString(QStringLiteral("写入失败（磁盘已满？）"));
            return -1;
        }
        data += n;
        size -= n;
    }
    return total;
}

bool AtomicFile::Commit()
{
    if (m_fd < 0)
        return Fail(m_reason.isEmpty() ? QStringLiteral("文件未打开") : m_reason);
    bool ok = !m_writeFailed;
    if (ok && m_replacing)
        (void)::fchmod(m_fd, m_oldMode);
    // Only a replaced file has something to lose if the machine stops before
    // the data reach the disk, so only then wait for them.
    if (ok && m_replacing)
        ok = ::fdatasync(m_fd) == 0;
    ok = (::close(m_fd) == 0) && ok;
    m_fd = -1;
    QIODevice::close();
    if (!ok)
        return Fail(QStringLiteral("写入失败（磁盘已满？）"));
    if (::rename(m_temp.constData(), m_target.constData()) != 0)
        return Fail(QStringLiteral("无法替换文件"));
    m_temp.clear();
    return true;
}

void AtomicFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(m_temp.constData());
        m_temp.clear();
    }
    if (isOpen())
        QIODevice::close();
}

bool AtomicFile::Write(const QString& path, const QByteArray& data, QString* reason)
{
    AtomicFile file(path);
    const bool ok = file.Open() && file.write(data) == data.size() && file.Commit();
    if (!ok && reason)
        *reason = file.Reason().isEmpty() ? file.errorString() : file.Reason();
    return ok;
}
