#pragma once

// This process's resident memory from /proc/self, for tests and benchmarks
// that bound what an operation holds at its peak.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace tessik::testing {

// VmRSS (now) or VmHWM (peak) of this process, in MiB; -1 when unknown.
inline double statusMegabytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return -1;
}

// Makes VmHWM start again from the current resident size; false when the
// kernel does not let this process do that.
inline bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace tessik::testing
