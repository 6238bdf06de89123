/*
 * Reads answer from the writer while it owns the clipboard, otherwise from the content the worker
 * last handed over. Each setter first tries the writer through writeThrough. Without a writer, the
 * setter turns its input into an ordered list of MIME type and byte pairs. replace keeps that list
 * as our own content and hands it to the worker. Every write, and every received content except
 * the initial one, raises the change count and fires the change signal.
 */
#include "WorkerPasteboard.h"

#include "platform/ClipboardContentView.h"

#include <QBuffer>

namespace tessik {

namespace {

const QString kUtf8Text = QStringLiteral("text/plain;charset=utf-8");
const QString kUriList = QStringLiteral("text/uri-list");

// Programs ask for text under these names too; each gets the UTF-8 bytes.
const QStringList kTextAliases = {QStringLiteral("text/plain"), QStringLiteral("UTF8_STRING"),
                                  QStringLiteral("STRING"), QStringLiteral("TEXT")};

// Case-insensitive, so "TEXT/HTML" from a later item is dropped when "text/html" is already
// offered; the list keeps first-offer order.
void offer(ClipboardWrite& write, const QString& type, const QByteArray& bytes) {
    for (const auto& entry : write) {
        if (entry.first.compare(type, Qt::CaseInsensitive) == 0) {
            return;  // the first item offering a type wins
        }
    }
    write.append({type, bytes});
}

} // namespace

WorkerPasteboard::WorkerPasteboard(std::unique_ptr<ClipboardWorker> worker, Pasteboard* writer, QObject* parent)
    : QObject(parent), m_worker(std::move(worker)), m_writer(writer) {
    // Queued: emitted on the worker thread, handled here in order.
    connect(m_worker.get(), &ClipboardWorker::contentChanged, this, &WorkerPasteboard::received,
            Qt::QueuedConnection);
}

WorkerPasteboard::~WorkerPasteboard() = default;

const Pasteboard* WorkerPasteboard::ownWrite() const {
    // Qt holds what it serves for us: reading it waits for nobody.
    return m_writer && m_writer->ownsContent() ? m_writer : nullptr;
}

bool WorkerPasteboard::ownsContent() const {
    // Without a writer, ownership means our last write is still held and offered something; an
    // empty write (setURLs with no URLs) does not count.
    return m_writer ? m_writer->ownsContent() : m_content.ours && !m_content.isEmpty();
}

void WorkerPasteboard::received(const ClipboardContent& content, bool initial) {
    if (m_writer && m_writer->ownsContent()) {
        return;  // our write, read back from the display server
    }
    m_content = content;
    // Start-up content is kept for reads but is not a change, so the count stays 0 and no signal
    // fires.
    if (initial) {
        return;
    }
    ++m_changeCount;
    notifyChanged();
}

QList<QUrl> WorkerPasteboard::urls() const {
    if (const Pasteboard* own = ownWrite()) {
        return own->urls();
    }
    return ClipboardContentView::urls(m_content);
}

std::optional<QImage> WorkerPasteboard::image() const {
    if (const Pasteboard* own = ownWrite()) {
        return own->image();
    }
    return ClipboardContentView::image(m_content);
}

std::optional<QByteArray> WorkerPasteboard::data(const QString& typeIdentifier) const {
    if (const Pasteboard* own = ownWrite()) {
        return own->data(typeIdentifier);
    }
    return ClipboardContentView::data(m_content, typeIdentifier);
}

ClipboardWrite WorkerPasteboard::writeForItems(const QList<PasteboardItem>& items) {
    ClipboardWrite write;
    for (const PasteboardItem& item : items) {
        for (auto it = item.constBegin(); it != item.constEnd(); ++it) {
            const QString type = PasteboardType::mimeTypeForWriting(it.key());
            offer(write, type, it.value());
        }
    }
    // Text aliases go after every real type, so richer types keep their
    // place in the order.
    for (const auto& entry : ClipboardWrite(write)) {
        if (entry.first == kUtf8Text) {
            for (const QString& alias : kTextAliases) {
                offer(write, alias, entry.second);
            }
        }
    }
    return write;
}

void WorkerPasteboard::replace(const ClipboardWrite& write) {
    ClipboardContent content;
    // Marked ours and filled from the write itself, so reads and ownsContent answer at once
    // without waiting for the worker to report back.
    content.ours = true;
    for (const auto& entry : write) {
        content.offered.append(entry.first);
        content.data.append(entry);
    }
    m_content = content;
    m_worker->write(write);
    wrote();
}

bool WorkerPasteboard::writeThrough(const std::function<void(Pasteboard&)>& write) {
    if (!m_writer) {
        return false;
    }
    write(*m_writer);
    // Cleared so content from before this write is not served after the writer stops owning the
    // clipboard; the worker's next report refills it.
    m_content = ClipboardContent{};
    wrote();
    return true;
}

void WorkerPasteboard::wrote() {
    ++m_changeCount;
    notifyChanged();
}

void WorkerPasteboard::setItems(const QList<PasteboardItem>& items) {
    if (writeThrough([&](Pasteboard& writer) { writer.setItems(items); })) {
        return;
    }
    replace(writeForItems(items));
}

void WorkerPasteboard::setURLs(const QList<QUrl>& urls) {
    if (writeThrough([&](Pasteboard& writer) { writer.setURLs(urls); })) {
        return;
    }
    QByteArray list;
    for (const QUrl& url : urls) {
        // Each URL ends in CRLF, so two URLs give "a\r\nb\r\n"; no URLs writes an empty offering.
        list += url.toEncoded() + "\r\n";
    }
    replace(urls.isEmpty() ? ClipboardWrite{} : ClipboardWrite{{kUriList, list}});
}

void WorkerPasteboard::setImage(const QImage& image) {
    if (writeThrough([&](Pasteboard& writer) { writer.setImage(image); })) {
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A null image or a failed PNG encoding still replaces the clipboard, with nothing offered.
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        replace({});
        return;
    }
    replace({{QStringLiteral("image/png"), png}});
}

void WorkerPasteboard::setString(const QString& text) {
    // Going through setItems gives text the aliases on the worker path and uses the writer's
    // setItems otherwise.
    setItems({PasteboardItem{{PasteboardType::utf8PlainText, text.toUtf8()}}});
}

} // namespace tessik
