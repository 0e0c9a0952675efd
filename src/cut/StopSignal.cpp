/*
 * Turns SIGINT and SIGTERM into a flag for the run to poll, and keeps the signal number for the
 * exit status.
 */
#include "cut/StopSignal.h"

#include <csignal>

namespace {

std::atomic<bool> g_stop { false };
volatile std::sig_atomic_t g_signal = 0;

void onStopSignal(int sig)
{
    if (g_stop.load()) {
        std::signal(sig, SIG_DFL);
        // The signal is blocked while its handler runs, so the default action takes effect on
        // return.
        std::raise(sig);
        return;
    }
    g_signal = sig;
    g_stop.store(true);
}

} // namespace

void StopSignal::Install()
{
    struct sigaction stop { };
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
}

const std::atomic<bool>& StopSignal::Flag()
{
    return g_stop;
}

int StopSignal::InterruptedStatus()
{
    return 128 + int(g_signal);
}
