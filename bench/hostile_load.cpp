// Drives a running `tessik --headless` over loopback the way a hostile device
// on the network would, and measures what it costs the process: the peak
// resident memory above idle, and how long a health check on a new
// connection takes meanwhile. bench/hostile_load.sh starts the processes.
//
//   hostile_load --port P --pid PID --scenario pipeline|bigframes|trickle|deep|unreadpulls|pullloop [--seconds S]
//
// pipeline     one connection writing health requests without reading a reply
// bigframes    64 connections each sending a frame of 32 MiB - 1 bytes
// trickle      64 connections sending one byte every 25 s, reconnecting when closed
// deep         2 connections sending 32 MiB - 1 frames of "[0,0,..." JSON
// unreadpulls  64 connections each asking for a pull (since 0, the public
//              token) and never reading the reply, reconnecting when closed
// pullloop     4 connections pulling since 0 over and over, reading every reply
// (the pull scenarios want a history to pull: hostile_load.sh fills one)
//
// Loopback only; everything it opens it closes.
#include "sync/SyncConstants.h"
#include "sync/SyncMessage.h"
#include "sync/SyncWireCodec.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tessik;
using Steady = std::chrono::steady_clock;

namespace {

int g_port = 0;

int connectLoopback(bool blocking) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(g_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    if (!blocking) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return fd;
}

long rssKiB(int pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::strlen(field)));
        }
    }
    return -1;
}

// One health exchange on a new connection: milliseconds, or -1 on failure.
double probeHealth() {
    const auto start = Steady::now();
    const int fd = connectLoopback(true);
    if (fd < 0) {
        return -1;
    }
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const QByteArray frame = SyncWireCodec::frame(SyncMessage{SyncMessage::Health{}});
    if (::send(fd, frame.constData(), frame.size(), MSG_NOSIGNAL) != frame.size()) {
        ::close(fd);
        return -1;
    }
    QByteArray reply;
    char buffer[4096];
    while (true) {
        if (reply.size() >= 4 && reply.size() >= 4 + qFromBigEndian<quint32>(reply.constData())) {
            break;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ::close(fd);
            return -1;
        }
        reply.append(buffer, got);
    }
    ::close(fd);
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// A connection feeding one frame of `length` body bytes as fast as the
// other side takes them.
struct Feeder {
    int fd = -1;
    QByteArray head;  // prefix and the body's start
    QByteArray pattern;
    QByteArray block;  // the pattern repeated, to send slices of
    qint64 length = 0;  // body bytes
    qint64 sent = 0;    // of prefix + body

    void open() {
        fd = connectLoopback(false);
        sent = 0;
    }
    // False once the connection is gone.
    bool feed() {
        if (fd < 0) {
            return false;
        }
        constexpr qint64 kChunk = 256 * 1024;
        if (block.isEmpty()) {
            block = pattern.repeated(kChunk / pattern.size() + 2);
        }
        const qint64 total = 4 + length;
        while (sent < total) {
            const char* data;
            qint64 size;
            if (sent < head.size()) {
                data = head.constData() + sent;
                size = head.size() - sent;
            } else {
                data = block.constData() + (sent - head.size()) % pattern.size();
                size = std::min<qint64>(kChunk, total - sent);
            }
            const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
            if (written < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    return true;
                }
                ::close(fd);
                fd = -1;
                return false;
            }
            sent += written;
        }
        // Done: wait for the other side to close (or answer).
        char buffer[1024];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            ::close(fd);
            fd = -1;
            return false;
        }
        return true;
    }
};

// A connection asking for a pull, then reading the reply (or not).
struct Puller {
    int fd = -1;
    bool reads = false;
    qint64 expected = -1;  // frame bytes of the reply being read
    qint64 got = 0;
    QByteArray head;  // the reply's length prefix
    int replies = 0;

    void open() {
        fd = connectLoopback(false);
        expected = -1;
        got = 0;
        head.clear();
        if (fd >= 0) {
            const QByteArray pull = SyncWireCodec::frame(
                SyncMessage{SyncMessage::PullRequest{0, SyncConstants::lanTrustToken}});
            ::send(fd, pull.constData(), pull.size(), MSG_NOSIGNAL);
        }
    }
    // False once the connection is gone.
    bool step() {
        if (fd < 0) {
            return false;
        }
        char buffer[64 * 1024];
        const ssize_t n = ::recv(fd, buffer, reads ? sizeof buffer : 1, reads ? 0 : MSG_PEEK);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            ::close(fd);
            fd = -1;
            return false;
        }
        if (!reads || n < 0) {
            return true;
        }
        if (head.size() < 4) {
            head.append(buffer, std::min<qsizetype>(4 - head.size(), n));
            if (head.size() == 4) {
                expected = 4 + qint64(qFromBigEndian<quint32>(head.constData()));
            }
        }
        got += n;
        if (expected >= 0 && got >= expected) {
            ++replies;
            ::close(fd);
            open();
        }
        return true;
    }
};

QByteArray prefixed(quint32 length, const QByteArray& start) {
    QByteArray head(4, Qt::Uninitialized);
    qToBigEndian(length, head.data());
    return head + start;
}

} // namespace

