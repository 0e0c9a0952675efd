#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <jpeglib.h>

// Every DCT coefficient of a JPEG, component by component, block row by
// block row, as libjpeg reads them (empty when the file cannot be opened).
inline QByteArray jpegCoefficients(const QString& path)
{
    QByteArray out;
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return out;
    jpeg_decompress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
            JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], by, 1, FALSE);
            out.append(reinterpret_cast<const char*>(row[0]), qsizetype(comp.width_in_blocks * sizeof(JBLOCK)));
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return out;
}

// A JPEG's DCT blocks, component by component, as libjpeg reads them, with
// each component's size in blocks and its share of an MCU.
struct JpegBlocks {
    struct Component {
        int width = 0, height = 0; // in blocks
        int h = 1, v = 1; // blocks per MCU across and down
        std::vector<qint16> data; // 64 per block, rows of blocks
        const qint16* Block(int x, int y) const { return data.data() + (size_t(y) * size_t(width) + size_t(x)) * 64; }
    };
    std::vector<Component> components;
    int mcuWidth = 0, mcuHeight = 0; // pixels
};

inline JpegBlocks jpegBlocks(const QString& path)
{
    JpegBlocks out;
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return out;
    jpeg_decompress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    out.mcuWidth = cinfo.max_h_samp_factor * 8;
    out.mcuHeight = cinfo.max_v_samp_factor * 8;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        JpegBlocks::Component k;
        k.width = int(comp.width_in_blocks);
        k.height = int(comp.height_in_blocks);
        k.h = comp.h_samp_factor;
        k.v = comp.v_samp_factor;
        for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
            JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], by, 1, FALSE);
            const auto* first = reinterpret_cast<const qint16*>(row[0]);
            k.data.insert(k.data.end(), first, first + size_t(comp.width_in_blocks) * 64);
        }
        out.components.push_back(std::move(k));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return out;
}

// Whether piece's blocks are those of source at pixel (x, y), an MCU corner
// of source: every block of every component the same. With rows, only that
// many MCU rows of the piece from its MCU row firstRow on are compared
// (with source's from y on).
inline bool sameBlocksAt(const JpegBlocks& piece, const JpegBlocks& source, int x, int y, int firstRow = 0, int rows = -1)
{
    if (piece.components.size() != source.components.size() || piece.mcuWidth != source.mcuWidth
        || piece.mcuHeight != source.mcuHeight || x % source.mcuWidth || y % source.mcuHeight)
        return false;
    for (size_t c = 0; c < piece.components.size(); ++c) {
        const JpegBlocks::Component& p = piece.components[c];
        const JpegBlocks::Component& s = source.components[c];
        const int bx = x / source.mcuWidth * s.h, by = y / source.mcuHeight * s.v;
        const int from = firstRow * p.v;
        const int to = rows < 0 ? p.height : std::min(p.height, (firstRow + rows) * p.v);
        if (bx + p.width > s.width || by + (to - from) > s.height)
            return false;
        for (int j = from; j < to; ++j)
            for (int i = 0; i < p.width; ++i)
                if (!std::equal(p.Block(i, j), p.Block(i, j) + 64, s.Block(bx + i, by + j - from)))
                    return false;
    }
    return true;
}
