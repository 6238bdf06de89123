#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QXmlStreamReader>

#include <optional>

namespace tessik::WebDavMultistatus {

// One resource of a PROPFIND answer.
struct Entry {
    QString href;   // as sent (percent-encoded path or URL)
    QString name;   // the last path segment, decoded ("" for the root)
    bool isCollection = false;
    QByteArray etag;  // as sent, quotes included; empty when none was given
    bool found = true;  // the properties came with a 2xx status
};

// The body PROPFIND sends: the ETag and the resource type of each member.
QByteArray propfindBody();

// Reads a 207 Multi-Status body as it arrives, holding only the entries and
// the element being read: nesting deeper than kMaxDepth, more than
// maxEntries responses or a text longer than kMaxText are refused at once.
// Not thread-safe; one per answer.
class Parser {
public:
    static constexpr int kMaxDepth = 32;
    static constexpr qsizetype kMaxText = 8 * 1024;

    explicit Parser(qsizetype maxEntries) : m_maxEntries(maxEntries) {}

    // Takes the next piece of the body; false once the body is refused (see
    // error()), after which more pieces are ignored.
    bool feed(const QByteArray& piece);
    // The entries, once the whole body was fed; none when it is not
    // well-formed DAV XML or was refused.
    std::optional<QList<Entry>> finish();
    // Why the body was refused, for the user.
    QString error() const { return m_error; }

private:
    bool step();
    void fail(const QString& why);

    QXmlStreamReader m_xml;
    qsizetype m_maxEntries;
    QList<Entry> m_entries;
    QString m_error;
    int m_depth = 0;
    bool m_ended = false;
    bool m_sawMultistatus = false;
    std::optional<Entry> m_current;
    // Within one response, properties come in propstat blocks each with its
    // own status; only properties of a 2xx block count.
    QByteArray m_pendingEtag;
    bool m_pendingCollection = false;
    bool m_anySuccess = false;
    QString m_textElement;  // the DAV element whose text is being read
    QString m_text;
};

// The whole body at once, without a limit on entries (tests, small
// answers). None when it is not well-formed DAV XML or nests too deep.
std::optional<QList<Entry>> parse(const QByteArray& body);

} // namespace tessik::WebDavMultistatus
