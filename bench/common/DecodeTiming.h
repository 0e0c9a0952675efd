#pragma once

#include "CpuClock.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <turbojpeg.h>

// Best-of timings of whole runs, wall clock and process CPU.
struct Timing {
    double wall = 1e30; // best wall-clock seconds
    double cpu = 1e30; // best process CPU seconds (less disturbed by a busy machine)
};

// Runs once and keeps the better times; a failed run ends the benchmark.
inline void timeOnce(Timing& best, const std::function<bool()>& run)
{
    QElapsedTimer t;
    const double c0 = cpuMs();
    t.start();
    if (!run()) {
        std::fprintf(stderr, "run failed\n");
        std::exit(1);
    }
    best.wall = std::min(best.wall, t.nsecsElapsed() / 1e9);
    best.cpu = std::min(best.cpu, (cpuMs() - c0) / 1000.0);
}

// The reference decode: the file read whole, then one TurboJPEG decode into
// a buffer of the picture's size, BGRX.
inline bool turboDecodeFile(const QString& path, int width, int height)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    tjhandle h = tjInitDecompress();
    auto* buffer = static_cast<unsigned char*>(std::malloc(size_t(width) * height * 4));
    const bool ok = buffer
        && tjDecompress2(h, reinterpret_cast<const unsigned char*>(data.constData()), data.size(), buffer, width,
               width * 4, height, TJPF_BGRX, 0)
            == 0;
    std::free(buffer);
    tjDestroy(h);
    return ok;
}
