#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/model/RawEnum.hpp"
#include "buildkit/packages/EngineHTTPTransport.hpp"

namespace BuildKit {

// How the candidate addresses of a request are downloaded. Stored in the index by raw value.
enum class EngineDownloadTransport { urlSession, curl, emu68Fetch };
template <> struct EnumTable<EngineDownloadTransport> {
    static constexpr std::array<EnumCase<EngineDownloadTransport>, 3> cases{{
        {EngineDownloadTransport::urlSession, "urlSession"},
        {EngineDownloadTransport::curl, "curl"},
        {EngineDownloadTransport::emu68Fetch, "emu68Fetch"},
    }};
};

enum class EngineAssetRequirement { required, optional };

// One file a build step needs. The cache key is the file's name in the cache folder; an expected
// digest or size, when given, pins the file: nothing else is ever handed back for this request.
struct CachedEngineAssetRequest {
    std::string logicalID;
    std::string cacheKey;
    std::vector<std::string> candidateURLs;
    EngineDownloadTransport transport = EngineDownloadTransport::urlSession;
    EngineAssetRequirement requirement = EngineAssetRequirement::required;
    std::optional<std::string> resolvedVersion;
    std::optional<std::string> expectedSHA256;
    std::optional<int64_t> expectedSize;
    // For programs no digest pins: only https addresses are tried, and a redirect to plain http
    // fails the download (`urlSession` transport).
    bool httpsOnly = false;
    // A file the build uses only in a known form whose SHA-256 no pin gives (UnpinnedDownload.hpp):
    // a download must pass the file's own checks, holding `member` when one is named, and its
    // digest is recorded beside it; a cached copy serves only while it still has that digest.
    // Ignored when `expectedSHA256` is set.
    struct Unpinned {
        std::string member;
        bool operator==(const Unpinned&) const = default;
    };
    std::optional<Unpinned> unpinned;
};

struct CachedEngineAssetResult {
    enum class Source { cache, downloaded, staleCacheFallback };
    std::filesystem::path fileURL;
    Source source = Source::cache;
};

class EngineDownloadError : public std::exception {
public:
    enum class Case { offlineMiss, assetUnavailable };

    static EngineDownloadError offlineMiss(std::string logicalID, std::string cacheKey);
    static EngineDownloadError assetUnavailable(std::string logicalID);

    Case kind() const { return kind_; }
    const std::string& logicalID() const { return logicalID_; }
    const std::string& cacheKey() const { return cacheKey_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    EngineDownloadError(Case kind, std::string logicalID, std::string cacheKey);
    Case kind_;
    std::string logicalID_;
    std::string cacheKey_;
    std::string description_;
};

// Every file a build downloads for itself goes through here: kept in one folder under the user's
// data folder by cache key, reused, taken from the cache when offline, and replaced by the newest
// earlier version when a download fails. A file only ever appears under its key complete, checked
// against its pin, and synced; the index is replaced whole under a lock that other processes honour.
class EngineDownloadCache {
public:
    using Log = std::function<void(const std::string&)>;

    struct FileEntry {
        std::string cacheKey;
        std::optional<std::string> resolvedVersion;
        std::optional<std::string> resolvedURL;
        std::string transport;
        std::chrono::system_clock::time_point fetchedAt;
        // What was written under the key, so a later fallback can tell the file is still that one.
        std::optional<std::string> sha256;
        std::optional<int64_t> size;
        bool operator==(const FileEntry&) const = default;
    };

    struct LogicalEntry {
        std::string logicalID;
        std::optional<std::string> lastKnownVersion;
        std::string cacheKey;
        std::optional<std::string> resolvedURL;
        std::chrono::system_clock::time_point fetchedAt;
        bool operator==(const LogicalEntry&) const = default;
    };

    struct Metadata {
        std::map<std::string, FileEntry> files;
        std::map<std::string, LogicalEntry> logical;
        bool operator==(const Metadata&) const = default;
    };

    // What a resolve closure found: the version, the file's cache key, where to get it and, when the
    // release names one, the expected digest and size.
    struct ResolvedAsset {
        std::string version;
        std::string cacheKey;
        std::vector<std::string> urls;
        std::optional<std::string> sha256;
        std::optional<int64_t> size;
    };
    using Resolve = std::function<std::optional<ResolvedAsset>()>;

