#pragma once

#include "cloud/CloudAccount.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tessik::CloudPasswords {

// Where the cloud account's password is kept: the desktop keyring (Secret
// Service, through QtKeychain) by default, or, only when the user asks for
// it, the file "cloud-password" in the configuration folder, readable by its
// owner only. Never in the preferences, never in a log line. Main thread;
// completions run later on it.

// The keyring entry's service name.
inline const QString kKeyringService = QStringLiteral("tessik");

// "<configuration folder>/tessik/cloud-password".
QString passwordFilePath();

// Keeps the password in the keyring (and removes a password file). Without
// a Secret Service the error says how to keep it in a file instead.
void storeInKeyring(const CloudCredentials& credentials, QObject* context, std::function<void(CloudStatus)> done);
// Keeps the password in the owner-only file.
void storeInFile(const CloudCredentials& credentials, std::function<void(CloudStatus)> done);
// The password of the account: from the file when there is one for this
// account, otherwise from the keyring; none when neither holds it.
void load(const QUrl& serverUrl, const QString& userName, QObject* context,
          std::function<void(CloudResult<std::optional<QString>>)> done);
// Removes it from both places.
void remove(const QUrl& serverUrl, const QString& userName, QObject* context, std::function<void()> done);

} // namespace tessik::CloudPasswords
