#pragma once

#include "base/Rect.h"

#include <QImage>
#include <QSize>
#include <QString>

class QPainter;
class QRect;

// The pixels of a picture that is never held in memory whole (a joined
// strip, see StripPixels): read a part at a time, as they are needed.
class PagedPixels {
public:
    virtual ~PagedPixels() = default;

    virtual QSize Size() const = 0;
    // The pixels of rect clipped to the picture; false with *error.
    virtual bool Read(const Rect& rect, QImage* out, QString* error = nullptr) const = 0;
    // Draws part of the picture (clipped to it) stretched into target as
    // Picture::Draw draws a picture.
    virtual void Draw(QPainter& painter, const QRect& target, const Rect& part) const = 0;
};
