// tessik-cli sync: the local-network sync settings, written as the
// application's sync settings write them.
#include "Cli.h"

#include "cli/CliSupport.h"
#include "desktop/SingleInstance.h"
#include "platform/AppPaths.h"
#include "platform/Error.h"
#include "platform/IOSAppPreferences.h"
#include "sync/SyncPeerStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace tessik {

using namespace cli;

namespace {

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// TimePoint is treated as seconds and scaled to milliseconds, so 1.5 becomes 1500 ms, printed in
// UTC with milliseconds.
QString isoTime(TimePoint time) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time * 1000.0), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

// How long the running tessik has for an answer: a pairing waits for the
// other device (the running tessik gives up on it after 30 s).
constexpr int kAnswerMs = 5000;
// Forty seconds is longer than the running tessik's own 30 s pairing limit, so its answer about a
// failed pairing can still arrive before this side times out.
constexpr int kPairingAnswerMs = 40000;

// The running tessik's answer to `request`; no answer, or a refusal, is an
// Error that says why in one line.
QJsonObject askRunning(const QJsonObject& request, int timeoutMs) {
    // The request returns either a RequestFailure or the JSON answer. Each failure kind becomes
    // its own one-line Error.
    const auto answer = SingleInstance().request(request, timeoutMs);
    if (const auto* failure = std::get_if<SingleInstance::RequestFailure>(&answer)) {
        switch (*failure) {
        case SingleInstance::RequestFailure::NotRunning:
            throw Error(QStringLiteral("no tessik is running for this history (start tessik or tessik --headless)"));
        case SingleInstance::RequestFailure::TooOld:
            throw Error(QStringLiteral("the running tessik is too old for this command; restart it"));
        case SingleInstance::RequestFailure::NoAnswer:
            throw Error(QStringLiteral("the running tessik did not answer"));
        }
    }
    // A successful answer still contains "ok". Callers that print the raw answer remove it
    // themselves.
    const QJsonObject object = std::get<QJsonObject>(answer);
    if (!object.value(QStringLiteral("ok")).toBool()) {
        const QString why = object.value(QStringLiteral("error")).toString();
        // One line, whatever the other side sent.
        throw Error(column(why.isEmpty() ? QStringLiteral("the running tessik refused") : why.left(300)));
    }
    return object;
}

} // namespace

// The pin, devices, pair and unpair commands are handled by the running tessik through askRunning.
// The other sync commands read or write the local preferences and peer store directly.
int Cli::sync(const QStringList& args) {
    return dispatch(*this, QStringLiteral("sync"), args,
                    {{QStringLiteral("status"), &Cli::syncStatus},
                     {QStringLiteral("enable"), [](Cli& cli, const QStringList& a) { return cli.syncEnable(a, true); }},
                     {QStringLiteral("disable"), [](Cli& cli, const QStringList& a) { return cli.syncEnable(a, false); }},
                     {QStringLiteral("require-pin"), &Cli::syncRequirePin},
                     {QStringLiteral("name"), &Cli::syncName},
                     {QStringLiteral("pin"), &Cli::syncPin},
                     {QStringLiteral("devices"), &Cli::syncDevices},
                     {QStringLiteral("pair"), &Cli::syncPair},
                     {QStringLiteral("unpair"), &Cli::syncUnpair}});
}

