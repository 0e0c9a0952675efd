/*
 * Supplies upright RGB32 pixels for a list of windows from one of three backings, and Fetch picks
 * between them: a callback if one was given, else a JPEG path, else the picture in memory.
 * FromReduced builds the callback kind, interpolating a small copy. The JPEG path is opened anew
 * for each request and decoded in a single pass from top to bottom, so windows are first mapped to
 * stored order and sorted by row, then filled from bands, and turned upright last.
 */
#include "image/DetailSource.h"
#include "codec/PictureHeader.h"

#include <QCoreApplication>

#include "codec/ExifOrientation.h"
#include "codec/jpeg/JpegDecoder.h"
#include "base/MemoryBudget.h"
#include "image/FreeRotation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Rows decoded per read. The band buffer holds this many full-width rows, and the memory check in
// FetchJpeg counts them along with the windows.
constexpr int kBandRows = 16;

// A window wholly outside comes out inverted rather than moved: columns 120 to 130 against a width
// of 100 give left 120, right 100. Callers therefore test for an empty rectangle before sizing a
// picture from it.
Rect clipTo(const Rect& r, QSize size)
{
    return Rect(std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, size.width()),
        std::min(r.bottom, size.height()));
}

QImage asRgb32(QImage image)
{
    // A null picture passes through, so one null test after the call covers both a failed source
    // and a failed conversion.
    if (image.format() == QImage::Format_RGB32 || image.isNull())
        return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

DetailSource::DetailSource(const QImage& picture)
    : m_image(picture)
    , m_size(picture.size())
{
}

DetailSource::DetailSource(QSize size, Fetcher fetch)
    : m_fetch(std::move(fetch))
    , m_size(size)
{
}

DetailSource DetailSource::FromReduced(const QImage& reduced, QSize full)
{
    // Converted once here because the callback reads the rows as 32-bit pixels, whatever the
    // copy's format was.
    const QImage copy = asRgb32(reduced);
    // This function has no error to return, so the failure is put off: the source still has its
    // size, and each Fetch on it reports the reason.
    if (copy.isNull() || full.isEmpty())
        return DetailSource(full, [](const std::vector<Rect>&, std::vector<QImage>*, QString* error) {
            *error = QCoreApplication::translate("DetailSource", "内存不足，无法读取图片的细节");
            return false;
        });
    // A copy reduced by a whole factor d is ceil(size / d) long, its pixel
    // x standing for [x * d, x * d + d); any other copy is taken as stretched.
    const auto scaleOf = [](int fullLength, int copyLength) {
        // 1001 pixels reduced to 251 give d = 4, and (1001 + 3) / 4 is 251, so the scale is
        // exactly 0.25. The plain ratio 251 / 1001 would put the last pixel at 250.4 in the copy
        // instead of 249.6, about three picture pixels off.
        const int d = int(std::lround(double(fullLength) / copyLength));
        // d rounds to 0 when the copy is more than twice as long as the picture; testing it first
        // keeps the division from running on zero.
        if (d >= 1 && (fullLength + d - 1) / d == copyLength)
            return 1.0 / d;
        // 1000 pixels reduced to 300 land here: d = 3 would need a copy of 334, so the scale is
        // 0.3.
        return double(copyLength) / fullLength;
    };
    const double sx = scaleOf(full.width(), copy.width());
    const double sy = scaleOf(full.height(), copy.height());
    // The copy is captured by value, which shares its pixels and keeps them alive as long as the
    // source or any copy of it exists.
    DetailSource source(full, [copy, full, sx, sy](const std::vector<Rect>& windows, std::vector<QImage>* out, QString* error) {
        const int cw = copy.width(), ch = copy.height();
        struct Column {
            int x0, x1;
            quint32 weight;
        };
        std::vector<Column> columns;
        for (size_t i = 0; i < windows.size(); ++i) {
            const Rect r = clipTo(windows[i], full);
            if (r.IsRectEmpty())
                continue;
            QImage pixels(r.Width(), r.Height(), QImage::Format_RGB32);
            if (pixels.isNull()) {
                *error = QCoreApplication::translate("DetailSource", "内存不足，无法读取图片的细节");
                return false;
            }
            // Where each column of the window falls in the copy, worked out
            // once for all its rows.
            columns.resize(size_t(r.Width()));
            for (int x = r.left; x < r.right; ++x) {
                // Pixel centres sit at half positions, hence the 0.5 on both sides. With sx =
                // 0.25, x = 5 maps to 0.875, so column 0 is blended with column 1 at weight 224. x
                // = 0 maps to -0.375 and is clamped to 0, which repeats the copy's edge pixel.
                const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(cw - 1));
                Column& c = columns[size_t(x - r.left)];
                c.x0 = std::min(int(fx), cw - 1);
                // In the last column both neighbours are the same pixel, so the blend does not
                // read past the row.
                c.x1 = std::min(c.x0 + 1, cw - 1);
                // A fraction such as 0.999 rounds to 256, one more than an 8-bit weight holds.
                c.weight = std::min(quint32(std::lround((fx - c.x0) * 256)), 255u);
            }
            for (int y = r.top; y < r.bottom; ++y) {
                const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(ch - 1));
                const int y0 = std::min(int(fy), ch - 1), y1 = std::min(y0 + 1, ch - 1);
                const quint32 wy = std::min(quint32(std::lround((fy - y0) * 256)), 255u);
                const auto* l0 = reinterpret_cast<const QRgb*>(copy.constScanLine(y0));
                const auto* l1 = reinterpret_cast<const QRgb*>(copy.constScanLine(y1));
                auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y - r.top));
                for (const Column& c : columns)
                    *line++ = 0xff000000u
                        | (FreeRotation::Blend(l0[c.x0], l0[c.x1], l1[c.x0], l1[c.x1], c.weight, wy) & 0x00ffffffu);
            }
            (*out)[i] = std::move(pixels);
        }
        return true;
    });
    // The coarser axis decides: a scale of 0.3 gives 3.33 and so 4. The tiny subtraction keeps a
    // rounding error in 1 / (1 / d) from lifting a whole d to d + 1, and an enlarged copy still
    // counts as 1.
    source.m_spread = std::max(1, int(std::ceil(1 / std::min(sx, sy) - 1e-9)));
    return source;
}

