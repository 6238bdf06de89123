/*
 * Checks how PasteboardMonitor turns pasteboard content into a clip, when it hands a clip to
 * onCapture, and how the suppression window absorbs changes. Each test fills an InMemoryPasteboard
 * through copyFromOtherProgram or setString, drives the monitor by poll, refresh, start/stop or
 * the pasteboard's change signal, then counts the clips given to onCapture and compares
 * lastChangeCount with the pasteboard's changeCount. The monitor's clock is m_time, installed in
 * initTestCase, so tests move time by assigning m_time instead of sleeping. The window opened by
 * the static suppress is shared, which is why init pushes the clock 1000 s ahead before every
 * test.
 */
#include "ImageFixtures.h"
#include "capture/PasteboardMonitor.h"
#include "platform/InMemoryPasteboard.h"

#include <QTest>

using namespace tessik;
using Content = InMemoryPasteboard::Content;

// Both declarations let QTest data columns and QFETCH hold a whole pasteboard content and an
// optional expected clip by value.
Q_DECLARE_METATYPE(tessik::InMemoryPasteboard::Content)
Q_DECLARE_METATYPE(std::optional<tessik::CapturedClip>)

namespace {

// Builds one item by inserting each type and byte pair in the order given, so a test can offer
// several representations of one copy.
PasteboardItem item(std::initializer_list<std::pair<QString, QByteArray>> representations) {
    PasteboardItem result;
    for (const auto& [type, bytes] : representations) {
        result.insert(type, bytes);
    }
    return result;
}

// A single item holding only UTF-8 plain text, with no URLs and no image object.
Content textContent(const QString& text) {
    return Content{{item({{PasteboardType::utf8PlainText, text.toUtf8()}})}, {}, std::nullopt};
}

} // namespace

class TestMonitor : public QObject {
    Q_OBJECT

    TimePoint m_time = 1'000'000.0;

private Q_SLOTS:
    // Every suppression window and its end are measured against m_time from here on, so a test can
    // step exactly to 0.7999 or 0.8002 s after suppress().
    void initTestCase() {
        PasteboardMonitor::setClock([this] { return m_time; });
    }

    void init() {
        // Any window a test opened has long ended (and the next poll clears it).
        m_time += 1000.0;
    }

    // Replaces the clock that reads m_time through this, so no monitor reads through it once the
    // test object is gone.
    void cleanupTestCase() {
        PasteboardMonitor::setClock();
    }

