#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// The process's resident memory in kB (Linux), 0 where it cannot be read.
inline long residentKb()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : 0;
}