int Cli::syncStatus(const QStringList& args) {
    expectCount(args, 0, "sync status takes no arguments");
    // Tokens are secrets: status shows who is paired, never the tokens.
    const SyncConfigFile config = SyncPeerStore::shared().load();
    if (m_json) {
        QJsonArray devices;
        // Each paired record is written out with its JSON form minus "token", so the output lists
        // devices without their tokens.
        for (const PairedDeviceRecord& record : config.pairedDevices) {
            QJsonObject device = record.toJson();
            device.remove(QStringLiteral("token"));
            devices.append(device);
        }
        const QJsonObject status{{QStringLiteral("syncEnabled"), IOSAppPreferences::syncEnabled()},
                                 {QStringLiteral("syncRequirePIN"), IOSAppPreferences::syncRequirePIN()},
                                 {QStringLiteral("syncDeviceName"), IOSAppPreferences::syncDeviceName()},
                                 {QStringLiteral("deviceId"), AppPaths::deviceId()},
                                 {QStringLiteral("pairedDevices"), devices}};
        print(QString::fromUtf8(QJsonDocument(status).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
        return Success;
    }
    QString text = QStringLiteral("enabled\t%1\nrequire-pin\t%2\ndevice-name\t%3\ndevice-id\t%4\n")
                       .arg(yesNo(IOSAppPreferences::syncEnabled()),
                            yesNo(IOSAppPreferences::syncRequirePIN()),
                            column(IOSAppPreferences::syncDeviceName()), AppPaths::deviceId());
    // Text output adds one tab-separated "paired" line per device: id, name and pairing time.
    for (const PairedDeviceRecord& record : config.pairedDevices) {
        text += QStringList{QStringLiteral("paired"), column(record.deviceId), column(record.deviceName),
                            isoTime(record.pairedAt)}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
    }
    print(text);
    return Success;
}

int Cli::syncEnable(const QStringList& args, bool enabled) {
    expectCount(args, 0, enabled ? "sync enable takes no arguments" : "sync disable takes no arguments");
    // Only the preference is written.
    IOSAppPreferences::setSyncEnabled(enabled);
    return Success;
}

int Cli::syncRequirePin(const QStringList& args) {
    expectCount(args, 1, "sync require-pin needs on or off");
    // The comparison is exact, so "ON" or "yes" is a usage error, not a runtime one.
    if (args.first() != QLatin1String("on") && args.first() != QLatin1String("off")) {
        throw UsageProblem{QStringLiteral("sync require-pin needs on or off, not \"%1\"").arg(args.first())};
    }
    IOSAppPreferences::setSyncRequirePIN(args.first() == QLatin1String("on"));
    return Success;
}

int Cli::syncName(const QStringList& args) {
    expectCount(args, 1, "sync name needs exactly one NAME");
    // The name is trimmed before the blank check, so "  " is refused. The trimmed form is what
    // gets stored.
    const QString name = args.first().trimmed();
    if (name.isEmpty()) {
        return failure(QStringLiteral("the device name cannot be blank"));
    }
    IOSAppPreferences::setSyncDeviceName(name);
    // The same name is written to the preference and to the peer store, keeping the two in step.
    SyncPeerStore::shared().updateDeviceName(name);
    return Success;
}

int Cli::syncPin(const QStringList& args) {
    expectCount(args, 0, "sync pin takes no arguments");
    QJsonObject answer = askRunning(QJsonObject{{QStringLiteral("request"), QStringLiteral("sync-pin")}}, kAnswerMs);
    const QString pin = answer.value(QStringLiteral("pin")).toString();
    // A missing field gives 0 seconds and an empty PIN rather than an error.
    const int secondsLeft = answer.value(QStringLiteral("secondsLeft")).toInt();
    if (m_json) {
        // "ok" is dropped so JSON output carries only the running tessik's data.
        answer.remove(QStringLiteral("ok"));
        print(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    } else {
        print(QStringLiteral("%1\tvalid for %2 s\n").arg(column(pin)).arg(secondsLeft));
    }
    return Success;
}

int Cli::syncDevices(const QStringList& args) {
    expectCount(args, 0, "sync devices takes no arguments");
    QJsonObject answer =
        askRunning(QJsonObject{{QStringLiteral("request"), QStringLiteral("sync-devices")}}, kAnswerMs);
    if (m_json) {
        answer.remove(QStringLiteral("ok"));
        print(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
        return Success;
    }
    QString text;
    for (const QJsonValue& value : answer.value(QStringLiteral("discovered")).toArray()) {
        const QJsonObject peer = value.toObject();
        text += QStringList{QStringLiteral("discovered"), column(peer.value(QStringLiteral("name")).toString()),
                            column(peer.value(QStringLiteral("endpoint")).toString())}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
    }
    for (const QJsonValue& value : answer.value(QStringLiteral("paired")).toArray()) {
        const QJsonObject device = value.toObject();
        // Peers are shown as "online" first. Otherwise "seen" is followed by lastSeenAt when it is
        // a string, and "not seen" when it is absent or not a string.
        const QString seen = device.value(QStringLiteral("online")).toBool() ? QStringLiteral("online")
                             : device.value(QStringLiteral("lastSeenAt")).isString()
                                 ? QStringLiteral("seen ") + device.value(QStringLiteral("lastSeenAt")).toString()
                                 : QStringLiteral("not seen");
        text += QStringList{QStringLiteral("paired"), column(device.value(QStringLiteral("deviceName")).toString()),
                            column(device.value(QStringLiteral("deviceId")).toString()), seen}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
    }
    print(text);
    return Success;
}

int Cli::syncPair(const QStringList& args) {
    expectCount(args, 2, "sync pair needs NAME and PIN");
    // The anchored pattern rejects "12345" and "1234567" before the running tessik is contacted.
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    if (!sixDigits.match(args.at(1)).hasMatch()) {
        throw UsageProblem{QStringLiteral("sync pair needs the 6-digit PIN the other device shows")};
    }
    // The pairing request gets the longer kPairingAnswerMs limit because the answer waits on the
    // other device.
    const QJsonObject answer = askRunning(QJsonObject{{QStringLiteral("request"), QStringLiteral("sync-pair")},
                                                      {QStringLiteral("name"), args.at(0)},
                                                      {QStringLiteral("pin"), args.at(1)}},
                                          kPairingAnswerMs);
    print(QStringLiteral("paired with %1\n").arg(column(answer.value(QStringLiteral("deviceName")).toString())));
    return Success;
}

int Cli::syncUnpair(const QStringList& args) {
    expectCount(args, 1, "sync unpair needs exactly one NAME");
    // Only the NAME is sent. The printed name and id come from the answer, so the output shows the
    // device actually removed.
    const QJsonObject answer = askRunning(
        QJsonObject{{QStringLiteral("request"), QStringLiteral("sync-unpair")}, {QStringLiteral("name"), args.at(0)}},
        kAnswerMs);
    print(QStringLiteral("unpaired %1\t%2\n")
              .arg(column(answer.value(QStringLiteral("deviceName")).toString()),
                   column(answer.value(QStringLiteral("deviceId")).toString())));
    return Success;
}

} // namespace tessik
