#pragma once

#include <QStringList>
#include <QTextStream>

#include <atomic>

// korvel-join MANIFEST PICTURE: rebuilds a source picture from the pieces a
// manifest lists (the rejoin korvel-cut --rejoin runs). arguments start
// with the program's name. Returns the exit status: 0 written, 1 the pieces
// do not match the manifest or cannot be joined, 2 bad arguments or a
// manifest that cannot be read; an interrupted run returns Interrupted.
namespace JoinCommand {
constexpr int Interrupted = 130;
int Run(const QStringList& arguments, QTextStream& out, QTextStream& err, const std::atomic<bool>* cancel = nullptr);
QString HelpText();
}
