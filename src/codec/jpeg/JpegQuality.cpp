/*
 * Estimates a JPEG's quality setting by comparing its quantisation tables with those libjpeg makes
 * for each quality from 1 to 100. The reference tables are built at the first Estimate and shared
 * by all later calls.
 */
#include "codec/jpeg/JpegQuality.h"

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

struct Tables {
    // [quality - 1][0 luma, 1 chroma][coefficient]
    unsigned short q[100][2][64];
    bool ok = false;
};

// pub comes first so that onError can cast the err pointer back to this struct.
struct ErrorJump {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onError(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(c->err)->jump, 1);
}

// libjpeg's own tables for every quality, made once by libjpeg itself.
bool makeTables(Tables* t)
{
    jpeg_compress_struct c;
    ErrorJump err;
    std::memset(&c, 0, sizeof c);
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    // No image is compressed, so a colour space and component count are all jpeg_set_defaults
    // needs.
    c.in_color_space = JCS_RGB;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    for (int quality = 1; quality <= 100; ++quality) {
        // TRUE caps entries at 255, so tables of very low qualities partly saturate.
        jpeg_set_quality(&c, quality, TRUE);
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 64; ++i)
                t->q[quality - 1][k][i] = c.quant_tbl_ptrs[k]->quantval[i];
    }
    jpeg_destroy_compress(&c);
    return true;
}

const Tables& standardTables()
{
    // Initialised once, even with several threads calling. If it fails, ok stays false and
    // Estimate returns 0 from then on.
    static const Tables tables = [] {
        Tables t;
        t.ok = makeTables(&t);
        return t;
    }();
    return tables;
}

} // namespace

int JpegQuality::Estimate(const unsigned short* luma, const unsigned short* chroma)
{
    const Tables& t = standardTables();
    if (!luma || !t.ok)
        return 0;
    int best = 0;
    // Negative means nothing compared yet.
    long bestDistance = -1;
    for (int quality = 1; quality <= 100; ++quality) {
        long distance = 0;
        for (int i = 0; i < 64; ++i) {
            // Distance is the sum of absolute differences: 16 against 11 adds 5.
            distance += std::labs(long(luma[i]) - t.q[quality - 1][0][i]);
            if (chroma)
                distance += std::labs(long(chroma[i]) - t.q[quality - 1][1][i]);
        }
        // On a tie the higher quality: never promise less than the file has.
        if (bestDistance < 0 || distance <= bestDistance) {
            bestDistance = distance;
            best = quality;
        }
    }
    return best;
}
