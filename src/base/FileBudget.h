#pragma once

// How many more files this process may hold open: the open-file limit
// (RLIMIT_NOFILE) less the descriptors open right now and a few kept for
// whatever else opens files meanwhile (a library, a thread, stdio). What
// writes many files at once plans with it, so every piece is written
// however low the limit is set.
class FileBudget {
public:
    // At least 1, so work always goes on, one file at a time.
    static int Free();
    // Descriptors open in this process now.
    static int OpenNow();

    // Kept aside by Free().
    static constexpr int Reserve = 8;
};