    // Each row pairs offered content with the clip captureCurrent must produce, or with nothing;
    // read together, the rows fix the priority: file URLs, then GIF, PNG and JPEG bytes, then an
    // image object, then text carrying RTF or HTML, then rich data alone, then a web address.
    void captureOrder_data() {
        QTest::addColumn<Content>("content");
        QTest::addColumn<std::optional<CapturedClip>>("expected");

        const QUrl file = QUrl::fromLocalFile(QStringLiteral("/home/u/report.pdf"));
        const QUrl file2 = QUrl::fromLocalFile(QStringLiteral("/home/u/数据 2.csv"));
        const QUrl web(QStringLiteral("https://example.com/a?b=c"));
        const QUrl ftp(QStringLiteral("ftp://example.com/file"));
        const QByteArray gif = ImageFixtures::twoFrameGif();
        const QByteArray png = ImageFixtures::png();
        const QByteArray jpeg = ImageFixtures::jpeg();
        const QByteArray rtf = "{\\rtf1\\ansi bold}";
        const QByteArray html = "<b>bold</b>";
        const QByteArray text = "bold";
        const QImage object = ImageFixtures::filled({5, 5}, Qt::red);

        // The web URL is dropped while the two file URLs keep their order, and the text in the
        // same content is ignored.
        QTest::newRow("files beat text; other URLs dropped")
            << Content{{item({{PasteboardType::utf8PlainText, text}})}, {web, file, file2}, {}}
            << std::optional(CapturedClip::fromFileURLs({file, file2}));
        QTest::newRow("compuserve GIF beats public GIF, PNG and text")
            << Content{{item({{PasteboardType::png, png},
                              {PasteboardType::gif, "GIF89a-other"},
                              {PasteboardType::compuserveGif, gif},
                              {PasteboardType::utf8PlainText, text}})}, {}, {}}
            << std::optional(CapturedClip::fromImageData(gif));
        QTest::newRow("public GIF beats PNG")
            << Content{{item({{PasteboardType::png, png}, {PasteboardType::gif, gif}})}, {}, {}}
            << std::optional(CapturedClip::fromImageData(gif));
        QTest::newRow("PNG beats JPEG, image object and text")
            << Content{{item({{PasteboardType::jpeg, jpeg},
                              {PasteboardType::png, png},
                              {PasteboardType::utf8PlainText, text}})}, {}, object}
            << std::optional(CapturedClip::fromImageData(png));
        QTest::newRow("JPEG bytes as offered")
            << Content{{item({{PasteboardType::jpeg, jpeg}})}, {}, {}}
            << std::optional(CapturedClip::fromImageData(jpeg));
        // An image representation with no bytes does not count, so the plain text beside it is
        // captured instead.
        QTest::newRow("image data that came through empty is no image")
            << Content{{item({{PasteboardType::png, {}}, {PasteboardType::utf8PlainText, text}})}, {}, {}}
            << std::optional(CapturedClip::fromText(QStringLiteral("bold")));
        // The expected bytes come from encoding the same image as PNG here, so the monitor's
        // encoding has to match it byte for byte.
        QTest::newRow("image object as PNG, beats text")
            << Content{{item({{PasteboardType::utf8PlainText, text}})}, {}, object}
            << std::optional(CapturedClip::fromImageData(ImageFixtures::encoded(object, "PNG")));
        // With both RTF and HTML next to the text, the clip carries the RTF and the HTML is
        // dropped.
        QTest::newRow("text with RTF and HTML keeps the RTF")
            << Content{{item({{PasteboardType::utf8PlainText, text},
                              {PasteboardType::html, html},
                              {PasteboardType::rtf, rtf}})}, {}, {}}
            << std::optional(CapturedClip::fromText(QStringLiteral("bold"), rtf));
        QTest::newRow("text with HTML only")
            << Content{{item({{PasteboardType::utf8PlainText, text}, {PasteboardType::html, html}})}, {}, {}}
            << std::optional(CapturedClip::fromText(QStringLiteral("bold"), html));
        QTest::newRow("rich data without text")
            << Content{{item({{PasteboardType::html, html}})}, {}, {}}
            << std::optional(CapturedClip::fromRichDataOnly(html));
        QTest::newRow("plain text") << textContent(QStringLiteral("héllo\n世界"))
                                    << std::optional(CapturedClip::fromText(QStringLiteral("héllo\n世界")));
        QTest::newRow("empty text is kept") << textContent(QString())
                                            << std::optional(CapturedClip::fromText(QString()));
        // Text wins even when it reads as a web address, and the ftp URL object beside it is not
        // used.
        QTest::newRow("web address text beats URL object")
            << Content{{item({{PasteboardType::utf8PlainText, "https://example.org"}})}, {ftp}, {}}
            << std::optional(CapturedClip::fromText(QStringLiteral("https://example.org")));
        QTest::newRow("web address object without text")
            << Content{{}, {web}, {}} << std::optional(CapturedClip::fromWebAddress(web));
        QTest::newRow("ftp address object alone gives nothing")
            << Content{{}, {ftp}, {}} << std::optional<CapturedClip>();
        QTest::newRow("empty pasteboard gives nothing") << Content{} << std::optional<CapturedClip>();
        // Only the hint value "secret" withholds the item; the next row shows that any other value
        // leaves the text captured.
        QTest::newRow("password manager secret is never read")
            << Content{{item({{PasteboardType::utf8PlainText, "hunter2"},
                              {PasteboardType::passwordManagerHint, "secret"}})}, {}, {}}
            << std::optional<CapturedClip>();
        QTest::newRow("other password manager hints are ordinary text")
            << Content{{item({{PasteboardType::utf8PlainText, "hunter2"},
                              {PasteboardType::passwordManagerHint, "public"}})}, {}, {}}
            << std::optional(CapturedClip::fromText(QStringLiteral("hunter2")));
        // The concealed type hides the content even with empty bytes and even when a PNG is
        // present.
        QTest::newRow("concealed type hides even an image")
            << Content{{item({{PasteboardType::png, png}, {PasteboardType::concealed, {}}})}, {}, {}}
            << std::optional<CapturedClip>();
    }

