/*
 * Builds the about dialog at a fixed size, placing its widgets by hand in dialog units that
 * DialogUnits turns into pixels for the dialog's font. The icon, the name and the OK button have
 * set places; the three texts below are stacked, each starting where the one above ended, and the
 * end of the stack can push the height beyond the usual one.
 */
#include "app/CAboutDlg.h"

#include "codec/LibraryVersions.h"
#include "ui/DialogUnits.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

QString ProgramText()
{
    // The two literals are joined at compile time, so KORVEL_VERSION must be defined as a string
    // literal.
    return QStringLiteral("Korvel " KORVEL_VERSION);
}

QString LibrariesText()
{
    QStringList parts;
    for (const LibraryVersion& lib : LibraryVersions())
        parts << lib.name + QLatin1Char(' ') + lib.version;
    // A free function has no tr(), so the dialog's context is named to keep these strings with its
    // others.
    return QCoreApplication::translate("CAboutDlg", "使用的库：") + parts.join(QCoreApplication::translate("CAboutDlg", "，"));
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : CDialog(parent)
{
    setWindowTitle(tr("关于 Korvel"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const DialogUnits du(font());

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("AboutIcon"));
    const QRect iconRect = du.ToPixels(11, 17, 20, 20);
    // Horizontal and vertical dialog units can differ in pixels; the smaller side keeps the icon
    // square and inside its place.
    const int side = std::min(iconRect.width(), iconRect.height());
    icon->setPixmap(QIcon(QStringLiteral(":/korvel/korvel.png")).pixmap(side, side));
    icon->setGeometry(iconRect.x(), iconRect.y(), side, side);

    auto* text = new QLabel(ProgramText(), this);
    text->setObjectName(QStringLiteral("AboutText"));
    const QRect textRect = du.ToPixels(40, 10, 119, 8);
    // The 8 units are only a minimum, so a taller font is not clipped.
    text->setGeometry(
        textRect.x(), textRect.y(), textRect.width(), std::max(textRect.height(), text->sizeHint().height()));

    auto* ok = new QPushButton(tr("确定"), this);
    ok->setObjectName(QStringLiteral("AboutOk"));
    ok->setDefault(true);
    const QRect okRect = du.ToPixels(189, 7, 50, 16);
    ok->setGeometry(okRect.x(), okRect.y(), okRect.width(), std::max(okRect.height(), ok->sizeHint().height()));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    SetDlgItem(IDOK, ok);

    // What Korvel is, what it is built on and its license, below the name
    // and the button; selectable, so the versions can be copied into a bug
    // report.
    auto* description = new QLabel(
        tr("把一张大图一次切成许多小图：在图上画出任意多个图层，每个图层保存为一个编号的文件，格式为 JPEG、PNG 或 WebP。"),
        this);
    description->setObjectName(QStringLiteral("AboutDescription"));
    auto* libraries = new QLabel(LibrariesText(), this);
    libraries->setObjectName(QStringLiteral("AboutLibraries"));
    auto* license = new QLabel(
        tr("Korvel 是自由软件，按 GNU 通用公共许可证第 3 版或（由您选择）任何更高版本发布，不提供任何担保。"), this);
    license->setObjectName(QStringLiteral("AboutLicense"));
    int top = du.Y(27);
    for (QLabel* label : { description, libraries, license }) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const QRect at = du.ToPixels(40, 0, 199, 8);
        label->setGeometry(at.x(), top, at.width(), std::max(at.height(), label->heightForWidth(at.width())));
        // QRect::bottom() is top + height - 1, hence the + 1: a label at 50 with height 40 has its
        // bottom at 89, and the next starts at 90 plus the gap.
        top = label->geometry().bottom() + 1 + du.Y(4);
    }

    // The classic size, taller only when the texts need it.
    const QSize size = du.ToPixels(246, 86);
    setFixedSize(size.width(), std::max(size.height(), top + du.Y(3)));
}