int main(int argc, char** argv) {
    int pid = 0;
    double seconds = 10;
    std::string scenario;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--port") {
            g_port = std::atoi(argv[i + 1]);
        } else if (name == "--pid") {
            pid = std::atoi(argv[i + 1]);
        } else if (name == "--scenario") {
            scenario = argv[i + 1];
        } else if (name == "--seconds") {
            seconds = std::atof(argv[i + 1]);
        }
    }
    if (!g_port || !pid || scenario.empty()) {
        std::fprintf(stderr, "usage: hostile_load --port P --pid PID --scenario "
                             "pipeline|bigframes|trickle|deep|unreadpulls|pullloop [--seconds S]\n");
        return 2;
    }

    const long idle = rssKiB(pid, "VmRSS:");
    std::atomic<bool> running{true};
    std::atomic<long> peak{idle};
    std::thread sampler([&] {
        while (running) {
            peak = std::max(peak.load(), rssKiB(pid, "VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<double> latencies;
    int failures = 0;
    std::mutex latencyMutex;
    std::thread prober([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the load build up
        while (running) {
            const double ms = probeHealth();
            {
                std::lock_guard lock(latencyMutex);
                if (ms < 0) {
                    ++failures;
                } else {
                    latencies.push_back(ms);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    const auto end = Steady::now() + std::chrono::duration<double>(seconds);
    const QByteArray health = SyncWireCodec::frame(SyncMessage{SyncMessage::Health{}});
    constexpr quint32 big = SyncWireCodec::maxFrameLength - 1;
    std::vector<Feeder> feeders;
    std::vector<int> tricklers;
    std::vector<Puller> pullers;
    std::vector<Steady::time_point> nextByte;
    int pipeline = -1;
    QByteArray burst;
    qint64 pipelined = 0;
    if (scenario == "pipeline") {
        pipeline = connectLoopback(false);
        for (int i = 0; i < 4096; ++i) {
            burst.append(health);
        }
    } else if (scenario == "bigframes" || scenario == "deep") {
        const int count = scenario == "bigframes" ? 64 : 2;
        for (int i = 0; i < count; ++i) {
            Feeder feeder;
            feeder.length = big;
            feeder.head = prefixed(big, scenario == "deep" ? QByteArray("{\"health\":{\"x\":[") : QByteArray());
            feeder.pattern = scenario == "deep" ? QByteArray("0,") : QByteArray("x");
            feeder.open();
            feeders.push_back(feeder);
        }
    } else if (scenario == "unreadpulls" || scenario == "pullloop") {
        const bool reads = scenario == "pullloop";
        for (int i = 0; i < (reads ? 4 : 64); ++i) {
            Puller puller;
            puller.reads = reads;
            puller.open();
            pullers.push_back(puller);
        }
    } else if (scenario == "trickle") {
        for (int i = 0; i < 64; ++i) {
            tricklers.push_back(connectLoopback(false));
            nextByte.push_back(Steady::now());
        }
    }
    int reconnects = 0;
    while (Steady::now() < end) {
        if (pipeline >= 0) {
            const ssize_t written = ::send(pipeline, burst.constData(), burst.size(), MSG_NOSIGNAL);
            if (written > 0) {
                pipelined += written;
            }
        }
        for (Feeder& feeder : feeders) {
            if (!feeder.feed()) {
                feeder.open();  // a persistent attacker comes back
                ++reconnects;
            }
        }
        for (Puller& puller : pullers) {
            if (!puller.step()) {
                puller.open();
                ++reconnects;
            }
        }
        for (size_t i = 0; i < tricklers.size(); ++i) {
            char probe;
            if (tricklers[i] >= 0) {
                const ssize_t got = ::recv(tricklers[i], &probe, 1, MSG_PEEK);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ::close(tricklers[i]);
                    tricklers[i] = -1;
                }
            }
            if (tricklers[i] < 0) {
                tricklers[i] = connectLoopback(false);
                nextByte[i] = Steady::now();
                ++reconnects;
            }
            if (Steady::now() >= nextByte[i]) {
                const char byte = 0;  // the first byte of a frame prefix
                ::send(tricklers[i], &byte, 1, MSG_NOSIGNAL);
                nextByte[i] = Steady::now() + std::chrono::seconds(25);
            }
        }
        ::poll(nullptr, 0, 2);
    }
    running = false;
    prober.join();
    sampler.join();
    const long hwm = rssKiB(pid, "VmHWM:");
    if (pipeline >= 0) {
        ::close(pipeline);
    }
    for (Feeder& feeder : feeders) {
        if (feeder.fd >= 0) {
            ::close(feeder.fd);
        }
    }
    for (int fd : tricklers) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int replies = 0;
    for (const Puller& puller : pullers) {
        replies += puller.replies;
        if (puller.fd >= 0) {
            ::close(puller.fd);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies.empty() ? -1.0 : latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))];
    };
    std::printf("scenario %s, %.0f s: idle RSS %.1f MB, peak RSS %.1f MB (+%.1f MB; VmHWM %.1f MB)\n",
                scenario.c_str(), seconds, idle / 1024.0, peak / 1024.0, (peak - idle) / 1024.0, hwm / 1024.0);
    std::printf("  health on a new connection: %zu answered, %d failed; median %.2f ms, p95 %.2f ms, max %.2f ms\n",
                latencies.size(), failures, at(0.5), at(0.95), latencies.empty() ? -1.0 : latencies.back());
    if (pipeline >= 0) {
        std::printf("  pipelined bytes the other side took: %.1f MB\n", pipelined / 1048576.0);
    }
    if (scenario == "pullloop") {
        std::printf("  whole pull replies read: %d\n", replies);
    }
    if (reconnects) {
        std::printf("  attacker reconnections: %d\n", reconnects);
    }
    return 0;
}
