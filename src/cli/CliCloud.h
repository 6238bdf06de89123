#pragma once

#include "cloud/CloudAccount.h"
#include "favorites/FavoriteCloudSync.h"

#include <memory>

namespace tessik {

// The cloud side of a favourite command: with cloud sync enabled and an
// account set, the changed records are saved or deleted on the server as
// the window does; otherwise sync() is none and nothing goes out. The
// destructor waits (running the event loop) until every change is answered,
// at most kWaitSeconds.
class CloudMirror {
public:
    static constexpr int kWaitSeconds = 5;

    CloudMirror();
    ~CloudMirror();

    FavoriteCloudSync* sync() const { return m_sync.get(); }
    // Waits until every change was answered, at most kWaitSeconds.
    void finish();

private:
    std::unique_ptr<CloudAccount> m_account;
    std::unique_ptr<FavoriteCloudSync> m_sync;
};

} // namespace tessik
