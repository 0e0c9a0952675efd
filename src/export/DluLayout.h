#pragma once

#include <QRect>

class QFont;
class QWidget;

// Places controls laid out in dialog units: a horizontal unit is a quarter
// of the font's average character width, a vertical one an eighth of its
// line height, so the layout scales with the dialog's font.
class DluLayout {
public:
    explicit DluLayout(const QFont& font);

    int X(int du) const;
    int Y(int du) const;
    QRect Rect(int x, int y, int width, int height) const;
    // Sets w's geometry from dialog units.
    void Place(QWidget* w, int x, int y, int width, int height) const;

private:
    int m_baseX;
    int m_baseY;
};
