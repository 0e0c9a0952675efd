#pragma once

#include <ctime>

// Process CPU time in milliseconds, all threads together. Printed beside
// wall time: on a busy shared machine it tells load apart from real cost.
inline double cpuMs()
{
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}
