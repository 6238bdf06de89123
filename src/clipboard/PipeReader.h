#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace tessik {

// Reads one pipe to its end without blocking the thread: the event loop
// wakes it when bytes arrive. It gives up at the deadline or when more than
// `limit` bytes come, and closes the descriptor in every case (on finish or
// when destroyed). finished() comes once, queued after start() at the
// earliest. Lives on the thread whose event loop runs it (the clipboard
// worker).
class PipeReader : public QObject {
    Q_OBJECT
public:
    // Takes ownership of `fd`, which is made non-blocking.
    PipeReader(int fd, qint64 limit, std::chrono::milliseconds deadline, QObject* parent = nullptr);
    ~PipeReader() override;

    void start();

Q_SIGNALS:
    // The bytes up to the writer's end, or none with `problem` saying why
    // (deadline passed, too large, read error).
    void finished(const std::optional<QByteArray>& bytes, const QString& problem);

private:
    void readAvailable();
    void finish(std::optional<QByteArray> bytes, const QString& problem);
    void closeFd();

    int m_fd;
    qint64 m_limit;
    QByteArray m_bytes;
    QSocketNotifier m_notifier;
    QTimer m_deadline;
    bool m_done = false;
};

} // namespace tessik
