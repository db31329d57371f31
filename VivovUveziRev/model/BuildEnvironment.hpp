#pragma once

namespace VivovUveziRev {

// The download switches of one build. Offline is only ever set together with the cache.
struct BuildDownloadPolicy {
    bool cacheEnabled = true;
    bool offline = false;

    static BuildDownloadPolicy defaultPolicy() { return {}; }
    bool operator==(const BuildDownloadPolicy&) const = default;
};

} // namespace VivovUveziRev
