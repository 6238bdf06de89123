#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

namespace tessik {

class ClipStore;

// Notices writes to the clip database made by other processes (tessik-cli
// pinning, adding or filing favourites beside the running application). It
// reads SQLite's "PRAGMA data_version" on the store's own connection every
// kInterval seconds: the value moves only when another connection committed,
// so the application's own writes (already announced by notifications) do
// not count, and a tick costs one small statement. Main thread.
class ExternalChangeWatcher : public QObject {
    Q_OBJECT
public:
    // Well within a second from another process's write to changed().
    static constexpr int kIntervalMs = 500;

    explicit ExternalChangeWatcher(std::shared_ptr<ClipStore> store, QObject* parent = nullptr);

    void start();
    void stop() { m_timer.stop(); }
    bool isRunning() const { return m_timer.isActive(); }
    // Reads the version now; emits changed() and returns true when another
    // process wrote since the last check. A failed read counts as no change,
    // and so does a connection another thread holds (a long write): the
    // main thread never waits for it, the next check sees the change.
    bool check();

Q_SIGNALS:
    void changed();

private:
    // -1 when it cannot be read, or, without `wait`, while the connection
    // is busy.
    qint64 readVersion(bool wait) const;

    std::shared_ptr<ClipStore> m_store;
    qint64 m_version = -1;
    QTimer m_timer;
};

} // namespace tessik
