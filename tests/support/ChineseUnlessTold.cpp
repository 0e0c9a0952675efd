// The tests compare the program's Chinese texts. CTest starts them in
// Chinese; started by hand on a machine in another language they would
// otherwise come up in English and fail. So they run in Chinese unless
// KORVEL_LANG says otherwise, there as here.
#include <QByteArray>
#include <QtGlobal>

namespace {

const bool g_chineseUnlessTold = [] {
    if (!qEnvironmentVariableIsSet("KORVEL_LANG"))
        qputenv("KORVEL_LANG", QByteArrayLiteral("zh"));
    return true;
}();

} // namespace
