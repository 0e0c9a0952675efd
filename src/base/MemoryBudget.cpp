/*
 * Works out how many bytes the process may still take, and words the refusal when a picture needs
 * more. The budget starts at physical memory; each finite limit, less what is mapped now, can only
 * lower it, down to 0 at the least. Nothing is kept between calls, so the answer follows the
 * process as it grows.
 */
#include "base/MemoryBudget.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Bytes mapped now (the first field of /proc/self/statm, in pages).
qint64 mappedNow()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    long long pages = 0;
    const int got = std::fscanf(f, "%lld", &pages);
    std::fclose(f);
    return got == 1 ? qint64(pages) * sysconf(_SC_PAGESIZE) : 0;
}

} // namespace

qint64 MemoryBudget::Physical()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0)
        return qint64(1) << 32;
    return qint64(pages) * size;
}

qint64 MemoryBudget::Available()
{
    qint64 budget = Physical();
    for (int resource : { RLIMIT_AS, RLIMIT_DATA }) {
        rlimit limit {};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            // Capping at 2^62 first keeps a huge unsigned limit from turning negative as a qint64.
            const qint64 cap = qint64(std::min<rlim_t>(limit.rlim_cur, rlim_t(1) << 62));
            budget = std::min(budget, std::max<qint64>(0, cap - mappedNow()));
        }
    }
    return budget;
}

QString MemoryBudget::TooBig(qint64 needed, qint64 available)
{
    // Rounds up to whole MB: 1048577 bytes give 2.
    const auto mb = [](qint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); };
    return QCoreApplication::translate("MemoryBudget", "图片太大：打开它约需 %1 MB 内存，本机可用的只有 %2 MB").arg(mb(needed), mb(available));
}
