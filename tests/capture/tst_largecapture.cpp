// Capture of large content: the main thread stays free while a copy of tens
// of megabytes is hashed and stored on the capture thread, captures keep
// their order, repeats and our own writes are still left out, and content
// beyond the limits is not recorded.
#include "ProcessMemory.h"
#include "TestEnvironment.h"
#include "capture/ClipCaptureProcessor.h"
#include "capture/ClipCaptureService.h"
#include "capture/ClipPersistence.h"
#include "capture/ContentHasher.h"
#include "platform/InMemoryPasteboard.h"
#include "platform/NotificationCenter.h"
#include "store/ClipStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace tessik;
using tessik::testing::resetPeak;
using tessik::testing::statusMegabytes;
using Content = InMemoryPasteboard::Content;

namespace {

// A clipboard owner that hands a large text over in pieces, as a program
// writing a large selection does: a piece per timer tick, and once the whole
// text is here the change count moves and the change is signalled.
class TricklingPasteboard : public Pasteboard {
public:
    qint64 changeCount() const override { return m_changeCount; }
    QList<QUrl> urls() const override { return {}; }
    std::optional<QImage> image() const override { return std::nullopt; }
    std::optional<QByteArray> data(const QString& type) const override {
        if (type == PasteboardType::utf8PlainText && m_text) {
            return m_text;
        }
        return std::nullopt;
    }
    void setItems(const QList<PasteboardItem>&) override { change({}); }
    void setURLs(const QList<QUrl>&) override { change({}); }
    void setImage(const QImage&) override { change({}); }
    void setString(const QString& text) override { change(text.toUtf8()); }

    void deliver(const QByteArray& whole, int pieces, int intervalMs) {
        m_arriving.clear();
        m_arriving.reserve(whole.size());
        const qsizetype piece = whole.size() / pieces + 1;
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this, whole, piece] {
            m_arriving.append(whole.mid(m_arriving.size(), piece));
            if (m_arriving.size() == whole.size()) {
                m_timer.stop();
                m_timer.disconnect();
                change(std::exchange(m_arriving, QByteArray()));
            }
        });
        m_timer.start();
    }

private:
    void change(std::optional<QByteArray> text) {
        m_text = std::move(text);
        ++m_changeCount;
        notifyChanged();
    }

    qint64 m_changeCount = 0;
    std::optional<QByteArray> m_text;
    QByteArray m_arriving;
    QTimer m_timer;
};

Content textContent(const QByteArray& utf8) {
    return Content{{PasteboardItem{{PasteboardType::utf8PlainText, utf8}}}, {}, std::nullopt};
}

QByteArray logText(qsizetype bytes, char seed) {
    const QByteArray line = QByteArrayLiteral("2026-12-13 02:00:00 INFO worker ") + seed +
                            QByteArrayLiteral(" request handled in 12 ms\n");
    QByteArray text = line.repeated(bytes / line.size() + 1);
    text.truncate(bytes);
    return text;
}

} // namespace

class TestLargeCapture : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::shared_ptr<ClipStore> m_store;
    QThread m_worker;
    int m_round = 0;

