#include "CloudDefaults.h"

#include "cloud/InMemoryCloudRecordService.h"

namespace tessik::CloudDefaults {

std::shared_ptr<CloudRecordService> makeService(CloudAccount*) {
    auto service = std::make_shared<InMemoryCloudRecordService>();
    service->setSignedIn(false);
    return service;
}

CloudAccountBackend completeBackend(CloudAccountBackend backend) {
    const auto unavailable = [] {
        return CloudError(CloudError::Code::invalidConfiguration, QStringLiteral("WebDAV 服务尚不可用"));
    };
    if (!backend.check) {
        backend.check = [unavailable](const CloudCredentials&, std::function<void(CloudStatus)> done) {
            done(unavailable());
        };
    }
    if (!backend.storePassword) {
        backend.storePassword = [unavailable](const CloudCredentials&, std::function<void(CloudStatus)> done) {
            done(unavailable());
        };
    }
    if (!backend.loadPassword) {
        backend.loadPassword = [](const QUrl&, const QString&,
                                  std::function<void(CloudResult<std::optional<QString>>)> done) {
            done(std::optional<QString>());
        };
    }
    if (!backend.removePassword) {
        backend.removePassword = [](const QUrl&, const QString&, std::function<void()> done) { done(); };
    }
    if (!backend.forgetServerState) {
        backend.forgetServerState = [] {};
    }
    return backend;
}

} // namespace tessik::CloudDefaults
