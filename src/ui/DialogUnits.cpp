#include "adjust/DialogUnits.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

DialogUnits::DialogUnits(const QFont& font)
    : m_font(font)
{
    const QFontMetrics fm(font);
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double average = (fm.horizontalAdvance(sample) / 26.0 + 1.0) / 2.0;
    m_unitX = std::max(1.0, average) / 4.0;
    m_unitY = std::max(1, fm.height()) / 8.0;
}

void DialogUnits::FitText(const QString& text, int widthDlu, int paddingPx)
{
    if (widthDlu <= 0)
        return;
    const double need = (QFontMetrics(m_font).horizontalAdvance(text) + paddingPx) / double(widthDlu);
    m_unitX = std::max(m_unitX, need);
}

QRect DialogUnits::ToPixels(int x, int y, int w, int h) const
{
    const int left = int(std::lround(x * m_unitX));
    const int top = int(std::lround(y * m_unitY));
    const int right = int(std::lround((x + w) * m_unitX));
    const int bottom = int(std::lround((y + h) * m_unitY));
    return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnits::ToPixels(int w, int h) const
{
    return QSize(int(std::lround(w * m_unitX)), int(std::lround(h * m_unitY)));
}
