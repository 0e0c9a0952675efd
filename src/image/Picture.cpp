/*
 * Holds one picture, in memory or as a part of paged pixels, and takes it from file to screen and
 * back. Load and LoadData recognise the format, weigh the cost against the memory budget and
 * decode into a QImage; SetLoaded then attaches the metadata. Pixel changes go through
 * ChangeInPlace or ChangeInto, encodings through EncodeTo. A paged picture keeps its pixels behind
 * m_strip, with m_part giving its size, and Realise brings them into memory before a change or an
 * encoding.
 */
#include "image/Picture.h"
#include "image/PagedPixels.h"
#include "codec/PictureHeader.h"

#include "base/AtomicFile.h"
#include "codec/BmpReader.h"
#include "codec/ExifOrientation.h"
#include "image/FreeRotation.h"
#include "codec/jpeg/JpegDecoder.h"
#include "base/WorkerThread.h"
#include "codec/jpeg/JpegEncoder.h"
#include "image/LightTable.h"
#include "base/MemoryBudget.h"
#include "codec/PictureMetadata.h"
#include "codec/PieceEncoder.h"
#include "codec/PieceFormat.h"
#include "codec/PictureFormat.h"
#include "image/PictureStretch.h"
#include "base/RegularFile.h"
#include "base/FileName.h"
#include "codec/OpenRowSource.h"
#include "codec/RowLayout.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>

