#pragma once

#include "clipboard/ClipboardContent.h"
#include "clipboard/ClipboardWorker.h"
#include "platform/Pasteboard.h"

#include <QObject>

#include <memory>

namespace tessik {

// The system clipboard through the clipboard worker (our own connection to
// the display server, see ClipboardWorker).
//
// The worker reads every new selection of another program off the main
// thread and hands the result here, queued and in order; that makes the
// change count grow and the change signal fire. Reads answer from the last
// content handed over, so they never wait for another program. The content
// found at start counts as known (no change). Writes update the content
// here at once (the count grows, as for any change) and are served to other
// programs by the worker.
//
// Type identifiers map to MIME types as PasteboardType says; text is
// offered under the names GTK, Qt and X11-minded programs ask for. Main
// thread only.
class WorkerPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit WorkerPasteboard(std::unique_ptr<ClipboardWorker> worker, QObject* parent = nullptr);
    ~WorkerPasteboard() override;

    qint64 changeCount() const override { return m_changeCount; }

    QList<QUrl> urls() const override;
    std::optional<QImage> image() const override;
    std::optional<QByteArray> data(const QString& typeIdentifier) const override;

    void setItems(const QList<PasteboardItem>& items) override;
    void setURLs(const QList<QUrl>& urls) override;
    void setImage(const QImage& image) override;
    void setString(const QString& text) override;

    bool ownsContent() const override { return m_content.ours && !m_content.isEmpty(); }

    ClipboardWorker& worker() { return *m_worker; }
    // The content last handed over or written.
    const ClipboardContent& content() const { return m_content; }

    // The MIME types and bytes a write of `items` offers.
    static ClipboardWrite writeForItems(const QList<PasteboardItem>& items);

private:
    void received(const ClipboardContent& content, bool initial);
    void replace(const ClipboardWrite& write);

    std::unique_ptr<ClipboardWorker> m_worker;
    ClipboardContent m_content;
    qint64 m_changeCount = 0;
};

} // namespace tessik
