#pragma once

#include "base/Rect.h"
#include "image/PagedPixels.h"
#include "image/PictureStrip.h"
#include "image/ReducedCopies.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class Picture;
class QPainter;
class QRect;

// The pixels of a joined picture (PictureStrip) for the window, never held
// whole: a picture's place in the strip is decoded when a paint or a crop
// first needs it and kept in a small cache of recently used places (the
// least recently used go first past its limit). Far-out views are drawn
// from reduced copies of the strip (every 8th pixel of every 8th row, and
// halvings of that), made in the background from one picture at a time;
// until they are complete a far-out view shows the rows they hold so far.
// So the memory a joined chapter takes follows what is on screen: the
// cache, what one paint needs, and the copies (a 64th of the strip).
//
// Crops and paints may come from several threads; the cache is locked.
class StripPixels : public PagedPixels {
public:
    // The reduced copies start at this shift: views between 1/8 and 1 are
    // drawn from the pictures themselves.
    static constexpr int kFirstShift = 3;
    static constexpr qint64 kDefaultCacheLimit = qint64(32) << 20;

    // Reads the pictures' headers (PictureStrip::Open); null with *error.
    static std::shared_ptr<StripPixels> Open(
        const QStringList& pages, const PictureStrip::Settings& settings, QString* error);

    // The strip a picture shows, or null for any other picture.
    static const StripPixels* Of(const Picture& picture);

    QSize Size() const override { return m_strip.Size(); }
    bool IsGray() const { return m_strip.IsGray(); }
    const PictureStrip& Strip() const { return m_strip; }
    QImage::Format Format() const { return m_strip.IsGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB32; }

    // The pixels of rect clipped to the strip, as the strip's rows give
    // them; false with *error when a picture cannot be read (or changed
    // since it was opened) or memory ran out.
    bool Read(const Rect& rect, QImage* out, QString* error = nullptr) const override;

    // Draws part of the strip stretched into target as Picture::Draw
    // draws a picture (the same pixel for every canvas pixel): from the
    // pictures the visible part crosses, or from the reduced copy that
    // suits a far-out view, rounded down to its grid (what of it is made
    // so far). Under a transform other than a whole translation nothing is
    // drawn.
    void Draw(QPainter& painter, const QRect& target, const Rect& part) const override;

    // Makes the reduced copies, one picture after another; stops early
    // when stop turns true or memory runs out (a far-out view then stays
    // empty). grown() is called now and then, from this thread, as more
    // rows are in.
    void MakeCopies(const std::atomic<bool>& stop, const std::function<void()>& grown = {}) const;
    bool CopiesDone() const { return m_copiesDone.load(std::memory_order_acquire); }

    // The cache: its limit, the bytes it holds now, and how many pictures
    // have been decoded for it so far.
    void SetCacheLimit(qint64 bytes);
    qint64 CachedBytes() const;
    int DecodeCount() const;
    // The bytes of the reduced copies.
    qint64 CopyBytes() const { return m_copies.Bytes(); }

private:
    StripPixels() = default;
    // The place of picture index (see PictureStrip::ReadPage), decoded or
    // from the cache.
    bool Place(size_t index, QImage* out, QString* error) const;
    // The page from the cache, made the newest; m_mutex held.
    bool FromCache(size_t index, QImage* out) const;
    // The pictures whose places meet rect.
    std::vector<size_t> PagesMeeting(const Rect& rect) const;

    PictureStrip m_strip;
    std::vector<Rect> m_places;

    mutable std::mutex m_mutex;
    struct Cached {
        size_t page;
        QImage pixels;
    };
    mutable std::list<Cached> m_cache; // most recently used first
    mutable qint64 m_cached = 0;
    mutable int m_decoded = 0;
    std::atomic<qint64> m_limit { kDefaultCacheLimit }; // read by paints without the lock

    // Made once in MakeCopies; rows below m_copyRows (strip rows) are in.
    mutable ReducedCopies m_copies;
    mutable std::atomic<int> m_copyRows { 0 };
    mutable std::atomic<bool> m_copiesDone { false };
};