    static constexpr std::string_view indexFileName = "BuildCache-index.json";

    // The folder and its index. The folder is made when missing; these throw
    // std::filesystem::filesystem_error when it cannot be.
    static std::filesystem::path directory();
    static std::filesystem::path metadataURL();
    // Never fails: a missing or damaged index reads as empty, and so does one the disk fails to read
    // (this is what the settings window shows; a build's own reads of the index throw then).
    static Metadata loadMetadata();
    static std::optional<LogicalEntry> lastKnownLogical(const std::string& logicalID);
    static int64_t sizeBytes();
    static int64_t fileCount();
    // Empties the folder; an entry that cannot be removed is skipped.
    static void clear();

    // A cache key names one file in the folder: 1-255 bytes, no "/", "\", NUL or control character,
    // not starting with ".". Anything else could leave the folder or replace the index.
    static bool isSafeCacheKey(std::string_view key);

    // The index text and its reading; exposed for tests of the format.
    static std::string encodeMetadata(const Metadata& metadata);
    static Metadata decodeMetadata(std::string_view text);

    // Obtains a file as the policy allows. Offline is absolute: no request is made, with the cache
    // off nothing is available, and a missing file throws offlineMiss (assetUnavailable when it
    // is optional). Throws EngineDownloadError, or the file-system error of
    // making the folder or placing the file, of a cached file or the index the disk fails to read, or
    // of the disk failing to flush or record a download (std::system_error; DiskKit::isDiskFault
    // tells it): that is no download that failed, and the download is then not left under its key.
    // A record the index refuses for another reason is only said in the log. A stop request ends a
    // running transfer and throws std::system_error(operation_canceled); no temporary file is left
    // behind.
    static CachedEngineAssetResult fetch(const CachedEngineAssetRequest& request,
                                         const BuildDownloadPolicy& policy, const Log& log,
                                         std::stop_token stop = {});

    // Why an optional download that could not be had is missing, for the build's summary: offline
    // and not in the cache, or not to be had.
    static std::string unavailableReason(const BuildDownloadPolicy& policy);

    // The file the cache holds for the request, present, not empty and meeting its pin; nothing
    // otherwise. Nothing is downloaded and the index is not read (the check before a build). A file
    // the disk fails to read throws, as in fetch.
    static std::optional<std::filesystem::path> cachedFile(const CachedEngineAssetRequest& request);

    // For assets whose version must be looked up first; offline, or when the look-up fails, the last
    // cached version of the logical asset is used. Offline the resolver is never called. Addresses from the
    // closure must be http(s).
    static CachedEngineAssetResult fetchVersioned(const std::string& logicalID,
                                                  EngineDownloadTransport transport,
                                                  EngineAssetRequirement requirement,
                                                  const BuildDownloadPolicy& policy, const Log& log,
                                                  const Resolve& resolve, std::stop_token stop = {});

    // The transport of `curl` requests, process-wide; a CurlEngineHTTPTransport until replaced.
    static std::shared_ptr<const EngineHTTPTransport> httpTransport();
    static void setHTTPTransport(std::shared_ptr<const EngineHTTPTransport> transport);

    // The GET of `urlSession` requests (tests lower its time-out and add their CA).
    static URLSessionOptions urlSessionOptions();
    static void setURLSessionOptions(URLSessionOptions options);

    // The fetch of `emu68Fetch` requests: true when the destination then holds the file. Until the
    // Emu68 boot code brings its own, a file: address is copied and anything else is the
    // `urlSession` GET. An empty function goes back to that.
    using Emu68Fetch = std::function<bool(const std::string& url, const std::filesystem::path& destination,
                                          std::stop_token stop)>;
    static void setEmu68Fetch(Emu68Fetch fetch);

private:
    static std::optional<DownloadReceipt> download(const CachedEngineAssetRequest& request,
                                                   const std::filesystem::path& destination, const Log& log,
                                                   std::stop_token stop);
    static void recordFetch(const std::filesystem::path& dir, const CachedEngineAssetRequest& request,
                            const DownloadReceipt& receipt, const Log& log);
};

} // namespace BuildKit
