#pragma once

#include "cut/CutOptions.h"

#include <QTextStream>

#include <atomic>

// korvel-cut --verify and --rejoin, and korvel-join: the runs that read a
// manifest instead of cutting. Messages go to err as "PROGRAM: ..." lines;
// the functions return the exit status (0 all well, 1 a fault found or the
// rejoin failed, 2 the manifest cannot be read or names no such source).
namespace ManifestRun {
int Verify(const CutOptions& options, QTextStream& out, QTextStream& err);
int Rejoin(const CutOptions& options, QTextStream& err, const std::atomic<bool>* cancel);

struct RejoinRequest {
    QString manifest;
    QString out;
    bool replace = false;
    // The source to rebuild, by its name in the manifest; empty: the only one.
    QString source;
    QString program = QStringLiteral("korvel-cut");
};
int Rejoin(const RejoinRequest& request, QTextStream& err, const std::atomic<bool>* cancel);
}