private Q_SLOTS:
    void initTestCase() {
        m_env = std::make_unique<TestEnvironment>();
        NotificationCenter::defaultCenter();
        m_worker.setObjectName(QStringLiteral("tessik.capture"));
        m_worker.start();
    }
    void cleanupTestCase() {
        m_worker.quit();
        m_worker.wait();
    }
    void init() {
        m_store = std::make_shared<ClipStore>(
            m_env->root() + QStringLiteral("/clips-%1.sqlite").arg(++m_round), 500);
    }
    void cleanup() { m_store.reset(); }

    // 80 MB arrive in 20 pieces; while they are hashed and stored on the
    // capture thread a 2 ms timer on the main thread keeps firing.
    void largeCopyLeavesTheMainThreadFree() {
        TricklingPasteboard board;
        ClipCaptureService service(m_store, board, 0.35, m_env->root(), nullptr, &m_worker);
        QSignalSpy recorded(&service, &ClipCaptureService::clipRecorded);
        service.start();

        const QByteArray text = logText(80 * 1000 * 1000, 'a');
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longest = 0;
        int ticks = 0;
        QTimer beat;
        beat.setInterval(2);
        connect(&beat, &QTimer::timeout, this, [&] {
            const qint64 at = clock.elapsed();
            longest = std::max(longest, at - last);
            last = at;
            ++ticks;
        });
        beat.start();
        board.deliver(text, 20, 10);
        QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), 1, 60000);
        beat.stop();

        // The main thread answered all along; the bound is loose for a busy
        // machine (bench_large_clips measures the real stall).
        QVERIFY2(longest < 500, qPrintable(QStringLiteral("longest stall %1 ms").arg(longest)));
        QVERIFY(ticks > 20);
        // The main thread gets the preview; the store has the whole text.
        const ClipItem item = recorded.first().first().value<ClipItem>();
        QVERIFY(item.isPreview());
        QCOMPARE(item.plainText->size(), kPreviewLength);
        QCOMPARE(item.wholeTextLength, std::optional<qint64>(text.size()));
        QCOMPARE(item.byteSize, text.size());
        QCOMPARE(item.contentHash, ContentHasher::hash(text));
        const std::optional<ClipItem> stored = m_store->clip(item.id);
        QVERIFY(stored && stored->plainText);
        QVERIFY(*stored->plainText == QString::fromLatin1(text));
        QCOMPARE(service.pendingCaptures(), 0);
    }

    // Storing a long text holds little beyond the offered bytes: they are
    // hashed and bound to SQLite as they are, never decoded whole, so the
    // peak is about one more copy (the row SQLite builds), not the three a
    // UTF-16 form, its UTF-8 encoding and that row took.
    void storingALongTextHoldsAboutOneCopyMore() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("under the address sanitizer the peak holds its quarantine of freed blocks");
