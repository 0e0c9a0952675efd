#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

#include <atomic>
#include <vector>

class QPainter;
class QRect;

// Reduced copies of a picture for zoomed-out views: halvings from a
// quarter down, each copy made by keeping every other pixel of the one
// before (no smoothing), so copy k holds picture pixel (x << k, y << k) at
// (x, y) and is ceil(W / 2^k) x ceil(H / 2^k). Together they take a
// twelfth of the picture's memory; a half-size copy would take a quarter
// by itself, and views between 1/4 and 1 read the picture itself.
//
// A view reads the smallest copy that is still at least as large as what
// it shows, so a zoomed-out paint reads about as many pixels as it draws.
// The pixel shown is then the picture pixel the exact stretch picks,
// rounded down to the copy's grid: at most 2^k - 1 picture pixels left of
// and above it, where 2^k is no more than the picture pixels one screen
// pixel covers.
class ReducedCopies {
public:
    static constexpr int kFirstShift = 2;
    // Copies stop once both sides are this small.
    static constexpr int kSmallestSide = 64;

    ReducedCopies() = default;

    // Makes the copies of picture. Stops early, leaving no copies, when
    // cancel becomes true or memory runs out.
    static ReducedCopies Make(const QImage& picture, const std::atomic<bool>* cancel = nullptr);
    // Copies of a picture of size full not in memory, from shift first on
    // (each halving down to the smallest), their pixels still to be put in
    // part by part (Put); empty when memory ran out.
    static ReducedCopies Sized(QSize full, QImage::Format format, int first);
    // Writes the pixels of part, which lies at at in the picture, into
    // every copy: copy k gets the pixels at multiples of 2^k. Parts put in
    // side by side make the copies Make would.
    void Put(const QImage& part, QPoint at);
    int FirstShift() const { return m_first; }

    bool IsEmpty() const { return m_copies.empty(); }
    QSize PictureSize() const { return m_full; }
    // Shift of the copy a target of targetSize canvas pixels reads: 0 for
    // the picture itself.
    int ShiftFor(QSize targetSize) const;
    // The copy with that shift (k >= kFirstShift), or a null image.
    const QImage& Copy(int shift) const;
    qint64 Bytes() const;

    // Draws the picture stretched into target from the copy that suits it
    // (see PictureStretch), or from picture itself.
    void Draw(QPainter& painter, const QRect& target, const QImage& picture) const;

private:
    QSize m_full;
    int m_first = kFirstShift;
    std::vector<QImage> m_copies; // shift m_first, m_first + 1, ...
};
