#include "cut/CutOptions.h"
#include "cut/CutRunner.h"

#include <QCoreApplication>
#include <QTextStream>

#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    CutOptions options;
    QString message;
    switch (CutOptions::Parse(app.arguments(), &options, &message)) {
    case CutOptions::Outcome::Help:
    case CutOptions::Outcome::Version:
        out << message << Qt::flush;
        return 0;
    case CutOptions::Outcome::UsageError:
        err << "korvel-cut: " << message << "\n"
            << QStringLiteral("用 korvel-cut --help 查看用法") << "\n"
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

    CutRunner runner(options, err);
    runner.SetProgressShown(!options.quiet && isatty(STDERR_FILENO));
    return runner.Run();
}
