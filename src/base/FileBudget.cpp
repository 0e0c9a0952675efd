/*
 * Works out the room for more files from the soft descriptor limit and a fresh count of
 * /proc/self/fd.
 */
#include "base/FileBudget.h"

#include <algorithm>

#include <dirent.h>
#include <sys/resource.h>

int FileBudget::OpenNow()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return 16; // no /proc: a typical start-up's worth
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    return std::max(0, count - 1); // the listing's own descriptor
}

int FileBudget::Free()
{
    rlimit files {};
    long long limit = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0)
        limit = files.rlim_cur == RLIM_INFINITY ? (1 << 20) : (long long)std::min<rlim_t>(files.rlim_cur, 1 << 20);
    // A limit of 1024 with 20 open gives 1024 - 20 - 8 = 996; 16 with 12 open gives -4, raised to
    // 1.
    return int(std::max<long long>(1, limit - OpenNow() - Reserve));
}
