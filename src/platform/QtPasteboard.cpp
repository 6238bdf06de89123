/*
 * Chooses how the system clipboard is reached and reads and writes it through QClipboard.
 * startWorker starts a clipboard worker only on X11 or Wayland. general() builds the shared
 * Pasteboard once per application: a WorkerPasteboard when a worker started, otherwise a
 * QtPasteboard. QtPasteboard bumps its change count on each dataChanged signal. Reads go through
 * the current QMimeData, and writes build a new QMimeData that replaces the clipboard.
 */
#include "QtPasteboard.h"

#include "platform/Logging.h"
#include "platform/WorkerPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace tessik {

namespace {

// The clipboard worker for the display the application runs on, or none
// (with the reason logged once) when Qt's clipboard must do.
std::unique_ptr<ClipboardWorker> startWorker() {
    const QString platform = QGuiApplication::platformName();
    const bool wayland = platform.startsWith(QLatin1String("wayland"));
    // Other platform names get no worker and no log line; Qt's clipboard is used for them.
    if (!wayland && platform != QLatin1String("xcb")) {
        return nullptr;
    }
    QString problem;
    std::unique_ptr<ClipboardWorker> worker =
        ClipboardWorker::start(wayland ? ClipboardWorker::Backend::Wayland : ClipboardWorker::Backend::X11, &problem);
    if (worker) {
        qCDebug(lcTessik, "Clipboard: %s on its own thread", qUtf8Printable(worker->backendName()));
    } else if (!wayland) {
        qCWarning(lcTessik, "Clipboard: reading through Qt's clipboard (%s)", qUtf8Printable(problem));
    } else {
        qCWarning(lcTessik,
                  "Clipboard: this compositor lets no program read the clipboard in the background (%s); "
                  "only copies made while a tessik window has the focus are recorded",
                  qUtf8Printable(problem));
    }
    return worker;
}

} // namespace

Pasteboard& Pasteboard::general() {
    // Parented to the application, so it goes when the clipboard does.
    static QPointer<QObject> instance;
    static Pasteboard* pasteboard = nullptr;
    // The QPointer becomes null once the application deletes the object, so a later call with a
    // new application builds another. The raw pointer is always set together with it.
    if (!instance) {
        Q_ASSERT_X(qGuiApp, "Pasteboard::general", "needs a QGuiApplication");
        if (std::unique_ptr<ClipboardWorker> worker = startWorker()) {
            // On X11 the worker only reads; Qt's clipboard serves our writes.
            QtPasteboard* writer = worker->backendName().startsWith(QLatin1String("X11"))
                                       ? new QtPasteboard(qGuiApp)
                                       : nullptr;
            auto* own = new WorkerPasteboard(std::move(worker), writer, qGuiApp);
            instance = own;
            pasteboard = own;
        } else {
            auto* qt = new QtPasteboard(qGuiApp);
            instance = qt;
            pasteboard = qt;
        }
    }
    return *pasteboard;
}

QtPasteboard::QtPasteboard(QObject* parent)
    : QObject(parent), m_clipboard(QGuiApplication::clipboard()) {
    // On X11 the signal comes from XFixes as soon as another program takes
    // the clipboard over.
    connect(m_clipboard, &QClipboard::dataChanged, this, [this] {
        // Every dataChanged counts, whoever caused it, so the count only ever grows.
        ++m_changeCount;
        notifyChanged();
    });
}

const QMimeData* QtPasteboard::current() const {
    // The result may be null, and every reader checks for that.
    return m_clipboard->mimeData(QClipboard::Clipboard);
}

QList<QUrl> QtPasteboard::urls() const {
    const QMimeData* mime = current();
    if (!mime || !mime->hasUrls()) {
        return {};
    }
    return mime->urls();
}

std::optional<QImage> QtPasteboard::image() const {
    const QMimeData* mime = current();
    if (!mime || !mime->hasImage()) {
        return std::nullopt;
    }
    QImage image = qvariant_cast<QImage>(mime->imageData());
    // hasImage can be true while the conversion still yields a null image; that is reported as
    // none.
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

std::optional<QByteArray> QtPasteboard::data(const QString& typeIdentifier) const {
    const QMimeData* mime = current();
    if (!mime) {
        return std::nullopt;
    }
    // MIME types compare without regard to case; ask for the spelling the
    // owner offers.
    const QStringList formats = mime->formats();
    // The outer loop runs over preferred types, so the most preferred type wins even when the
    // owner lists it after others.
    for (const QString& type : PasteboardType::mimeTypesForReading(typeIdentifier)) {
        for (const QString& offered : formats) {
            if (offered.compare(type, Qt::CaseInsensitive) == 0) {
                return mime->data(offered);
            }
        }
    }
    return std::nullopt;
}

void QtPasteboard::replace(QMimeData* mime) {
    if (mime) {
        // The clipboard takes ownership of the QMimeData, which is why callers allocate it with
        // new and never delete it.
        m_clipboard->setMimeData(mime, QClipboard::Clipboard);
    } else {
        m_clipboard->clear(QClipboard::Clipboard);
    }
}

void QtPasteboard::setItems(const QList<PasteboardItem>& items) {
    if (items.isEmpty()) {
        replace(nullptr);
        return;
    }
    auto* mime = new QMimeData;
    for (const PasteboardItem& item : items) {
        for (auto it = item.constBegin(); it != item.constEnd(); ++it) {
            const QString type = PasteboardType::mimeTypeForWriting(it.key());
            // A QMimeData holds one entry per format, so the first item to offer a type wins and
            // later items are skipped for it.
            if (mime->hasFormat(type)) {
                continue;
            }
            mime->setData(type, it.value());
            if (it.key() == PasteboardType::utf8PlainText) {
                // Plain "text/plain" is what X11 programs ask for (UTF8_STRING).
                mime->setText(QString::fromUtf8(it.value()));
            }
        }
    }
    replace(mime);
}

void QtPasteboard::setURLs(const QList<QUrl>& urls) {
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    replace(mime);
}

void QtPasteboard::setImage(const QImage& image) {
    auto* mime = new QMimeData;
    mime->setImageData(image);
    replace(mime);
}

void QtPasteboard::setString(const QString& text) {
    // A text write therefore goes through setItems and also gets the plain text/plain entry.
    setItems({PasteboardItem{{PasteboardType::utf8PlainText, text.toUtf8()}}});
}

bool QtPasteboard::ownsContent() const {
    // True while the last setMimeData from this process is still the clipboard content.
    return m_clipboard->ownsClipboard();
}

} // namespace tessik
