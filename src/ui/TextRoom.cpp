#include "ui/TextRoom.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

// The widest line of a text as w's font draws it, mnemonic marks left out.
int TextAdvance(const QWidget* w, const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    shown.remove(QLatin1Char('&'));
    shown.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    int widest = 0;
    for (const QString& line : shown.split(QLatin1Char('\n')))
        widest = std::max(widest, w->fontMetrics().horizontalAdvance(line));
    return widest;
}

} // namespace

int TextRoom::Width(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty() || label->wordWrap())
            return 0;
        const QMargins m = label->contentsMargins();
        return TextAdvance(label, label->text()) + m.left() + m.right() + 2 * label->margin()
            + std::max(0, label->indent());
    }
    if (auto* button = qobject_cast<const QPushButton*>(w)) {
        if (button->text().isEmpty())
            return 0;
        // The style's frame and margins around the text, not its preferred
        // width: a short text keeps its narrower button.
        QStyleOptionButton option;
        option.initFrom(button);
        const QStyle* style = button->style();
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        return TextAdvance(button, button->text()) + 2 * frame + margin + icon;
    }
    if (auto* box = qobject_cast<const QAbstractButton*>(w))
        return box->text().isEmpty() ? 0 : box->sizeHint().width();
    return 0;
}

void TextRoom::Make(QWidget* dialog)
{
    const QList<QWidget*> children = dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Widths only grow, so one pass leaves every text it has passed whole.
    for (QWidget* w : children) {
        const int lacking = Width(w) - w->width();
        if (lacking <= 0)
            continue;
        const int edge = w->x() + w->width();
        for (QWidget* other : children) {
            QRect g = other->geometry();
            // A push button across the edge keeps its size, the same as its
            // neighbours in its row.
            const bool across = g.left() < edge && g.left() + g.width() > edge;
            if (other == w || (across && !qobject_cast<QPushButton*>(other)))
                g.setWidth(g.width() + lacking);
            else if (!across && g.left() >= edge)
                g.translate(lacking, 0);
            other->setGeometry(g);
        }
        dialog->setFixedSize(dialog->width() + lacking, dialog->height());
    }
}