namespace {

constexpr int kBandRows = 64;

QString unknownFormat()
{
    return QCoreApplication::translate("Picture", "无法识别的图片格式（不是 JPEG、BMP、PNG、TIFF 或 WebP 图片）");
}

QString noMemory(int w, int h)
{
    return QCoreApplication::translate("Picture", "内存不足，无法打开 %1 × %2 的图片").arg(w).arg(h);
}

// Decodes an opened JPEG straight into the scanlines of a new QImage, if
// the file backs what that costs and the memory budget allows it.
QImage decodeJpeg(JpegDecoder& dec, qint64 budget, QString* error)
{
    const int w = dec.Width();
    const int h = dec.Height();
    // Counted in 64 bits, since the product can pass the range of int: 30000 x 20000 at 4 bytes is
    // 2,400,000,000.
    const qint64 picture = qint64(w) * h * dec.OutputBytesPerPixel();
    // Orientations 5..8 turn the picture into a copy.
    const qint64 output = PictureHeader::Exchanges(dec.ExifOrientation()) ? 2 * picture : picture;
    *error = dec.OutputRefusal(output, budget);
    if (!error->isEmpty())
        return {};
    QImage image(w, h, dec.IsGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (image.isNull()) {
        *error = noMemory(w, h);
        return {};
    }
    // The decoder writes through this pointer until the last row, so image must not be shared and
    // detached before the loop ends.
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    dec.SetDecodeThreads(WorkerThread::UsableCores());
    dec.SetDestination(bits, stride);
    if (!dec.Start()) {
        *error = dec.LastError();
        return {};
    }
    // The position is read back from the decoder, since a call may deliver fewer rows than asked.
    // When bands come whole, a 150-row picture is read as 64, 64 and 22 rows.
    while (dec.NextRow() < h) {
        const int row = dec.NextRow();
        const int n = dec.ReadRows(bits + row * stride, stride, std::min(kBandRows, h - row));
        // A negative count is a decoding error with its own text; zero means that the data ended
        // early. Either way the rows decoded so far are dropped.
        if (n <= 0) {
            *error = n < 0 ? dec.LastError() : QCoreApplication::translate("Picture", "JPEG 文件不完整（数据提前结束）");
            return {};
        }
    }
    if (!ExifOrientation::Apply(image, dec.ExifOrientation())) {
        *error = QCoreApplication::translate("Picture", "内存不足，无法转正 %1 × %2 的图片").arg(w).arg(h);
        return {};
    }
    return image;
}

// Reads a PNG, TIFF or WebP source whole into a new QImage, upright, if the
// memory budget allows it.
QImage readRows(RowSource& source, qint64 budget, QString* error)
{
    const int w = source.Width();
    const int h = source.Height();
    const qint64 picture = qint64(w) * h * source.BytesPerPixel();
    // Any orientation above 1 counts the picture twice, even one that keeps width and height, and
    // the source's own buffers are added. A turned picture of 100 MB with 5 MB of working memory
    // needs 205 MB.
    const qint64 needed = (source.Orientation() > 1 ? 2 * picture : picture) + source.WorkingMemory();
    if (needed > budget) {
        *error = MemoryBudget::TooBig(needed, budget);
        return {};
    }
    QImage image(w, h, source.Format());
    if (image.isNull()) {
        *error = noMemory(w, h);
        return {};
    }
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    while (source.NextRow() < h) {
        const int row = source.NextRow();
        // Zero is a failure too, or the loop would never end on a source that delivers nothing
        // more.
        if (source.ReadRows(bits + row * stride, stride, std::min(kBandRows, h - row)) <= 0) {
            *error = source.LastError();
            return {};
        }
    }
    if (!ExifOrientation::Apply(image, source.Orientation())) {
        *error = QCoreApplication::translate("Picture", "内存不足，无法转正 %1 × %2 的图片").arg(w).arg(h);
        return {};
    }
    return image;
}

// Runs a load, turning a failed allocation anywhere in it into a reason.
template <typename Fn> bool guardedLoad(QImage& image, QString& error, Fn&& load)
{
    // image is assigned only when load returns, so a throw from inside it leaves no half-decoded
    // picture behind.
    try {
        image = load();
    } catch (const std::bad_alloc&) {
        image = QImage();
        error = QCoreApplication::translate("Picture", "内存不足，无法打开这张图片");
    }
    if (image.isNull() && error.isEmpty())
        error = QCoreApplication::translate("Picture", "无法打开这张图片");
    return !image.isNull();
}

// Encodes into device, the encoder made for the image's layout.
bool encode(const QImage& source, const PieceFormat& format, const std::shared_ptr<const PictureMetadata>& metadata,
    QIODevice* device, QString* error)
{
    // The encoder is made for the format of this image, which may differ from that of source after
    // a conversion.
    const QImage image = RowLayout::Rows(source);
    if (image.isNull() && !RowLayout::Is(source.format())) {
        *error = QCoreApplication::translate("Picture", "内存不足，无法保存图片");
        return false;
    }
    const std::unique_ptr<PieceEncoder> enc = format.MakeEncoder(metadata, image.format());
    // The order is Begin, WriteRows from the top down, then Finish. After a failure at any step
    // the device may hold part of a file, which Encode clears and Save never commits.
    if (!enc->Begin(device, image.width(), image.height(), image.format() == QImage::Format_Grayscale8)) {
        *error = enc->LastError();
        return false;
    }
    const uchar* bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    for (int row = 0; row < image.height(); row += kBandRows) {
        if (!enc->WriteRows(bits + row * stride, stride, std::min(kBandRows, image.height() - row))) {
            *error = enc->LastError();
            return false;
        }
    }
    if (!enc->Finish()) {
        *error = enc->LastError();
        return false;
    }
    return true;
}

} // namespace

Picture::Picture(QImage image)
    : m_image(std::move(image))
{
}

Picture::Picture(QImage image, const PictureMetadata& metadata)
    : m_image(std::move(image))
{
    SetLoaded(metadata);
}

// The old picture is dropped before the file is looked at, so a failed load leaves an empty
// picture and not the previous one. The cheap checks come first: existence, folder, opening, size
// and signature, and only then the decoding.
bool Picture::Load(const QString& path, int page)
{
    m_image = QImage();
    m_strip.reset();
    m_lastError.clear();
    m_loadNote.clear();
    m_metadata.reset();
    m_asLoaded = false;
    // Filled by the branch that decodes and attached only after success, so a failed load leaves
    // Metadata() null.
    PictureMetadata metadata;
    const bool loaded = guardedLoad(m_image, m_lastError, [&]() -> QImage {
        struct stat st { }; // by the name's own bytes
        const bool exists = ::stat(FileName::Encode(path).constData(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) {
            m_lastError = QCoreApplication::translate("Picture", "“%1”是文件夹，不是图片").arg(path);
            return {};
        }
        if (!exists) {
            m_lastError = QCoreApplication::translate("Picture", "文件“%1”不存在").arg(path);
            return {};
        }
        QFile file;
        QString why;
        if (!RegularFile::Open(path, file, &why)) {
            m_lastError = QCoreApplication::translate("Picture", "无法打开文件“%1”：%2").arg(path, why);
            return {};
        }
        const qint64 size = file.size();
        if (size == 0) {
            m_lastError = QCoreApplication::translate("Picture", "文件是空的");
            return {};
        }
        const qint64 budget = MemoryBudget::Available();
        // peek leaves the read position at the start, so BmpReader still gets the file from its
        // first byte.
        char sig[PictureFormat::HeadSize] = {};
        switch (PictureFormat::Sniff(sig, file.peek(sig, sizeof sig))) {
        case PictureFormat::Bmp:
            return BmpReader::Read(&file, size, budget, &m_lastError);
        case PictureFormat::Jpeg:
            break;
        case PictureFormat::Png:
        case PictureFormat::Tiff:
        case PictureFormat::Webp: {
            file.close();
            const std::unique_ptr<RowSource> source = OpenRowSource(path, page, &m_lastError);
            if (!source)
                return {};
            metadata = source->Metadata();
            m_loadNote = source->Note();
            return readRows(*source, budget, &m_lastError);
        }
        case PictureFormat::Unknown:
            m_lastError = unknownFormat();
            return {};
        }
        file.close();
        JpegDecoder dec;
        if (!dec.OpenFile(path)) {
            m_lastError = dec.LastError();
            return {};
        }
        metadata = dec.Metadata();
        return decodeJpeg(dec, budget, &m_lastError);
    });
    if (loaded)
        SetLoaded(metadata);
    return loaded;
}

// Follows the steps of Load without the checks on the file itself. Page 0 is asked for, the
// default of Load.
bool Picture::LoadData(const QByteArray& data)
{
    m_image = QImage();
    m_strip.reset();
    m_lastError.clear();
    m_metadata.reset();
    m_asLoaded = false;
    PictureMetadata metadata;
    const bool loaded = guardedLoad(m_image, m_lastError, [&]() -> QImage {
        if (data.isEmpty()) {
            m_lastError = QCoreApplication::translate("Picture", "文件是空的");
            return {};
        }
        const qint64 budget = MemoryBudget::Available();
        switch (PictureFormat::Sniff(data.constData(), data.size())) {
        case PictureFormat::Bmp: {
            QBuffer buffer;
            buffer.setData(data);
            buffer.open(QIODevice::ReadOnly);
            return BmpReader::Read(&buffer, data.size(), budget, &m_lastError);
        }
        case PictureFormat::Jpeg:
            break;
        case PictureFormat::Png:
        case PictureFormat::Tiff:
        case PictureFormat::Webp: {
            const std::unique_ptr<RowSource> source = OpenRowSourceInMemory(data, 0, &m_lastError);
            if (!source)
                return {};
            metadata = source->Metadata();
            m_loadNote = source->Note();
            return readRows(*source, budget, &m_lastError);
        }
        case PictureFormat::Unknown:
            m_lastError = unknownFormat();
            return {};
        }
        JpegDecoder dec;
        if (!dec.OpenMemory(reinterpret_cast<const uchar*>(data.constData()), size_t(data.size()))) {
            m_lastError = dec.LastError();
            return {};
        }
        metadata = dec.Metadata();
        return decodeJpeg(dec, budget, &m_lastError);
    });
    if (loaded)
        SetLoaded(metadata);
    return loaded;
}

// Only the three 16-bit layouts are converted, each to the 8-bit one with the same channels, so
// RGBA64 keeps its alpha as ARGB32. Anything else, an empty picture included, returns true
// untouched.
bool Picture::ToEightBits()
{
    QImage::Format to = QImage::Format_Invalid;
    switch (m_image.format()) {
    case QImage::Format_Grayscale16:
        to = QImage::Format_Grayscale8;
        break;
    case QImage::Format_RGBX64:
        to = QImage::Format_RGB32;
        break;
    case QImage::Format_RGBA64:
        to = QImage::Format_ARGB32;
        break;
    default:
        return true;
    }
    // ChangeInto clears m_asLoaded, so the value is taken beforehand and put back after a
    // successful conversion. LosslessCheck refuses a picture without it.
    const bool asLoaded = m_asLoaded;
    const bool ok = ChangeInto(QT_TRANSLATE_NOOP("Picture", "转换为 8 位图片"), [to](const QImage& image) { return image.convertToFormat(to); });
    m_asLoaded = asLoaded && ok; // the same picture, at the depth the window shows
    return ok;
}

void Picture::Destroy()
{
    m_image = QImage();
    m_strip.reset();
    m_part = Rect();
    m_asLoaded = false;
}

// A paged picture yields a smaller part of the same pixels, one in memory a deep copy. On a 400 x
// 300 picture a rect from (-10, 250) to (100, 350) is clipped to (0, 250) to (100, 300).
bool Picture::Crop(const Rect& rect, Picture* out) const
{
    // 64-bit so that extreme coordinates cannot overflow the widths.
    const qint64 left = std::max<qint64>(rect.left, 0);
    const qint64 top = std::max<qint64>(rect.top, 0);
    const qint64 right = std::min<qint64>(rect.right, GetWidth());
    const qint64 bottom = std::min<qint64>(rect.bottom, GetHeight());
    out->m_lastError.clear();
    // A rect beside the picture or turned inside out ends here with an empty LastError; running
    // out of memory further down does set one.
    if (!IsValid() || right <= left || bottom <= top) {
        out->m_image = QImage();
        out->m_strip.reset();
        out->m_asLoaded = false;
        return false;
    }
    if (m_strip) {
        // A part of the same pixels, still not in memory: no copy is made
        // until something changes or encodes it.
        out->m_image = QImage();
        out->m_strip = m_strip;
        // The rect counts from this part, the new part from the whole strip: with m_part starting
        // at (0, 1000), a crop at (20, 200) starts at (20, 1200).
        out->m_part = Rect(m_part.left + int(left), m_part.top + int(top), m_part.left + int(right), m_part.top + int(bottom));
        out->m_metadata.reset();
        // Origins add up, so a crop of a crop still tells where it lies in the first picture.
        out->m_origin = m_origin + QPoint(int(left), int(top));
        out->m_asLoaded = false;
        return true;
    }
    QImage piece = m_image.copy(QRect(int(left), int(top), int(right - left), int(bottom - top)));
    if (piece.isNull())
        out->m_lastError = QCoreApplication::translate("Picture", "内存不足，无法切出 %1 × %2 的图层").arg(right - left).arg(bottom - top);
    out->m_image = std::move(piece);
    out->m_metadata = m_metadata;
    out->m_origin = m_origin + QPoint(int(left), int(top));
    out->m_asLoaded = m_asLoaded && out->IsValid();
    return out->IsValid();
}

bool Picture::Save(const QString& path, QString* error) const
{
    if (m_strip) {
        // The copy shares the paged pixels and is the one that reads them, so this const picture
        // stays paged.
        Picture real = *this;
        if (!real.Realise()) {
            if (error)
                *error = QCoreApplication::translate("Picture", "无法保存“%1”：%2").arg(path, real.LastError());
            return false;
        }
        return real.Save(path, error);
    }
    QString reason;
    auto fail = [&](const QString& why) {
        if (error)
            *error = QCoreApplication::translate("Picture", "无法保存“%1”：%2").arg(path, why);
        return false;
    };
    if (m_image.isNull())
        return fail(QCoreApplication::translate("Picture", "没有可保存的图片"));
    // Written to an unnamed file and put in place only when complete, so a
    // failure never leaves a partial file in place of a good one; a file the
    // user protected is never replaced.
    AtomicFile file(path);
    if (!file.Open())
        return fail(file.Reason());
    if (!WriteJpeg(file, &reason))
        return fail(reason);
    if (!file.Commit())
        return fail(file.Reason());
    return true;
}

bool Picture::WriteJpeg(QIODevice& device, QString* error) const
{
    return EncodeTo(PieceFormat(), &device, error);
}

bool Picture::EncodeJpeg(QByteArray* out, QString* error) const
{
    return Encode(PieceFormat(), out, error);
}

bool Picture::Encode(const PieceFormat& format, QByteArray* out, QString* error) const
{
    if (!out) {
        if (error)
            *error = QCoreApplication::translate("Picture", "没有输出缓冲区");
        return false;
    }
    out->clear();
    QBuffer buffer(out);
    buffer.open(QIODevice::WriteOnly);
    // The buffer writes straight into *out, so after a failure the bytes written so far are
    // cleared and cannot pass for a finished file.
    if (EncodeTo(format, &buffer, error))
        return true;
    out->clear();
    return false;
}

// The common way to an encoder for Save, WriteJpeg, EncodeJpeg and Encode. The reason goes to
// error and not to LastError(), because the picture is const here.
bool Picture::EncodeTo(const PieceFormat& format, QIODevice* device, QString* error) const
{
    if (m_strip) {
        // Encoded from a copy read for it.
        Picture real = *this;
        if (!real.Realise()) {
            if (error)
                *error = real.LastError();
            return false;
        }
        // Realise has dropped the copy's m_strip, so this call passes the branch above and the
        // recursion ends after one step.
        return real.EncodeTo(format, device, error);
    }
    QString reason;
    if (m_image.isNull())
        reason = QCoreApplication::translate("Picture", "没有可保存的图片");
    else
        reason = format.SizeRefusal(m_image.width(), m_image.height());
    try {
        if (reason.isEmpty() && encode(m_image, format, m_metadata, device, &reason))
            return true;
    } catch (const std::bad_alloc&) {
        reason = QCoreApplication::translate("Picture", "内存不足，无法保存图片");
    }
    if (error)
        *error = reason;
    return false;
}

// Every pixel operation below either succeeds or leaves the picture as it
// was, with LastError() saying why: no memory for a copy never costs the
// picture itself.
bool Picture::Fail(const char* what)
{
    // The callers mark what with QT_TRANSLATE_NOOP, which leaves the literal as it is; it is
    // translated here, when a failure has to be told.
    m_lastError = QCoreApplication::translate("Picture", "内存不足，无法%1").arg(QCoreApplication::translate("Picture", what));
    return false;
}

// For changes that work on the existing pixels. change gets an image that shares with no other and
// returns false if it could not do its work. A picture without pixels returns false with an empty
// LastError().
bool Picture::ChangeInPlace(const char* what, const std::function<bool(QImage&)>& change)
{
    m_lastError.clear();
    if (m_strip && !Realise())
        return false;
    if (m_image.isNull())
        return false;
    try {
        // Pixels shared with a backup are copied first; if that fails the
        // picture stays as it is. Unshared pixels are changed where they lie.
        QImage work;
        // Moving the image out keeps work its sole owner, so writing to it copies nothing. With a
        // second handle left in m_image, Qt would detach and double the memory.
        if (m_image.isDetached()) {
            work = std::move(m_image);
            m_image = QImage();
        } else {
            work = m_image.copy();
            if (work.isNull())
                return Fail(what);
        }
        // When change returns false, pixels that were moved out go back into m_image; a copy made
        // from shared pixels is dropped, since m_image still holds them.
        const bool ok = change(work);
        // A change that fails does so before it touches a pixel.
        if (ok || m_image.isNull())
            m_image = std::move(work);
        // Cleared only on success: pixels that did not change still match the file.
        if (ok)
            m_asLoaded = false;
        return ok || Fail(what);
    } catch (const std::bad_alloc&) {
        return Fail(what);
    }
}

// For changes that need a new image, because the size or the format differs. The old one stays in
// m_image until the new one exists, so both need memory at the same time.
bool Picture::ChangeInto(const char* what, const std::function<QImage(const QImage&)>& make)
{
    m_lastError.clear();
    if (m_strip && !Realise())
        return false;
    if (m_image.isNull())
        return false;
    try {
        QImage made = make(m_image);
        if (made.isNull())
            return Fail(what);
        m_image = std::move(made);
        m_asLoaded = false;
        return true;
    } catch (const std::bad_alloc&) {
        return Fail(what);
    }
}

// Marks the pixels as fresh from a file. The origin goes back to (0, 0), as this object may have
// held a crop before.
void Picture::SetLoaded(const PictureMetadata& metadata)
{
    m_metadata = std::make_shared<const PictureMetadata>(metadata);
    m_origin = QPoint();
    m_asLoaded = true;
}

bool Picture::Light(int brightness, int contrast)
{
    // Works on the pixels as they are now, so a second call builds on the first and values clipped
    // by it do not come back.
    return ChangeInPlace(
        QT_TRANSLATE_NOOP("Picture", "调整亮度和对比度"), [&](QImage& image) {
            // 16-bit pixels keep their depth.
            if (RowLayout::IsDeep(image.format()))
                return LightTable::ApplyDeep(image, brightness, contrast);
            return LightTable(brightness, contrast).Apply(image);
        });
}

bool Picture::Mirror()
{
    return ChangeInPlace(QT_TRANSLATE_NOOP("Picture", "翻转图片"), [](QImage& image) {
        image.mirror(true, false);
        return !image.isNull();
    });
}

bool Picture::Flip()
{
    return ChangeInPlace(QT_TRANSLATE_NOOP("Picture", "翻转图片"), [](QImage& image) {
        image.mirror(false, true);
        return !image.isNull();
    });
}

// Qt turns by exact right angles (a pure pixel permutation) for these.
bool Picture::RotateLeft()
{
    // A negative angle turns counterclockwise, because y grows downwards. A 400 x 300 picture
    // becomes 300 x 400, hence ChangeInto.
    return ChangeInto(QT_TRANSLATE_NOOP("Picture", "旋转图片"), [](const QImage& image) { return image.transformed(QTransform().rotate(-90)); });
}

bool Picture::RotateRight()
{
    return ChangeInto(QT_TRANSLATE_NOOP("Picture", "旋转图片"), [](const QImage& image) { return image.transformed(QTransform().rotate(90)); });
}

bool Picture::Rotate2(float angle)
{
    return ChangeInto(QT_TRANSLATE_NOOP("Picture", "旋转图片"), [&](const QImage& image) { return FreeRotation::Rotate(image, angle); });
}

// Starts out showing the whole strip. Metadata() stays null and IsAsLoaded() false, so
// LosslessCheck refuses such a picture.
Picture::Picture(std::shared_ptr<const PagedPixels> paged)
    : m_strip(std::move(paged))
{
    if (m_strip)
        m_part = Rect(0, 0, m_strip->Size().width(), m_strip->Size().height());
}

int Picture::GetWidth() const
{
    return m_strip ? m_part.Width() : m_image.width();
}

int Picture::GetHeight() const
{
    return m_strip ? m_part.Height() : m_image.height();
}

// Reads m_part into a local image first, so a failure leaves the picture paged and still drawable.
// On success only this picture lets go of the strip; others that share it keep it alive.
bool Picture::Realise()
{
    if (!m_strip)
        return !m_image.isNull();
    QImage pixels;
    QString why;
    bool read = false;
    try {
        read = m_strip->Read(m_part, &pixels, &why);
    } catch (const std::bad_alloc&) {
        why = QCoreApplication::translate("Picture", "内存不足，无法切出 %1 × %2 的图层").arg(m_part.Width()).arg(m_part.Height());
    }
    if (!read) {
        m_lastError = why;
        return false;
    }
    // From here the size comes from m_image and no longer from m_part. Origin and metadata are not
    // touched.
    m_image = std::move(pixels);
    m_strip.reset();
    m_part = Rect();
    return true;
}

void Picture::Draw(QPainter& painter, const QRect& target) const
{
    if (m_strip) {
        m_strip->Draw(painter, target, m_part);
        return;
    }
    PictureStretch::Draw(painter, target, m_image.size(), m_image);
}
