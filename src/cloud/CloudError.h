#pragma once

#include "platform/Error.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace tessik {

// An error of the cloud record service. The description is the text shown
// after "同步失败: " in the favourite sync's status line, so it is written for
// the user; it never contains a password.
class CloudError : public Error {
public:
    enum class Code {
        // The service's own numbering keeps 9 for "not authenticated": no
        // account is set up, or the server refused the credentials.
        notAuthenticated = 9,
        networkFailure = 100,   // no answer, timeout, connection refused
        serverError,            // an answer the operation cannot use (5xx, unexpected status)
        invalidConfiguration,   // a bad URL, a redirect, a server that is not WebDAV
        unsupportedServer,      // conditional writes are not honoured
        cancelled,              // the caller cancelled the operation
        storageFailure,         // a local file could not be written
        unreadableRecord,       // a record file that arrived whole but does not read
    };

    CloudError(Code code, const QString& description) : Error(description), m_code(code) {}

    static CloudError notAuthenticated() {
        return {Code::notAuthenticated, QStringLiteral("未登录云端账户")};
    }
    static CloudError cancelled() { return {Code::cancelled, QStringLiteral("已取消")}; }

    Code code() const noexcept { return m_code; }
    bool isNotAuthenticated() const noexcept { return m_code == Code::notAuthenticated; }

private:
    Code m_code;
};

// The outcome of an asynchronous service call: a value or a CloudError.
template <class T>
class CloudResult {
public:
    CloudResult(T value) : m_state(std::move(value)) {}
    CloudResult(CloudError error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    const T& value() const { return std::get<T>(m_state); }
    T& value() { return std::get<T>(m_state); }
    const CloudError& error() const { return std::get<CloudError>(m_state); }

private:
    std::variant<T, CloudError> m_state;
};

// A call that has nothing to return but may fail.
using CloudStatus = std::optional<CloudError>;

} // namespace tessik
