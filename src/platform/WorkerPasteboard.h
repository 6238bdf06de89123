#pragma once

#include "clipboard/ClipboardContent.h"
#include "clipboard/ClipboardWorker.h"
#include "platform/Pasteboard.h"

#include <QObject>

#include <functional>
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
// offered under the names GTK, Qt and X11-minded programs ask for.
//
// With a `writer` (X11, where the worker only reads), writes go through it
// instead, and content the worker reports while the writer still owns the
// clipboard is our own write coming back: it is not a change. Main thread
// only.
class WorkerPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit WorkerPasteboard(std::unique_ptr<ClipboardWorker> worker, Pasteboard* writer = nullptr,
                              QObject* parent = nullptr);
    ~WorkerPasteboard() override;

    qint64 changeCount() const override { return m_changeCount; }

    QList<QUrl> urls() const override;
    std::optional<QImage> image() const override;
    std::optional<QByteArray> data(const QString& typeIdentifier) const override;

    void setItems(const QList<PasteboardItem>& items) override;
    void setURLs(const QList<QUrl>& urls) override;
    void setImage(const QImage& image) override;
    void setString(const QString& text) override;

    bool ownsContent() const override;

    ClipboardWorker& worker() { return *m_worker; }
    // The content last handed over or written.
    const ClipboardContent& content() const { return m_content; }

    // The MIME types and bytes a write of `items` offers.
    static ClipboardWrite writeForItems(const QList<PasteboardItem>& items);

private:
    void received(const ClipboardContent& content, bool initial);
    void replace(const ClipboardWrite& write);
    void wrote();
    // With a writer: runs `write` on it and counts the change.
    bool writeThrough(const std::function<void(Pasteboard&)>& write);
    // The writer while it serves our own write, else nothing.
    const Pasteboard* ownWrite() const;

    std::unique_ptr<ClipboardWorker> m_worker;
    Pasteboard* m_writer;
    ClipboardContent m_content;
    qint64 m_changeCount = 0;
};

} // namespace tessik
