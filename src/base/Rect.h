#pragma once

#include <QRect>

// A rectangle in the program's own convention: right and bottom are
// exclusive (width = right - left). QRect's right()/bottom() are inclusive,
// so conversions go through toQRect()/fromQRect() and never through them.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr Rect() = default;
    constexpr Rect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    // Empty as the platform defines it: no width or no height (after normalising is the caller's business).
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }

    constexpr Rect Normalized() const
    {
        Rect r = *this;
        if (r.left > r.right) { int t = r.left; r.left = r.right; r.right = t; }
        if (r.top > r.bottom) { int t = r.top; r.top = r.bottom; r.bottom = t; }
        return r;
    }

    QRect toQRect() const { return QRect(left, top, right - left, bottom - top); }
    static Rect fromQRect(const QRect& q) { return Rect(q.x(), q.y(), q.x() + q.width(), q.y() + q.height()); }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};
