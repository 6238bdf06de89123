#include "PipeWriter.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tessik {

void PipeWriter::start(int fd, QByteArray bytes, std::chrono::milliseconds deadline, QObject* parent) {
    auto* writer = new PipeWriter(fd, std::move(bytes), deadline, parent);
    writer->writeSome();
}

PipeWriter::PipeWriter(int fd, QByteArray bytes, std::chrono::milliseconds deadline, QObject* parent)
    : QObject(parent), m_fd(fd), m_bytes(std::move(bytes)), m_notifier(fd, QSocketNotifier::Write) {
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    connect(&m_notifier, &QSocketNotifier::activated, this, &PipeWriter::writeSome);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &PipeWriter::done);
    m_deadline.start(deadline);
}

PipeWriter::~PipeWriter() {
    m_notifier.setEnabled(false);
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void PipeWriter::writeSome() {
    while (m_written < m_bytes.size()) {
        const ssize_t put = ::write(m_fd, m_bytes.constData() + m_written,
                                    static_cast<size_t>(m_bytes.size() - m_written));
        if (put > 0) {
            m_written += put;
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;  // the notifier wakes us when there is room
        }
        if (put < 0 && errno == EPIPE) {
            // The worker thread blocks SIGPIPE; take the pending one so it
            // never reaches the process once unblocked.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec zero{0, 0};
            sigtimedwait(&pipe, nullptr, &zero);
        }
        break;  // the reader is gone
    }
    done();
}

void PipeWriter::done() {
    m_notifier.setEnabled(false);
    m_deadline.stop();
    deleteLater();
}

} // namespace tessik
