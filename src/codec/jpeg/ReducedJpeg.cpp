#include "codec/jpeg/ReducedJpeg.h"
#include "codec/PictureHeader.h"

#include <QCoreApplication>

#include "codec/ExifOrientation.h"
#include "codec/LargeImage.h"
#include "codec/jpeg/JpegDecoder.h"
#include "base/MemoryBudget.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Rows a decoder reads at a time when someone waits for them.
constexpr int kRunRows = 32;
// A band shorter than this is not worth a decoder of its own.
constexpr int kMinBandRows = 32;

// Pixel work per row against entropy decoding per row, by denominator (as
// measured on photographs): what makes a lower band, which first passes
// over every row above it, cost as much as a higher one.
double pixelShare(int denominator)
{
    switch (denominator) {
    case 8:
        return 0.1;
    case 4:
        return 0.25;
    case 2:
        return 0.6;
    default:
        return 1.8;
    }
}

// Band tops for rows rows over at most threads decoders: band k costs its
// end (entropy decoding of every row down to it) plus its own rows' pixel
// work, so for equal costs each band is q = r / (1 + r) of the one above,
// and all end after one pass of entropy decoding and the last band's pixel
// work. Each decoder costs a pass of entropy decoding more in all, so a
// band is added only where it shortens the wait by a twentieth of a pass.
std::vector<int> bandTops(int rows, int threads, int denominator)
{
    const double r = pixelShare(denominator);
    const double q = r / (1 + r);
    std::vector<double> shares;
    double sum = 0, share = 1;
    for (int t = 0; t < threads; ++t, share *= q) {
        if (t > 0) {
            const double lastBefore = shares.back() / sum, lastAfter = share / (sum + share);
            if (lastAfter * rows < kMinBandRows || r * (lastBefore - lastAfter) < 0.05)
                break;
        }
        shares.push_back(share);
        sum += share;
    }
    std::vector<int> tops;
    double at = 0;
    for (double s : shares) {
        const int top = std::min(rows, int(at / sum * rows) & ~1); // even, so a run's halves stay whole
        if (tops.empty() || top > tops.back())
            tops.push_back(tops.empty() ? 0 : top);
        at += s;
    }
    return tops;
}

} // namespace

ReducedJpeg::ReducedJpeg()
    : m_decoder(std::make_unique<JpegDecoder>())
{
}

ReducedJpeg::~ReducedJpeg() = default;

bool ReducedJpeg::Open(const QString& path)
{
    m_error.clear();
    m_path = path;
    m_open = m_decoder->OpenFile(path);
    if (!m_open)
        m_error = m_decoder->LastError();
    return m_open;
}

QSize ReducedJpeg::PictureSize() const
{
    if (!m_open)
        return {};
    return PictureHeader::UprightSize(QSize(m_decoder->Width(), m_decoder->Height()), m_decoder->ExifOrientation());
}

int ReducedJpeg::Orientation() const
{
    return m_open ? m_decoder->ExifOrientation() : 1;
}

QSize ReducedJpeg::ReducedSize(QSize size, int denominator)
{
    const int d = std::max(1, denominator);
    return QSize((size.width() + d - 1) / d, (size.height() + d - 1) / d);
}

int ReducedJpeg::DenominatorFor(qint64 maxPixels) const
{
    for (int d = 1; d <= 8; d *= 2) {
        const QSize s = ReducedSize(PictureSize(), d);
        if (qint64(s.width()) * s.height() <= maxPixels)
            return d;
    }
    return 0;
}

QImage ReducedJpeg::Read(int denominator, qint64 maxPixels)
{
    return Read(denominator, maxPixels, 1, {});
}

bool ReducedJpeg::ReadBand(int denominator, int top, int bottom, uchar* bits, qsizetype stride, const QImage& image,
    const RowsDone& rowsDone, QString* error) const
{
    JpegDecoder decoder;
    if (!decoder.OpenFile(m_path) || !decoder.SetScale(denominator)) {
        *error = decoder.LastError();
        return false;
    }
    // The file read again must be the one measured (not replaced since).
    if (decoder.OutputWidth() != image.width() || decoder.OutputHeight() != image.height()
        || decoder.IsGray() != (image.format() == QImage::Format_Grayscale8)) {
        *error = QCoreApplication::translate("ReducedJpeg", "图片在读取时被改动了");
        return false;
    }
    if (!decoder.Start()) {
        *error = decoder.LastError();
        return false;
    }
    if (top > 0 && decoder.SkipRows(top) != top) {
        *error = decoder.NextRow() < top && decoder.LastError().isEmpty()
            ? QCoreApplication::translate("ReducedJpeg", "JPEG 文件不完整（数据提前结束）")
            : decoder.LastError();
        return false;
    }
    while (decoder.NextRow() < bottom) {
        const int row = decoder.NextRow();
        const int n = decoder.ReadRows(bits + row * stride, stride, std::min(bottom - row, kRunRows));
        if (n <= 0) {
            *error = n < 0 ? decoder.LastError() : QCoreApplication::translate("ReducedJpeg", "JPEG 文件不完整（数据提前结束）");
            return false;
        }
        if (rowsDone)
            rowsDone(image, row, n);
    }
    return true;
}