    // The monitor is built after the copy and captureCurrent reads the content as it is, so change
    // counts play no part in this test.
    void captureOrder() {
        QFETCH(Content, content);
        QFETCH(std::optional<CapturedClip>, expected);
        InMemoryPasteboard pasteboard;
        pasteboard.copyFromOtherProgram(content);
        PasteboardMonitor monitor(pasteboard);
        QCOMPARE(monitor.captureCurrent(), expected);
    }

    void normalAndForcedPolls() {
        InMemoryPasteboard pasteboard;
        pasteboard.copyFromOtherProgram(textContent(QStringLiteral("before")));
        PasteboardMonitor monitor(pasteboard);
        QList<CapturedClip> captured;
        monitor.onCapture = [&](const CapturedClip& clip) { captured.append(clip); };

        // Construction records the current change count, so content that was already there is not
        // captured by a poll.
        monitor.poll();
        QVERIFY(captured.isEmpty());  // present at construction: already handled

        pasteboard.copyFromOtherProgram(textContent(QStringLiteral("one")));
        monitor.poll();
        // The second poll sees the same change count and hands nothing over, which keeps the count
        // at one.
        monitor.poll();
        QCOMPARE(captured.size(), 1);
        QCOMPARE(captured.last().plainText, QStringLiteral("one"));
        QCOMPARE(monitor.lastChangeCount(), pasteboard.changeCount());

        monitor.refresh();  // forced: the same content again
        QCOMPARE(captured.size(), 2);
        QCOMPARE(captured.last().plainText, QStringLiteral("one"));

        // Copying the same text again moves the count and is captured again.
        pasteboard.copyFromOtherProgram(textContent(QStringLiteral("one")));
        monitor.poll();
        QCOMPARE(captured.size(), 3);

        // A moved count over content that gives no clip hands nothing over.
        pasteboard.copyFromOtherProgram(Content{});
        // The content gives no clip, yet lastChangeCount still catches up, so later polls do not
        // read this change again.
        monitor.poll();
        QCOMPARE(captured.size(), 3);
        QCOMPARE(monitor.lastChangeCount(), pasteboard.changeCount());
    }

    void timerStartsAfterExistingContent() {
        InMemoryPasteboard pasteboard;
        // A 0.01 s interval lets the timer fire several times during each 60 ms wait below.
        PasteboardMonitor monitor(pasteboard, 0.01);
        QList<CapturedClip> captured;
        monitor.onCapture = [&](const CapturedClip& clip) { captured.append(clip); };

        // Copied after construction but before start: start takes it as handled.
        pasteboard.copyFromOtherProgram(textContent(QStringLiteral("old")));
        // start re-reads the change count, so "old", copied after construction, also counts as
        // handled and the timer skips it.
        monitor.start();
        QVERIFY(monitor.isRunning());
        QTest::qWait(60);
        QVERIFY(captured.isEmpty());

        // refresh ignores the change count and reads "old" at once.
        monitor.refresh();
        QCOMPARE(captured.size(), 1);
        QCOMPARE(captured.last().plainText, QStringLiteral("old"));

        pasteboard.copyFromOtherProgram(textContent(QStringLiteral("new")));
        // No manual poll: only the running timer can find "new".
        QTRY_COMPARE(captured.size(), 2);
        QCOMPARE(captured.last().plainText, QStringLiteral("new"));

        monitor.stop();
        // A second stop has no further effect and leaves the monitor stopped.
        monitor.stop();
        QVERIFY(!monitor.isRunning());
        pasteboard.copyFromOtherProgram(textContent(QStringLiteral("while stopped")));
        QTest::qWait(60);
        QCOMPARE(captured.size(), 2);
    }

