#pragma once

#include "cloud/CloudAccount.h"
#include "cloud/CloudRecordService.h"

#include <memory>

namespace tessik::CloudDefaults {

// "<data folder>/cloud-cache.json": what the WebDAV client saw of the
// server (CloudRecordCache).
QString cacheFilePath();

// The application's cloud: the WebDAV server of `account`, with the
// password read from where the account keeps it.
std::shared_ptr<CloudRecordService> makeService(CloudAccount* account);

// `backend` with every function it leaves empty taken from the
// application's defaults (WebDAV check, desktop keyring).
CloudAccountBackend completeBackend(CloudAccountBackend backend);

} // namespace tessik::CloudDefaults
