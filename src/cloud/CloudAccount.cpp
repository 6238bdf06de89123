/*
 * Keeps the cloud account's server and user name in the app preferences and its password behind
 * the backend's functions. signIn checks the typed values, then runs the backend's check and
 * storePassword one after the other. Only when both succeed does finishSignIn write the
 * preferences and emit changed and signedIn. signOut and credentials read the same preferences, so
 * isSignedIn decides whether the backend is asked at all. m_busy turns away a second sign-in while
 * one is pending.
 */
#include "CloudAccount.h"

#include "platform/IOSAppPreferences.h"

#include <QPointer>

namespace tessik {

CloudAccount::CloudAccount(CloudAccountBackend backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)) {}

QString CloudAccount::serverUrl() const {
    return IOSAppPreferences::cloudServerURL().value_or(QString());
}

QString CloudAccount::userName() const {
    return IOSAppPreferences::cloudUserName().value_or(QString());
}

bool CloudAccount::isSignedIn() const {
    // The password is not consulted, so an account whose kept password is gone still counts as
    // signed in; credentials() then yields none.
    return !serverUrl().isEmpty() && !userName().isEmpty();
}

std::optional<QUrl> CloudAccount::normalizedServerUrl(const QString& text) {
    // Surrounding whitespace is trimmed before parsing, and StrictMode makes malformed text
    // invalid instead of repaired.
    QUrl url(text.trimmed(), QUrl::StrictMode);
    // Rejected: no host, a scheme other than http or https, user info inside the URL (the user
    // name and password travel separately), a query, or a fragment.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
        return std::nullopt;
    }
    // Every request names a collection below this one.
    QString path = url.path();
    // A path "/dav" becomes "/dav/", and an empty path becomes "/".
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    url.setPath(path);
    return url;
}

void CloudAccount::signIn(const QString& serverUrlText, const QString& userNameText, const QString& password) {
    // A call while a check or store is pending is ignored and leaves errorText as it is.
    if (m_busy) {
        return;
    }
    const std::optional<QUrl> url = normalizedServerUrl(serverUrlText);
    const QString user = userNameText.trimmed();
    // Checked in order (URL, then user, then password), so only the first problem is shown; the
    // password is not trimmed.
    if (!url) {
        setErrorText(QStringLiteral("服务器地址无效：需要以 http:// 或 https:// 开头的 WebDAV 地址"));
        return;
    }
    if (user.isEmpty()) {
        setErrorText(QStringLiteral("请输入用户名"));
        return;
    }
    if (password.isEmpty()) {
        setErrorText(QStringLiteral("请输入密码"));
        return;
    }
    const CloudCredentials credentials{*url, user, password};
    setErrorText(QString());
    setBusy(true);
    // The backend answers later; if the account has been destroyed by then, each callback returns
    // without touching it.
    QPointer<CloudAccount> self(this);
    m_backend.check(credentials, [self, credentials](CloudStatus error) {
        if (!self) {
            return;
        }
        if (error) {
            self->setBusy(false);
            self->setErrorText(error->isNotAuthenticated() ? QStringLiteral("用户名或密码错误")
                                                           : error->description());
            return;
        }
        // The password is stored only after the server accepted it; a storage failure leaves the
        // preferences, and so the previous account, unchanged.
        self->m_backend.storePassword(credentials, [self, credentials](CloudStatus stored) {
            if (!self) {
                return;
            }
            if (stored) {
                self->setBusy(false);
                self->setErrorText(stored->description());
                return;
            }
            self->finishSignIn(credentials);
        });
    });
}

void CloudAccount::finishSignIn(const CloudCredentials& credentials) {
    const QString url = credentials.serverUrl.toString();
    // Compares the normalized URL text with the saved one. Signing in again to the same account
    // must not remove the password just stored under the same key, nor clear the server state.
    const bool sameAccount = url == serverUrl() && credentials.userName == userName();
    if (!sameAccount) {
        // The password of the account signed in before is no longer needed.
        if (isSignedIn()) {
            // Runs before the preferences are overwritten, so serverUrl() and userName() still
            // name the old account; the outcome of the removal is ignored.
            m_backend.removePassword(QUrl(serverUrl()), userName(), [] {});
        }
        if (m_backend.forgetServerState) {
            m_backend.forgetServerState();
        }
    }
    IOSAppPreferences::setCloudServerURL(url);
    IOSAppPreferences::setCloudUserName(credentials.userName);
    setBusy(false);
    Q_EMIT changed();
    Q_EMIT signedIn();
}

void CloudAccount::signOut() {
    signOut([] {});
}

void CloudAccount::signOut(std::function<void()> done) {
    // Nothing to remove: done runs at once, inside this call.
    if (!isSignedIn()) {
        done();
        return;
    }
    // The arguments are read before the preferences are cleared below. done runs when the backend
    // finishes, which may be after this method has returned and the preferences are gone.
    m_backend.removePassword(QUrl(serverUrl()), userName(), std::move(done));
    if (m_backend.forgetServerState) {
        m_backend.forgetServerState();
    }
    IOSAppPreferences::setCloudServerURL(std::nullopt);
    IOSAppPreferences::setCloudUserName(std::nullopt);
    setErrorText(QString());
    Q_EMIT changed();
}

void CloudAccount::credentials(std::function<void(CloudResult<std::optional<CloudCredentials>>)> done) {
    if (!isSignedIn()) {
        // Signed out: answered at once with no credentials, without asking the backend.
        done(std::optional<CloudCredentials>());
        return;
    }
    const QUrl url(serverUrl());
    const QString user = userName();
    // url and user are captured now, so the result names the account asked about even if the
    // preferences change before the password arrives.
    m_backend.loadPassword(url, user, [done = std::move(done), url, user](CloudResult<std::optional<QString>> password) {
        if (!password.ok()) {
            done(password.error());
        } else if (!password.value()) {
            done(std::optional<CloudCredentials>());
        } else {
            done(std::optional(CloudCredentials{url, user, *password.value()}));
        }
    });
}

void CloudAccount::setBusy(bool busy) {
    // Emits only on a real change, so repeated setBusy(false) calls stay quiet.
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT busyChanged();
    }
}

void CloudAccount::setErrorText(const QString& text) {
    if (m_errorText != text) {
        m_errorText = text;
        Q_EMIT errorTextChanged();
    }
}

} // namespace tessik
