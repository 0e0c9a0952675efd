#include "cut/JoinCommand.h"
#include "cut/StopSignal.h"
#include "base/FileName.h"
#include "base/UiLanguage.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const UiLanguage language(UiLanguage::Chosen());
    QTextStream out(stdout);
    QTextStream err(stderr);
    // File names byte for byte, as korvel-cut takes them.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << FileName::Decode(QByteArray(argv[i]));
    // Past a file size limit a write fails with a reason instead of killing us.
    std::signal(SIGXFSZ, SIG_IGN);
    StopSignal::Install();
    const int status = JoinCommand::Run(arguments, out, err, &StopSignal::Flag());
    return status == JoinCommand::Interrupted ? StopSignal::InterruptedStatus() : status;
}
