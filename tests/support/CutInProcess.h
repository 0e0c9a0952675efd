#pragma once

#include "cut/CutOptions.h"
#include "cut/CutRunner.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

// korvel-cut run in-process as its main() runs it, minus the terminal;
// returns the exit status, *err what it printed on standard error and, when
// asked, *out what it printed on standard output.
inline int runCutInProcess(const QStringList& args, QString* err, QString* out = nullptr)
{
    CutOptions options;
    if (CutOptions::Parse(QStringList { QStringLiteral("korvel-cut") } + args, &options, err)
        != CutOptions::Outcome::Run)
        return CutRunner::UsageError;
    QTextStream stream(err);
    QString unread;
    QTextStream output(out ? out : &unread);
    CutRunner runner(options, stream);
    runner.SetOutput(&output);
    const int status = runner.Run();
    stream.flush();
    output.flush();
    return status;
}
