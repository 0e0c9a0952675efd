#pragma once

#include "cut/CutOptions.h"

#include <QTextStream>

#include <atomic>

// korvel-cut --verify and --rejoin: the runs that read a manifest instead of
// cutting. Messages go to err as "korvel-cut: ..." lines; the functions
// return the exit status (0 all well, 1 a fault found or the rejoin failed,
// 2 the manifest cannot be read).
namespace ManifestRun {
int Verify(const CutOptions& options, QTextStream& out, QTextStream& err);
int Rejoin(const CutOptions& options, QTextStream& err, const std::atomic<bool>* cancel);
}
