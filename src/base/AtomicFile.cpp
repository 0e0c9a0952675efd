#include "base/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

// Writing past the file size limit (ulimit -f) raises SIGXFSZ, whose default
// action kills the process without a word and leaves whatever it was
// writing. Ignored, the write fails with EFBIG and is reported like a full
// disk. A handler someone installed on purpose is left alone.
void ignoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction old { };
        if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
            std::signal(SIGXFSZ, SIG_IGN);
    });
}

QString reasonFor(int e)
{
    switch (e) {
    case ENOSPC:
        return QCoreApplication::translate("AtomicFile", "磁盘已满");
    case EDQUOT:
        return QCoreApplication::translate("AtomicFile", "超出了磁盘配额");
    case EFBIG:
        return QCoreApplication::translate("AtomicFile", "文件超过了允许的最大大小");
    case EROFS:
        return QCoreApplication::translate("AtomicFile", "磁盘是只读的");
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("AtomicFile", "没有写入权限");
    case ENOENT:
    case ENOTDIR:
        return QCoreApplication::translate("AtomicFile", "文件夹不存在");
    case ENAMETOOLONG:
        return QCoreApplication::translate("AtomicFile", "文件名太长");
    case EIO:
        return QCoreApplication::translate("AtomicFile", "读写出错");
    case ENOMEM:
        return QCoreApplication::translate("AtomicFile", "内存不足");
    default:
        return QString::fromLocal8Bit(std::strerror(e));
    }
}

const char kTempDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempRandom = 10;

// A hidden name of fixed length, so it never grows with the target's.
QByteArray shortTempName()
{
    QByteArray name(".kv", 3);
    for (int i = 0; i < kTempRandom; ++i)
        name.append(kTempDigits[QRandomGenerator::global()->bounded(36)]);
    return name;
}

bool isTempName(const char* name)
{
    if (std::strncmp(name, ".kv", 3) != 0 || std::strlen(name) != size_t(3 + kTempRandom))
        return false;
    for (const char* c = name + 3; *c; ++c)
        if (!std::strchr(kTempDigits, *c))
            return false;
    return true;
}

} // namespace

// A folder held open while files are written into it: the pieces of a run go
// to one or a few folders, and opening the folder for every file cost two
// calls a file. Shared by the files open in it at the same time; the last
// one closes it, so no folder stays open (and unmountable) after a run.
struct AtomicFile::Folder {
    explicit Folder(int descriptor)
        : fd(descriptor)
    {
    }
    ~Folder() { ::close(fd); }
    const int fd;
};

namespace {

std::shared_ptr<AtomicFile::Folder> openFolder(const QByteArray& path, int* error)
{
    static std::mutex mutex;
    static std::vector<std::pair<QByteArray, std::weak_ptr<AtomicFile::Folder>>> open;
    std::lock_guard lock(mutex);
    std::erase_if(open, [](const auto& entry) { return entry.second.expired(); });
    // A relative path is taken as it stands: the program never changes its
    // working folder.
    for (const auto& [name, folder] : open)
        if (name == path)
            if (std::shared_ptr<AtomicFile::Folder> f = folder.lock())
                return f;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    auto folder = std::make_shared<AtomicFile::Folder>(fd);
    open.emplace_back(path, folder);
    return folder;
}

int closeChecked(int fd)
{
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

} // namespace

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
    m_writeErrno = 0;
    ignoreFileSizeSignal();

