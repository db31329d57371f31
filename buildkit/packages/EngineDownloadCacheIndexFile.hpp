#pragma once

// The cache's own helpers for its folder and index file; not for other callers.

#include <filesystem>
#include <mutex>
#include <string>

#include "buildkit/packages/EngineDownloadCache.hpp"

namespace BuildKit {

inline constexpr size_t indexMaxBytes = 64 * 1024 * 1024;

// The index as stored in `dir`; empty when missing or damaged. An index the disk fails to read
// throws std::system_error naming it.
EngineDownloadCache::Metadata loadIndexFile(const std::filesystem::path& dir);

// Replaces the index whole: a temporary file, synced, renamed over it. A failure throws
// std::system_error naming the index, leaving the old index as it was.
void writeIndexFile(const std::filesystem::path& dir, const EngineDownloadCache::Metadata& metadata);

// Held around every read-modify-write of the index: a mutex among this process's threads and an
// exclusive flock on the cache folder among processes (a second build, or the settings window
// of another instance), so no writer drops another's records. Throws
// std::filesystem::filesystem_error naming the folder when the lock cannot be had.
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

// Flush a file, or the folder that holds the names of the cache, to the disk. Both throw
// std::filesystem::filesystem_error naming the path: syncFile whenever the file cannot be flushed,
// syncDirectory only when this computer's disk fails (see there).
void syncFile(const std::filesystem::path& path);
void syncDirectory(const std::filesystem::path& dir);

} // namespace BuildKit
