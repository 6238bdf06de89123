#include "ExternalChangeWatcher.h"

#include "store/ClipStore.h"

namespace tessik {

ExternalChangeWatcher::ExternalChangeWatcher(std::shared_ptr<ClipStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store)) {
    // Coarse: a few milliseconds either way let the event loop wake up for
    // this and the capture poll together.
    m_timer.setTimerType(Qt::CoarseTimer);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { check(); });
}

void ExternalChangeWatcher::start() {
    m_version = readVersion(true);
    m_timer.start();
}

qint64 ExternalChangeWatcher::readVersion(bool wait) const {
    const auto version = [](sqlite::Connection& db) {
        sqlite::Statement statement = db.prepare(QStringLiteral("PRAGMA data_version"));
        return statement.step() ? statement.integer(0) : qint64(-1);
    };
    try {
        DatabaseQueue& queue = m_store->dbQueue();
        return wait ? queue.read(version) : queue.tryRead(version).value_or(-1);
    } catch (const std::exception&) {
        return -1;
    }
}

bool ExternalChangeWatcher::check() {
    // A capture or sync write can hold the connection for a second (a long
    // text): this tick then passes, and the next one compares again.
    const qint64 version = readVersion(false);
    if (version < 0 || version == m_version) {
        return false;
    }
    const bool first = m_version < 0;
    m_version = version;
    if (first) {
        return false;
    }
    Q_EMIT changed();
    return true;
}

} // namespace tessik
