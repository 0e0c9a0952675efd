/*
 * Opens a picture in the background and lets it be shown while it is still being decoded. Start
 * leads to Run, which takes one of three ways: LoadJpeg, LoadRows, or Picture::Load for the rest;
 * StartStrip leads to LoadStrip. The decoders write through raw pointers into pixels that m_target
 * and m_firstLook already share, so a receiver of opened can watch them fill. m_firstLookRows
 * counts the rows of the small picture that are ready, and firstLookGrown announces them. A
 * stopped load ends with finished(false) and an empty m_error.
 */
#include "image/PictureLoader.h"
#include "image/StripPixels.h"
#include "codec/PictureHeader.h"

#include "codec/ExifOrientation.h"
#include "codec/jpeg/JpegDecoder.h"
#include "base/WorkerThread.h"
#include "codec/jpeg/JpegStructure.h"
#include "base/MemoryBudget.h"
#include "codec/PictureFormat.h"
#include "codec/PictureMetadata.h"
#include "base/RegularFile.h"
#include "codec/OpenRowSource.h"
#include "codec/RowLayout.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr int kBandRows = 64;

} // namespace

PictureLoader::PictureLoader(QObject* parent)
    : QObject(parent)
{
}

// The cancel comes first, so loops that poll Stopped end at their next band. m_full is stopped
// before m_first because its work starts m_first; in the other order a first look could start
// after its stop.
PictureLoader::~PictureLoader()
{
    m_progress.Cancel();
    m_full.Stop();
    m_first.Stop();
}

bool PictureLoader::Start(const QString& path)
{
    // path is captured by value, as the work outlives this call. If the work does not start,
    // finished is not emitted and the result here is the only sign.
    const bool started = m_full.Start([this, path](const std::atomic<bool>& stop) { Run(path, stop); });
    if (!started)
        m_error = QCoreApplication::translate("PictureLoader", "系统资源不足，无法打开图片");
    return started;
}

bool PictureLoader::StartStrip(const QStringList& pages, const PictureStrip::Settings& settings)
{
    const bool started = m_full.Start([this, pages, settings](const std::atomic<bool>& stop) {
        bool ok = false;
        try {
            ok = LoadStrip(pages, settings, stop);
        } catch (const std::bad_alloc&) {
            m_error = QCoreApplication::translate("PictureLoader", "内存不足，无法打开这张图片");
        }
        // A stop wins over whatever result came: no success, and no message either.
        if (Stopped(stop)) {
            ok = false;
            m_error.clear();
        }
        emit finished(ok);
    });
    if (!started)
        m_error = QCoreApplication::translate("PictureLoader", "系统资源不足，无法打开图片");
    return started;
}

// Work ends by the worker's own flag or by a cancel through m_progress. Relaxed order is enough,
// as the flag only ends a loop and guards no data.
bool PictureLoader::Stopped(const std::atomic<bool>& stop) const
{
    return stop.load(std::memory_order_relaxed) || m_progress.IsCancelled();
}

