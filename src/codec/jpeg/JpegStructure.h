#pragma once

#include <cstddef>

// A quick look at the markers of a JPEG file, without decoding: whether
// its segments follow each other as they must and its coded data runs on
// to the end marker, with restart markers in turn. A file cut short or
// with foreign bytes among its markers fails; a file that passes can still
// hold damaged coded data, which only decoding finds. Costs one pass over
// the bytes at memory speed.
class JpegStructure {
public:
    static bool EndsWell(const unsigned char* data, size_t size);
};