    // The folder is whatever the path names up to its last slash (links in
    // it are the user's own choice); the last component is never followed.
    const QByteArray path = QFile::encodeName(m_path);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    m_name = path.mid(slash + 1);
    if (m_name.isEmpty() || m_name == "." || m_name == "..")
        return Fail(QCoreApplication::translate("AtomicFile", "没有文件名"));
    int error = 0;
    m_folder = openFolder(folder, &error);
    if (!m_folder)
        return Fail(error == ENOENT || error == ENOTDIR ? QCoreApplication::translate("AtomicFile", "文件夹不存在") : reasonFor(error));
    m_dir = m_folder->fd;
    if (!OpenUnnamed() && !OpenNamed())
        return false;
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool AtomicFile::OpenUnnamed()
{
    m_fd = ::openat(m_dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    return m_fd >= 0;
}

bool AtomicFile::OpenNamed()
{
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        m_temp = shortTempName();
        m_fd = ::openat(m_dir, m_temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        const int e = errno;
        m_temp.clear();
        return Fail(QCoreApplication::translate("AtomicFile", "无法在文件夹中创建文件（%1）").arg(reasonFor(e)));
    }
    return true;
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
            m_writeErrno = n < 0 ? errno : ENOSPC;
            setErrorString(QCoreApplication::translate("AtomicFile", "写入失败（%1）").arg(reasonFor(m_writeErrno)));
            return -1;
        }
        data += n;
        size -= n;
    }
    return total;
}

