#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class JpegDecoder;

// A reduced copy of a JPEG file through libjpeg's DCT scaling. A 1/8 decode
// reads the whole file but does a small part of the pixel work, and its
// memory is a 64th of the picture's. The file is opened by the same decoder
// the loader uses, so every file the loader refuses is refused here too, and
// the copy is turned upright by the EXIF orientation as the loaded picture is.
//
//     ReducedJpeg reduced;
//     if (!reduced.Open(path)) -> reduced.LastError()
//     const int d = reduced.DenominatorFor(4'000'000);    // fits the budget
//     QImage small = reduced.Read(d, 4'000'000);           // null on failure
//
// Pixel (x, y) of a copy reduced by d stands for the picture's pixels
// [x*d, x*d + d) x [y*d, y*d + d); the copy is ceil(W/d) x ceil(H/d).
class ReducedJpeg {
public:
    ReducedJpeg();
    ~ReducedJpeg();
    ReducedJpeg(const ReducedJpeg&) = delete;
    ReducedJpeg& operator=(const ReducedJpeg&) = delete;

    // Reads the header only.
    bool Open(const QString& path);
    // The picture's size as the loader shows it (after the EXIF turn).
    QSize PictureSize() const;
    // 1..8, as the file's EXIF data says.
    int Orientation() const;

    // The smallest of 1, 2, 4 and 8 whose copy holds at most maxPixels
    // pixels; 0 when even 1/8 holds more.
    int DenominatorFor(qint64 maxPixels) const;
    // The upright copy reduced by denominator (1, 2, 4 or 8): RGB32, or
    // Grayscale8 for gray files. Null, with LastError(), when the file is
    // damaged, memory is short, or the copy would hold more than maxPixels.
    // One Read per Open.
    QImage Read(int denominator, qint64 maxPixels);
    // The same, decoded by up to threads decoders at once when the file is
    // one interleaved scan: each passes over the rows above its band (only
    // entropy decoding, which no reader can share out) and decodes its own,
    // the lower bands shorter so all end together. Pixels equal Read's.
    // rowsDone, when given, is called for each run of rows once they are
    // decoded, on the thread that decoded them, runs of one band in order;
    // rows are counted in the file's stored order (before the EXIF turn),
    // every run but a band's last is an even number of rows, and copy may
    // be read only in the run's rows (other threads are writing the rest).
    using RowsDone = std::function<void(const QImage& copy, int first, int count)>;
    QImage Read(int denominator, qint64 maxPixels, int threads, const RowsDone& rowsDone);

    const QString& LastError() const { return m_error; }

    // Open and Read in one call.
    static QImage Decode(
        const QString& path, int denominator, qint64 maxPixels, QString* error, QSize* pictureSize = nullptr);

    // Size of a width x height picture reduced by denominator.
    static QSize ReducedSize(QSize size, int denominator);

private:
    // Decodes rows [top, bottom) of the copy into bits with its own decoder.
    bool ReadBand(int denominator, int top, int bottom, uchar* bits, qsizetype stride, const QImage& image,
        const RowsDone& rowsDone, QString* error) const;

    std::unique_ptr<JpegDecoder> m_decoder;
    QString m_path;
    bool m_open = false;
    QString m_error;
};
