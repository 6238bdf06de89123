/*
 * Writes a Source's pieces to a connection in batches, each backed by bytes acquired from a shared
 * RequestBudget. writeNext asks for a batch, granted fills and sends it, and written releases it
 * and loops. finish runs once and reports whether the source was drained. Callbacks hold a weak
 * pointer to a slot the destructor nulls, so a grant or send completing later does nothing.
 */
#include "ReplyStream.h"

#include <algorithm>

namespace tessik {

ReplyStream::ReplyStream(net::Connection& connection, RequestBudget& budget, std::unique_ptr<Source> source,
                         std::function<void(bool)> finished)
    : m_connection(connection), m_budget(budget), m_source(std::move(source)),
      m_finished(std::move(finished)), m_self(std::make_shared<ReplyStream*>(this)) {}

ReplyStream::~ReplyStream() {
    *m_self = nullptr;
    m_budget.cancel(this);
    m_budget.release(std::exchange(m_held, 0));
}

void ReplyStream::start() {
    writeNext();
}

void ReplyStream::writeNext() {
    if (m_done) {
        return;
    }
    if (m_source->atEnd()) {
        finish(true);
        return;
    }
    // Never less than the next piece, so one piece always fits; a piece above kBatchBytes goes
    // alone.
    const qint64 wanted = std::max(m_source->nextSize(), kBatchBytes);
    std::weak_ptr<ReplyStream*> self = m_self;
    const bool possible = m_budget.acquire(this, wanted, [self, wanted] {
        if (const auto alive = self.lock(); alive && *alive) {
            (*alive)->granted(wanted);
        }
    });
    if (!possible) {
        finish(false);
    }
}

void ReplyStream::granted(qint64 bytes) {
    m_held = bytes;
    QByteArray batch;
    // Stops before a piece that would overflow the grant.
    while (!m_source->atEnd() && batch.size() + m_source->nextSize() <= bytes) {
        const std::optional<QByteArray> piece = m_source->next();
        if (!piece) {
            finish(false);
            return;
        }
        batch.append(*piece);
    }
    std::weak_ptr<ReplyStream*> self = m_self;
    m_connection.send(batch, [self](const std::optional<net::NetworkError>& error) {
        if (const auto alive = self.lock(); alive && *alive) {
            (*alive)->written(error);
        }
    });
}

void ReplyStream::written(const std::optional<net::NetworkError>& error) {
    m_budget.release(std::exchange(m_held, 0));
    if (error) {
        finish(false);
        return;
    }
    writeNext();
}

void ReplyStream::finish(bool complete) {
    // Only the first call releases and reports.
    if (std::exchange(m_done, true)) {
        return;
    }
    m_budget.release(std::exchange(m_held, 0));
    if (m_finished) {
        m_finished(complete);
    }
}

} // namespace tessik
