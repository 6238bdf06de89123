#pragma once

#include "cloud/CloudError.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tessik {

// What signing in to the user's WebDAV server takes.
struct CloudCredentials {
    QUrl serverUrl;  // the user's WebDAV folder, ending in "/"
    QString userName;
    QString password;
};

// The services an account relies on; the application's are WebDAV and the
// desktop keyring (makeDefaultBackend), tests give their own.
struct CloudAccountBackend {
    // Checks the credentials against the server.
    std::function<void(const CloudCredentials&, std::function<void(CloudStatus)>)> check;
    // Keeps the password for the account (server and user), or fails.
    std::function<void(const CloudCredentials&, std::function<void(CloudStatus)>)> storePassword;
    // Reads it back: none when none is kept.
    std::function<void(const QUrl&, const QString&, std::function<void(CloudResult<std::optional<QString>>)>)>
        loadPassword;
    // Forgets it (no error when there is none).
    std::function<void(const QUrl&, const QString&, std::function<void()>)> removePassword;
    // Called after the account changed (sign-in to another account, sign-out):
    // what was remembered about the old account's server goes.
    std::function<void()> forgetServerState;
};

// The user's cloud account: the WebDAV server and user name (preferences
// "cloudServerURL" and "cloudUserName") and the password (never in the
// preferences; the backend keeps it). Signing in checks the credentials
// against the server first and keeps nothing when the check fails.
//
// Main thread.
class CloudAccount : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString serverUrl READ serverUrl NOTIFY changed)
    Q_PROPERTY(QString userName READ userName NOTIFY changed)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit CloudAccount(CloudAccountBackend backend, QObject* parent = nullptr);

    QString serverUrl() const;
    QString userName() const;
    // A server and a user are set up (the password is read when needed).
    bool isSignedIn() const;
    bool isBusy() const { return m_busy; }
    QString errorText() const { return m_errorText; }

    // The URL as the user typed it, made into the WebDAV folder it names:
    // http or https, a host, and a path ending in "/". None when unusable.
    static std::optional<QUrl> normalizedServerUrl(const QString& text);

    // Checks the credentials against the server, keeps the password, saves
    // server and user, then emits signedIn(). On failure errorText says why
    // and the previous account stays as it was.
    Q_INVOKABLE void signIn(const QString& serverUrl, const QString& userName, const QString& password);
    // Forgets the password, the server and the user.
    Q_INVOKABLE void signOut();
    // The same; `done` runs once the password is gone from where it was kept.
    void signOut(std::function<void()> done);

    // The credentials of the account, the password read from where it is
    // kept; none when signed out or when no password is kept.
    void credentials(std::function<void(CloudResult<std::optional<CloudCredentials>>)> done);

Q_SIGNALS:
    void changed();
    void busyChanged();
    void errorTextChanged();
    // A sign-in succeeded.
    void signedIn();

private:
    void setBusy(bool busy);
    void setErrorText(const QString& text);
    void finishSignIn(const CloudCredentials& credentials);

    CloudAccountBackend m_backend;
    bool m_busy = false;
    QString m_errorText;
};

} // namespace tessik
