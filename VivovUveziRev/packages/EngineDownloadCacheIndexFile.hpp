#pragma once

// The cache's own helpers for its folder and index file; not for other callers.

#include <filesystem>
#include <mutex>
#include <string>

#include "VivovUveziRev/packages/EngineDownloadCache.hpp"

namespace VivovUveziRev {

inline constexpr size_t indexMaxBytes = 64 * 1024 * 1024;

// The index as stored in `dir`; empty when missing or damaged. An index the disk fails to read
// throws std::system_error naming it.
EngineDownloadCache::Metadata loadIndexFile(const std::filesystem::path& dir);

// Replaces the index whole: a temporary file, synced, renamed over it. Answers false on failure,
// leaving the old index as it was.
bool writeIndexFile(const std::filesystem::path& dir, const EngineDownloadCache::Metadata& metadata);

// Held around every read-modify-write of the index: a mutex among this process's threads and an
// exclusive flock on the cache folder among processes (a second build, or the settings window
// of another instance), so no writer drops another's records.
class IndexLock {
public:
    explicit IndexLock(const std::filesystem::path& dir);
    ~IndexLock();
    IndexLock(const IndexLock&) = delete;
    IndexLock& operator=(const IndexLock&) = delete;

private:
    static std::mutex& processMutex();
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
};

bool syncFile(const std::filesystem::path& path);
void syncDirectory(const std::filesystem::path& dir);

} // namespace VivovUveziRev
