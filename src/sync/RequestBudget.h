#pragma once

#include <QtGlobal>

#include <deque>
#include <functional>

namespace tessik {

// The bytes of request bodies a server may hold at once, across all its
// connections. A body waits until it fits; bodies are granted in the order
// they asked, so a large one is not overtaken for ever by small ones.
//
// Not thread-safe: used on the sync engine's thread only.
class RequestBudget {
public:
    explicit RequestBudget(qint64 total) : m_total(total) {}

    qint64 total() const { return m_total; }
    qint64 held() const { return m_held; }

    // Runs `granted` once `bytes` fit: at once (before returning) when they
    // fit now and nobody waits, otherwise from a later release(). False, and
    // nothing queued, when `bytes` exceed the whole budget. `key` names the
    // waiter for cancel().
    bool acquire(const void* key, qint64 bytes, std::function<void()> granted);
    // Gives bytes back and grants the waiters that now fit.
    void release(qint64 bytes);
    // Forgets the waiter of `key`, if any.
    void cancel(const void* key);

private:
    struct Waiter {
        const void* key;
        qint64 bytes;
        std::function<void()> granted;
    };
    void grantWaiting();

    qint64 m_total;
    qint64 m_held = 0;
    std::deque<Waiter> m_waiting;
};

} // namespace tessik
