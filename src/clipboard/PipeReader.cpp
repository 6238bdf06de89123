/*
 * Reads one pipe, whose descriptor it owns and closes, until end of file, the byte limit, a read
 * error or the deadline, whichever comes first. Nothing happens until start() enables the notifier
 * and the timer together. finish() reports exactly once: the bytes on end of file, or nothing
 * along with a reason.
 */
#include "PipeReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tessik {

PipeReader::PipeReader(int fd, qint64 limit, std::chrono::milliseconds deadline, QObject* parent)
    : QObject(parent), m_fd(fd), m_limit(limit), m_notifier(fd, QSocketNotifier::Read) {
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    // Kept off until start(), so reading and the deadline begin at the same moment.
    m_notifier.setEnabled(false);
    connect(&m_notifier, &QSocketNotifier::activated, this, &PipeReader::readAvailable);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(deadline);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        finish(std::nullopt, QStringLiteral("the owner did not hand the data over in %1 ms")
                                 .arg(m_deadline.interval()));
    });
}

PipeReader::~PipeReader() {
    closeFd();
}

void PipeReader::start() {
    m_notifier.setEnabled(true);
    m_deadline.start();
}

void PipeReader::closeFd() {
    m_notifier.setEnabled(false);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void PipeReader::readAvailable() {
    char buffer[65536];
    // Bounded per wake-up, so a fast writer cannot hold the thread.
    for (int round = 0; round < 64 && !m_done; ++round) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got > 0) {
            // Checked before appending: with a limit of 64 and 60 bytes held, a 10-byte chunk
            // fails the read.
            if (m_bytes.size() + got > m_limit) {
                finish(std::nullopt, QStringLiteral("the data is larger than %1 bytes").arg(m_limit));
                return;
            }
            m_bytes.append(buffer, got);
            continue;
        }
        if (got == 0) {
            finish(m_bytes, QString());
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        // EAGAIN just waits for the next notifier wake-up; any other error ends the read.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            finish(std::nullopt, QString::fromLocal8Bit(std::strerror(errno)));
        }
        return;
    }
}

void PipeReader::finish(std::optional<QByteArray> bytes, const QString& problem) {
    // Stops a deadline that fires after end of file, or an error after an abort, from reporting a
    // second time.
    if (m_done) {
        return;
    }
    m_done = true;
    m_deadline.stop();
    closeFd();
    // `bytes` is a separate copy taken by value, so clearing the buffer here does not empty the
    // reported data.
    m_bytes.clear();
    Q_EMIT finished(bytes, problem);
}

} // namespace tessik
