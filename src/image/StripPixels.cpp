/*
 * Serves the pixels of a long strip of pictures without holding the strip whole. Open fixes each
 * page's rectangle, and Place supplies decoded pages through a cache ordered by last use and
 * guarded by m_mutex. Read joins pages into an exact crop, while Draw samples either the pages or
 * a reduced copy, whichever suits the zoom. MakeCopies fills those copies page by page and
 * publishes its progress in m_copyRows, which Draw consults before it reads them.
 */
#include "image/StripPixels.h"

#include "image/Picture.h"
#include "image/PictureStretch.h"

#include <QCoreApplication>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr qsizetype kBandBytes = 256 * 1024;

} // namespace

std::shared_ptr<StripPixels> StripPixels::Open(
    const QStringList& pages, const PictureStrip::Settings& settings, QString* error)
{
    std::shared_ptr<StripPixels> made(new StripPixels);
    if (!made->m_strip.Open(pages, settings, error))
        return nullptr;
    const bool down = settings.direction == PictureStrip::Direction::Down;
    const QSize size = made->m_strip.Size();
    // Right and bottom are exclusive, and a place spans the whole strip crosswise, as ReadPage's
    // images do. Down, in a strip 800 wide, a 600 x 300 page at offset 500 gets left 0, top 500,
    // right 800, bottom 800.
    for (const PictureStrip::Page& p : made->m_strip.Pages())
        made->m_places.push_back(down ? Rect(0, p.offset, size.width(), p.offset + p.size.height())
                                      : Rect(p.offset, 0, p.offset + p.size.width(), size.height()));
    // Held from the start, so that paints can read what is made of them
    // while the rest is still being made.
    made->m_copies = ReducedCopies::Sized(size, made->Format(), kFirstShift);
    return made;
}

// Null when the picture's pages are not a StripPixels or it has none. The pointer carries no
// ownership.
const StripPixels* StripPixels::Of(const Picture& picture)
{
    return dynamic_cast<const StripPixels*>(picture.Paged().get());
}

std::vector<size_t> StripPixels::PagesMeeting(const Rect& rect) const
{
    std::vector<size_t> pages;
    for (size_t i = 0; i < m_places.size(); ++i) {
        const Rect& p = m_places[i];
        // Edges that only touch do not meet: rows 300 to 500 leave out a page whose top is 500.
        // The indices come out in ascending order.
        if (p.left < rect.right && p.right > rect.left && p.top < rect.bottom && p.bottom > rect.top)
            pages.push_back(i);
    }
    return pages;
}

void StripPixels::SetCacheLimit(qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_limit = bytes;
    // Unlike the trimming in Place, this may empty the cache.
    while (m_cached > m_limit && !m_cache.empty()) {
        m_cached -= m_cache.back().pixels.sizeInBytes();
        m_cache.pop_back();
    }
}

qint64 StripPixels::CachedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cached;
}

int StripPixels::DecodeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_decoded;
}

// The caller must hold m_mutex, since even a hit reorders the list.
bool StripPixels::FromCache(size_t index, QImage* out) const
{
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        if (it->page == index) {
            // Moves the node to the front without copying it; the back is therefore the page
            // unused for longest, the one evicted first. The iterator stays valid after the move.
            m_cache.splice(m_cache.begin(), m_cache, it);
            *out = it->pixels;
            return true;
        }
    return false;
}

// Looks in the cache, decodes on a miss, then looks again under a second lock before storing. Two
// threads may thus decode the same page at once, but only one result is kept.
bool StripPixels::Place(size_t index, QImage* out, QString* error) const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (FromCache(index, out))
            return true;
    }
    // Decoded without the lock: a paint on one thread need not wait for a
    // crop's pictures on another.
    QImage pixels;
    QString why;
    bool read = false;
    try {
        read = m_strip.ReadPage(index, &pixels, &why);
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes an ordinary failure with a message, so callers have only
        // the return value to check.
        why = QCoreApplication::translate("StripPixels", "内存不足，无法读取图片 %1").arg(m_strip.Pages()[index].path);
    }
    if (!read) {
        if (error)
            *error = why;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_decoded;
    // Another thread may have put the same page in meanwhile: one copy.
    if (FromCache(index, out))
        return true;
    m_cache.push_front({ index, pixels });
    m_cached += pixels.sizeInBytes();
    // The newest stays even past the limit: it is what was asked for.
    while (m_cached > m_limit && m_cache.size() > 1) {
        // QImage shares its data, so a page dropped here stays alive for a caller that still holds
        // it.
        m_cached -= m_cache.back().pixels.sizeInBytes();
        m_cache.pop_back();
    }
    *out = pixels;
    return true;
}