    // The change signal triggers the read at once; the timer (a minute here)
    // plays no part.
    void changeSignalReadsAtOnce() {
        InMemoryPasteboard pasteboard;
        // With signalling on, a copy queues a read for the event loop; the 60 s interval keeps the
        // timer from firing during the test.
        pasteboard.setSignalsChanges(true);
        PasteboardMonitor monitor(pasteboard, 60.0);
        QStringList captured;
        monitor.onCapture = [&](const CapturedClip& clip) { captured.append(*clip.plainText); };
        monitor.start();

        // Several signals of one change, all queued before the event loop
        // runs: one read.
        pasteboard.copyFromOtherProgram(textContent(QStringLiteral("a")));
        pasteboard.touch();
        pasteboard.touch();
        QCOMPARE(captured, QStringList());  // never read inside the signal
        QTRY_COMPARE_WITH_TIMEOUT(captured, QStringList{QStringLiteral("a")}, 1000);
        // Gives any further queued read time to run, proving the three signals led to a single
        // capture.
        QTest::qWait(20);
        QCOMPARE(captured.size(), 1);
        QCOMPARE(monitor.lastChangeCount(), pasteboard.changeCount());

        // Copies 200 ms apart are each read.
        pasteboard.copyFromOtherProgram(textContent(QStringLiteral("b")));
        QTest::qWait(200);
        pasteboard.copyFromOtherProgram(textContent(QStringLiteral("c")));
        QTRY_COMPARE_WITH_TIMEOUT(captured.size(), 3, 1000);
        QCOMPARE(captured.mid(1), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));

        // Our own write under the suppression window: absorbed, not read.
        PasteboardMonitor::suppress();
        // setString is the program's own write; the read is absorbed, yet lastChangeCount still
        // advances past it.
        pasteboard.setString(QStringLiteral("own"));
        QTest::qWait(20);
        QCOMPARE(captured.size(), 3);
        QCOMPARE(monitor.lastChangeCount(), pasteboard.changeCount());
        // Moves the clock past the window just opened, so later copies are not absorbed by it.
        m_time += 1.0;

