#pragma once

#include <ctime>

#include <sys/resource.h>

// Process CPU time in milliseconds, all threads together. Printed beside
// wall time: on a busy shared machine it tells load apart from real cost.
inline double cpuMs()
{
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

// CPU time of the calling thread alone, ms: how long it really ran, apart
// from the time it waited for a core.
inline double threadCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}
