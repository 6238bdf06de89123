/*
 * Parses a WebDAV multistatus body (the PROPFIND answer) incrementally: `feed` takes pieces as
 * they arrive, `step` handles one XML token at a time, and each DAV `response` becomes an Entry
 * with href, last path segment, ETag, collection flag and whether any status was 2xx. `finish`
 * returns the entries only if no error was recorded, a `multistatus` element was seen and the root
 * element closed. `parse` does the same for a whole body with no entry limit.
 */
#include "WebDavMultistatus.h"

#include <QUrl>

#include <limits>

namespace tessik::WebDavMultistatus {

namespace {

// Elements are matched by namespace URI, not prefix, so "d:", "D:" or a default namespace all
// work; elements outside DAV are skipped.
const QString kDav = QStringLiteral("DAV:");

QString lastSegment(const QString& href) {
    // An href is a path or a full URL; either way its path ends in the
    // member's name (collections with a "/").
    QString path = QUrl(href).path(QUrl::FullyDecoded);
    if (path.isEmpty()) {
        path = QUrl::fromPercentEncoding(href.toUtf8());
    }
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isSuccess(const QString& statusLine) {
    // "HTTP/1.1 200 OK"
    const QStringList parts = statusLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "HTTP/1.1 207 Multi-Status" counts as success; "HTTP/1.1 404 Not Found" or a line with one
    // part does not.
    return parts.size() >= 2 && parts.at(1).startsWith(QLatin1Char('2'));
}

bool isTextElement(QStringView name) {
    return name == QLatin1String("href") || name == QLatin1String("getetag") ||
           name == QLatin1String("status");
}

} // namespace

QByteArray propfindBody() {
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/><d:resourcetype/></d:prop></d:propfind>\n");
}

void Parser::fail(const QString& why) {
    // Only the first reason is kept, so later failures never mask the cause.
    if (m_error.isEmpty()) {
        m_error = why;
    }
}

bool Parser::feed(const QByteArray& piece) {
    if (!m_error.isEmpty()) {
        return false;
    }
    m_xml.addData(piece);
    while (step()) {
    }
    return m_error.isEmpty();
}

// One token; false when the data ran out or the body was refused.
bool Parser::step() {
    if (m_ended) {
        return false;
    }
    const auto token = m_xml.readNext();
    if (m_xml.hasError()) {
        // A premature end only means this piece ran out mid-document; the reader resumes on the
        // next `feed`.
        if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
            fail(QStringLiteral("服务器的文件列表无法读取"));
        }
        return false;
    }
    switch (token) {
    case QXmlStreamReader::StartElement: {
        // Depth counts every element, DAV or not, so the nesting bound covers foreign elements
        // too.
        if (++m_depth > kMaxDepth) {
            fail(QStringLiteral("服务器的文件列表嵌套过深"));
            return false;
        }
        if (m_xml.namespaceUri() != kDav) {
            break;
        }
        const auto name = m_xml.name();
        if (name == QLatin1String("multistatus")) {
            m_sawMultistatus = true;
        } else if (name == QLatin1String("response")) {
            // Checked as a response opens, so at most m_maxEntries entries are ever held.
            if (m_entries.size() >= m_maxEntries) {
                fail(QStringLiteral("服务器的文件列表过长（超过 %1 项）").arg(m_maxEntries));
                return false;
            }
            m_current = Entry{};
            m_anySuccess = false;
        } else if (m_current && name == QLatin1String("propstat")) {
            // Each propstat starts clean so a failed propstat's ETag or collection flag cannot
            // leak into another.
            m_pendingEtag.clear();
            m_pendingCollection = false;
        } else if (m_current && name == QLatin1String("collection")) {
            m_pendingCollection = true;
        } else if (m_current && isTextElement(name)) {
            m_textElement = name.toString();
            m_text.clear();
        }
        break;
    }
    case QXmlStreamReader::Characters:
        if (!m_textElement.isEmpty()) {
            if (m_text.size() + m_xml.text().size() > kMaxText) {
                fail(QStringLiteral("服务器的文件列表无法读取"));
                return false;
            }
            m_text += m_xml.text();
        }
        break;
    case QXmlStreamReader::EndElement: {
        // Once the root closes, `m_ended` stops all further tokens; anything after the root is not
        // read.
        if (--m_depth == 0) {
            m_ended = true;  // the root closed: the document is whole
        }
        if (m_xml.namespaceUri() != kDav) {
            break;
        }
        const auto name = m_xml.name();
        if (!m_textElement.isEmpty() && name == m_textElement && m_current) {
            const QString text = m_text.trimmed();
            if (name == QLatin1String("href")) {
                m_current->href = text;
                m_current->name = lastSegment(text);
            } else if (name == QLatin1String("getetag")) {
                // The ETag stays pending until its propstat's status is known; a "404" propstat
                // discards it.
                m_pendingEtag = text.toUtf8();
            } else {
                // A status directly inside response (no propstat) speaks
                // for the resource; inside propstat for its properties.
                if (isSuccess(text)) {
                    m_anySuccess = true;
                    if (!m_pendingEtag.isEmpty()) {
                        m_current->etag = m_pendingEtag;
                    }
                    // The collection flag is ORed across successful propstats.
                    m_current->isCollection = m_current->isCollection || m_pendingCollection;
                }
                m_pendingEtag.clear();
                m_pendingCollection = false;
            }
            m_textElement.clear();
            m_text.clear();
        } else if (name == QLatin1String("response") && m_current) {
            m_current->found = m_anySuccess;
            // A response without an href has no name to report and is dropped.
            if (!m_current->href.isEmpty()) {
                m_entries.append(*m_current);
            }
            m_current.reset();
        }
        break;
    }
    case QXmlStreamReader::EndDocument:
        m_ended = true;
        return false;
    default:
        break;
    }
    return true;
}

std::optional<QList<Entry>> Parser::finish() {
    // A truncated body never closes its root, so it yields nullopt rather than a partial list.
    if (!m_error.isEmpty() || !m_sawMultistatus || !m_ended) {
        return std::nullopt;
    }
    return std::move(m_entries);
}

std::optional<QList<Entry>> parse(const QByteArray& body) {
    Parser parser(std::numeric_limits<qsizetype>::max());
    parser.feed(body);
    return parser.finish();
}

} // namespace tessik::WebDavMultistatus
