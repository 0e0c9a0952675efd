#include "ui/DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <cmath>

DialogUnits::DialogUnits(const QFont& font)
    : m_font(font)
{
    const QFontMetrics fm(font);
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The classic dialog base unit: the average width of the 52 Latin
    // letters, rounded to whole pixels.
    const int average = (fm.horizontalAdvance(sample) / 26 + 1) / 2;
    m_unitX = std::max(1, average) / 4.0;
    m_unitY = std::max(1, fm.height()) / 8.0;
}

void DialogUnits::FitText(const QString& text, int widthDlu, int paddingPx)
{
    if (widthDlu <= 0)
        return;
    const double need = (QFontMetrics(m_font).horizontalAdvance(text) + paddingPx) / double(widthDlu);
    m_unitX = std::max(m_unitX, need);
}

int DialogUnits::X(int du) const
{
    return int(std::lround(du * m_unitX));
}

int DialogUnits::Y(int du) const
{
    return int(std::lround(du * m_unitY));
}

QRect DialogUnits::ToPixels(int x, int y, int w, int h) const
{
    // Edges are rounded, not sizes, so neighbouring controls never overlap.
    const int left = X(x);
    const int top = Y(y);
    return QRect(left, top, X(x + w) - left, Y(y + h) - top);
}

QSize DialogUnits::ToPixels(int w, int h) const
{
    return QSize(X(w), Y(h));
}

void DialogUnits::Place(QWidget* w, int x, int y, int width, int height) const
{
    w->setGeometry(ToPixels(x, y, width, height));
}
