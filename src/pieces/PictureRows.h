#pragma once

#include "codec/jpeg/JpegDecoder.h"
#include "image/Picture.h"

#include <QString>

#include <memory>

struct PictureMetadata;

// A picture read once from top to bottom, a few rows at a time, as it
// stands upright: an upright JPEG is decoded in bands and never held
// whole; anything else (or a JPEG whose EXIF orientation asks for
// turning) is read whole and handed out row by row. Rows are RGB32
// (B, G, R, X in memory) or Grayscale8 scanlines.
class PictureRows {
public:
    bool Open(const QString& path);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool IsGray() const { return m_gray; }
    int BytesPerPixel() const { return m_gray ? 1 : 4; }
    qsizetype Stride() const { return qsizetype(m_width) * BytesPerPixel(); }
    std::shared_ptr<const PictureMetadata> Metadata() const { return m_metadata; }
    // True while the picture is held whole (its bytes count against memory).
    bool IsWhole() const { return m_whole; }

    // Reads the next count rows (fewer at the end) into dest; returns how
    // many were read, fewer than asked with Error() set when the picture
    // is damaged.
    int Read(uchar* dest, qsizetype stride, int count);
    int NextRow() const { return m_next; }
    // After the last row: whether the file held together to its end.
    bool Finish();
    const QString& Error() const { return m_error; }

private:
    JpegDecoder m_decoder;
    Picture m_picture;
    std::shared_ptr<const PictureMetadata> m_metadata;
    bool m_whole = false;
    bool m_gray = false;
    int m_width = 0;
    int m_height = 0;
    int m_next = 0;
    QString m_error;
};
