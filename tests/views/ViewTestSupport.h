#pragma once

#include "DocFixture.h"
#include "FakeMainFrame.h"

#include "views/CChildFrame.h"
#include "views/IMainFrame.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// Blocks of 10 x 10 image pixels, each with its own colour, so a pixel
// drawn from the wrong place shows, whatever sampling the stretch uses
// inside a block.
inline QRgb blockColour(int x, int y)
{
    const int bx = x / 10, by = y / 10;
    return qRgb((bx * 37) & 0xFF, (by * 53) & 0xFF, 64 + ((bx + by) & 0x3F));
}

inline QImage blockImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = blockColour(x, y);
    }
    return img;
}

// QTest takes point (0, 0) for "the widget's centre"; this sends exactly
// the point given.
inline void sendMouse(
    QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w)
        : QObject(w)
    {
        w->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};
