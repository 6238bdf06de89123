/*
 * Frames sync messages as a 4-byte big-endian body length followed by the message's encoded body,
 * and reads them back from a net::Connection. receive reads the prefix, checks it with bodyLength,
 * optionally waits on a BodyGate, then reads exactly the announced body and decodes it. Every
 * failure goes through finish, so a completion carries either a message or an error, never both.
 */
#include "SyncWireCodec.h"

#include "sync/SyncError.h"

#include <QtEndian>

namespace tessik::SyncWireCodec {

std::optional<quint32> bodyLength(QByteArrayView prefix) {
    if (prefix.size() != 4) {
        return std::nullopt;
    }
    // The first byte is the most significant: a prefix of 00 00 01 2C announces a body of 300
    // bytes.
    const quint32 length = qFromBigEndian<quint32>(prefix.data());
    // Rejected here, before any body is read, so a receiver never asks the connection for more
    // than maxFrameLength bytes.
    if (length == 0 || length > maxFrameLength) {
        return std::nullopt;
    }
    return length;
}

QByteArray frame(const SyncMessage& message) {
    const QByteArray body = message.encode();
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(body.size()), bytes.data());
    return bytes + body;
}

void send(const SyncMessage& message, net::Connection& connection, SendCompletion completion) {
    connection.send(frame(message), std::move(completion));
}

namespace {

void finish(const ReceiveCompletion& completion, std::shared_ptr<const Error> error) {
    completion(Received{std::nullopt, std::move(error)});
}

} // namespace

void receive(net::Connection& connection, ReceiveCompletion completion) {
    // An empty BodyGate makes the three-argument receive read the body as soon as the prefix is
    // valid.
    receive(connection, std::move(completion), {});
}

namespace {

void receiveBody(net::Connection& connection, quint32 length, const ReceiveCompletion& completion) {
    connection.receive(length, [length, completion](const QByteArray& body,
                                                    const std::optional<net::NetworkError>& error) {
        if (error) {
            return finish(completion, std::make_shared<net::NetworkError>(*error));
        }
        // Connection completes a receive with fewer bytes when the stream ends, so a short body
        // means the peer closed inside the frame.
        if (body.size() != static_cast<qsizetype>(length)) {
            return finish(completion, std::make_shared<SyncError>(SyncError::invalidFrame()));
        }
        std::optional<SyncMessage> message;
        try {
            // A decoding failure is caught and handed to the completion rather than thrown out of
            // the connection's callback.
            message = SyncMessage::decode(body);
        } catch (const JsonError& decodeError) {
            return finish(completion, std::make_shared<JsonError>(decodeError));
        }
        completion(Received{std::move(message), nullptr});
    });
}

} // namespace

void receive(net::Connection& connection, ReceiveCompletion completion, BodyGate gate) {
    connection.receive(4, [&connection, completion = std::move(completion), gate = std::move(gate)](
                              const QByteArray& prefix, const std::optional<net::NetworkError>& error) {
        if (error) {
            return finish(completion, std::make_shared<net::NetworkError>(*error));
        }
        const std::optional<quint32> announced = bodyLength(prefix);
        if (!announced) {
            return finish(completion, std::make_shared<SyncError>(SyncError::invalidFrame()));
        }
        const quint32 length = *announced;
        if (!gate) {
            return receiveBody(connection, length, completion);
        }
        // The gate may call proceed later; length and completion are captured by value so the body
        // read still uses the announced length.
        gate(length, [&connection, length, completion] { receiveBody(connection, length, completion); });
    });
}

} // namespace tessik::SyncWireCodec
