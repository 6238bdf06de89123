#pragma once

#include "clipboard/ClipboardBackend.h"
#include "clipboard/OfferReadPlan.h"

#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <optional>

struct xcb_connection_t;
typedef struct xcb_connection_t xcb_connection_t;

namespace tessik {

// The X11 CLIPBOARD selection, read on our own xcb connection: XFixes tells
// every change of owner at once; each change is read by its TARGETS and then
// the types the capture order needs (OfferReadPlan), one conversion at a
// time, each with the read deadline and size cap, INCR transfers included.
// A newer change abandons the read of the one before, so an owner that
// never answers delays nothing.
//
// Reads only: on X11 our writes go through Qt's clipboard (QClipboard owns
// the selection on Qt's connection and answers other programs there), and
// write() does nothing. The selection Qt owns for us is reported like any
// other; the pasteboard on the main thread knows it as its own.
//
// Clipboard worker thread only.
class X11Clipboard : public ClipboardBackend {
    Q_OBJECT
public:
    explicit X11Clipboard(QObject* parent = nullptr);
    ~X11Clipboard() override;

    std::optional<QString> open() override;
    void write(const tessik::ClipboardWrite&) override {}
    QString name() const override { return QStringLiteral("X11 XFixes"); }

private:
    struct Conversion {
        uint32_t target = 0;
        uint32_t property = 0;
        qint64 limit = 0;
        bool incremental = false;
        QByteArray bytes;
    };

    void processEvents();
    void selectionOwnerChanged(bool hasOwner);
    void startRead();
    void readNext();
    void convert(const QString& type, uint32_t target, qint64 limit);
    void propertyArrived(bool first);
    void finishConversion(std::optional<QByteArray> bytes, const QString& problem);
    void abandon();
    void report(const ClipboardContent& content);
    uint32_t atom(const QString& name);
    QStringList atomNames(const QByteArray& atomList);

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_window = 0;
    uint32_t m_clipboard = 0;
    uint32_t m_targets = 0;
    uint32_t m_incr = 0;
    uint32_t m_properties[4] = {};
    int m_nextProperty = 0;
    uint8_t m_xfixesEvent = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_deadline;

    // The read in progress: its plan (after TARGETS), the conversion
    // waiting for the owner, and the type it is for.
    std::optional<OfferReadPlan> m_plan;
    std::optional<Conversion> m_conversion;
    QString m_convertingType;
    bool m_reading = false;
    bool m_initialPending = true;
};

} // namespace tessik
