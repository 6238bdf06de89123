/*
 * Hands out bytes of a fixed total in arrival order; release and cancel pass freed room to waiters
 * from the front until the head no longer fits.
 */
#include "RequestBudget.h"

#include <algorithm>

namespace tessik {

bool RequestBudget::acquire(const void* key, qint64 bytes, std::function<void()> granted) {
    if (bytes > m_total) {
        return false;
    }
    // Checking the queue first keeps the order: with total 100, held 90 and a request for 50
    // waiting, a new request for 5 queues behind it.
    if (m_waiting.empty() && m_held + bytes <= m_total) {
        m_held += bytes;
        granted();
        return true;
    }
    m_waiting.push_back({key, bytes, std::move(granted)});
    return true;
}

void RequestBudget::release(qint64 bytes) {
    m_held = std::max<qint64>(0, m_held - bytes);
    grantWaiting();
}

void RequestBudget::cancel(const void* key) {
    std::erase_if(m_waiting, [key](const Waiter& waiter) { return waiter.key == key; });
    grantWaiting();  // the head may have been the one that did not fit
}

void RequestBudget::grantWaiting() {
    while (!m_waiting.empty() && m_held + m_waiting.front().bytes <= m_total) {
        Waiter waiter = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_held += waiter.bytes;
        waiter.granted();
    }
}

} // namespace tessik
