/*
 * Paints a picture from a stored stretch of it when the target is small enough, and through
 * PictureStretch otherwise. Draw decides which, and Find returns the stored pixels or makes them,
 * calling MakeRoom before it adds an entry. m_bytes has to follow every insertion and removal, as
 * the budget is checked against it alone.
 */
#include "image/StretchCache.h"

#include "image/PictureStretch.h"

#include <QPainter>

#include <algorithm>

void StretchCache::Draw(QPainter& painter, const QRect& target, const QImage& source)
{
    const qint64 area = qint64(target.width()) * target.height();
    // A 2000 x 1000 source drawn at 1000 x 1000 just passes both tests; at 1100 x 1000 it fails
    // both.
    const bool keep = !source.isNull() && !target.isEmpty() && area <= kLargestPixels
        && 2 * area <= qint64(source.width()) * source.height();
    // Nothing on screen (or a transform the copy would not follow): the
    // plain stretch knows what to do.
    if (!keep || PictureStretch::VisiblePart(painter, target).isEmpty()) {
        PictureStretch::Draw(painter, target, source.size(), source);
        return;
    }
    const Entry* entry = Find(source, target.size());
    if (!entry) {
        PictureStretch::Draw(painter, target, source.size(), source);
        return;
    }
    painter.drawImage(target.topLeft(), entry->pixels);
}

const StretchCache::Entry* StretchCache::Find(const QImage& source, QSize size)
{
    ++m_clock;
    const auto it = m_entries.find(source.cacheKey());
    if (it != m_entries.end() && it->second.size == size) {
        it->second.used = m_clock;
        return &it->second;
    }
    // One size is kept per picture, so a new zoom replaces the old stretch.
    if (it != m_entries.end()) {
        m_bytes -= it->second.pixels.sizeInBytes();
        m_entries.erase(it);
    }
    const QImage* from = &source;
    QImage converted;
    if (source.format() != PictureStretch::DrawnFormat(source)) {
        converted = source.convertToFormat(PictureStretch::DrawnFormat(source));
        from = &converted;
    }
    QImage pixels(size, from->format());
    if (pixels.isNull())
        return nullptr;
    const QRect whole(QPoint(0, 0), size);
    PictureStretch::Fill(pixels, whole, whole, source.size(), *from);
    // Room is made before the insertion, so the new entry cannot be the one evicted and the
    // returned pointer holds until the next change to the map.
    MakeRoom(pixels.sizeInBytes());
    m_bytes += pixels.sizeInBytes();
    Entry& e = m_entries[source.cacheKey()];
    e = Entry { size, std::move(pixels), m_clock };
    return &e;
}

void StretchCache::MakeRoom(qint64 bytes)
{
    while (!m_entries.empty() && m_bytes + bytes > kBudgetBytes) {
        const auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
            [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        m_bytes -= oldest->second.pixels.sizeInBytes();
        m_entries.erase(oldest);
    }
}

void StretchCache::Clear()
{
    m_entries.clear();
    m_bytes = 0;
}
