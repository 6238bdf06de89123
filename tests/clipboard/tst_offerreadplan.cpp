// Which types of an offer are read, in which order, and where reading stops.
#include "clipboard/OfferReadPlan.h"

#include <QTest>

using namespace tessik;

using Replies = QMap<QString, QByteArray>;  // a missing type is a failed read

// Feeds OfferReadPlan a list of offered types, answers each next() from a table, and checks which
// types were asked for and in what order.
class TestOfferReadPlan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row holds the offered types, what reading each returns (a missing key is a failed read,
    // an empty value is empty data), and the exact sequence of types the plan must request.
    void readsOnlyWhatCaptureNeeds_data() {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<QStringList>("reads");

        // The marker's value secret ends the plan after the marker, so the text is never
        // requested.
        QTest::newRow("secret marker stops before the text")
            << QStringList{"text/plain", "x-kde-passwordManagerHint"}
            << Replies{{"x-kde-passwordManagerHint", "secret\n"}, {"text/plain", "pw"}}
            << QStringList{"x-kde-passwordManagerHint"};
        // The concealed type makes the plan request nothing, not even text/plain.
        QTest::newRow("concealed type: nothing read") << QStringList{"text/plain", "application/x-nspasteboard-concealed-type"}
                                                      << Replies{{"text/plain", "pw"}} << QStringList{};
        QTest::newRow("other marker reads on")
            << QStringList{"x-kde-passwordManagerHint", "text/plain"}
            << Replies{{"x-kde-passwordManagerHint", "public"}, {"text/plain", "t"}}
            << QStringList{"x-kde-passwordManagerHint", "text/plain"};
        // A uri-list holding a file: URL ends reading; the next row's list holds a web address and
        // reading goes on to the text.
        QTest::newRow("file list stops") << QStringList{"text/plain", "text/uri-list", "image/png"}
                                         << Replies{{"text/uri-list", "file:///a\r\n"}} << QStringList{"text/uri-list"};
        QTest::newRow("web list reads on to the text")
            << QStringList{"text/uri-list", "text/plain"}
            << Replies{{"text/uri-list", "https://x/\r\n"}, {"text/plain", "https://x/"}}
            << QStringList{"text/uri-list", "text/plain"};
        // Only one image is read, and image/gif is asked for first even though image/png is
        // offered before it.
        QTest::newRow("gif first, one image only")
            << QStringList{"image/png", "image/gif", "image/bmp", "text/plain"}
            << Replies{{"image/gif", "GIF89a"}} << QStringList{"image/gif"};
        // An empty image read, like a failed one in the next row, makes the plan try the next
        // format or fall through to text.
        QTest::newRow("empty png falls to jpeg")
            << QStringList{"image/jpeg", "image/png"} << Replies{{"image/png", ""}, {"image/jpeg", "J"}}
            << QStringList{"image/png", "image/jpeg"};
        QTest::newRow("failed png falls to text")
            << QStringList{"image/png", "text/plain"} << Replies{{"text/plain", "t"}}
            << QStringList{"image/png", "text/plain"};
        // Of three image types offered, only image/bmp is requested.
        QTest::newRow("twenty image formats, one asked") << QStringList{"image/x-xcf", "image/tiff", "image/bmp"}
                                                         << Replies{{"image/bmp", "BM"}} << QStringList{"image/bmp"};
        // The utf-8 text/plain name is read instead of text/plain, and rtf instead of html, so
        // neither text/plain nor html is asked for.
        QTest::newRow("utf-8 text preferred, rtf beats html")
            << QStringList{"text/html", "text/plain", "text/plain;charset=utf-8", "application/rtf"}
            << Replies{{"text/plain;charset=utf-8", "t"}, {"application/rtf", "r"}, {"text/html", "h"}}
            << QStringList{"text/plain;charset=utf-8", "application/rtf"};
        QTest::newRow("html when no rtf") << QStringList{"UTF8_STRING", "text/html"}
                                          << Replies{{"UTF8_STRING", "t"}, {"text/html", "h"}}
                                          << QStringList{"UTF8_STRING", "text/html"};
        // Types the plan does not know produce an empty read list.
        QTest::newRow("unknown types only") << QStringList{"application/x-thing", "SAVE_TARGETS"} << Replies{}
                                            << QStringList{};
    }

    void readsOnlyWhatCaptureNeeds() {
        QFETCH(QStringList, offered);
        QFETCH(Replies, replies);
        QFETCH(QStringList, reads);
        OfferReadPlan plan(offered);
        QStringList actual;
        // Loops until next() returns nullopt; each type is recorded before the following call,
        // with a missing reply passed as nullopt.
        while (const std::optional<QString> type = plan.next()) {
            actual.append(*type);
            // A plan asking for more types than were offered must have repeated one.
            QVERIFY2(actual.size() <= offered.size(), "a type was asked for twice");
            plan.record(*type, replies.contains(*type) ? std::optional<QByteArray>(replies.value(*type))
                                                       : std::nullopt);
        }
        QCOMPARE(actual, reads);
        // The captured content keeps the whole offered list, including types that were never read.
        QCOMPARE(plan.content().offered, offered);
    }

    // Text read under any of its names is found under the UTF-8 name; a
    // marker longer than a word is not read whole.
    void textAndLimits() {
        // Recording under UTF8_STRING makes the content answer a lookup under the utf-8 text/plain
        // name.
        OfferReadPlan plan({QStringLiteral("UTF8_STRING")});
        const auto type = plan.next();
        QVERIFY(type);
        plan.record(*type, QByteArray("x"));
        QVERIFY(plan.content().find(QStringLiteral("text/plain;charset=utf-8")));
        // Markers are limited to maxMarkerBytes; on a fresh plan, rtf is limited to maxReadBytes -
        // 1.
        QCOMPARE(plan.limitFor(QStringLiteral("x-kde-passwordManagerHint")), ClipboardLimits::maxMarkerBytes);
        QCOMPARE(plan.limitFor(QStringLiteral("text/rtf")), ClipboardLimits::maxReadBytes - 1);
    }

    // The types of one offer share one budget: after a large text, the rich
    // data may only fill what is left.
    void oneBudgetPerOffer() {
        OfferReadPlan plan({QStringLiteral("text/plain"), QStringLiteral("text/html")});
        QCOMPARE(plan.next(), std::optional<QString>(QStringLiteral("text/plain")));
        plan.record(QStringLiteral("text/plain"), QByteArray(1000, 't'));
        QCOMPARE(plan.next(), std::optional<QString>(QStringLiteral("text/html")));
        // After 1000 bytes of text, html may use maxReadBytes - 1000.
        QCOMPARE(plan.limitFor(QStringLiteral("text/html")), ClipboardLimits::maxReadBytes - 1000);
    }
};

QTEST_GUILESS_MAIN(TestOfferReadPlan)
#include "tst_offerreadplan.moc"