// A JPEG is read whole into memory first, so that two decoders can read the same bytes at once. If
// that read fails or comes up short, jpeg stays false and the other ways, down to the plain
// reader, get their turn.
void PictureLoader::Run(const QString& path, const std::atomic<bool>& stop)
{
    bool ok = false;
    bool jpeg = false;
    try {
        QFile file;
        QString why;
        char head[PictureFormat::HeadSize] = {};
        if (RegularFile::Open(path, file, &why)
            && PictureFormat::Sniff(head, file.peek(head, sizeof head)) == PictureFormat::Jpeg) {
            const QFileInfo info(path);
            m_source = { info.absoluteFilePath(), info.size(), info.lastModified() };
            m_bytes = file.readAll();
            jpeg = m_bytes.size() == file.size() && !m_bytes.isEmpty();
        }
    } catch (const std::bad_alloc&) {
        m_bytes = QByteArray();
    }
    if (jpeg) {
        try {
            ok = LoadJpeg(stop);
        } catch (const std::bad_alloc&) {
            m_error = QCoreApplication::translate("PictureLoader", "内存不足，无法打开这张图片");
        }
        // LookFirst reads m_bytes, so it must have ended before they are dropped below. This line
        // is reached after a bad_alloc too.
        m_first.Stop();
    } else if (std::unique_ptr<RowSource> rows = OpenRows(path)) {
        try {
            m_note = rows->Note();
            PictureMetadata metadata = rows->Metadata();
            Known(path, &metadata);
            metadata.sourceDepth = RowLayout::IsDeep(rows->Format()) ? 16 : 8;
            ok = LoadRows(*rows, &metadata, stop);
        } catch (const std::bad_alloc&) {
            m_error = QCoreApplication::translate("PictureLoader", "内存不足，无法打开这张图片");
        }
    } else {
        // Whatever else we can read, read whole: the plain reader, with
        // its own reasons.
        Picture picture;
        ok = picture.Load(path);
        // Asked before ToEightBits changes the format. as_const picks the const Image(); the
        // writable one would clear IsAsLoaded().
        const bool deep = ok && RowLayout::IsDeep(std::as_const(picture).Image().format());
        ok = ok && picture.ToEightBits();
        m_error = picture.LastError();
        m_note = picture.LoadNote();
        if (ok && deep && picture.Metadata()) {
            // The export reads a 16-bit file again at its depth.
            PictureMetadata metadata = *picture.Metadata();
            Known(path, &metadata);
            metadata.sourceDepth = 16;
            picture = Picture(std::as_const(picture).Image(), metadata);
        }
        if (ok) {
            m_target = std::move(picture);
            emit opened();
        }
    }
    m_bytes = QByteArray();
    if (Stopped(stop)) {
        ok = false;
        m_error.clear();
    }
    emit finished(ok);
}

// An upright file is decoded straight into target, whose pixels m_target shares. With an
// orientation above 1 the rows go to stored and are turned into target at the end, so until then
// only the first look can show anything.
bool PictureLoader::LoadJpeg(const std::atomic<bool>& stop)
{
    const auto* data = reinterpret_cast<const uchar*>(m_bytes.constData());
    const size_t size = size_t(m_bytes.size());
    JpegDecoder dec;
    if (!dec.OpenMemory(data, size)) {
        m_error = dec.LastError();
        return false;
    }
    const int w = dec.Width(), h = dec.Height();
    const int orientation = dec.ExifOrientation();
    const bool exchanged = PictureHeader::Exchanges(orientation);
    const qint64 picture = qint64(w) * h * dec.OutputBytesPerPixel();
    // Turned pictures are decoded aside and turned into place.
    const qint64 output = orientation > 1 ? 2 * picture : picture;
    const qint64 budget = MemoryBudget::Available();
    m_error = dec.OutputRefusal(output, budget);
    if (!m_error.isEmpty())
        return false;
    const QImage::Format format = dec.IsGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    QImage target(exchanged ? h : w, exchanged ? w : h, format);
    QImage stored = orientation > 1 ? QImage(w, h, format) : QImage();
    if (target.isNull() || (orientation > 1 && stored.isNull())) {
        m_error = QCoreApplication::translate("PictureLoader", "内存不足，无法打开 %1 × %2 的图片").arg(w).arg(h);
        return false;
    }
    // Written through these from now on; the shared copies never write.
    uchar* targetBits = target.bits();
    // The pointers are taken while target is the only owner. Calling bits() once m_target shares
    // the pixels would detach, and the decoder would fill a copy that m_target never shows.
    const qsizetype targetStride = target.bytesPerLine();
    uchar* bits = orientation > 1 ? stored.bits() : targetBits;
    const qsizetype stride = orientation > 1 ? stored.bytesPerLine() : targetStride;

    // A second decoder for the first look holds its own working memory.
    const bool early = JpegStructure::EndsWell(data, size);
    // Only a file that ends well gets a first look; for others opened waits until the full decode
    // has succeeded. Two decoders at once need the working memory twice. The 1/32 covers the small
    // picture, about 1/64 of the pixels at an eighth of the scale, and a second one of that size
    // for turning.
    const bool look = early && output + 2 * dec.WorkingMemory() + picture / 32 <= budget;
    m_progress.SetTotal(h);
    // What the file says goes with the pixels, as the plain reader keeps
    // it: profile, density, EXIF, and the file itself for lossless cuts.
    PictureMetadata metadata = dec.Metadata();
    metadata.sourcePath = m_source.path;
    metadata.sourceSize = m_source.size;
    metadata.sourceModified = m_source.modified;
    m_target = Picture(target, metadata);
    if (look) {
        // Rounded up, so that an incomplete block at the edge counts: with a shift of 3, 1001
        // pixels give (1000 >> 3) + 1 = 126.
        const QSize look(((w - 1) >> kFirstLookShift) + 1, ((h - 1) >> kFirstLookShift) + 1);
        m_firstLook = QImage(exchanged ? look.transposed() : look, format);
        // The first look is optional: without memory for it the full decode goes on alone.
        if (!m_firstLook.isNull()) {
            // Written through this pointer only; readers keep to the rows
            // FirstLookRows() counts.
            uchar* lookBits = m_firstLook.bits();
            m_first.Start([this, lookBits](const std::atomic<bool>& s) { LookFirst(s, lookBits); });
        }
    }
    if (early)
        emit opened();

    dec.SetDecodeThreads(WorkerThread::UsableCores());
    dec.SetDestination(bits, stride);
    if (!dec.Start()) {
        m_error = dec.LastError();
        return false;
    }
    while (dec.NextRow() < h) {
        if (Stopped(stop))
            return false;
        const int row = dec.NextRow();
        const int n = dec.ReadRows(bits + row * stride, stride, std::min(kBandRows, h - row));
        if (n <= 0) {
            m_error = n < 0 ? dec.LastError() : QCoreApplication::translate("PictureLoader", "JPEG 文件不完整（数据提前结束）");
            return false;
        }
        m_progress.SetDone(row + n);
    }
    if (orientation > 1)
        ExifOrientation::Upright(stored, targetBits, targetStride, orientation);
    if (!early)
        emit opened();
    return true;
}