bool StripPixels::Read(const Rect& rect, QImage* out, QString* error) const
{
    const QSize size = Size();
    const Rect r(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, size.width()),
        std::min(rect.bottom, size.height()));
    *out = QImage();
    if (r.IsRectEmpty())
        return false;
    // Starts uninitialised, so the result relies on the places covering the crop without gaps.
    QImage pixels(r.Width(), r.Height(), Format());
    if (pixels.isNull()) {
        if (error)
            *error = QCoreApplication::translate("StripPixels", "内存不足，无法切出 %1 × %2 的图层").arg(r.Width()).arg(r.Height());
        return false;
    }
    const int bpp = pixels.depth() / 8;
    for (size_t index : PagesMeeting(r)) {
        QImage place;
        // One unreadable page fails the whole crop and leaves out null, whereas Draw paints such a
        // page black.
        if (!Place(index, &place, error))
            return false;
        const Rect& p = m_places[index];
        // The overlap is in strip coordinates; subtracting r's or p's corner gives the row and
        // column in either image. For a crop of rows 450 to 650 over pages at 0 to 500 and 500 to
        // 800, the first page fills output rows 0 to 49 and the second rows 50 to 199.
        const int left = std::max(r.left, p.left), right = std::min(r.right, p.right);
        const int top = std::max(r.top, p.top), bottom = std::min(r.bottom, p.bottom);
        for (int y = top; y < bottom; ++y)
            std::memcpy(pixels.scanLine(y - r.top) + qsizetype(left - r.left) * bpp,
                place.constScanLine(y - p.top) + qsizetype(left - p.left) * bpp, size_t(right - left) * size_t(bpp));
    }
    *out = pixels;
    return true;
}

void StripPixels::MakeCopies(const std::atomic<bool>& stop, const std::function<void()>& grown) const
{
    if (m_copies.IsEmpty())
        return;
    const bool down = m_strip.GetSettings().direction == PictureStrip::Direction::Down;
    for (size_t i = 0; i < m_places.size(); ++i) {
        if (stop.load(std::memory_order_relaxed))
            return;
        QImage place;
        QString unused;
        bool read = false;
        try {
            // Reads past the cache on purpose of the loop: each page is needed once, and storing
            // it would push out pages that paints use.
            read = m_strip.ReadPage(i, &place, &unused);
        } catch (const std::bad_alloc&) {
            read = false;
        }
        // A picture that cannot be read shows the copies' black.
        if (read)
            m_copies.Put(place, QPoint(m_places[i].left, m_places[i].top));
        // Down, all rows above this page's bottom are now final. Across, every page touches every
        // row, so no row is complete until the last page is in and the count is stored only after
        // the loop.
        if (down) {
            m_copyRows.store(m_places[i].bottom, std::memory_order_release);
            if (grown)
                grown();
        }
    }
    // The release store pairs with the acquire load in Draw, so a reader that sees the count also
    // sees the pixels written before it.
    m_copyRows.store(Size().height(), std::memory_order_release);
    m_copiesDone.store(true, std::memory_order_release);
    if (grown)
        grown();
}

