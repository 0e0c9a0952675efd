#pragma once

#include <thread>

// Splits work over a picture's rows in two halves, one on a second thread.
// When the system cannot start a thread (no memory for its stack), all rows
// run on the calling thread instead: never an exception, never an abort.
class RowHalves {
public:
    // Calls rows(y0, y1) for [0, height); split only when split is true.
    template <typename Fn> static void Run(int height, bool split, Fn&& rows)
    {
        if (!split || height < 2) {
            rows(0, height);
            return;
        }
        const int mid = height / 2;
        std::thread other;
        try {
            other = std::thread([&] { rows(mid, height); });
        } catch (...) {
            rows(0, height);
            return;
        }
        rows(0, mid);
        other.join();
    }
};