void PictureLoader::Known(const QString& path, PictureMetadata* metadata)
{
    // Taken as the file is opened: the file is read after, so a change
    // made meanwhile shows as a change later.
    const QFileInfo info(path);
    metadata->sourcePath = info.absoluteFilePath();
    metadata->sourceSize = info.size();
    metadata->sourceModified = info.lastModified();
}

// A null result is no failure yet: Run then turns to Picture::Load, which opens the file again and
// gives its own reason. That is why the text in why is dropped.
std::unique_ptr<RowSource> PictureLoader::OpenRows(const QString& path)
{
    // PNG, TIFF and WebP come in rows; one that must be turned upright
    // (a TIFF's orientation), or cannot be opened, goes the plain way.
    if (!PictureFormat::ReadsInRows(PictureFormat::OfFile(path)))
        return nullptr;
    QString why;
    std::unique_ptr<RowSource> source = OpenRowSource(path, 0, &why);
    if (!source || source->Orientation() != 1)
        return nullptr;
    return source;
}

bool PictureLoader::LoadRows(RowSource& source, const PictureMetadata* metadata, const std::atomic<bool>& stop)
{
    const int w = source.Width(), h = source.Height();
    // The window works on 8 bits: 16-bit rows are rounded as they come,
    // as Picture::ToEightBits rounds a picture read whole.
    const QImage::Format format
        = RowLayout::For(RowLayout::IsGray(source.Format()), RowLayout::HasAlpha(source.Format()), false);
    const bool deep = format != source.Format();
    const int bytes = QImage::toPixelFormat(format).bitsPerPixel() / 8;
    const qint64 picture = qint64(w) * h * bytes;
    const qsizetype sourceStride = qsizetype(w) * source.BytesPerPixel();
    // Room for one band of source rows before rounding: 4000 pixels at 8 bytes make 32,000 bytes a
    // row and 2,048,000 for 64 rows.
    const qint64 band = deep ? qint64(sourceStride) * kBandRows : 0;
    const qint64 budget = MemoryBudget::Available();
    const qint64 needed = picture + picture / 32 + band + source.WorkingMemory();
    if (needed > budget) {
        m_error = MemoryBudget::TooBig(needed, budget);
        return false;
    }
    QImage target(w, h, format);
    const QSize lookSize(((w - 1) >> kFirstLookShift) + 1, ((h - 1) >> kFirstLookShift) + 1);
    QImage look(lookSize, format);
    std::vector<uchar> deepRows(static_cast<size_t>(band));
    if (target.isNull() || look.isNull()) {
        m_error = QCoreApplication::translate("PictureLoader", "内存不足，无法打开 %1 × %2 的图片").arg(w).arg(h);
        return false;
    }
    // Written through these from now on; the shared copies never write.
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    uchar* lookBits = look.bits();
    const qsizetype lookStride = look.bytesPerLine();
    m_progress.SetTotal(h);
    m_target = metadata ? Picture(target, *metadata) : Picture(target);
    // Both pictures are in place before opened is emitted. Their pixels come later, and
    // m_firstLookRows says how far the small one may be read.
    m_firstLook = look;
    emit opened();

    source.SetDecodeThreads(WorkerThread::UsableCores());
    // A source that decodes much before its first row (an interlaced PNG's
    // passes) tells how far it is, in rows' worth here, and may show the
    // whole first look long before the rows come.
    qint64 early = 0;
    bool lookDone = false;
    source.WatchEarlyDecode(
        [this, h, &early, &stop](qint64 done, qint64 total) {
            // Scaled to rows in 64 bits: 3 of 4 steps of a 2000-row picture count as 1500 rows.
            early = total > 0 ? qint64(h) * done / total : 0;
            m_progress.SetDone(early);
            return !Stopped(stop);
        },
        [&](const QImage& seen) {
            if (seen.size() != lookSize)
                return;
            const QImage eight = seen.format() == format ? seen : seen.convertToFormat(format);
            if (eight.isNull())
                return;
            for (int y = 0; y < eight.height(); ++y)
                std::memcpy(lookBits + y * lookStride, eight.constScanLine(y), size_t(eight.width()) * bytes);
            lookDone = true;
            // The release store follows the copies, so a reader that loads the count with acquire
            // order finds these rows written.
            m_firstLookRows.store(lookSize.height(), std::memory_order_release);
            emit firstLookGrown();
        });
    // About thirty repaints of the first look while the rows come.
    const int announceEvery = std::max(kBandRows, h / 32);
    // Bands add up until the interval is reached: with 6400 rows it is 200, so growth is announced
    // at 256, 512 and so on, and in any case with the last row.
    int announced = 0;
    constexpr int step = 1 << kFirstLookShift;
    while (source.NextRow() < h) {
        if (Stopped(stop))
            return false;
        const int row = source.NextRow();
        const int want = std::min(kBandRows, h - row);
        const int n = deep ? source.ReadRows(deepRows.data(), sourceStride, want)
                           : source.ReadRows(bits + row * stride, stride, want);
        if (n <= 0) {
            m_error = source.LastError().isEmpty()
                ? QCoreApplication::translate("PictureLoader", "图片数据不完整（数据提前结束）")
                : source.LastError();
            return false;
        }
        if (deep) {
            // The inner QImage only wraps deepRows. The conversion makes an image of its own, so
            // the buffer is free for the next band.
            const QImage rounded = QImage(deepRows.data(), w, n, sourceStride, source.Format()).convertToFormat(format);
            if (rounded.isNull()) {
                m_error = QCoreApplication::translate("PictureLoader", "内存不足，无法打开这张图片");
                return false;
            }
            for (int i = 0; i < n; ++i)
                std::memcpy(bits + (row + i) * stride, rounded.constScanLine(i), size_t(w) * bytes);
        }
        // Keeps the progress from falling back: if early has reached 1500, the first band still
        // reports 1500 and not 64.
        m_progress.SetDone(std::max(early, qint64(row + n)));
        // The source has already shown the whole first look; sampling again would write over rows
        // a reader may be using.
        if (lookDone)
            continue;
        // Every eighth row and column of what came makes the first look.
        for (int y = (row + step - 1) / step * step; y < row + n; y += step) {
            // The loop starts at the first multiple of step from row on: with a step of 8, a band
            // from row 100 starts at 104, which becomes look row 13. Bands of any height therefore
            // leave no gap.
            const uchar* from = bits + y * stride;
            uchar* to = lookBits + (y >> kFirstLookShift) * lookStride;
            for (int x = 0, k = 0; x < w; x += step, ++k)
                std::memcpy(to + k * bytes, from + x * bytes, size_t(bytes));
        }
        if (row + n - announced >= announceEvery || row + n == h) {
            announced = row + n;
            // Rounded up from full rows to look rows: with a shift of 3, 256 rows have filled look
            // rows 0 to 31, so 32 are ready.
            m_firstLookRows.store(((row + n - 1) >> kFirstLookShift) + 1, std::memory_order_release);
            emit firstLookGrown();
        }
    }
    return true;
}

