#include "cut/CutOptions.h"
#include "cut/CutRunner.h"
#include "cut/StopSignal.h"
#include "base/UiLanguage.h"
#include "base/FileName.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <csignal>
#include <cstring>
#include <memory>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // Every encoding thread would otherwise get a heap of its own that keeps
    // what its pieces freed: with one thread per core the memory grew with
    // the cores. Four heaps shared by all keep it flat, and as fast.
    mallopt(M_ARENA_MAX, 4);
    // Printed pages draw their labels with fonts, which take a GUI
    // application; any other run needs none, and no display either way.
    bool printing = false;
    for (int i = 1; i < argc; ++i)
        printing = printing || std::strcmp(argv[i], "--pages") == 0 || std::strncmp(argv[i], "--pages=", 8) == 0;
    if (printing && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application
        = printing ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    const UiLanguage language(UiLanguage::Chosen());
    QTextStream out(stdout);
    QTextStream err(stderr);

    CutOptions options;
    QString message;
    // The arguments byte for byte: a picture whose name is not UTF-8 is
    // still found (Qt's arguments() would have made it U+FFFD).
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << FileName::Decode(QByteArray(argv[i]));
    switch (CutOptions::Parse(arguments, &options, &message)) {
    case CutOptions::Outcome::Help:
    case CutOptions::Outcome::Version:
        out << message << Qt::flush;
        return 0;
    case CutOptions::Outcome::UsageError:
        err << "korvel-cut: " << message << "\n"
            << QCoreApplication::translate("korvel-cut", "用 korvel-cut --help 查看用法") << "\n"
            << Qt::flush;
        return CutRunner::UsageError;
    case CutOptions::Outcome::Run:
        break;
    }

    // Every piece crossing the current band holds an open file; allow as
    // many as the system lets this process have.
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // Past a file size limit a write fails with a reason instead of killing us.
    std::signal(SIGXFSZ, SIG_IGN);
    // The first Ctrl+C or SIGTERM asks the run to stop between bands, so it
    // can say what it wrote.
    StopSignal::Install();

    CutRunner runner(options, err);
    runner.SetOutput(&out);
    runner.SetProgressShown(!options.quiet && isatty(STDERR_FILENO));
    runner.SetCancel(&StopSignal::Flag());
    const int status = runner.Run();
    return status == CutRunner::Interrupted ? StopSignal::InterruptedStatus() : status;
}
