#pragma once

#include "clipboard/ClipboardContent.h"
#include "clipboard/OfferReadPlan.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace tessik {

class PipeReader;

// Reads one clipboard offer by its plan: for each type the plan names, asks
// the owner (through `request`) to write that type into a fresh pipe and
// reads the pipe with the plan's deadline and limit. One type at a time, so
// the owner serves one request at a time, as simple programs do.
//
// `request(mimeType, writeFd)` sends the owner the write end; the reader
// closes its copy afterwards. Deleting the reader abandons the read at once
// (a newer selection replaced this one) and closes its descriptors.
// finished() comes once with what was read. Lives on the clipboard worker.
class OfferReader : public QObject {
    Q_OBJECT
public:
    using Request = std::function<bool(const QString& mimeType, int writeFd)>;

    OfferReader(QStringList offered, Request request, QObject* parent = nullptr);
    ~OfferReader() override;

    void start();

Q_SIGNALS:
    void finished(const tessik::ClipboardContent& content);

private:
    void readNext();

    OfferReadPlan m_plan;
    Request m_request;
    QPointer<PipeReader> m_reader;
};

} // namespace tessik