void StripPixels::Draw(QPainter& painter, const QRect& target, const Rect& part) const
{
    const QRect visible = PictureStretch::VisiblePart(painter, target);
    const QSize size = Size();
    const Rect r(std::max(part.left, 0), std::max(part.top, 0), std::min(part.right, size.width()),
        std::min(part.bottom, size.height()));
    if (visible.isEmpty() || r.IsRectEmpty())
        return;
    const qint64 W = r.Width(), H = r.Height();
    const qint64 tw = target.width(), th = target.height();
    const int vw = visible.width(), vh = visible.height();
    // The smallest reduced copy still at least as large as the target, as
    // ReducedCopies::ShiftFor picks it for a whole picture; 0: the pages.
    int shift = 0;
    // The test uses the part's size, not the strip's. For a part of 800 x 40000 drawn at 100 x
    // 5000, shift 3 gives exactly 100 x 5000 and shift 4 only 50 columns, so 3 is taken. The null
    // image past the last copy ends the loop.
    for (int k = m_copies.FirstShift(); !m_copies.IsEmpty() && !m_copies.Copy(k).isNull(); ++k) {
        if (((W - 1) >> k) + 1 < tw || ((H - 1) >> k) + 1 < th)
            break;
        shift = k;
    }
    // Per visible column: the strip column.
    std::vector<int> columns(static_cast<size_t>(vw));
    // Counted from the target's own left edge, so a partly hidden target samples the same columns
    // as a full one. With W 800 and tw 200, target column 50 reads column 200 of the part. The
    // product is taken in 64 bits, as it can exceed an int.
    for (int i = 0; i < vw; ++i)
        columns[size_t(i)] = r.left + std::min(int((qint64(visible.x() - target.x() + i) * W) / tw), int(W) - 1);
    const auto rowAt = [&](int b) {
        return r.top + std::min(int((qint64(visible.y() - target.y() + b) * H) / th), int(H) - 1);
    };

    const bool down = m_strip.GetSettings().direction == PictureStrip::Direction::Down;
    const bool gray = IsGray();
    const int bpp = gray ? 1 : 4;
    std::vector<QImage> places(m_places.size());
    std::vector<size_t> meeting;
    std::vector<int> pageOf;
    int shown = vh;
    if (shift > 0 && m_copyRows.load(std::memory_order_acquire) <= rowAt(vh - 1)) {
        // The copies do not reach this far yet: a part whose pictures the
        // cache holds (a layer's thumbnail) is drawn from them instead.
        qint64 bytes = 0;
        for (size_t index : PagesMeeting(Rect(columns.front(), rowAt(0), columns.back() + 1, rowAt(vh - 1) + 1)))
            bytes += qint64(m_places[index].Width()) * m_places[index].Height() * bpp;
        // Compares the decoded size of the pages with the limit, not with what is cached now, so
        // Place may still have to decode some of them.
        if (bytes <= m_limit)
            shift = 0;
    }
    if (shift > 0) {
        // Only the rows of the copy made so far.
        const int ready = m_copyRows.load(std::memory_order_acquire);
        // rowAt never decreases, so trimming from the bottom finds the last finished row. Nothing
        // is painted below it.
        while (shown > 0 && rowAt(shown - 1) >= ready)
            --shown;
        if (shown == 0)
            return;
        // From here on columns index the copy: at shift 3, strip column 1003 becomes 125, which
        // holds pixel 1000.
        for (int& c : columns)
            c >>= shift;
    } else {
        meeting = PagesMeeting(Rect(columns.front(), rowAt(0), columns.back() + 1, rowAt(vh - 1) + 1));
        // Held for this paint whatever the cache lets go meanwhile.
        for (size_t index : meeting)
            if (!Place(index, &places[index], nullptr))
                places[index] = QImage();
        if (!down) {
            // Across: the picture each column falls in, and where in it.
            pageOf.resize(size_t(vw));
            for (int i = 0; i < vw; ++i) {
                const int sx = columns[size_t(i)];
                // Finds the first page starting after sx; the one before it holds sx. With pages
                // starting at 0, 500 and 900, column 500 finds index 2, so page 1 and its own
                // column 0.
                const auto it = std::upper_bound(
                    m_places.begin(), m_places.end(), sx, [](int v, const Rect& p) { return v < p.left; });
                const int page = int(std::distance(m_places.begin(), it)) - 1;
                pageOf[size_t(i)] = page;
                columns[size_t(i)] = sx - m_places[size_t(page)].left;
            }
        }
    }
    const QImage& copy = m_copies.Copy(shift);

    // At 1000 columns of 4 bytes a band is 65 rows. A very wide view still gets one row, and shown
    // is at least 1 here, as the clamp needs.
    const int bandRows = int(std::clamp<qsizetype>(kBandBytes / (qsizetype(vw) * bpp), 1, shown));
    QImage band(vw, bandRows, Format());
    if (band.isNull())
        return;
    std::vector<const uchar*> rowsOf(m_places.size(), nullptr);
    // Samples one output row from a single source row. columns must already be in that source's
    // coordinates; a null row, from an unreadable page, comes out black.
    const auto gather = [&](const uchar* in, uchar* o) {
        if (!in) {
            std::memset(o, 0, size_t(vw) * size_t(bpp));
        } else if (gray) {
            for (int i = 0; i < vw; ++i)
                o[i] = in[columns[size_t(i)]];
        } else {
            const auto* in32 = reinterpret_cast<const quint32*>(in);
            auto* o32 = reinterpret_cast<quint32*>(o);
            for (int i = 0; i < vw; ++i)
                o32[i] = in32[columns[size_t(i)]];
        }
    };
    for (int first = 0; first < shown; first += bandRows) {
        const int count = std::min(bandRows, shown - first);
        for (int b = 0; b < count; ++b) {
            const int sy = rowAt(first + b);
            uchar* o = band.scanLine(b);
            if (shift > 0) {
                gather(copy.constScanLine(sy >> shift), o);
            } else if (down) {
                const auto it = std::upper_bound(
                    m_places.begin(), m_places.end(), sy, [](int v, const Rect& p) { return v < p.top; });
                const size_t page = size_t(std::distance(m_places.begin(), it)) - 1;
                const QImage& place = places[page];
                gather(place.isNull() ? nullptr : place.constScanLine(sy - m_places[page].top), o);
            } else {
                // Across, one output row draws on several pages, so their row pointers are fetched
                // once per row and then picked by pageOf. Each page spans the strip's height, so
                // sy needs no offset.
                for (size_t index : meeting)
                    rowsOf[index] = places[index].isNull() ? nullptr : places[index].constScanLine(sy);
                for (int i = 0; i < vw; ++i) {
                    const uchar* in = rowsOf[size_t(pageOf[size_t(i)])];
                    if (gray)
                        o[i] = in ? in[columns[size_t(i)]] : 0;
                    else
                        reinterpret_cast<quint32*>(o)[i]
                            = in ? reinterpret_cast<const quint32*>(in)[columns[size_t(i)]] : 0xFF000000u;
                }
            }
        }
        // The last band may be shorter, so only count rows are drawn; the rest still hold the band
        // before.
        painter.drawImage(QPoint(visible.x(), visible.y() + first), band, QRect(0, 0, vw, count));
    }
}
