#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

// Places controls from dialog-unit coordinates: a horizontal unit is a
// quarter of the font's average character width, a vertical unit an eighth
// of its height. When a text would not fit the box it was laid out for in
// this font, the horizontal unit grows for the whole dialog, so the layout
// keeps its proportions instead of clipping.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    // Makes sure text plus padding (pixels) fits into widthDlu units.
    void FitText(const QString& text, int widthDlu, int paddingPx);

    QRect ToPixels(int x, int y, int w, int h) const;
    QSize ToPixels(int w, int h) const;
    // One coordinate or length in pixels.
    int X(int du) const;
    int Y(int du) const;
    // Sets w's geometry from dialog units.
    void Place(QWidget* w, int x, int y, int width, int height) const;

private:
    QFont m_font;
    double m_unitX;
    double m_unitY;
};
