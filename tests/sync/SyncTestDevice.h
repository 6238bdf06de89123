/*
 * Sets up whole sync devices for tests, each an engine over its own temporary folder, store and
 * peer file. makeDevice fills whatever options the test left unset, points every engine at the
 * shared clock, and by default at the shared manual discovery, then gives it its store.
 * Device::start must come after makeDevice and returns the port the engine listens on. The
 * remaining helpers build push and pull requests, place image clips with files on disk, and read
 * back memory use and stored ids.
 */
#pragma once

// Sync engines over their own stores on loopback, for the tests that drive
// them as other devices would: one device per engine, found through a
// discovery the test decides.

#include "SyncTestPeers.h"
#include "platform/Uuid.h"
#include "store/ClipStore.h"
#include "sync/SyncConstants.h"
#include "sync/SyncEngine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

namespace tessik::testing {

// Every engine made by makeDevice reads time from here, so a test moves time for all devices at
// once by storing a new value.
inline std::atomic<double> clockNow{1'800'000'000.0};

// One engine over its own store, peer file and attachments folder.
struct Device {
    QTemporaryDir dir;
    std::unique_ptr<SyncPeerStore> peers;
    std::shared_ptr<ClipStore> store;
    std::unique_ptr<SyncEngine> engine;
    QStringList statuses;

    QString attachments() const { return dir.filePath(QStringLiteral("attachments")); }
    QByteArray attachment(const QString& name) const {
        QFile file(QDir(attachments()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Polls every 10 ms for up to 10 s; returns 0 when the engine has no listening port by then.
    quint16 start(bool requirePIN) {
        engine->start(requirePIN);
        QDeadlineTimer deadline(10000);
        quint16 port = 0;
        while (!deadline.hasExpired() && (port = engine->listeningPort()) == 0) {
            QTest::qWait(10);
        }
        return port;
    }
};

// Copied into the options of any device whose discovery is unset, so it must be assigned before
// makeDevice for those devices to browse.
inline std::shared_ptr<ManualDiscovery> manual;
inline std::unique_ptr<Device> device;

inline std::unique_ptr<Device> makeDevice(SyncEngine::Options options = {}, int historyLimit = 1000,
                                   const std::optional<QByteArray>& peerFile = std::nullopt) {
    auto d = std::make_unique<Device>();
    QDir(d->dir.path()).mkpath(QStringLiteral("attachments"));
    const QString peerPath = d->dir.filePath(QStringLiteral("sync-config.json"));
    // The file is written before SyncPeerStore is built over the same path, so the store starts
    // from these bytes.
    if (peerFile) {
        QFile file(peerPath);
        file.open(QIODevice::WriteOnly);
        file.write(*peerFile);
    }
    d->peers = std::make_unique<SyncPeerStore>(peerPath);
    d->store = std::make_shared<ClipStore>(d->dir.filePath(QStringLiteral("clips.sqlite")), historyLimit);
    if (!options.discovery) {
        options.discovery = manual;
    }
    options.peerStore = d->peers.get();
    if (!options.deviceId) {
        options.deviceId = [] { return QStringLiteral("THIS-DEVICE"); };
    }
    options.clock = [] { return clockNow.load(); };
    options.attachmentsFolder = d->attachments();
    d->engine = std::make_unique<SyncEngine>(options);
    d->engine->onStatusChanged = [raw = d.get()](const QString& status) { raw->statuses.append(status); };
    d->engine->configure(d->store);
    return d;
}

inline M pushOf(const SyncClipPayload& payload) {
    return M{M::PushRequest{payload, SyncConstants::lanTrustToken}};
}

inline M pullOf(double since, const std::optional<QString>& afterId = std::nullopt) {
    return M{M::PullRequest{since, SyncConstants::lanTrustToken, afterId}};
}

// An image clip whose image file of `bytes` bytes is in the device's folder.
inline ClipItem storedImage(Device& d, TimePoint createdAt, qint64 bytes, char fill) {
    ClipItem image = textClip(QString(), createdAt);
    image.contentType = ContentType::image;
    image.plainText = std::nullopt;
    image.imagePath = uuidText(image.id) + QStringLiteral(".png");
    QFile file(QDir(d.attachments()).filePath(*image.imagePath));
    if (file.open(QIODevice::WriteOnly)) {
        // The file exists before the store records the clip, so the engine finds it once it learns
        // of the clip.
        file.write(QByteArray(bytes, fill));
    }
    d.store->upsertFromSync(image);
    return image;
}

// This process's resident memory in bytes.
inline qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // A line such as "VmRSS:  2048 kB" gives 2048 * 1024 = 2097152; without /proc or that
            // line the result is 0.
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return 0;
}

inline QSet<QUuid> idsOf(ClipStore& store) {
    QSet<QUuid> ids;
    // Only the 100000 most recent clips are counted.
    for (const ClipItem& item : store.fetchRecent(100'000)) {
        ids.insert(item.id);
    }
    return ids;
}

} // namespace tessik::testing
