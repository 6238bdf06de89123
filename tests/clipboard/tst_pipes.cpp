// The pipe ends of clipboard transfers: a read ends at the writer's end, at
// the size limit or at the deadline, and a write ends when the reader goes
// away; every descriptor is closed afterwards.
#include "clipboard/PipeReader.h"
#include "clipboard/PipeWriter.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace tessik;
using namespace std::chrono_literals;

namespace {
bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}
} // namespace

class TestPipes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readEnds_data() {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("closeWriter");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<QString>("problem");
        QTest::newRow("to the writer's end") << QByteArray(300000, 'a') << true << qint64(1 << 20) << true << "";
        QTest::newRow("empty data") << QByteArray() << true << qint64(10) << true << "";
        QTest::newRow("exactly the limit") << QByteArray(10, 'b') << true << qint64(10) << true << "";
        QTest::newRow("past the limit") << QByteArray(11, 'c') << true << qint64(10) << false << "larger than 10";
        QTest::newRow("writer never finishes") << QByteArray("partial") << false << qint64(100) << false
                                               << "did not hand the data over";
    }

    void readEnds() {
        QFETCH(QByteArray, written);
        QFETCH(bool, closeWriter);
        QFETCH(qint64, limit);
        QFETCH(bool, delivered);
        QFETCH(QString, problem);
        int fds[2];
        QVERIFY(::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0);
        auto* reader = new PipeReader(fds[0], limit, 300ms, this);
        QSignalSpy finished(reader, &PipeReader::finished);
        reader->start();
        // A writer feeding the pipe as the reader empties it.
        qsizetype offset = 0;
        QTimer feed;
        connect(&feed, &QTimer::timeout, this, [&] {
            if (offset < written.size()) {
                const ssize_t put = ::write(fds[1], written.constData() + offset, size_t(written.size() - offset));
                offset += std::max<ssize_t>(put, 0);
            } else if (closeWriter && fds[1] >= 0) {
                ::close(fds[1]);
                fds[1] = -1;
            }
        });
        feed.start(1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        const auto bytes = finished.first().at(0).value<std::optional<QByteArray>>();
        QCOMPARE(bool(bytes), delivered);
        if (delivered) {
            QCOMPARE(*bytes, written);
        }
        QVERIFY2(finished.first().at(1).toString().contains(problem), qPrintable(finished.first().at(1).toString()));
        QVERIFY(!isOpen(fds[0]));
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        if (fds[1] >= 0) {
            ::close(fds[1]);
        }
        delete reader;
    }

    // A reader that goes away mid-transfer ends the write without a
    // SIGPIPE reaching the process (the worker thread blocks it, as here),
    // and the descriptor is closed.
    void writeEndsWhenTheReaderGoes() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        QVERIFY(pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0);
        int fds[2];
        QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
        QObject owner;
        PipeWriter::start(fds[1], QByteArray(1 << 20, 'w'), 10s, &owner);
        char buffer[1000];
        QVERIFY(::read(fds[0], buffer, sizeof buffer) > 0);
        ::close(fds[0]);
        QTRY_VERIFY_WITH_TIMEOUT(owner.findChildren<PipeWriter*>().isEmpty(), 5000);
        QVERIFY(!isOpen(fds[1]));
        sigset_t pending;
        sigpending(&pending);
        QVERIFY(!sigismember(&pending, SIGPIPE));
    }

    // A reader that stops reading is dropped at the deadline.
    void writeEndsAtTheDeadline() {
        int fds[2];
        QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
        QObject owner;
        PipeWriter::start(fds[1], QByteArray(1 << 20, 'w'), 200ms, &owner);
        QTRY_VERIFY_WITH_TIMEOUT(owner.findChildren<PipeWriter*>().isEmpty(), 5000);
        QVERIFY(!isOpen(fds[1]));
        ::close(fds[0]);
    }
};

QTEST_GUILESS_MAIN(TestPipes)
#include "tst_pipes.moc"
