#include "app/CAboutDlg.h"

#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

// Dialog units of the dialog's font: a quarter of the average character
// width across, an eighth of the line height down.
struct Units {
    explicit Units(const QFont& font)
    {
        const QFontMetrics fm(font);
        const QString latin = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        baseX = qMax(4, (fm.horizontalAdvance(latin) / 26 + 1) / 2);
        baseY = qMax(8, fm.height());
    }
    int X(int du) const { return du * baseX / 4; }
    int Y(int du) const { return du * baseY / 8; }
    QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }
    int baseX;
    int baseY;
};

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : CDialog(parent)
{
    setWindowTitle(QStringLiteral("关于 Korvel"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const Units du(font());
    setFixedSize(du.X(246), du.Y(86));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("AboutIcon"));
    const QRect iconRect = du.Rect(11, 17, 20, 20);
    const int side = qMin(iconRect.width(), iconRect.height());
    icon->setPixmap(QIcon(QStringLiteral(":/korvel/korvel.png")).pixmap(side, side));
    icon->setGeometry(iconRect.x(), iconRect.y(), side, side);

    auto* text = new QLabel(QStringLiteral("Korvel 1.0"), this);
    text->setObjectName(QStringLiteral("AboutText"));
    const QRect textRect = du.Rect(40, 10, 119, 8);
    text->setGeometry(
        textRect.x(), textRect.y(), textRect.width(), qMax(textRect.height(), text->sizeHint().height()));

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("AboutOk"));
    ok->setDefault(true);
    const QRect okRect = du.Rect(189, 7, 50, 16);
    ok->setGeometry(okRect.x(), okRect.y(), okRect.width(), qMax(okRect.height(), ok->sizeHint().height()));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
