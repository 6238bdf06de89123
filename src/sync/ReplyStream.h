#pragma once

#include "sync/RequestBudget.h"
#include "sync/transport/Connection.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

namespace tessik {

// Writes one reply to a connection in pieces: the next piece is made only
// once the previous one has left this process (written to the socket) and
// the budget shared by all replies has room for it. A reply a peer does not
// read therefore holds at most one piece here, however large it is.
//
// Knows nothing of what it writes nor of the transport beyond
// net::Connection::send, so any connection kind that reports written bytes
// can carry it. Runs on the connection's thread; not thread-safe.
class ReplyStream {
public:
    // The reply, piece by piece. nextSize() is exact and known before the
    // piece is made, so the budget is taken before the bytes exist.
    class Source {
    public:
        virtual ~Source() = default;
        virtual bool atEnd() const = 0;
        virtual qint64 nextSize() const = 0;
        // None when the piece can no longer be made as announced (the reply
        // cannot be completed and the connection must end).
        virtual std::optional<QByteArray> next() = 0;
    };

    // Pieces are gathered up to this many bytes per write when they fit the
    // budget taken for them.
    static constexpr qint64 kBatchBytes = 64 * 1024;

    // `finished` runs once, with true when everything was written and false
    // when a piece could not be made, did not fit the whole budget, or the
    // connection failed. It may destroy the stream only by a queued call.
    ReplyStream(net::Connection& connection, RequestBudget& budget, std::unique_ptr<Source> source,
                std::function<void(bool complete)> finished);
    // Gives back what it holds of the budget; `finished` is not called.
    ~ReplyStream();

    ReplyStream(const ReplyStream&) = delete;
    ReplyStream& operator=(const ReplyStream&) = delete;

    void start();

private:
    void writeNext();
    void granted(qint64 bytes);
    void written(const std::optional<net::NetworkError>& error);
    void finish(bool complete);

    net::Connection& m_connection;
    RequestBudget& m_budget;
    std::unique_ptr<Source> m_source;
    std::function<void(bool)> m_finished;
    qint64 m_held = 0;  // of the budget, for the piece being written
    bool m_done = false;
    std::shared_ptr<ReplyStream*> m_self;  // cleared on destruction, for late completions
};

} // namespace tessik
