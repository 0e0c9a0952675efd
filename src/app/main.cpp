#include "app/CKorvelApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvel"));
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVEL_APP_ID));

    CKorvelApp korvel;
    if (!korvel.InitInstance(QApplication::arguments()))
        return 0;
    return app.exec();
}