#endif
        if (!resetPeak()) {
            QSKIP("/proc/self/clear_refs cannot be written");
        }
        PasteboardOffer offer;
        offer.text = logText(40 * 1000 * 1000, 'm');
        const double content = static_cast<double>(offer.text.size()) / (1024 * 1024);
        ClipCaptureProcessor processor(m_store, m_env->root());
        QSignalSpy recorded(&processor, &ClipCaptureProcessor::recorded);
        resetPeak();
        const double before = statusMegabytes("VmRSS:");
        processor.process(offer, 1000.0);
        const double peak = statusMegabytes("VmHWM:") - before;
        QCOMPARE(recorded.count(), 1);
        QVERIFY2(peak < 1.5 * content,
                 qPrintable(QStringLiteral("%1 MiB above the offer for %2 MiB").arg(peak).arg(content)));
    }

    // The hash of a long text read as bytes is the one the same text gets
    // anywhere else (another device, tessik-cli): each is a repeat of the
    // other within the window.
    void longTextRepeatsAreFoundWhicheverWayItCame() {
        const QByteArray bytes = QStringLiteral("日志 ünïcödé 😀 line\n").repeated(20000).toUtf8();
        PasteboardOffer offer;
        offer.text = bytes;
        QVERIFY(offer.toClip()->utf8Text);
        ClipCaptureProcessor processor(m_store, m_env->root());
        QSignalSpy recorded(&processor, &ClipCaptureProcessor::recorded);
        QSignalSpy skipped(&processor, &ClipCaptureProcessor::skipped);
        processor.process(offer, 1000.0);
        QCOMPARE(recorded.count(), 1);
        QVERIFY(!ClipPersistence::persist(CapturedClip::fromText(QString::fromUtf8(bytes)), *m_store,
                                          m_env->root(), 1001.0));

        auto other = std::make_shared<ClipStore>(m_env->root() + QStringLiteral("/other.sqlite"), 500);
        QVERIFY(ClipPersistence::persist(CapturedClip::fromText(QString::fromUtf8(bytes)), *other,
                                         m_env->root(), 1000.0));
        ClipCaptureProcessor again(other, m_env->root());
        QSignalSpy skippedAgain(&again, &ClipCaptureProcessor::skipped);
        again.process(offer, 1001.0);
        QCOMPARE(skippedAgain.count(), 1);
        QCOMPARE(other->fetchRecent(10).size(), 1);
        QCOMPARE(other->fetchRecent(10).first().contentHash, ContentHasher::hash(bytes));
    }

    // Reads go to the capture thread in order and come back in that order;
    // a repeat within the window is dropped there, and a change made during
    // a suppression window never leaves the main thread.
    void capturesKeepOrderAndTheRules() {
        InMemoryPasteboard board;
        ClipCaptureService service(m_store, board, 0.35, m_env->root(), nullptr, &m_worker);
        QSignalSpy recorded(&service, &ClipCaptureService::clipRecorded);
        QSignalSpy done(&service, &ClipCaptureService::captureDone);
        service.start();

        const QByteArray big = logText(8 * 1000 * 1000, 'b');
        for (const QByteArray& text : {big, QByteArray("small after big"), big}) {
            board.copyFromOtherProgram(textContent(text));
            service.monitor().poll();
        }
        QCOMPARE(service.pendingCaptures(), 3);
        PasteboardMonitor::suppress();
        board.copyFromOtherProgram(textContent("our own write"));
        service.monitor().poll();
        QCOMPARE(service.pendingCaptures(), 3);

        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 3, 30000);
        QCOMPARE(service.pendingCaptures(), 0);
        QCOMPARE(recorded.count(), 2);
        const ClipItem first = recorded.at(0).first().value<ClipItem>();
        const ClipItem second = recorded.at(1).first().value<ClipItem>();
        QCOMPARE(first.byteSize, big.size());
        QCOMPARE(second.plainText, std::optional<QString>(QStringLiteral("small after big")));
        QVERIFY(first.createdAt < second.createdAt);
        QCOMPARE(m_store->fetchRecent(10).size(), 2);
        PasteboardMonitor::suppress(0);
    }

    void limits_data() {
        QTest::addColumn<PasteboardOffer>("offer");
        QTest::addColumn<QString>("reason");  // empty: within the limits
        using Kind = PasteboardOffer::Kind;
        const auto offer = [](Kind kind) {
            PasteboardOffer made;
            made.kind = kind;
            return made;
        };
        PasteboardOffer text = offer(Kind::text);
        text.text = QByteArray(CaptureLimits::kMaxTextBytes, 'a');
        QTest::newRow("text at the limit") << text << QString();
        text.text.append('a');
        QTest::newRow("text beyond") << text << QStringLiteral("text of 268.4 MB");
        PasteboardOffer rich = offer(Kind::richDataOnly);
        rich.richData = QByteArray(CaptureLimits::kMaxTextBytes + 1, 'r');
        QTest::newRow("rich data beyond") << rich << QStringLiteral("rich text of 268.4 MB");

        // A GIF header is enough for the reader to know the size: nothing is
        // decoded.
        const auto gif = [](quint16 width, quint16 height) {
            QByteArray size;
            size.append(char(width & 0xff)).append(char(width >> 8));
            size.append(char(height & 0xff)).append(char(height >> 8));
            QByteArray bytes("GIF89a");
            bytes += size + QByteArray("\x00\x00\x00,\x00\x00\x00\x00", 8) + size;
            bytes += QByteArray("\x00\x02\x02\x44\x01\x00;", 7);
            return bytes;
        };
        PasteboardOffer image = offer(Kind::imageBytes);
        image.imageBytes = gif(10000, 10000);
        QTest::newRow("100 megapixels") << image << QString();
        image.imageBytes = gif(10000, 10001);
        QTest::newRow("beyond 100 megapixels") << image << QStringLiteral("image of 10000 x 10001 pixels (29 bytes)");
        PasteboardOffer object = offer(Kind::imageObject);
        object.image = QImage(12000, 9000, QImage::Format_Mono);
        QTest::newRow("image object beyond") << object << QStringLiteral("image of 12000 x 9000 pixels (13.5 MB)");
    }
    void limits() {
        QFETCH(PasteboardOffer, offer);
        QFETCH(QString, reason);
        QCOMPARE(CaptureLimits::exceeded(offer).value_or(QString()), reason);

        // The processor leaves such content out with one line naming it.
        ClipCaptureProcessor processor(m_store, m_env->root());
        QSignalSpy recorded(&processor, &ClipCaptureProcessor::recorded);
        QSignalSpy skipped(&processor, &ClipCaptureProcessor::skipped);
        if (!reason.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("ClipCaptureService: not recorded, %1 is beyond what "
                                                           "capture keeps").arg(reason)));
            processor.process(offer, 1000.0);
            QCOMPARE(skipped.count(), 1);
            QCOMPARE(recorded.count(), 0);
            QVERIFY(m_store->fetchRecent(10).isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestLargeCapture)
#include "tst_largecapture.moc"
