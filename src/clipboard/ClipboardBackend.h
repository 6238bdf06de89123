#pragma once

#include "clipboard/ClipboardContent.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tessik {

// One connection to the display server's clipboard, owned by the clipboard
// worker and used only on its thread.
//
// After open() succeeded, every new selection of another program is read
// (see OfferReader) and reported by contentChanged(); the selection found at
// open() is reported (once read, possibly after open() returned) with
// `initial` set, unless a newer selection replaced it first. Selections this backend set itself
// are not read back. write() makes the given content the selection and
// serves it to other programs until one of them takes the selection.
class ClipboardBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Connects; on failure says why (no server, no data control, ...).
    virtual std::optional<QString> open() = 0;
    virtual void write(const tessik::ClipboardWrite& content) = 0;
    // A short name for logs ("wayland data control (ext)", ...).
    virtual QString name() const = 0;

Q_SIGNALS:
    void contentChanged(const tessik::ClipboardContent& content, bool initial);
    // The connection broke; no more changes will come.
    void lost(const QString& reason);
};

} // namespace tessik
