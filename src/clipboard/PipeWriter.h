#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

namespace tessik {

// Writes bytes into the pipe another program gave us, without blocking the
// thread: the event loop wakes it when the pipe has room. A reader that
// stops reading is dropped at the deadline; a reader that closed its end
// ends the write. The descriptor is closed in every case, and the object
// deletes itself when done. Lives on the clipboard worker thread.
class PipeWriter : public QObject {
    Q_OBJECT
public:
    // Takes ownership of `fd`; starts writing at once.
    static void start(int fd, QByteArray bytes, std::chrono::milliseconds deadline, QObject* parent);
    ~PipeWriter() override;

private:
    PipeWriter(int fd, QByteArray bytes, std::chrono::milliseconds deadline, QObject* parent);
    void writeSome();
    void done();

    int m_fd;
    QByteArray m_bytes;
    qint64 m_written = 0;
    QSocketNotifier m_notifier;
    QTimer m_deadline;
};

} // namespace tessik
