#pragma once

// A device that does not play by the rules, on a raw loopback socket driven
// from the test thread: it pipelines requests without reading the replies,
// announces large frames and feeds them only as fast as the other side takes
// them, trickles bytes, or stays silent.

#include "sync/SyncMessage.h"
#include "sync/SyncWireCodec.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <optional>

namespace tessik::testing {

class HostilePeer {
public:
    static constexpr qint64 kChunk = 256 * 1024;

    bool connectTo(quint16 port, int timeoutMs = 5000) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(timeoutMs);
    }

    void sendRaw(const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
    }

    // Announces a frame of `length` body bytes whose body is `start`
    // followed by `pattern` repeated; pump() then feeds it, at most `upTo`
    // body bytes in all (the whole body when -1).
    void startFrame(quint32 length, const QByteArray& start, const QByteArray& pattern, qint64 upTo = -1) {
        QByteArray prefix(4, Qt::Uninitialized);
        qToBigEndian(length, prefix.data());
        m_bodyStart = start;
        m_pattern = pattern;
        m_bodyTarget = upTo < 0 ? qint64(length) : upTo;
        m_bodyQueued = 0;
        m_prefixBytes = 4;
        m_queuedBefore = m_totalQueued;
        queue(prefix);
    }

    // Queues more of the body while the socket has taken what was queued.
    void pump() {
        while (m_bodyQueued < m_bodyTarget && socket.bytesToWrite() < kChunk &&
               socket.state() == QAbstractSocket::ConnectedState) {
            qint64 size = std::min(kChunk, m_bodyTarget - m_bodyQueued);
            QByteArray chunk;
            if (m_bodyQueued < m_bodyStart.size()) {
                chunk = m_bodyStart.mid(m_bodyQueued, size);
            } else {
                if (m_patternBlock.size() < kChunk + m_pattern.size()) {
                    m_patternBlock = m_pattern.repeated(kChunk / m_pattern.size() + 2);
                }
                const qint64 phase = (m_bodyQueued - m_bodyStart.size()) % m_pattern.size();
                chunk = m_patternBlock.mid(phase, size);
            }
            size = chunk.size();
            m_bodyQueued += size;
            queue(chunk);
        }
    }

    // Body bytes of the current frame the kernel has taken from this side.
    qint64 bodyWritten() const {
        const qint64 written = m_totalQueued - socket.bytesToWrite() - m_queuedBefore - m_prefixBytes;
        return std::max<qint64>(0, written);
    }
    qint64 bodyTarget() const { return m_bodyTarget; }
    bool bodyDone() const { return bodyWritten() >= m_bodyTarget; }

    std::optional<SyncMessage> request(const SyncMessage& message, int timeoutMs = 20000) {
        sendRaw(SyncWireCodec::frame(message));
        return readFrame(timeoutMs);
    }

    std::optional<SyncMessage> readFrame(int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (m_buffer.size() >= 4) {
                const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
                if (m_buffer.size() >= 4 + qsizetype(length)) {
                    const QByteArray body = m_buffer.mid(4, length);
                    m_buffer.remove(0, 4 + length);
                    return SyncMessage::decode(body);
                }
            }
            if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
                return std::nullopt;
            }
            socket.waitForReadyRead(20);
            m_buffer.append(socket.readAll());
        }
        return std::nullopt;
    }

    // True once the other side closed the connection within the time.
    bool closedByPeer(int timeoutMs = 5000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (socket.state() == QAbstractSocket::UnconnectedState) {
                return true;
            }
            socket.waitForReadyRead(20);
            m_buffer.append(socket.readAll());
        }
        return socket.state() == QAbstractSocket::UnconnectedState;
    }

    QTcpSocket socket;

private:
    void queue(const QByteArray& bytes) {
        m_totalQueued += bytes.size();
        socket.write(bytes);
    }

    QByteArray m_bodyStart;
    QByteArray m_pattern;
    QByteArray m_patternBlock;  // the pattern repeated, to cut chunks from
    qint64 m_bodyTarget = 0;
    qint64 m_bodyQueued = 0;
    qint64 m_prefixBytes = 0;
    qint64 m_queuedBefore = 0;
    qint64 m_totalQueued = 0;
    QByteArray m_buffer;
};

// Pumps every peer and runs the test thread's events for `ms`.
template <typename Peers>
void pumpFor(Peers& peers, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        for (auto& peer : peers) {
            peer->pump();
        }
        QTest::qWait(5);
    }
}

// Milliseconds a health request takes on a new connection, or -1 when it
// gets no answer within `timeoutMs`.
inline qint64 healthLatency(quint16 port, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    HostilePeer fresh;
    if (!fresh.connectTo(port, timeoutMs)) {
        return -1;
    }
    const std::optional<SyncMessage> reply = fresh.request(SyncMessage{SyncMessage::Health{}}, timeoutMs);
    if (!reply || reply->caseName() != QLatin1String("healthResponse")) {
        return -1;
    }
    return timer.elapsed();
}

} // namespace tessik::testing