// Decodes the same bytes at a reduced scale beside the full decode. A failure ends it silently and
// leaves the count of ready rows as it was.
void PictureLoader::LookFirst(const std::atomic<bool>& stop, uchar* lookBits)
{
    JpegDecoder dec;
    const auto* data = reinterpret_cast<const uchar*>(m_bytes.constData());
    if (!dec.OpenMemory(data, size_t(m_bytes.size())) || !dec.SetScale(1 << kFirstLookShift) || !dec.Start())
        return;
    const int orientation = dec.ExifOrientation();
    const int w = dec.OutputWidth(), h = dec.OutputHeight();
    const QSize upright = PictureHeader::UprightSize(QSize(w, h), orientation);
    // lookBits was allocated for the size LoadJpeg worked out; decoding another size into it could
    // write past its end.
    if (upright != m_firstLook.size())
        return;
    // Upright files grow in place; turned ones are turned into place whole.
    QImage stored = orientation > 1 ? QImage(w, h, m_firstLook.format()) : QImage();
    if (orientation > 1 && stored.isNull())
        return;
    const qsizetype lookStride = m_firstLook.bytesPerLine();
    uchar* bits = orientation > 1 ? stored.bits() : lookBits;
    const qsizetype stride = orientation > 1 ? stored.bytesPerLine() : lookStride;
    // About thirty repaints over the whole first look.
    const int announceEvery = std::max(8, h / 32);
    int announced = 0;
    while (dec.NextRow() < h) {
        if (Stopped(stop))
            return;
        const int row = dec.NextRow();
        const int n = dec.ReadRows(bits + row * stride, stride, std::min(8, h - row));
        if (n <= 0)
            return; // the full decode says why
        // Rows decoded aside are not yet in m_firstLook, so only an upright file announces them
        // here.
        if (orientation == 1 && (row + n - announced >= announceEvery || row + n == h)) {
            announced = row + n;
            m_firstLookRows.store(row + n, std::memory_order_release);
            emit firstLookGrown();
        }
    }
    if (orientation > 1) {
        // Turning can move pixels across the whole height, so the count goes to full in one step,
        // after it is done.
        ExifOrientation::Upright(stored, lookBits, lookStride, orientation);
        m_firstLookRows.store(upright.height(), std::memory_order_release);
        emit firstLookGrown();
    }
}

// Makes a paged picture, so there is no first look and no row progress to report. The lambda in
// StartStrip catches a shortage of memory and emits finished.
bool PictureLoader::LoadStrip(const QStringList& pages, const PictureStrip::Settings& settings, const std::atomic<bool>& stop)
{
    std::shared_ptr<StripPixels> strip = StripPixels::Open(pages, settings, &m_error);
    if (!strip || Stopped(stop))
        return false;
    m_note = QCoreApplication::translate("PictureLoader", "拼接了 %n 张图片：%1 × %2 像素", nullptr, int(pages.size()))
                 .arg(strip->Size().width())
                 .arg(strip->Size().height());
    // Only the headers are read: the pictures are decoded as they are
    // drawn or cut.
    m_target = Picture(std::shared_ptr<const PagedPixels>(std::move(strip)));
    emit opened();
    return true;
}
