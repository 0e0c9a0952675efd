#pragma once

#include <cstdio>
#include <vector>

// A layout as the benchmark tools share it: one "x y w h" line per piece.
struct BenchRect {
    int x, y, w, h;
};

inline bool readRects(const char* path, std::vector<BenchRect>* out)
{
    FILE* f = std::fopen(path, "r");
    if (!f)
        return false;
    BenchRect r;
    while (std::fscanf(f, "%d %d %d %d", &r.x, &r.y, &r.w, &r.h) == 4)
        out->push_back(r);
    std::fclose(f);
    return !out->empty();
}

inline bool readFile(const char* path, std::vector<unsigned char>* out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    out->resize(size_t(size > 0 ? size : 0));
    const bool ok = size > 0 && std::fread(out->data(), 1, out->size(), f) == out->size();
    std::fclose(f);
    return ok;
}
