// A text nobody translated: the translations check must name it.
#include <QCoreApplication>

QString ProbeText()
{
    return QCoreApplication::translate("Probe", "没有英文的文字");
}
