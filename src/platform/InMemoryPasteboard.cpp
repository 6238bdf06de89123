#include "InMemoryPasteboard.h"

namespace tessik {

// Items are searched in order, and the first item holding the type wins. Lookup is an exact QMap
// key match.
std::optional<QByteArray> InMemoryPasteboard::data(const QString& typeIdentifier) const {
    for (const PasteboardItem& item : m_content.items) {
        const auto found = item.constFind(typeIdentifier);
        if (found != item.constEnd()) {
            return *found;
        }
    }
    return std::nullopt;
}

void InMemoryPasteboard::write(const QString& operation, Content content) {
    m_content = std::move(content);
    // The log copies the content just stored, so a later write leaves this entry unchanged.
    m_writes.append(Write{operation, m_content});
    changed();
}

void InMemoryPasteboard::touch() {
    changed();
}

void InMemoryPasteboard::changed() {
    // The count grows even when signals are off, so a poller comparing changeCount() still sees
    // each change.
    ++m_changeCount;
    if (m_signalsChanges) {
        notifyChanged();
    }
}

void InMemoryPasteboard::setItems(const QList<PasteboardItem>& items) {
    write(QStringLiteral("setItems"), Content{items, {}, std::nullopt});
}

void InMemoryPasteboard::setURLs(const QList<QUrl>& urls) {
    write(QStringLiteral("setURLs"), Content{{}, urls, std::nullopt});
}

void InMemoryPasteboard::setImage(const QImage& image) {
    write(QStringLiteral("setImage"), Content{{}, {}, image});
}

void InMemoryPasteboard::setString(const QString& text) {
    write(QStringLiteral("setString"),
          Content{{PasteboardItem{{PasteboardType::utf8PlainText, text.toUtf8()}}}, {}, std::nullopt});
}

// No log entry is made here, which lets tests tell foreign copies from writes made through the
// interface.
void InMemoryPasteboard::copyFromOtherProgram(const Content& content) {
    m_content = content;
    changed();
}

} // namespace tessik
