// What TLS costs the sync service over loopback: request-to-reply times of
// health and of a 500-clip pull on an open connection, the time to open a
// connection and get the first reply (the handshake included), and the
// memory each open connection holds, each over TLS 1.3 and in plain
// (argument 1 and 0). rss_kib is the process's resident size after the run.
// Then the pairing: each side's share of the key exchange keyed by the PIN,
// and a whole pairing between two engines over TLS (cpu_ms: the CPU time of
// both, in this one process).
#include "capture/CapturedClip.h"
#include "store/ClipStore.h"
#include "sync/SyncConstants.h"
#include "sync/SyncEngine.h"
#include "sync/SyncWireCodec.h"
#include "sync/transport/DeviceIdentity.h"
#include "sync/PinExchange.h"
#include "sync/transport/InProcessDiscovery.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>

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

    explicit Service(int clips, bool requirePIN = false,
                     std::shared_ptr<net::Discovery> discovery = std::make_shared<net::InProcessDiscovery>(),
                     const QString& deviceId = QStringLiteral("BENCH-DEVICE")) {
        peers = std::make_unique<SyncPeerStore>(dir.filePath(QStringLiteral("sync-config.json")));
        store = std::make_shared<ClipStore>(dir.filePath(QStringLiteral("clips.sqlite")), 100000);
        for (int i = 0; i < clips; ++i) {
            store->upsertFromSync(textClip(i));
        }
        SyncEngine::Options options;
        options.discovery = std::move(discovery);
        options.peerStore = peers.get();
        options.deviceId = [deviceId] { return deviceId; };
        options.identity = net::DeviceIdentity::loadOrCreate(dir.filePath(QStringLiteral("server")));
        clientIdentity = net::DeviceIdentity::loadOrCreate(dir.filePath(QStringLiteral("client")));
        engine = std::make_unique<SyncEngine>(options);
        engine->configure(store);
        engine->setDeviceName(deviceId);
        engine->start(requirePIN);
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

// The resident memory an open connection holds on both ends (the service's
// and this client's, both in this process), after its first exchange.
void BM_OpenConnectionMemory(benchmark::State& state) {
    constexpr int kConnections = 64;
    Service service(0);
    const QByteArray frame = SyncWireCodec::frame(M{M::Health{}});
    bool failed = false;
    double perConnection = 0;
    for (auto _ : state) {
        const double before = rssKib();
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < kConnections; ++i) {
            clients.push_back(std::make_unique<Client>(service, state.range(0) != 0));
            failed = clients.back()->exchange(frame) < 0 || failed;
        }
        perConnection = (rssKib() - before) / kConnections;
    }
    state.counters["kib_per_connection"] = perConnection;
    finish(state, failed);
}
BENCHMARK(BM_OpenConnectionMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One side's work in the pairing exchange: its share (a point hashed from
// the PIN, a scalar multiplication), the key from the other's share (a
// second one), its confirmation and the check of the other's. Argument 0:
// the asking side, 1: the served side.
void BM_PinExchangeSide(benchmark::State& state) {
    const auto role = state.range(0) == 0 ? PinExchange::Role::initiator : PinExchange::Role::responder;
    const auto otherRole = state.range(0) == 0 ? PinExchange::Role::responder : PinExchange::Role::initiator;
    const PinExchange::Fingerprints seen{QString(64, QLatin1Char('a')), QString(64, QLatin1Char('b'))};
    PinExchange other(otherRole, QStringLiteral("123456"));
    const QByteArray otherShare = other.share();
    bool failed = false;
    for (auto _ : state) {
        PinExchange side(role, QStringLiteral("123456"));
        failed = !side.receive(otherShare) || failed;
        benchmark::DoNotOptimize(side.confirmation(seen));
        benchmark::DoNotOptimize(side.verify(QByteArray(PinExchange::confirmationBytes, '\0'), seen));
    }
    if (failed) {
        state.SkipWithError("a share was refused");
    }
}
BENCHMARK(BM_PinExchangeSide)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

double processCpuMs() {
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return spent.tv_sec * 1e3 + spent.tv_nsec / 1e6;
}

// A whole pairing between two engines over TLS: the connection and its
// handshake, health, the key exchange, the records written, and the first
// pull the asking side starts.
void BM_PairOverTls(benchmark::State& state) {
    auto discovery = std::make_shared<net::InProcessDiscovery>();
    Service served(0, true, discovery, QStringLiteral("SERVED"));
    Service asking(0, true, discovery, QStringLiteral("ASKING"));
    std::optional<DiscoveredPeer> target;
    asking.engine->onPeersUpdated = [&](const QList<DiscoveredPeer>& peers) {
        for (const DiscoveredPeer& peer : peers) {
            if (peer.name == QLatin1String("SERVED")) {
                target = peer;
            }
        }
    };
    while (!target) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    bool failed = false;
    double cpu = 0;
    for (auto _ : state) {
        const double before = processCpuMs();
        const QString pin = served.engine->generatePairingPIN();
        std::atomic<int> outcome{0};
        asking.engine->pair(*target, pin, [&](const SyncEngine::PairingResult& result) {
            outcome = std::holds_alternative<PairedDeviceRecord>(result) ? 1 : -1;
        });
        while (outcome == 0) {
            QThread::usleep(50);
        }
        cpu += processCpuMs() - before;
        failed = outcome < 0 || failed;
        QCoreApplication::processEvents();
    }
    state.counters["cpu_ms"] = cpu / double(state.iterations());
    finish(state, failed);
}
BENCHMARK(BM_PairOverTls)->Unit(benchmark::kMillisecond)->UseRealTime();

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
