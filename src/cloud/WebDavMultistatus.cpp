#include "WebDavMultistatus.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace tessik::WebDavMultistatus {

namespace {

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
    return parts.size() >= 2 && parts.at(1).startsWith(QLatin1Char('2'));
}

} // namespace

QByteArray propfindBody() {
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/><d:resourcetype/></d:prop></d:propfind>\n");
}

std::optional<QList<Entry>> parse(const QByteArray& body) {
    QXmlStreamReader xml(body);
    QList<Entry> entries;
    bool sawMultistatus = false;
    std::optional<Entry> current;
    // Within one response, properties come in propstat blocks each with its
    // own status; only properties of a 2xx block count.
    QByteArray pendingEtag;
    bool pendingCollection = false;
    bool anySuccess = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && xml.namespaceUri() == kDav) {
            const auto name = xml.name();
            if (name == QLatin1String("multistatus")) {
                sawMultistatus = true;
            } else if (name == QLatin1String("response")) {
                current = Entry{};
                anySuccess = false;
            } else if (current && name == QLatin1String("href")) {
                current->href = xml.readElementText().trimmed();
                current->name = lastSegment(current->href);
            } else if (current && name == QLatin1String("propstat")) {
                pendingEtag.clear();
                pendingCollection = false;
            } else if (current && name == QLatin1String("getetag")) {
                pendingEtag = xml.readElementText().trimmed().toUtf8();
            } else if (current && name == QLatin1String("collection")) {
                pendingCollection = true;
            } else if (current && name == QLatin1String("status")) {
                const bool ok = isSuccess(xml.readElementText().trimmed());
                // A status directly inside response (no propstat) speaks
                // for the resource; inside propstat for its properties.
                if (ok) {
                    anySuccess = true;
                    if (!pendingEtag.isEmpty()) {
                        current->etag = pendingEtag;
                    }
                    current->isCollection = current->isCollection || pendingCollection;
                }
                pendingEtag.clear();
                pendingCollection = false;
            }
        } else if (token == QXmlStreamReader::EndElement && xml.namespaceUri() == kDav &&
                   xml.name() == QLatin1String("response") && current) {
            current->found = anySuccess;
            if (!current->href.isEmpty()) {
                entries.append(*current);
            }
            current.reset();
        }
    }
    if (xml.hasError() || !sawMultistatus) {
        return std::nullopt;
    }
    return entries;
}

} // namespace tessik::WebDavMultistatus
