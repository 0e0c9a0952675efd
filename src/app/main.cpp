#include "app/CKorvelApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvel"));

    CKorvelApp korvel;
    if (!korvel.InitInstance(QApplication::arguments()))
        return 0;
    return app.exec();
}
