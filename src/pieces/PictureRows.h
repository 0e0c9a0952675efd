#pragma once

#include "codec/RowSource.h"
#include "image/Picture.h"

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

struct PictureMetadata;

// A picture read once from top to bottom, a few rows at a time, as it
// stands upright: a picture the engine can read in bands (an upright
// JPEG, PNG, TIFF or WebP) is never held whole; anything else (a BMP, or a
// picture whose orientation asks for turning) is read whole and handed out
// row by row. Rows are Grayscale8, RGB32 (B, G, R, X in memory) or, for a
// picture with transparency opened to keep it, ARGB32 (not premultiplied);
// 16-bit pictures come as 8 bits. A transparent picture opened without
// keeping it is laid over a background (white: paper, as a page prints it).
class PictureRows {
public:
    // keepAlpha: a picture with transparency gives ARGB32 rows; without it
    // the rows are RGB32, the picture laid over background. threads: how
    // many may decode (a hint; most formats decode on one).
    bool Open(const QString& path, bool keepAlpha = false, int threads = 1, QRgb background = 0xffffffff);
    // image (any format) as rows of Grayscale8, RGB32 or, with keepAlpha,
    // ARGB32, laid over background where it has transparency and is not
    // to keep it; null when there is no memory for it.
    static QImage AsRows(const QImage& image, bool keepAlpha, QRgb background = 0xffffffff);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool IsGray() const { return m_format == QImage::Format_Grayscale8; }
    bool HasAlpha() const { return m_format == QImage::Format_ARGB32; }
    QImage::Format Format() const { return m_format; }
    int BytesPerPixel() const { return IsGray() ? 1 : 4; }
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
    std::unique_ptr<RowSource> m_rows; // bands, or null: m_picture is whole
    std::vector<uchar> m_scratch; // rows as the source gives them, to convert
    Picture m_picture;
    std::shared_ptr<const PictureMetadata> m_metadata;
    QImage::Format m_format = QImage::Format_Invalid;
    QRgb m_background = 0xffffffff;
    bool m_whole = false;
    int m_width = 0;
    int m_height = 0;
    int m_next = 0;
    QString m_error;
};
