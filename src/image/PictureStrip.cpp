/*
 * Joins pictures into one long strip, down or across, and delivers it row by row without holding
 * the joined picture in memory. Open measures the pages and fixes their places, the strip's size
 * and its format; ReadRows then walks m_next down the strip, FillRow laying the background and
 * copying in a row of each picture it crosses through PageRow. Pictures are opened when a row
 * first needs them and kept in m_readers, so rows must be taken in rising order until Start
 * rewinds. ReadPage stands apart from that walk: it uses a reader of its own and leaves the shared
 * state alone.
 */
#include "image/PictureStrip.h"
#include "codec/PictureHeader.h"

#include "codec/jpeg/JpegDecoder.h"
#include "codec/OpenRowSource.h"
#include "codec/PictureFormat.h"
#include "image/Picture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstring>

// One picture of the strip while its rows are read: a JPEG stored upright
// streams from its decoder; anything else is loaded whole, turned upright.
struct PictureStrip::Reader {
    // Set for a picture that streams; when null, whole holds the pixels, already converted to the
    // strip's format.
    std::unique_ptr<JpegDecoder> jpeg;
    QImage whole;
    int next = 0; // the picture's row read next
    std::vector<uchar> scratch; // a gray row before it is widened
};

PictureStrip::PictureStrip() = default;
PictureStrip::~PictureStrip() = default;

// On failure the pages measured so far stay in m_pages while the size and format are not brought
// up to date, so the strip must not be read after false.
bool PictureStrip::Open(const QStringList& paths, const Settings& settings, QString* error)
{
    m_settings = settings;
    m_pages.clear();
    m_readers.clear();
    m_next = 0;
    m_gray = true;
    if (paths.isEmpty()) {
        *error = QCoreApplication::translate("PictureStrip", "没有要拼接的图片");
        return false;
    }
    const bool down = settings.direction == Direction::Down;
    qint64 along = 0;
    int across = 0;
    for (const QString& path : paths) {
        Page page;
        page.path = path;
        QString unreadable; // a PNG libpng refuses is tried whole below
        JpegDecoder header;
        if (PictureFormat::OfFile(path) == PictureFormat::Jpeg) {
            if (!header.OpenFile(path)) {
                *error = QCoreApplication::translate("PictureStrip", "无法读取图片 %1：%2").arg(path, header.LastError());
                return false;
            }
            // The page is measured as it will be shown: a JPEG stored 4000 x 3000 whose
            // orientation exchanges the sides counts as 3000 x 4000. MakeReader checks the loaded
            // picture against this size.
            const bool turned = PictureHeader::Exchanges(header.ExifOrientation());
            page.size = turned ? QSize(header.Height(), header.Width()) : QSize(header.Width(), header.Height());
            page.gray = header.IsGray();
        } else if (std::unique_ptr<RowSource> rows; PictureFormat::OfFile(path) == PictureFormat::Png
                   && (rows = OpenRowSource(path, 0, &unreadable))) {
            // A PNG's header tells its size and colours: it is decoded only
            // when its rows are read.
            page.size = QSize(rows->Width(), rows->Height());
            page.gray = rows->Format() == QImage::Format_Grayscale8;
        } else {
            // The picture is decoded here just for its size and colours and released at the end of
            // the block; MakeReader loads it again when its rows are wanted.
            Picture picture;
            if (!picture.Load(path)) {
                *error = QCoreApplication::translate("PictureStrip", "无法读取图片 %1：%2").arg(path, picture.LastError());
                return false;
            }
            page.size = picture.Image().size();
            page.gray = picture.Image().format() == QImage::Format_Grayscale8;
        }
        const int pageAcross = down ? page.size.width() : page.size.height();
        // The first page sets the measure. As every later page must equal it, across is still the
        // first page's value when the message names that page.
        if (settings.sameWidth && !m_pages.empty() && pageAcross != across) {
            *error = (down ? QCoreApplication::translate("PictureStrip", "%1 宽 %2 像素，与 %3 的 %4 像素不同（--same-width）")
                           : QCoreApplication::translate("PictureStrip", "%1 高 %2 像素，与 %3 的 %4 像素不同（--same-width）"))
                         .arg(path)
                         .arg(pageAcross)
                         .arg(m_pages.front().path)
                         .arg(across);
            return false;
        }
        // The cast fits because the sum was checked against INT_MAX at the end of the round
        // before.
        page.offset = int(along);
        along += down ? page.size.height() : page.size.width();
        // The sum is kept in 64 bits so that it can pass INT_MAX and be noticed here instead of
        // wrapping.
        if (along > INT_MAX) {
            *error = QCoreApplication::translate("PictureStrip", "拼接后的图片太长（超过 %1 像素）").arg(INT_MAX);
            return false;
        }
        across = std::max(across, pageAcross);
        m_gray = m_gray && page.gray;
        m_pages.push_back(page);
    }
    // A second pass, since the widest page is known only after all are measured. Centred in 1000
    // pixels, a page of 801 gets an inset of 99, and the odd pixel falls on the far side. Other
    // alignments start at the left or top edge.
    for (Page& page : m_pages) {
        const int pageAcross = down ? page.size.width() : page.size.height();
        page.inset = settings.align == Align::Centre ? (across - pageAcross) / 2 : 0;
    }
    m_size = down ? QSize(across, int(along)) : QSize(int(along), across);
    m_width = m_size.width();
    m_height = m_size.height();
    // A gray strip on a coloured background would lose the colour.
    if (m_gray && (qRed(settings.background) != qGreen(settings.background) || qGreen(settings.background) != qBlue(settings.background))) {
        // The background shows only beside a page narrower than the strip, so pages of equal width
        // stay gray whatever its colour.
        for (const Page& page : m_pages)
            if ((down ? page.size.width() : page.size.height()) != across)
                m_gray = false;
    }
    // One empty slot for each page; ReaderFor fills it when a row first needs that page.
    m_readers.resize(m_pages.size());
    m_format = m_gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    return true;
}

