#include "PasteboardMonitor.h"

#include <cmath>

namespace tessik {

namespace {

// One suppression window for the whole process; touched on the main thread
// only.
struct Suppression {
    std::optional<TimePoint> until;
    Clock clock = &tessik::now;
};

Suppression& suppression() {
    static Suppression shared;
    return shared;
}

} // namespace

PasteboardMonitor::PasteboardMonitor(Pasteboard& pasteboard, double interval, QObject* parent)
    : QObject(parent),
      m_pasteboard(pasteboard),
      m_interval(interval),
      m_lastChangeCount(pasteboard.changeCount()) {
    m_timer.setTimerType(Qt::PreciseTimer);
    // The timer is a member: a tick can never reach a monitor that is gone.
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(false); });
    connect(&pasteboard.changes(), &PasteboardChanges::changed, this,
            &PasteboardMonitor::changeSignalled);
}

void PasteboardMonitor::changeSignalled() {
    if (!m_timer.isActive() || m_signalledPollPending) {
        return;
    }
    m_signalledPollPending = true;
    // Queued rather than direct: the signal may come from inside a write
    // (ours, under a suppression window opened just before) or from the
    // platform's event handling, and several signals of one change that are
    // already queued are then answered by one read.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_signalledPollPending = false;
            if (m_timer.isActive()) {
                poll(false);
            }
        },
        Qt::QueuedConnection);
}

void PasteboardMonitor::start() {
    m_timer.stop();
    m_lastChangeCount = m_pasteboard.changeCount();
    m_timer.start(std::max(1, static_cast<int>(std::lround(m_interval * 1000.0))));
}

void PasteboardMonitor::stop() {
    m_timer.stop();
}

void PasteboardMonitor::suppress(double seconds) {
    Suppression& window = suppression();
    window.until = window.clock() + seconds;
}

void PasteboardMonitor::setClock(Clock clock) {
    suppression().clock = clock ? std::move(clock) : Clock(&tessik::now);
}

void PasteboardMonitor::poll(bool forced) {
    Suppression& window = suppression();
    if (window.until) {
        if (window.clock() < *window.until) {
            m_lastChangeCount = m_pasteboard.changeCount();
            return;
        }
        window.until.reset();
    }
    const qint64 count = m_pasteboard.changeCount();
    if (!forced && count == m_lastChangeCount) {
        return;
    }
    m_lastChangeCount = count;
    if (onOffer) {
        if (std::optional<PasteboardOffer> offer = readOffer()) {
            onOffer(std::move(*offer));
        }
        return;
    }
    std::optional<CapturedClip> clip = captureCurrent();
    if (clip && onCapture) {
        onCapture(*clip);
    }
}

bool PasteboardMonitor::isConcealed() const {
    if (m_pasteboard.data(PasteboardType::concealed)) {
        return true;
    }
    const std::optional<QByteArray> hint = m_pasteboard.data(PasteboardType::passwordManagerHint);
    return hint && hint->trimmed() == "secret";
}

std::optional<CapturedClip> PasteboardMonitor::captureCurrent() const {
    const std::optional<PasteboardOffer> offer = readOffer();
    return offer ? offer->toClip() : std::nullopt;
}

std::optional<PasteboardOffer> PasteboardMonitor::readOffer() const {
    if (isConcealed()) {
        return std::nullopt;
    }
    using Kind = PasteboardOffer::Kind;
    PasteboardOffer offer;

    for (const QUrl& url : m_pasteboard.urls()) {
        if (url.isLocalFile()) {
            offer.fileURLs.append(url);
        }
    }
    if (!offer.fileURLs.isEmpty()) {
        offer.kind = Kind::files;
        return offer;
    }

    for (const QString& type : {PasteboardType::compuserveGif, PasteboardType::gif,
                                PasteboardType::png, PasteboardType::jpeg}) {
        // An owner that fails to convert its data hands over no bytes: that
        // is no image, and reading on finds what else it offers.
        std::optional<QByteArray> bytes = m_pasteboard.data(type);
        if (bytes && !bytes->isEmpty()) {
            offer.kind = Kind::imageBytes;
            offer.imageBytes = std::move(*bytes);
            return offer;
        }
    }

    if (std::optional<QImage> image = m_pasteboard.image()) {
        // Encoded as PNG by whoever turns the offer into a clip. A null
        // image is no image: reading goes on to the text.
        if (!image->isNull()) {
            offer.kind = Kind::imageObject;
            offer.image = std::move(*image);
            return offer;
        }
    }

    // Decoded where the offer becomes a clip: a long text is not decoded on
    // the reading thread.
    std::optional<QByteArray> text = m_pasteboard.data(PasteboardType::utf8PlainText);
    std::optional<QByteArray> richData = m_pasteboard.data(PasteboardType::rtf);
    if (!richData) {
        richData = m_pasteboard.data(PasteboardType::html);
    }
    if (text) {
        offer.kind = Kind::text;
        offer.text = std::move(*text);
        offer.richData = std::move(richData);
        return offer;
    }
    if (richData) {
        offer.kind = Kind::richDataOnly;
        offer.richData = std::move(richData);
        return offer;
    }

    if (const std::optional<QUrl> url = m_pasteboard.url()) {
        if (url->scheme().startsWith(QLatin1String("http"))) {
            offer.kind = Kind::webAddress;
            offer.url = *url;
            return offer;
        }
    }
    return std::nullopt;
}

} // namespace tessik
