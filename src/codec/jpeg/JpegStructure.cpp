#include "codec/jpeg/JpegStructure.h"

#include <cstring>

bool JpegStructure::EndsWell(const unsigned char* data, size_t size)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t at = 2;
    bool sawScan = false;
    for (;;) {
        // Fill bytes may come before any marker.
        while (at < size && data[at] == 0xFF && at + 1 < size && data[at + 1] == 0xFF)
            ++at;
        if (at + 1 >= size || data[at] != 0xFF)
            return false;
        const unsigned char marker = data[at + 1];
        at += 2;
        if (marker == 0xD9)
            return sawScan;
        // Markers without a length of their own.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker < 0xC0 || marker == 0xD8)
            return false;
        if (at + 2 > size)
            return false;
        const size_t length = size_t(data[at]) << 8 | data[at + 1];
        if (length < 2 || length > size - at)
            return false;
        at += length;
        if (marker != 0xDA)
            continue;
        // Coded data: runs to the next marker that is neither a stuffed
        // 0xFF nor a restart marker; restarts count 0..7 in turn.
        sawScan = true;
        int nextRestart = 0;
        for (;;) {
            const void* ff = std::memchr(data + at, 0xFF, size - at);
            if (!ff)
                return false;
            at = size_t(static_cast<const unsigned char*>(ff) - data);
            if (at + 1 >= size)
                return false;
            const unsigned char next = data[at + 1];
            if (next == 0x00 || next == 0xFF) {
                at += next == 0x00 ? 2 : 1;
                continue;
            }
            if (next >= 0xD0 && next <= 0xD7) {
                if (next - 0xD0 != nextRestart)
                    return false;
                nextRestart = (nextRestart + 1) & 7;
                at += 2;
                continue;
            }
            break; // the marker after the scan, read by the outer loop
        }
    }
}
