#pragma once

#include <QString>

namespace tessik {

// Where a pull from a device goes on: after the clip created at `since`
// (seconds since 1970, in that device's clock) whose id text is `afterId`.
// An empty `afterId` means after every clip created at `since`, which is all
// a plain peer understands. A value type.
struct PullCursor {
    double since = 0;
    QString afterId;

    bool operator==(const PullCursor&) const = default;
    // Further along: a later time, or the same time and a later id.
    bool isBefore(const PullCursor& other) const {
        return since < other.since || (since == other.since && !afterId.isEmpty() && afterId < other.afterId);
    }
};

} // namespace tessik