// Looks at whatever holds the target's name now, without following it.
bool AtomicFile::CheckTarget(Publish mode, bool* replacing, unsigned* oldMode)
{
    *replacing = false;
    struct stat st { };
    if (::fstatat(m_dir, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    if (S_ISDIR(st.st_mode))
        return Fail(QCoreApplication::translate("AtomicFile", "已有同名的文件夹"));
    if (mode == Publish::NoReplace)
        return Fail(S_ISREG(st.st_mode) ? QCoreApplication::translate("AtomicFile", "文件已存在")
                : S_ISLNK(st.st_mode)   ? QCoreApplication::translate("AtomicFile", "已有同名的链接")
                                        : QCoreApplication::translate("AtomicFile", "已有同名的特殊文件（管道或设备）"));
    if (S_ISREG(st.st_mode)) {
        // The rename would happily replace a file the user protected; don't.
        // Root could write it anyway, so no write bit at all counts too.
        if (::faccessat(m_dir, m_name.constData(), W_OK, AT_EACCESS) != 0 || !(st.st_mode & 0222))
            return Fail(QCoreApplication::translate("AtomicFile", "文件是只读的"));
        *replacing = true;
        *oldMode = unsigned(st.st_mode & 07777);
    }
    return true;
}

// Gives the unnamed file a name in its folder; fails (EEXIST) on a taken one.
// Linking by descriptor spares the kernel a walk through /proc for every
// file, but before Linux 6.10 only a privileged process may do it (ENOENT
// otherwise): the first file that gets there through /proc sends the
// files after it that way at once.
bool AtomicFile::LinkUnnamed(const char* name) const
{
    static std::atomic<bool> throughProc { false };
    if (!throughProc.load(std::memory_order_relaxed)) {
        if (::linkat(m_fd, "", m_dir, name, AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT)
            return false;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
    if (::linkat(AT_FDCWD, self, m_dir, name, AT_SYMLINK_FOLLOW) != 0)
        return false;
    throughProc.store(true, std::memory_order_relaxed);
    return true;
}

// Gives the written file the target's name.
bool AtomicFile::Link(Publish mode)
{
    if (!m_temp.isEmpty()) {
        if (mode == Publish::Replace)
            return ::renameat(m_dir, m_temp.constData(), m_dir, m_name.constData()) == 0;
        if (::renameat2(m_dir, m_temp.constData(), m_dir, m_name.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // No such rename here: a hard link fails just as surely on a taken name.
        if (::linkat(m_dir, m_temp.constData(), m_dir, m_name.constData(), 0) != 0)
            return false;
        ::unlinkat(m_dir, m_temp.constData(), 0);
        return true;
    }

    const auto linkAs = [&](const char* name) { return LinkUnnamed(name); };
    if (linkAs(m_name.constData()))
        return true;
    if (mode == Publish::NoReplace || errno != EEXIST)
        return false;
    // Linking cannot replace a name; a rename can, atomically. The hidden
    // name lives only for the moment between the two calls.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray temp = shortTempName();
        if (!linkAs(temp.constData())) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (::renameat(m_dir, temp.constData(), m_dir, m_name.constData()) == 0)
            return true;
        const int e = errno;
        ::unlinkat(m_dir, temp.constData(), 0);
        errno = e;
        return false;
    }
    return false;
}

bool AtomicFile::Commit(Publish mode)
{
    if (m_fd < 0)
        return Fail(m_reason.isEmpty() ? QCoreApplication::translate("AtomicFile", "文件未打开") : m_reason);
    if (m_writeErrno)
        return Fail(QCoreApplication::translate("AtomicFile", "写入失败（%1）").arg(reasonFor(m_writeErrno)));
    // An unnamed file takes a free name at once, with nothing to look at
    // first: only a taken name needs the checks below.
    if (m_temp.isEmpty()) {
        if (LinkUnnamed(m_name.constData())) {
            const int e = closeChecked(m_fd);
            m_fd = -1;
            Discard();
            if (e) {
                m_reason = QCoreApplication::translate("AtomicFile", "写入失败（%1）").arg(reasonFor(e));
                return false;
            }
            return true;
        }
        if (errno != EEXIST) {
            const int e = errno;
            return Fail(e == EISDIR ? QCoreApplication::translate("AtomicFile", "已有同名的文件夹")
                                    : QCoreApplication::translate("AtomicFile", "无法放入文件（%1）").arg(reasonFor(e)));
        }
    }
    bool replacing = false;
    unsigned oldMode = 0;
    if (!CheckTarget(mode, &replacing, &oldMode))
        return false;
    if (replacing) {
        (void)::fchmod(m_fd, oldMode);
        // Only a replaced file has something to lose if the machine stops
        // before the data reach the disk, so only then wait for them.
        if (::fdatasync(m_fd) != 0)
            return Fail(QCoreApplication::translate("AtomicFile", "写入失败（%1）").arg(reasonFor(errno)));
    }
    if (!m_temp.isEmpty()) {
        // A named file is complete once closed (NFS reports late errors here).
        const int e = closeChecked(m_fd);
        m_fd = -1;
        if (e)
            return Fail(QCoreApplication::translate("AtomicFile", "写入失败（%1）").arg(reasonFor(e)));
    }
    if (!Link(mode)) {
        const int e = errno;
        return Fail(e == EEXIST ? QCoreApplication::translate("AtomicFile", "文件已存在（写入期间出现）")
                : e == EISDIR   ? QCoreApplication::translate("AtomicFile", "已有同名的文件夹")
                                : QCoreApplication::translate("AtomicFile", "无法放入文件（%1）").arg(reasonFor(e)));
    }
    m_temp.clear();
    if (m_fd >= 0) {
        const int e = closeChecked(m_fd);
        m_fd = -1;
        if (e) {
            // Linked already; the data may be short. Say so rather than hide it.
            Discard();
            m_reason = QCoreApplication::translate("AtomicFile", "写入失败（%1）").arg(reasonFor(e));
            return false;
        }
    }
    Discard();
    return true;
}

void AtomicFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlinkat(m_dir, m_temp.constData(), 0);
        m_temp.clear();
    }
    m_folder.reset();
    m_dir = -1;
    if (isOpen())
        QIODevice::close();
}

bool AtomicFile::Write(const QString& path, const QByteArray& data, QString* reason, Publish mode)
{
    AtomicFile file(path);
    const bool ok = file.Open() && file.write(data) == data.size() && file.Commit(mode);
    if (!ok && reason)
        *reason = file.Reason().isEmpty() ? file.errorString() : file.Reason();
    return ok;
}

QString AtomicFile::ReasonFor(int error)
{
    return reasonFor(error);
}

int AtomicFile::RemoveStale(const QString& folder, qint64 olderThan)
{
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    DIR* entries = ::fdopendir(dir);
    if (!entries) {
        ::close(dir);
        return 0;
    }
    const time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* e = ::readdir(entries)) {
        if (!isTempName(e->d_name))
            continue;
        struct stat st { };
        if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid() || now - st.st_mtime < olderThan)
            continue;
        if (::unlinkat(dir, e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(entries); // closes dir too
    return removed;
}