// Only the size and orientation are taken here; the decoder is dropped and FetchJpeg opens the
// path again. Members change only after the open succeeds, so a failure leaves the source as it
// was.
bool DetailSource::OpenJpeg(const QString& path, QString* error)
{
    JpegDecoder decoder;
    if (!decoder.OpenFile(path)) {
        *error = decoder.LastError();
        return false;
    }
    m_image = QImage();
    m_path = path;
    m_size = QSize(decoder.Width(), decoder.Height());
    // The decoder reports stored dimensions, while windows are clipped against m_size in upright
    // ones.
    if (PictureHeader::Exchanges(decoder.ExifOrientation()))
        m_size.transpose();
    return true;
}

// Right and bottom are exclusive, so mirroring is a plain subtraction without a -1. For
// orientation 6 and a stored picture of 400 x 300, the upright window (0, 0, 10, 20) becomes (0,
// 290, 20, 300): the upright top-left comes from the stored bottom-left, and width and height
// change places, as they do for 5 to 8.
Rect DetailSource::StoredRect(const Rect& u, int orientation, int w, int h)
{
    switch (orientation) {
    case 2:
        return Rect(w - u.right, u.top, w - u.left, u.bottom);
    case 3:
        return Rect(w - u.right, h - u.bottom, w - u.left, h - u.top);
    case 4:
        return Rect(u.left, h - u.bottom, u.right, h - u.top);
    case 5:
        return Rect(u.top, u.left, u.bottom, u.right);
    case 6:
        return Rect(u.top, h - u.right, u.bottom, h - u.left);
    case 7:
        return Rect(w - u.bottom, h - u.right, w - u.top, h - u.left);
    case 8:
        return Rect(w - u.bottom, u.left, w - u.top, u.right);
    default:
        return u;
    }
}

bool DetailSource::Fetch(const std::vector<Rect>& windows, std::vector<QImage>* out, QString* error) const
{
    // Every slot starts null, so skipped windows need no further handling and out stays in step
    // with windows.
    out->assign(windows.size(), QImage());
    if (m_fetch)
        return m_fetch(windows, out, error);
    if (!m_path.isEmpty())
        return FetchJpeg(windows, out, error);
    for (size_t i = 0; i < windows.size(); ++i) {
        const Rect r = clipTo(windows[i], m_size);
        if (r.IsRectEmpty())
            continue;
        (*out)[i] = asRgb32(m_image.copy(r.toQRect()));
        // The window is not empty here, so a null result means the copy or its conversion found no
        // memory.
        if ((*out)[i].isNull()) {
            *error = QCoreApplication::translate("DetailSource", "内存不足，无法读取图片的细节");
            return false;
        }
    }
    return true;
}