        // Stopped (paused): the signal reads nothing, and start() takes what
        // came meanwhile as handled.
        monitor.stop();
        pasteboard.copyFromOtherProgram(textContent(QStringLiteral("while stopped")));
        QTest::qWait(20);
        QCOMPARE(captured.size(), 3);
        monitor.start();
        QTest::qWait(20);
        QCOMPARE(captured.size(), 3);
        pasteboard.copyFromOtherProgram(textContent(QStringLiteral("d")));
        QTRY_COMPARE_WITH_TIMEOUT(captured.size(), 4, 1000);
    }

    // A pasteboard that cannot signal is found by the timer alone.
    void withoutSignalOnlyTheTimerReads() {
        // Signalling is left off, so only a poll, here by hand since the 60 s timer cannot fire in
        // time, finds the copy.
        InMemoryPasteboard pasteboard;
        PasteboardMonitor monitor(pasteboard, 60.0);
        int captured = 0;
        monitor.onCapture = [&](const CapturedClip&) { ++captured; };
        monitor.start();
        pasteboard.copyFromOtherProgram(textContent(QStringLiteral("quiet")));
        QTest::qWait(50);
        QCOMPARE(captured, 0);
        monitor.poll();
        QCOMPARE(captured, 1);
    }

    // Each row opens a window at m_time, makes one change at changeAt and polls at each time in
    // pollsAt, then expects a number of captures.
    void suppressionWindow_data() {
        QTest::addColumn<bool>("ownWrite");      // the change is our own write, else another program's
        QTest::addColumn<double>("changeAt");    // seconds after the window opened
        QTest::addColumn<QList<double>>("pollsAt");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<int>("captures");

        QTest::newRow("own write absorbed") << true << 0.0 << QList<double>{0.35, 0.7, 1.05, 5.0} << false << 0;
        // The change is absorbed by the poll at 0.7 inside the window, and the polls at 1.05 and
        // 5.0 see no newer change count, so it is never captured.
        QTest::newRow("other change in the window absorbed for good")
            << false << 0.5 << QList<double>{0.7, 1.05, 5.0} << false << 0;
        QTest::newRow("forced poll in the window absorbs too")
            << false << 0.1 << QList<double>{0.2, 0.5} << true << 0;
        QTest::newRow("change after the window is captured")
            << false << 0.9 << QList<double>{0.35, 0.7, 1.05} << false << 1;
        // These two rows place the end of a default window between 0.7999 and 0.8001 s after
        // suppress().
        QTest::newRow("change just before the end absorbed")
            << false << 0.7998 << QList<double>{0.7999, 0.8002} << false << 0;
        QTest::newRow("change just after the end captured")
            << false << 0.8001 << QList<double>{0.7999, 0.8002} << false << 1;
    }

    // The change happens just before the first poll later than changeAt. For "change after the
    // window is captured": polls at 0.35 and 0.7 find nothing, the change lands at 0.9, and the
    // poll at 1.05 captures it, giving 1.
    void suppressionWindow() {
        QFETCH(bool, ownWrite);
        QFETCH(double, changeAt);
        QFETCH(QList<double>, pollsAt);
        QFETCH(bool, forced);
        QFETCH(int, captures);

        InMemoryPasteboard pasteboard;
        PasteboardMonitor monitor(pasteboard);
        int captured = 0;
        monitor.onCapture = [&](const CapturedClip&) { ++captured; };

        const TimePoint opened = m_time;
        PasteboardMonitor::suppress();
        bool changed = false;
        for (double at : pollsAt) {
            // changed makes the pasteboard change once only, however many polls follow changeAt.
            if (!changed && at > changeAt) {
                m_time = opened + changeAt;
                if (ownWrite) {
                    pasteboard.setString(QStringLiteral("from us"));
                } else {
                    pasteboard.copyFromOtherProgram(textContent(QStringLiteral("from them")));
                }
                changed = true;
            }
            m_time = opened + at;
            // forced picks refresh, so the window holds for reads that ignore the change count
            // too.
            forced ? monitor.refresh() : monitor.poll();
        }
        QCOMPARE(captured, captures);
        // Whether absorbed or captured, the monitor ends caught up with the pasteboard's change
        // count.
        QCOMPARE(monitor.lastChangeCount(), pasteboard.changeCount());
    }

    void laterWindowReplacesEarlier() {
        InMemoryPasteboard pasteboard;
        PasteboardMonitor monitor(pasteboard);
        int captured = 0;
        monitor.onCapture = [&](const CapturedClip&) { ++captured; };
        // The 0.1 s window replaces the 10 s one; if the longer one were kept, the poll 0.2 s
        // later would be absorbed and the count would stay 0.
        PasteboardMonitor::suppress(10.0);
        PasteboardMonitor::suppress(0.1);
        m_time += 0.2;
        pasteboard.copyFromOtherProgram(textContent(QStringLiteral("x")));
        monitor.poll();
        QCOMPARE(captured, 1);
    }

    void windowIsSharedByAllMonitors() {
        InMemoryPasteboard first;
        InMemoryPasteboard second;
        PasteboardMonitor a(first);
        PasteboardMonitor b(second);
        int captured = 0;
        a.onCapture = b.onCapture = [&](const CapturedClip&) { ++captured; };
        // suppress is static: one window covers both monitors even though they watch different
        // pasteboards.
        PasteboardMonitor::suppress();
        first.copyFromOtherProgram(textContent(QStringLiteral("a")));
        second.copyFromOtherProgram(textContent(QStringLiteral("b")));
        a.poll();
        b.poll();
        QCOMPARE(captured, 0);
    }
};

QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
