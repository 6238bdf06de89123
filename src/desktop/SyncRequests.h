#pragma once

#include "desktop/SingleInstance.h"

#include <QJsonObject>
#include <QObject>

namespace tessik {

class SyncCoordinator;

// Answers the sync requests tessik-cli sends to the running instance through
// its single-instance socket, from the sync coordinator:
//   {"request":"sync-pin"}              the PIN on offer (a new one when none
//                                       is): {"pin", "secondsLeft"}
//   {"request":"sync-devices"}          {"discovered": [...], "paired": [...]}
//   {"request":"sync-pair","name","pin"} pairs with the discovered device of
//                                       that name; answers when the pairing
//                                       ends, at most kPairingAnswerMs later
//   {"request":"sync-unpair","name"}    removes the paired device of that name
//                                       (or id)
// Every answer has "ok"; a refusal carries "error", one line for the user.
// Main thread.
class SyncRequests : public QObject {
    Q_OBJECT
public:
    static constexpr int kPairingAnswerMs = 30000;

    SyncRequests(SingleInstance& instance, SyncCoordinator& sync, QObject* parent = nullptr);

    // Answers one request, now or (a pairing) later.
    void handle(const QJsonObject& request, const SingleInstance::Reply& reply);

private:
    QJsonObject pin();
    QJsonObject devices() const;
    void pair(const QJsonObject& request, const SingleInstance::Reply& reply);
    QJsonObject unpair(const QJsonObject& request);

    SyncCoordinator& m_sync;
};

} // namespace tessik
