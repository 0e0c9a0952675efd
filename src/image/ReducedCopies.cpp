/*
 * Builds ever smaller copies of a picture by dropping pixels and picks one of them for painting.
 * The copies come from Make, which thins a picture held in memory, or from Sized, which lays out
 * blank ones that Put then fills part by part. Either way they form a run without gaps, each half
 * the one before, so index plus m_first is the shift. ShiftFor relies on that order when it
 * chooses for Draw, and shift 0 stands for the picture itself.
 */
#include "image/ReducedCopies.h"

#include "image/PictureStretch.h"

#include <QRect>

#include <algorithm>
#include <new>

namespace {

// Every (1 << step)-th pixel of every (1 << step)-th row of from.
QImage keepEvery(const QImage& from, int step, const std::atomic<bool>* cancel)
{
    // Rounds up, so a last odd column is kept: 1001 wide at step 2 gives 251, and column 250 reads
    // source column 1000, still inside.
    const int w = ((from.width() - 1) >> step) + 1;
    const int h = ((from.height() - 1) >> step) + 1;
    QImage out(w, h, from.format());
    if (out.isNull())
        return {};
    const bool gray = from.depth() == 8;
    for (int y = 0; y < h; ++y) {
        // Polled once in 64 rows; a cancelled run gives a null image, which ends the loop in Make.
        if (cancel && (y & 63) == 0 && cancel->load(std::memory_order_relaxed))
            return {};
        const uchar* in = from.constScanLine(y << step);
        uchar* o = out.scanLine(y);
        if (gray) {
            for (int x = 0; x < w; ++x)
                o[x] = in[x << step];
        } else {
            const auto* in32 = reinterpret_cast<const quint32*>(in);
            auto* o32 = reinterpret_cast<quint32*>(o);
            for (int x = 0; x < w; ++x)
                o32[x] = in32[x << step];
        }
    }
    return out;
}

} // namespace

ReducedCopies ReducedCopies::Make(const QImage& picture, const std::atomic<bool>* cancel)
{
    ReducedCopies made;
    if (picture.isNull() || (picture.depth() != 32 && picture.format() != QImage::Format_Grayscale8))
        return made;
    made.m_full = picture.size();
    try {
        QImage copy = keepEvery(picture, kFirstShift, cancel);
        // A 1000 x 800 picture gives 250 x 200, 125 x 100 and 63 x 50, the first with both sides
        // within the limit.
        while (!copy.isNull()) {
            made.m_copies.push_back(copy);
            if (copy.width() <= kSmallestSide && copy.height() <= kSmallestSide)
                break;
            copy = keepEvery(copy, 1, cancel);
        }
    } catch (const std::bad_alloc&) {
        made.m_copies.clear();
    }
    // Cancelling ends the loop above with the earlier copies still in the list; they go too, so no
    // partial run is handed out.
    if (cancel && cancel->load())
        made.m_copies.clear();
    return made;
}

ReducedCopies ReducedCopies::Sized(QSize full, QImage::Format format, int first)
{
    ReducedCopies made;
    if (full.isEmpty() || first < 1)
        return made;
    made.m_full = full;
    made.m_first = first;
    try {
        for (int shift = first; shift < 31; ++shift) {
            const int w = ((full.width() - 1) >> shift) + 1;
            const int h = ((full.height() - 1) >> shift) + 1;
            QImage copy(w, h, format);
            if (copy.isNull()) {
                made.m_copies.clear();
                break;
            }
            copy.fill(0);
            made.m_copies.push_back(std::move(copy));
            if (w <= kSmallestSide && h <= kSmallestSide)
                break;
        }
    } catch (const std::bad_alloc&) {
        made.m_copies.clear();
    }
    return made;
}

void ReducedCopies::Put(const QImage& part, QPoint at)
{
    const bool gray = part.depth() == 8;
    for (size_t i = 0; i < m_copies.size(); ++i) {
        QImage& copy = m_copies[i];
        if (copy.depth() != part.depth())
            continue;
        const int shift = m_first + int(i);
        const int step = 1 << shift;
        // The first multiples of step at or after the part's corner.
        const int x0 = (at.x() + step - 1) >> shift, y0 = (at.y() + step - 1) >> shift;
        // The end is exclusive and meets the next part's start: at shift 2, a part on rows 1001 to
        // 1500 writes copy rows 251 to 375, and one starting at row 1501 begins at 376.
        const int x1 = std::min(copy.width(), ((at.x() + part.width() - 1) >> shift) + 1);
        const int y1 = std::min(copy.height(), ((at.y() + part.height() - 1) >> shift) + 1);
        for (int y = y0; y < y1; ++y) {
            const uchar* in = part.constScanLine((y << shift) - at.y());
            uchar* o = copy.scanLine(y);
            if (gray) {
                for (int x = x0; x < x1; ++x)
                    o[x] = in[(x << shift) - at.x()];
            } else {
                const auto* in32 = reinterpret_cast<const quint32*>(in);
                auto* o32 = reinterpret_cast<quint32*>(o);
                for (int x = x0; x < x1; ++x)
                    o32[x] = in32[(x << shift) - at.x()];
            }
        }
    }
}

int ReducedCopies::ShiftFor(QSize targetSize) const
{
    int shift = 0;
    for (size_t i = 0; i < m_copies.size(); ++i) {
        const QImage& c = m_copies[i];
        // Copies only shrink, so the first one too small ends the search. With copies of 250 x
        // 200, 125 x 100 and 63 x 50, a 120 x 90 target gets shift 3.
        if (c.width() < targetSize.width() || c.height() < targetSize.height())
            break;
        shift = m_first + int(i);
    }
    return shift;
}

const QImage& ReducedCopies::Copy(int shift) const
{
    static const QImage kNone;
    const int i = shift - m_first;
    return i >= 0 && i < int(m_copies.size()) ? m_copies[size_t(i)] : kNone;
}

qint64 ReducedCopies::Bytes() const
{
    qint64 sum = 0;
    for (const QImage& c : m_copies)
        sum += c.sizeInBytes();
    return sum;
}

void ReducedCopies::Draw(QPainter& painter, const QRect& target, const QImage& picture) const
{
    // The copies fit only a picture of the size they were made for; with another size, picture
    // itself is read.
    const int shift = picture.size() == m_full ? ShiftFor(target.size()) : 0;
    if (shift == 0)
        PictureStretch::Draw(painter, target, picture.size(), picture);
    else
        PictureStretch::Draw(painter, target, picture.size(), Copy(shift), shift);
}
