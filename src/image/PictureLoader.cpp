#include "image/PictureLoader.h"
#include "codec/PictureHeader.h"

#include "codec/ExifOrientation.h"
#include "codec/jpeg/JpegDecoder.h"
#include "base/WorkerThread.h"
#include "codec/jpeg/JpegStructure.h"
#include "base/MemoryBudget.h"
#include "codec/PictureFormat.h"
#include "codec/PictureMetadata.h"
#include "base/RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <new>

namespace {

constexpr int kBandRows = 64;

} // namespace

PictureLoader::PictureLoader(QObject* parent)
    : QObject(parent)
{
}

PictureLoader::~PictureLoader()
{
    m_progress.Cancel();
    m_full.Stop();
    m_first.Stop();
}

bool PictureLoader::Start(const QString& path)
{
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

bool PictureLoader::Stopped(const std::atomic<bool>& stop) const
{
    return stop.load(std::memory_order_relaxed) || m_progress.IsCancelled();
}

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
        m_first.Stop();
    } else {
        // Whatever is not a JPEG we can read whole: the plain reader, with
        // its own reasons.
        Picture picture;
        ok = picture.Load(path) && picture.ToEightBits();
        m_error = picture.LastError();
        m_note = picture.LoadNote();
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
    const qsizetype targetStride = target.bytesPerLine();
    uchar* bits = orientation > 1 ? stored.bits() : targetBits;
    const qsizetype stride = orientation > 1 ? stored.bytesPerLine() : targetStride;

    // A second decoder for the first look holds its own working memory.
    const bool early = JpegStructure::EndsWell(data, size);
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
        const QSize look(((w - 1) >> kFirstLookShift) + 1, ((h - 1) >> kFirstLookShift) + 1);
        m_firstLook = QImage(exchanged ? look.transposed() : look, format);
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

void PictureLoader::LookFirst(const std::atomic<bool>& stop, uchar* lookBits)
{
    JpegDecoder dec;
    const auto* data = reinterpret_cast<const uchar*>(m_bytes.constData());
    if (!dec.OpenMemory(data, size_t(m_bytes.size())) || !dec.SetScale(1 << kFirstLookShift) || !dec.Start())
        return;
    const int orientation = dec.ExifOrientation();
    const int w = dec.OutputWidth(), h = dec.OutputHeight();
    const QSize upright = PictureHeader::UprightSize(QSize(w, h), orientation);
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
        if (orientation == 1 && (row + n - announced >= announceEvery || row + n == h)) {
            announced = row + n;
            m_firstLookRows.store(row + n, std::memory_order_release);
            emit firstLookGrown();
        }
    }
    if (orientation > 1) {
        ExifOrientation::Upright(stored, lookBits, lookStride, orientation);
        m_firstLookRows.store(upright.height(), std::memory_order_release);
        emit firstLookGrown();
    }
}

bool PictureLoader::LoadStrip(const QStringList& pages, const PictureStrip::Settings& settings, const std::atomic<bool>& stop)
{
    PictureStrip strip;
    if (!strip.Open(pages, settings, &m_error))
        return false;
    const int w = strip.Width(), h = strip.Height();
    const int bpp = strip.BytesPerPixel();
    const QSize look(((w - 1) >> kFirstLookShift) + 1, ((h - 1) >> kFirstLookShift) + 1);
    const qint64 picture = qint64(w) * h * bpp;
    const qint64 needed = picture + qint64(look.width()) * look.height() * bpp;
    const qint64 budget = MemoryBudget::Available();
    if (needed > budget) {
        m_error = MemoryBudget::TooBig(needed, budget);
        return false;
    }
    QImage target(w, h, strip.Format());
    m_firstLook = QImage(look, strip.Format());
    if (target.isNull() || m_firstLook.isNull()) {
        m_firstLook = QImage();
        m_error = QCoreApplication::translate("PictureLoader", "内存不足，无法打开 %1 × %2 的图片").arg(w).arg(h);
        return false;
    }
    // Written through these pointers only; readers keep to the rows the
    // progress and FirstLookRows() count.
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    uchar* lookBits = m_firstLook.bits();
    const qsizetype lookStride = m_firstLook.bytesPerLine();
    m_target = Picture(target);
    m_note = QCoreApplication::translate("PictureLoader", "拼接了 %n 张图片：%1 × %2 像素", nullptr, int(pages.size())).arg(w).arg(h);
    m_progress.SetTotal(h);
    emit opened();

    if (!strip.Start()) {
        m_error = strip.LastError();
        return false;
    }
    // About thirty repaints over the whole first look.
    const int announceEvery = std::max(kBandRows, h / 32);
    int announced = 0;
    for (int row = 0; row < h;) {
        if (Stopped(stop))
            return false;
        const int n = strip.ReadRows(bits + row * stride, stride, std::min(kBandRows, h - row));
        if (n <= 0) {
            m_error = strip.LastError();
            return false;
        }
        // Every (1 << shift)-th row and column of the band into the first look.
        const int step = 1 << kFirstLookShift;
        for (int y = (row + step - 1) / step * step; y < row + n; y += step) {
            const uchar* from = bits + y * stride;
            uchar* to = lookBits + (y >> kFirstLookShift) * lookStride;
            if (bpp == 4) {
                const auto* px = reinterpret_cast<const quint32*>(from);
                auto* out = reinterpret_cast<quint32*>(to);
                for (int x = 0; x < look.width(); ++x)
                    out[x] = px[x << kFirstLookShift];
            } else {
                for (int x = 0; x < look.width(); ++x)
                    to[x] = from[x << kFirstLookShift];
            }
        }
        row += n;
        m_progress.SetDone(row);
        if (row - announced >= announceEvery || row == h) {
            announced = row;
            m_firstLookRows.store(((row - 1) >> kFirstLookShift) + 1, std::memory_order_release);
            emit firstLookGrown();
        }
    }
    return true;
}
