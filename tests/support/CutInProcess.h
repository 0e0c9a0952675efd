#pragma once

#include "cut/CutOptions.h"
#include "cut/CutRunner.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

// korvel-cut run in-process as its main() runs it, minus the terminal;
// returns the exit status, *err what it printed on standard error.
inline int runCutInProcess(const QStringList& args, QString* err)
{
    CutOptions options;
    if (CutOptions::Parse(QStringList { QStringLiteral("korvel-cut") } + args, &options, err)
        != CutOptions::Outcome::Run)
        return CutRunner::UsageError;
    QTextStream stream(err);
    CutRunner runner(options, stream);
    return runner.Run();
}