// Goes back to the first row. Open readers are dropped because a decoder that has moved on cannot
// return to earlier rows; the layout made by Open is kept.
bool PictureStrip::Start()
{
    m_readers.clear();
    m_readers.resize(m_pages.size());
    m_next = 0;
    m_error.clear();
    return !m_pages.empty();
}

// Opens one page for reading from its first row. It changes no member and reports through error,
// so both the row walk and ReadPage can use it. *out is set only on success.
bool PictureStrip::MakeReader(size_t index, std::unique_ptr<Reader>* out, QString* error) const
{
    const Page& page = m_pages[index];
    auto made = std::make_unique<Reader>();
    auto jpeg = std::make_unique<JpegDecoder>();
    // Rows can be streamed only if the file's row order is the shown one, hence orientation 1. A
    // JPEG that no longer has the size Open measured goes to the other branch, where the size
    // check reports it.
    if (PictureFormat::OfFile(page.path) == PictureFormat::Jpeg && jpeg->OpenFile(page.path) && jpeg->ExifOrientation() == 1
        && QSize(jpeg->Width(), jpeg->Height()) == page.size) {
        if (!jpeg->Start()) {
            *error = QCoreApplication::translate("PictureStrip", "无法读取图片 %1：%2").arg(page.path, jpeg->LastError());
            return false;
        }
        made->jpeg = std::move(jpeg);
    } else {
        Picture picture;
        if (!picture.Load(page.path)) {
            *error = QCoreApplication::translate("PictureStrip", "无法读取图片 %1：%2").arg(page.path, picture.LastError());
            return false;
        }
        QImage image = picture.Image();
        if (image.hasAlphaChannel()) {
            // Transparency shows the strip's background.
            QImage flat(image.size(), QImage::Format_RGB32);
            flat.fill(m_settings.background);
            // The painter is a temporary, so painting has ended by the time flat is handed on.
            QPainter(&flat).drawImage(0, 0, image);
            image = flat;
        }
        // Converting now lets PageRow copy rows byte for byte.
        made->whole = image.convertToFormat(m_gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        // PageRow copies page.size.width() pixels from each row, so a picture of another size
        // would be read past its end or put in the wrong place.
        if (made->whole.size() != page.size) {
            *error = QCoreApplication::translate("PictureStrip", "图片 %1 在读取期间改变了").arg(page.path);
            return false;
        }
    }
    *out = std::move(made);
    return true;
}

// The reader stays owned by m_readers and the pointer is good until its slot is reset. After a
// failure the slot is still empty, so a later call tries again.
bool PictureStrip::ReaderFor(size_t index, Reader** out)
{
    std::unique_ptr<Reader>& reader = m_readers[index];
    if (!reader && !MakeReader(index, &reader, &m_error))
        return false;
    *out = reader.get();
    return true;
}

namespace {

// Brings a picture's decoder to row `row`; rows before it are passed over.
bool seek(JpegDecoder& jpeg, int row)
{
    // SkipRows may pass fewer rows than asked, hence the loop; no progress counts as failure and
    // keeps it from running forever. A row already passed cannot be reached again, so callers ask
    // in rising order.
    while (jpeg.NextRow() < row) {
        const int n = jpeg.SkipRows(row - jpeg.NextRow());
        if (n <= 0)
            return false;
    }
    return true;
}

} // namespace

// Writes one row of the page, page.size.width() pixels in the strip's format, starting at target.
// The caller has already added the page's offset or inset.
bool PictureStrip::PageRow(Reader& reader, const Page& page, int row, uchar* target, QString* error) const
{
    const int bpp = m_gray ? 1 : 4;
    if (reader.jpeg) {
        JpegDecoder& jpeg = *reader.jpeg;
        if (!seek(jpeg, row)) {
            *error = QCoreApplication::translate("PictureStrip", "无法读取图片 %1：%2").arg(page.path, jpeg.LastError());
            return false;
        }
        // A gray JPEG gives one byte a pixel, while a coloured strip needs four. The row goes
        // through scratch and each value is repeated in all three channels: 0x80 becomes
        // 0xFF808080.
        const bool widen = jpeg.IsGray() && !m_gray;
        uchar* into = target;
        if (widen) {
            reader.scratch.resize(size_t(page.size.width()));
            into = reader.scratch.data();
        }
        if (jpeg.ReadRows(into, page.size.width() * jpeg.OutputBytesPerPixel(), 1) != 1) {
            *error = QCoreApplication::translate("PictureStrip", "无法读取图片 %1：%2").arg(page.path, jpeg.LastError());
            return false;
        }
        if (widen) {
            auto* px = reinterpret_cast<quint32*>(target);
            for (int x = 0; x < page.size.width(); ++x) {
                const quint32 v = reader.scratch[size_t(x)];
                px[x] = 0xFF000000u | (v << 16) | (v << 8) | v;
            }
        }
    } else {
        std::memcpy(target, reader.whole.constScanLine(row), size_t(page.size.width()) * size_t(bpp));
    }
    return true;
}

// The background is laid over the full row first and pictures are written on top, so whatever no
// picture covers needs no further handling.
bool PictureStrip::FillRow(int y, uchar* dest)
{
    const int bpp = m_gray ? 1 : 4;
    const bool down = m_settings.direction == Direction::Down;
    const QRgb bg = m_settings.background;
    const int width = m_size.width();
    if (m_gray) {
        std::memset(dest, qGray(bg), size_t(width));
    } else {
        auto* px = reinterpret_cast<quint32*>(dest);
        std::fill(px, px + width, quint32(0xFF000000u | (bg & 0xFFFFFFu)));
    }
    // The pictures this row crosses: one down the page, any number across.
    size_t first = 0, last = m_pages.size();
    if (down) {
        // Finds the first page that starts below y; the one before it holds the row. With offsets
        // 0, 300 and 700, y 450 stops at the third page, so the second is read at its row 150. The
        // first offset is 0, so there is a page before for any y from 0.
        const auto it = std::upper_bound(m_pages.begin(), m_pages.end(), y, [](int v, const Page& p) { return v < p.offset; });
        first = size_t(std::distance(m_pages.begin(), it)) - 1;
        last = first + 1;
    }
    for (size_t i = first; i < last; ++i) {
        const Page& page = m_pages[i];
        const int row = down ? y - page.offset : y - page.inset;
        // Across the strip, a page lower than the strip has no pixels above its inset or below its
        // end; the background stays there.
        if (row < 0 || row >= page.size.height())
            continue;
        const int column = down ? page.inset : page.offset;
        Reader* reader = nullptr;
        if (!ReaderFor(i, &reader))
            return false;
        uchar* target = dest + qsizetype(column) * bpp;
        if (!PageRow(*reader, page, row, target, &m_error))
            return false;
        // A picture read to its end lets go of its memory (down the page
        // nothing comes back to it).
        if (down && row + 1 == page.size.height())
            m_readers[i].reset();
    }
    return true;
}

// Delivers one page with the background beside it, as wide (down) or as high (across) as the
// strip. In a strip 1000 wide, a centred page of 801 x 600 gives an image of 1000 x 600 with the
// page starting at column 99.
bool PictureStrip::ReadPage(size_t index, QImage* out, QString* error) const
{
    const Page& page = m_pages[index];
    const bool down = m_settings.direction == Direction::Down;
    const QSize place = down ? QSize(m_size.width(), page.size.height()) : QSize(page.size.width(), m_size.height());
    QImage pixels(place, m_gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (pixels.isNull()) {
        *error = QCoreApplication::translate("PictureStrip", "内存不足，无法读取图片 %1").arg(page.path);
        return false;
    }
    // The background as FillRow lays it.
    const QRgb bg = m_settings.background;
    pixels.fill(m_gray ? uint(qGray(bg)) : uint(0xFF000000u | (bg & 0xFFFFFFu)));
    std::unique_ptr<Reader> reader;
    if (!MakeReader(index, &reader, error))
        return false;
    const int bpp = m_gray ? 1 : 4;
    for (int row = 0; row < page.size.height(); ++row) {
        uchar* target = down ? pixels.scanLine(row) + qsizetype(page.inset) * bpp : pixels.scanLine(page.inset + row);
        if (!PageRow(*reader, page, row, target, error))
            return false;
    }
    *out = pixels;
    return true;
}

// Returns the rows written: fewer than count at the strip's end, 0 once past it, -1 on failure
// with the reason in m_error. m_next moves only after a row succeeds, so it then stands at the row
// that failed.
int PictureStrip::ReadRows(uchar* dest, qsizetype stride, int count)
{
    int done = 0;
    while (done < count && m_next < m_size.height()) {
        if (!FillRow(m_next, dest + stride * done))
            return -1;
        ++m_next;
        ++done;
    }
    return done;
}

int PictureStrip::SkipRows(int count)
{
    // Nothing is decoded here. A JPEG left behind catches up in seek when its next row is read; a
    // negative count passes nothing.
    const int passed = std::clamp(count, 0, m_size.height() - m_next);
    m_next += passed;
    // Pictures passed over whole need not stay open.
    if (m_settings.direction == Direction::Down)
        for (size_t i = 0; i < m_pages.size(); ++i)
            if (m_readers[i] && m_pages[i].offset + m_pages[i].size.height() <= m_next)
                m_readers[i].reset();
    return passed;
}

// QCollator's numeric mode would depend on the locale the program runs in.
bool PictureStrip::NumberAwareLess(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Digit runs are compared as numbers, so "page2" comes before "page10". A digit against
        // another character falls through to the plain comparison.
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros aside, a longer run is a larger number.
            QStringView x = QStringView(a).mid(i, ei - i), y = QStringView(b).mid(j, ej - j);
            // One digit is kept, so "000" still counts as 0.
            while (x.size() > 1 && x[0] == u'0')
                x = x.mid(1);
            while (y.size() > 1 && y[0] == u'0')
                y = y.mid(1);
            // Comparing lengths and then digits never turns the run into an integer, so no run is
            // too long to compare.
            if (x.size() != y.size())
                return x.size() < y.size();
            if (const int c = x.compare(y); c != 0)
                return c < 0;
            // Equal numbers may be written at different lengths, such as "007" and "7", so each
            // side moves on by its own run.
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one name is used up here, and the one with nothing left comes first: "a" before
    // "ab". Equal remainders give false, as std::sort requires.
    return a.size() - i < b.size() - j;
}

// Replaces each folder by its pictures and each .txt list by its lines, keeping the order given.
// *pictures is changed only when everything succeeded.
bool PictureStrip::ExpandPages(QStringList* pictures, QString* error)
{
    QStringList out;
    for (const QString& given : *pictures) {
        const QFileInfo info(given);
        if (info.isDir()) {
            // QDir matches these patterns without regard to case, so "A.JPG" is found as well.
            // Subfolders are not entered.
            QStringList names = QDir(given).entryList({ QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.jpe"),
                                                          QStringLiteral("*.jfif"), QStringLiteral("*.bmp"), QStringLiteral("*.png"),
                                                          QStringLiteral("*.tif"), QStringLiteral("*.tiff"), QStringLiteral("*.webp") },
                QDir::Files | QDir::Readable, QDir::NoSort);
            std::sort(names.begin(), names.end(), NumberAwareLess);
            if (names.isEmpty()) {
                *error = QCoreApplication::translate("PictureStrip", "文件夹 %1 中没有图片").arg(given);
                return false;
            }
            for (const QString& n : names)
                out << QDir(given).filePath(n);
        } else if (info.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0) {
            QFile list(given);
            // The limit is 16 MiB, checked before the list is read into memory in one piece.
            if (!list.open(QIODevice::ReadOnly) || list.size() > (16 << 20)) {
                *error = QCoreApplication::translate("PictureStrip", "无法读取列表文件 %1").arg(given);
                return false;
            }
            for (const QByteArray& line : list.readAll().split('\n')) {
                // Trimming also takes off the carriage return of lines ending in CR LF; blank
                // lines are passed over.
                const QString name = QString::fromUtf8(line).trimmed();
                if (!name.isEmpty())
                    out << (QDir::isAbsolutePath(name) ? name : info.dir().filePath(name));
            }
        } else {
            out << given;
        }
    }
    *pictures = out;
    return true;
}
