#pragma once

#include <atomic>

// How the command-line programs hear Ctrl+C and SIGTERM: the first asks the
// run to stop where it can end with only whole files (Flag() turns true);
// a second one ends the process at once (unfinished files are unnamed
// files, which vanish with it).
namespace StopSignal {
void Install();
const std::atomic<bool>& Flag();
// The exit status of a run that ended interrupted: 128 + the signal.
int InterruptedStatus();
}