QImage ReducedJpeg::Read(int denominator, qint64 maxPixels, int threads, const RowsDone& rowsDone)
{
    if (!m_open) {
        if (m_error.isEmpty())
            m_error = QCoreApplication::translate("ReducedJpeg", "JPEG 文件未打开");
        return {};
    }
    m_open = false; // the decoder is used up either way
    if (!m_decoder->SetScale(denominator)) {
        m_error = m_decoder->LastError();
        return {};
    }
    const int w = m_decoder->OutputWidth();
    const int h = m_decoder->OutputHeight();
    if (qint64(w) * h > maxPixels) {
        m_error = QCoreApplication::translate("ReducedJpeg", "缩小后的图片仍有 %1 × %2 像素，超出允许的大小").arg(w).arg(h);
        return {};
    }
    // What the loader refuses for the whole picture it refuses for the copy,
    // the copy's own size counted (twice when the EXIF turn copies it).
    const qint64 bytes = qint64(w) * h * m_decoder->OutputBytesPerPixel();
    m_error = m_decoder->OutputRefusal(PictureHeader::Exchanges(m_decoder->ExifOrientation()) ? 2 * bytes : bytes,
        MemoryBudget::Available());
    if (!m_error.isEmpty())
        return {};
    QImage image = LargeImage::Allocate(QSize(w, h), m_decoder->IsGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull()) {
        m_error = QCoreApplication::translate("ReducedJpeg", "内存不足，无法缩小 %1 × %2 的图片").arg(w).arg(h);
        return {};
    }
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const std::vector<int> tops
        = threads > 1 && m_decoder->StreamsBlocks() ? bandTops(h, threads, denominator) : std::vector<int> { 0 };
    if (tops.size() > 1) {
        // The bands below the first on threads of their own, the first here.
        const QImage& shared = image;
        std::vector<QString> errors(tops.size());
        std::vector<char> done(tops.size(), 0);
        std::vector<std::thread> workers;
        const auto band = [&](size_t k) {
            const int bottom = k + 1 < tops.size() ? tops[k + 1] : h;
            done[k] = ReadBand(denominator, tops[k], bottom, bits, stride, shared, rowsDone, &errors[k]);
        };
        for (size_t k = 1; k < tops.size(); ++k) {
            try {
                workers.emplace_back(band, k);
            } catch (const std::system_error&) {
                band(k); // no thread to be had: decoded here, after all
            }
        }
        band(0);
        for (std::thread& t : workers)
            t.join();
        for (size_t k = 0; k < tops.size(); ++k) {
            if (!done[k]) {
                m_error = errors[k];
                return {};
            }
        }
    } else {
        if (!m_decoder->Start()) {
            m_error = m_decoder->LastError();
            return {};
        }
        while (m_decoder->NextRow() < h) {
            const int row = m_decoder->NextRow();
            const int n = m_decoder->ReadRows(bits + row * stride, stride, rowsDone ? std::min(h - row, kRunRows) : h - row);
            if (n <= 0) {
                m_error = n < 0 ? m_decoder->LastError() : QCoreApplication::translate("ReducedJpeg", "JPEG 文件不完整（数据提前结束）");
                return {};
            }
            if (rowsDone)
                rowsDone(image, row, n);
        }
    }
    if (!ExifOrientation::Apply(image, m_decoder->ExifOrientation())) {
        m_error = QCoreApplication::translate("ReducedJpeg", "内存不足，无法转正 %1 × %2 的图片").arg(w).arg(h);
        return {};
    }
    return image;
}

QImage ReducedJpeg::Decode(
    const QString& path, int denominator, qint64 maxPixels, QString* error, QSize* pictureSize)
{
    ReducedJpeg reduced;
    QImage image;
    if (reduced.Open(path)) {
        if (pictureSize)
            *pictureSize = reduced.PictureSize();
        image = reduced.Read(denominator, maxPixels);
    }
    if (image.isNull() && error)
        *error = reduced.LastError();
    return image;
}
