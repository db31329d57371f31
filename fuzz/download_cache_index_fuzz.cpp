// The download cache's index file as a build finds it in the cache folder: read from disk (never
// throwing; a damaged index reads as empty), every record kept naming one file inside the folder,
// then written back the way a fetch records itself and read again to the same records.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/EngineDownloadCacheIndexFile.hpp"
#include "fuzz/FuzzSupport.hpp"

using BuildKit::EngineDownloadCache;
namespace fs = std::filesystem;

namespace {

// Dates go through the file as fractional seconds, so a write and a read may move one by the
// rounding of a double; nothing else may change.
bool sameDate(std::chrono::system_clock::time_point a, std::chrono::system_clock::time_point b) {
    const auto apart = a > b ? a - b : b - a;
    return apart <= std::chrono::microseconds(1);
}

bool sameRecords(const EngineDownloadCache::Metadata& a, const EngineDownloadCache::Metadata& b) {
    if (a.files.size() != b.files.size() || a.logical.size() != b.logical.size())
        return false;
    for (auto x = a.files.begin(), y = b.files.begin(); x != a.files.end(); ++x, ++y) {
        auto left = x->second, right = y->second;
        if (x->first != y->first || !sameDate(left.fetchedAt, right.fetchedAt))
            return false;
        left.fetchedAt = right.fetchedAt;
        if (left != right)
            return false;
    }
    for (auto x = a.logical.begin(), y = b.logical.begin(); x != a.logical.end(); ++x, ++y) {
        auto left = x->second, right = y->second;
        if (x->first != y->first || !sameDate(left.fetchedAt, right.fetchedAt))
            return false;
        left.fetchedAt = right.fetchedAt;
        if (left != right)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path folder = OrvaneFuzz::scratchFolder() / "EngineDownloadCache";
    fs::create_directories(folder);
    (void)OrvaneFuzz::scratchFile("EngineDownloadCache/" + std::string(EngineDownloadCache::indexFileName),
                                  data, size);

    const auto read = BuildKit::loadIndexFile(folder);
    if (read !=
        EngineDownloadCache::decodeMetadata(std::string_view(reinterpret_cast<const char*>(data), size)))
        std::abort();
    // A fetch joins these keys to the cache folder: each must stay one plain name inside it.
    for (const auto& [key, record] : read.files)
        if (!EngineDownloadCache::isSafeCacheKey(key) || record.cacheKey != key)
            std::abort();
    for (const auto& [id, record] : read.logical)
        if (!EngineDownloadCache::isSafeCacheKey(record.cacheKey))
            std::abort();

    BuildKit::writeIndexFile(folder, read); // a failure throws, and an uncaught throw aborts
    if (!sameRecords(BuildKit::loadIndexFile(folder), read))
        std::abort();
    return 0;
}
