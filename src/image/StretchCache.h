#pragma once

#include <QImage>
#include <QRect>
#include <QtGlobal>

#include <unordered_map>

class QPainter;

// Keeps pictures stretched small, so a zoomed-out view repainted at the
// same zoom copies them instead of reading the full pictures again. A
// small stretch of a large picture reads one scattered pixel per screen
// pixel, each in its own memory line: a view of a hundred layers at fit
// to width spent most of its paint there.
//
// Draw shows exactly what PictureStretch::Draw shows; only stretches to
// at most half the picture's area and at most kLargestPixels pixels are
// kept, at most kBudgetBytes in all, the least recently drawn going first.
// A picture is known by its QImage::cacheKey(), which changes whenever
// its pixels are written.
class StretchCache {
public:
    static constexpr qint64 kLargestPixels = qint64(1) << 20;
    static constexpr qint64 kBudgetBytes = qint64(48) << 20;

    // source drawn into target, as PictureStretch::Draw(painter, target,
    // source.size(), source).
    void Draw(QPainter& painter, const QRect& target, const QImage& source);

    qint64 Bytes() const { return m_bytes; }
    void Clear();

private:
    struct Entry {
        QSize size; // the target's
        QImage pixels;
        quint64 used = 0;
    };
    const Entry* Find(const QImage& source, QSize size);
    void MakeRoom(qint64 bytes);

    std::unordered_map<qint64, Entry> m_entries;
    qint64 m_bytes = 0;
    quint64 m_clock = 0;
};