bool DetailSource::FetchJpeg(const std::vector<Rect>& windows, std::vector<QImage>* out, QString* error) const
{
    JpegDecoder decoder;
    if (!decoder.OpenFile(m_path)) {
        *error = decoder.LastError();
        return false;
    }
    const int orientation = decoder.ExifOrientation();
    const int width = decoder.Width();
    const int height = decoder.Height();

    // Each window in stored pixels, with its stored-order picture.
    struct Job {
        // Slot in out, kept because sorting changes the order of the jobs.
        size_t index;
        Rect stored;
        QImage pixels;
    };
    std::vector<Job> jobs;
    for (size_t i = 0; i < windows.size(); ++i) {
        const Rect r = clipTo(windows[i], m_size);
        if (r.IsRectEmpty())
            continue;
        const Rect s = StoredRect(r, orientation, width, height);
        // Must have the decoder's own bytes per pixel, since rows are copied in unchanged below;
        // grey becomes RGB32 only after turning.
        QImage pixels(s.Width(), s.Height(), decoder.IsGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        if (pixels.isNull()) {
            *error = QCoreApplication::translate("DetailSource", "内存不足，无法读取图片的细节");
            return false;
        }
        jobs.push_back(Job { i, s, std::move(pixels) });
    }
    if (jobs.empty())
        return true;
    // Both loops over the jobs below stop at the first one starting too low, which is only right
    // in this order.
    std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.stored.top < b.stored.top; });
    // The last job by top need not end lowest: rows 0 to 500 and 100 to 200 need decoding up to
    // 500.
    int lastRow = 0;
    for (const Job& j : jobs)
        lastRow = std::max(lastRow, j.stored.bottom);

    const int bpp = decoder.OutputBytesPerPixel();
    const qsizetype stride = qsizetype(width) * bpp;
    // The loader's limits hold for what the windows and a band cost.
    qint64 bytes = qint64(stride) * kBandRows;
    for (const Job& j : jobs)
        bytes += j.pixels.sizeInBytes();
    *error = decoder.OutputRefusal(bytes, MemoryBudget::Available());
    if (!error->isEmpty())
        return false;
    std::vector<uchar> band;
    try {
        band.resize(size_t(stride) * kBandRows);
    } catch (const std::bad_alloc&) {
        *error = QCoreApplication::translate("DetailSource", "内存不足，无法读取图片的细节");
        return false;
    }
    if (!decoder.Start()) {
        *error = decoder.LastError();
        return false;
    }
    size_t firstOpen = 0; // jobs before it end above the current row
    while (decoder.NextRow() < lastRow) {
        const int row = decoder.NextRow();
        while (firstOpen < jobs.size() && jobs[firstOpen].stored.bottom <= row)
            ++firstOpen;
        // The next row any window needs; pass over the ones before it.
        int next = lastRow;
        // A window crossing the current row makes next equal row, so a band is read. Otherwise
        // next is the nearest top below: at row 48, with windows on rows 0 to 40 and 200 to 260,
        // it is 200 and 152 rows are skipped. Finished jobs can remain behind a longer one that
        // started earlier, hence the test on bottom.
        for (size_t k = firstOpen; k < jobs.size(); ++k) {
            const Job& j = jobs[k];
            if (j.stored.bottom > row)
                next = std::min(next, std::max(j.stored.top, row));
            if (j.stored.top > next)
                break;
        }
        if (next > row) {
            if (decoder.SkipRows(next - row) < 0) {
                *error = decoder.LastError();
                return false;
            }
            continue;
        }
        // May return fewer rows than asked for, so everything below goes by n.
        const int n = decoder.ReadRows(band.data(), stride, std::min(kBandRows, lastRow - row));
        if (n <= 0) {
            *error = n < 0 ? decoder.LastError() : QCoreApplication::translate("DetailSource", "JPEG 文件不完整（数据提前结束）");
            return false;
        }
        for (size_t k = firstOpen; k < jobs.size() && jobs[k].stored.top < row + n; ++k) {
            Job& j = jobs[k];
            const int from = std::max(row, j.stored.top);
            const int to = std::min(row + n, j.stored.bottom);
            for (int y = from; y < to; ++y)
                std::memcpy(j.pixels.scanLine(y - j.stored.top),
                    band.data() + (y - row) * stride + qsizetype(j.stored.left) * bpp,
                    size_t(j.stored.Width()) * bpp);
        }
    }
    for (Job& j : jobs) {
        if (!ExifOrientation::Apply(j.pixels, orientation)) {
            *error = QCoreApplication::translate("DetailSource", "内存不足，无法读取图片的细节");
            return false;
        }
        (*out)[j.index] = asRgb32(std::move(j.pixels));
    }
    return true;
}
