#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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

// Reads a 207 Multi-Status body. None when it is not well-formed DAV XML.
// Bounded by the input: entries without an href are skipped.
std::optional<QList<Entry>> parse(const QByteArray& body);

} // namespace tessik::WebDavMultistatus
