#pragma once

#include "clipboard/ClipboardContent.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace tessik {

// Reads a ClipboardContent (what the clipboard worker read of one
// selection) the way the Pasteboard interface reads: URLs from
// text/uri-list, the first decodable image, and the bytes for a type
// identifier under the MIME types PasteboardType maps it to. Pure functions
// of the value: usable on any thread, so capture work can run where the
// content was read.
namespace ClipboardContentView {

QList<QUrl> urls(const ClipboardContent& content);
std::optional<QImage> image(const ClipboardContent& content);
std::optional<QByteArray> data(const ClipboardContent& content, const QString& typeIdentifier);

} // namespace ClipboardContentView

} // namespace tessik
