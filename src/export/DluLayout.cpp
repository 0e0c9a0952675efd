/*
 * Turns dialog units into pixels. The constructor measures the font once; Place goes through Rect,
 * and Rect through X and Y, which round to the nearest pixel.
 */
#include "export/DluLayout.h"

#include <QFont>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

DluLayout::DluLayout(const QFont& font)
{
    const QFontMetrics fm(font);
    // The average width of the 52 Latin letters, rounded, as the classic
    // dialog base unit takes it.
    const int letters
        = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseX = std::max(1, (letters / 26 + 1) / 2);
    m_baseY = std::max(1, fm.height());
}

int DluLayout::X(int du) const
{
    return (du * m_baseX + 2) / 4;
}
int DluLayout::Y(int du) const
{
    return (du * m_baseY + 4) / 8;
}

QRect DluLayout::Rect(int x, int y, int width, int height) const
{
    const int left = X(x);
    const int top = Y(y);
    // Sizes are differences of rounded edges, so neighbours meet exactly: with m_baseX 7, units 1,
    // 2 and 3 lie at pixels 2, 4 and 5.
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

void DluLayout::Place(QWidget* w, int x, int y, int width, int height) const
{
    w->setGeometry(Rect(x, y, width, height));
}
