/*
 * Drives an OfferReadPlan one type at a time. readNext() asks the plan for a type, opens a pipe,
 * and passes the write end to the owner through m_request. It then reads the other end with a
 * PipeReader, whose finished handler records the result and calls readNext() again. When the plan
 * is done, finished() carries the collected content.
 */
#include "OfferReader.h"

#include "clipboard/ClipboardLog.h"
#include "clipboard/PipeReader.h"

#include <fcntl.h>
#include <unistd.h>

namespace tessik {

OfferReader::OfferReader(QStringList offered, Request request, QObject* parent)
    : QObject(parent), m_plan(std::move(offered)), m_request(std::move(request)) {}

OfferReader::~OfferReader() {
    delete m_reader;
}

void OfferReader::start() {
    readNext();
}

void OfferReader::readNext() {
    for (;;) {
        const std::optional<QString> type = m_plan.next();
        if (!type) {
            // Queued: the caller of start() sees the signal after it returned.
            QMetaObject::invokeMethod(
                this, [this, content = m_plan.content()] { Q_EMIT finished(content); },
                Qt::QueuedConnection);
            return;
        }
        int fds[2];
        // A missing pipe or a refused request is recorded as a failed read, so the plan moves past
        // that type instead of stalling.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            qCWarning(lcClipboard, "Clipboard read error: no pipe for %s", qUtf8Printable(*type));
            m_plan.record(*type, std::nullopt);
            continue;
        }
        const bool sent = m_request(*type, fds[1]);
        ::close(fds[1]);
        if (!sent) {
            ::close(fds[0]);
            m_plan.record(*type, std::nullopt);
            continue;
        }
        m_reader = new PipeReader(fds[0], m_plan.limitFor(*type), ClipboardLimits::readDeadline, this);
        connect(m_reader, &PipeReader::finished, this,
                [this, mimeType = *type](const std::optional<QByteArray>& bytes, const QString& problem) {
                    if (!bytes) {
                        qCWarning(lcClipboard, "Clipboard read error: %s: %s", qUtf8Printable(mimeType),
                                  qUtf8Printable(problem));
                    }
                    m_plan.record(mimeType, bytes);
                    // deleteLater, since this code runs inside the reader's own signal.
                    m_reader->deleteLater();
                    m_reader = nullptr;
                    readNext();
                });
        m_reader->start();
        return;
    }
}

} // namespace tessik
