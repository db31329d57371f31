// Release documents of the GitHub API as the build downloads them (a release, and the list of
// releases): decoding gives a release or nothing, whatever the body holds.

#include "buildkit/packages/GitHubRelease.hpp"

using namespace BuildKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> body(data, size);
    if (const auto release = GitHubRelease::decode(body))
        for (const auto& asset : release->assets)
            (void)release->asset(asset.name);
    (void)GitHubRelease::decodeList(body);
    return 0;
}
