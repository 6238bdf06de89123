#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The programs a test starts. stopAll() (from the test's cleanup(), and at
// the end) kills those still running, by their PID, and reaps them.
class ChildProcesses {
public:
    ChildProcesses() = default;
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;
    ~ChildProcesses() { stopAll(); }

    QProcess* start(const QString& program, const QStringList& args,
                    const std::optional<QProcessEnvironment>& environment = std::nullopt) {
        auto process = std::make_unique<QProcess>();
        if (environment) {
            process->setProcessEnvironment(*environment);
        }
        process->start(program, args);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    void stopAll() {
        for (const std::unique_ptr<QProcess>& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
        m_processes.clear();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
