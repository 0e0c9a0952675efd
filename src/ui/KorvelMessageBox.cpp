#include "ui/KorvelMessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>

void KorvelMessageBox::Show(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Korvel"), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void KorvelMessageBox::ShowNoMemory(QWidget* parent)
{
    Show(parent, QCoreApplication::translate("KorvelMessageBox", "内存不足，这一步没有完成，图像保持原样。"));
}
