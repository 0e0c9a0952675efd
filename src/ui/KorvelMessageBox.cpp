/*
 * Make builds the box and Show runs it; ShowNoMemory takes the same path with a fixed, translated
 * text.
 */
#include "ui/KorvelMessageBox.h"

#include "ui/TextRoom.h"

#include <QCoreApplication>
#include <QMessageBox>

std::unique_ptr<QMessageBox> KorvelMessageBox::Make(QWidget* parent, const QString& text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, QStringLiteral("Korvel"), text, QMessageBox::Ok, parent);
    // Characters such as < in a message appear as typed instead of being read as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setEscapeButton(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    // A short text makes a box too narrow for its title ("K…").
    TextRoom::MakeTitleRoom(box.get());
    return box;
}

void KorvelMessageBox::Show(QWidget* parent, const QString& text)
{
    // The temporary owner outlives exec, so the box is destroyed once it has closed.
    Make(parent, text)->exec();
}

void KorvelMessageBox::ShowNoMemory(QWidget* parent)
{
    Show(parent, QCoreApplication::translate("KorvelMessageBox", "内存不足，这一步没有完成，图像保持原样。"));
}
