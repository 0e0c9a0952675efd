#pragma once

#include "base/WorkerThread.h"

#include <cstdio>
#include <thread>

// The line every benchmark starts with, so its figures say what they were
// measured on: the cores this process may run on (its affinity mask, what
// taskset sets and the program's threads go by), the machine's, and the
// machine's load then.
inline void printCores()
{
    double load[3] = { -1, -1, -1 };
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = load[1] = load[2] = -1;
        std::fclose(f);
    }
    std::printf("cores: %d of the machine's %u; load %.2f %.2f %.2f\n", WorkerThread::UsableCores(),
        std::thread::hardware_concurrency(), load[0], load[1], load[2]);
    std::fflush(stdout);
}
