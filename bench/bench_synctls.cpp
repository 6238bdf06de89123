// What TLS costs the sync service over loopback: request-to-reply times of
// health and of a 500-clip pull on an open connection, and the time to open
// a connection and get the first reply (the handshake included), each over
// TLS 1.3 and in plain (argument 1 and 0). rss_kib is the process's
// resident size after the run.
#include "capture/CapturedClip.h"
#include "store/ClipStore.h"
#include "sync/SyncConstants.h"
#include "sync/SyncEngine.h"
#include "sync/SyncWireCodec.h"
#include "sync/transport/DeviceIdentity.h"
#include "sync/transport/InProcessDiscovery.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <benchmark/benchmark.h>

using namespace tessik;
using M = SyncMessage;

namespace {

ClipItem textClip(int i) {
    const CapturedClip captured = CapturedClip::fromText(QStringLiteral("clip %1 ").arg(i) + QString(60, QLatin1Char('x')));
    return ClipItem{QUuid::createUuid(), 1'700'000'000.0 + i, QStringLiteral("BENCH"),
                    captured.contentType, captured.plainText, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, false, captured.contentHash,
                    captured.byteSize};
}

double rssKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble();
        }
    }
    return 0;
}

struct Service {
    QTemporaryDir dir;
    std::unique_ptr<SyncPeerStore> peers;
    std::shared_ptr<ClipStore> store;
    std::unique_ptr<SyncEngine> engine;
    std::shared_ptr<const net::DeviceIdentity> clientIdentity;
    quint16 port = 0;

    Service(int clips) {
        peers = std::make_unique<SyncPeerStore>(dir.filePath(QStringLiteral("sync-config.json")));
        store = std::make_shared<ClipStore>(dir.filePath(QStringLiteral("clips.sqlite")), 100000);
        for (int i = 0; i < clips; ++i) {
            store->upsertFromSync(textClip(i));
        }
        SyncEngine::Options options;
        options.discovery = std::make_shared<net::InProcessDiscovery>();
        options.peerStore = peers.get();
        options.deviceId = [] { return QStringLiteral("BENCH-DEVICE"); };
        options.identity = net::DeviceIdentity::loadOrCreate(dir.filePath(QStringLiteral("server")));
        clientIdentity = net::DeviceIdentity::loadOrCreate(dir.filePath(QStringLiteral("client")));
        engine = std::make_unique<SyncEngine>(options);
        engine->configure(store);
        engine->start(false);
        while ((port = engine->listeningPort()) == 0) {
            QThread::msleep(5);
        }
    }
};

class Client {
public:
    Client(const Service& service, bool tls) {
        if (tls) {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setProtocol(QSsl::TlsV1_3OrLater);
            config.setPeerVerifyMode(QSslSocket::QueryPeer);
            config.setCaCertificates({});
            config.setLocalCertificate(service.clientIdentity->certificate);
            config.setPrivateKey(service.clientIdentity->key);
            m_socket.setSslConfiguration(config);
            m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.port);
            m_ok = m_socket.waitForEncrypted(10000);
        } else {
            m_socket.connectToHost(QStringLiteral("127.0.0.1"), service.port);
            m_ok = m_socket.waitForConnected(10000);
        }
    }

    // Sends a request and reads the whole reply frame; -1 on failure.
    qsizetype exchange(const QByteArray& frame) {
        if (!m_ok) {
            return -1;
        }
        m_socket.write(frame);
        for (;;) {
            if (m_buffer.size() >= 4) {
                const qsizetype total = 4 + qFromBigEndian<quint32>(m_buffer.constData());
                if (m_buffer.size() >= total) {
                    m_buffer.remove(0, total);
                    return total;
                }
            }
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(30000)) {
                return -1;
            }
            m_buffer.append(m_socket.readAll());
        }
    }

private:
    QSslSocket m_socket;
    QByteArray m_buffer;
    bool m_ok = false;
};

void finish(benchmark::State& state, bool failed) {
    state.counters["rss_kib"] = rssKib();
    if (failed) {
        state.SkipWithError("an exchange failed");
    }
}

void BM_Health(benchmark::State& state) {
    Service service(0);
    Client client(service, state.range(0) != 0);
    const QByteArray frame = SyncWireCodec::frame(M{M::Health{}});
    bool failed = false;
    for (auto _ : state) {
        failed = client.exchange(frame) < 0 || failed;
    }
    finish(state, failed);
}
BENCHMARK(BM_Health)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Pull500TextClips(benchmark::State& state) {
    Service service(500);
    Client client(service, state.range(0) != 0);
    const QByteArray frame = SyncWireCodec::frame(M{M::PullRequest{0, SyncConstants::lanTrustToken}});
    bool failed = false;
    for (auto _ : state) {
        failed = client.exchange(frame) < 0 || failed;
    }
    finish(state, failed);
}
BENCHMARK(BM_Pull500TextClips)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new connection and its first health reply: the TLS handshake with both
// certificates (ECDHE and ECDSA P-256) against a TCP connect.
void BM_ConnectAndHealth(benchmark::State& state) {
    Service service(0);
    const QByteArray frame = SyncWireCodec::frame(M{M::Health{}});
    bool failed = false;
    for (auto _ : state) {
        Client client(service, state.range(0) != 0);
        failed = client.exchange(frame) < 0 || failed;
    }
    finish(state, failed);
}
BENCHMARK(BM_ConnectAndHealth)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Making the device identity (once per installation).
void BM_MakeIdentity(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        benchmark::DoNotOptimize(net::DeviceIdentity::loadOrCreate(dir.path()));
    }
}
BENCHMARK(BM_MakeIdentity)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
