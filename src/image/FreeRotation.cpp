#include "image/FreeRotation.h"

#include <QTransform>

// Provisional; the real one comes with the adjustment work.
QImage FreeRotation::Rotate(const QImage& source, float angle)
{
    return source.transformed(QTransform().rotate(angle), Qt::SmoothTransformation);
}
