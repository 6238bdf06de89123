#pragma once

#include "WebDavTestServer.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>

// tessik-cli cloud end to end: real tessik-cli processes, each device with
// its own data and configuration folders, against Apache (and lighttpd) on
// loopback; the keyring through a private session bus. Declared apart from
// the bodies, whose literals moc trips over.
class TestCloudCli : public QObject {
    Q_OBJECT

public:
    struct Result {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // One device: its own XDG folders.
    struct Device {
        QTemporaryDir root;
        QProcessEnvironment environment() const;
        QString configFile() const { return root.path() + QStringLiteral("/config/tessik/tessik.conf"); }
        QString passwordFile() const { return root.path() + QStringLiteral("/config/tessik/cloud-password"); }
    };

    Result run(const Device& device, const QStringList& args, const QByteArray& input = {},
               const QStringList& wrapper = {});
    // The command runs on a private session bus; with `keyring`, beside an
    // unlocked keyring daemon.
    Result runOnBus(const Device& device, const QStringList& args, const QByteArray& input, bool keyring);
    std::unique_ptr<Device> newDevice();

    std::unique_ptr<WebDavTestServer> m_apache;
    std::unique_ptr<WebDavTestServer> m_lighttpd;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void signInWithAPasswordFile();
    void signInFailures();
    void refusedWithoutASecretService();
    void theKeyringKeepsThePassword();
    void twoDevicesShareOneAccount_data();
    void twoDevicesShareOneAccount();
};
