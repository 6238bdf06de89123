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
    m_version = readVersion();
    m_timer.start();
}

qint64 ExternalChangeWatcher::readVersion() const {
    try {
        return m_store->dbQueue().read([](sqlite::Connection& db) {
            sqlite::Statement statement = db.prepare(QStringLiteral("PRAGMA data_version"));
            return statement.step() ? statement.integer(0) : qint64(-1);
        });
    } catch (const std::exception&) {
        return -1;
    }
}

bool ExternalChangeWatcher::check() {
    const qint64 version = readVersion();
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
