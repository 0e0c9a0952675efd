#include "ui/TextRoom.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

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

int TextRoom::TitleWidth(const QWidget* window)
{
    const QString title = window->windowTitle();
    if (title.isEmpty())
        return 0;
    QFont bold = window->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The bar's icon and its buttons (window managers show up to four on a
    // dialog, each nearly two lines square) and its padding.
    return fm.horizontalAdvance(title) + 9 * fm.height();
}

void TextRoom::MakeTitleRoom(QWidget* dialog)
{
    const int need = TitleWidth(dialog);
    if (need <= dialog->width() && need <= dialog->minimumWidth())
        return;
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        // A message box sizes itself to its layout when it shows.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addItem(new QSpacerItem(need, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
        return;
    }
    if (need <= dialog->width())
        return;
    const bool fixed = dialog->minimumWidth() == dialog->maximumWidth();
    if (dialog->layout() || !fixed) {
        dialog->setMinimumWidth(need);
        dialog->resize(need, dialog->height());
        return;
    }
    const int shift = (need - dialog->width()) / 2;
    for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow())
            w->move(w->x() + shift, w->y());
    dialog->setFixedWidth(need);
}

int TextRoom::Width(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty())
            return 0;
        // A wrapped text needs room for its longest word, such as a file name.
        if (label->wordWrap())
            return label->minimumSizeHint().width();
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
    // A closed list shows the chosen item, and any item may be chosen.
    if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        int widest = 0;
        for (int i = 0; i < combo->count(); ++i)
            widest = std::max(widest, TextAdvance(combo, combo->itemText(i)));
        if (widest == 0 || combo->isEditable())
            return 0;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        return combo->style()
            ->sizeFromContents(
                QStyle::CT_ComboBox, &option, QSize(widest, combo->fontMetrics().height()), combo)
            .width();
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
