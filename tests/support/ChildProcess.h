#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include <sys/resource.h>
#include <unistd.h>

// Runs part of a test in a child process, where a crash, an abort, a
// signal or a resource limit cannot take the test itself down. The test
// binary calls itself with "--child <scenario> <args...>"; its main() hands
// such a call to the scenario (see childScenario below) instead of QTest.
struct ChildResult {
    bool finished = false; // ended by itself, not by a signal or a hang
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// setup runs in the child between fork and exec (rlimits, signal
// dispositions); it must only make async-signal-safe calls.
inline ChildResult runChild(const QString& program, const QStringList& args,
    const std::function<void()>& setup = {}, int timeoutMs = 120000)
{
    QProcess p;
    if (setup)
        p.setChildProcessModifier(setup);
    p.start(program, args);
    ChildResult r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline ChildResult runScenario(const QString& scenario, const QStringList& args,
    const std::function<void()>& setup = {}, int timeoutMs = 120000)
{
    return runChild(QCoreApplication::applicationFilePath(), QStringList { "--child", scenario } + args, setup,
        timeoutMs);
}

// In main(): true (and *scenario, *args set) when this process is a child.
inline bool childScenario(int argc, char** argv, QString* scenario, QStringList* args)
{
    if (argc < 3 || std::strcmp(argv[1], "--child") != 0)
        return false;
    *scenario = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i)
        *args << QString::fromLocal8Bit(argv[i]);
    return true;
}

// main() of a test with child scenarios: runs the scenario named on the
// command line, or else the test. App is QApplication for a test of widgets.
using Scenario = std::function<int(const QStringList& args)>;
template <typename Test, typename App = QCoreApplication>
int testMainWithScenarios(int argc, char** argv, const std::map<QString, Scenario>& scenarios)
{
    App app(argc, argv);
    QString scenario;
    QStringList args;
    if (childScenario(argc, argv, &scenario, &args)) {
        const auto it = scenarios.find(scenario);
        return it == scenarios.end() ? 2 : it->second(args);
    }
    Test test;
    return QTest::qExec(&test, argc, argv);
}

// In a child: caps the address space at what the process maps now plus
// extraMb, so the next allocations run out of memory.
inline void capAddressSpace(qint64 extraMb)
{
    long long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const rlim_t cap = rlim_t(pages * sysconf(_SC_PAGESIZE) + (extraMb << 20));
    rlimit limit { cap, cap };
    setrlimit(RLIMIT_AS, &limit);
}
