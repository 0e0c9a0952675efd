#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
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
