#include "buildkit/packages/EngineDownloadCache.hpp"

#include <exception>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <utility>

#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/DownloadFile.hpp"
#include "buildkit/packages/EngineDownloadCacheIndexFile.hpp"
#include "buildkit/packages/UnpinnedDownload.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/DiskFaultWatch.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit {

// --- Types ------------------------------------------------------------------------------------

EngineDownloadError::EngineDownloadError(Case kind, std::string logicalID, std::string cacheKey)
    : kind_(kind), logicalID_(std::move(logicalID)), cacheKey_(std::move(cacheKey)) {
    if (kind_ == Case::offlineMiss)
        description_ =
            localized("Offline build: required asset '%@' (%@) is not cached. Build once online to cache it "
                      "(or turn off Offline mode in Settings → Packages), or deselect the feature that "
                      "needs it.",
                      {logicalID_, cacheKey_});
    else
        description_ = localized("Required asset '%@' could not be downloaded and is not cached. Check your "
                                 "connection, or deselect the feature that needs it.",
                                 {logicalID_});
}

EngineDownloadError EngineDownloadError::offlineMiss(std::string logicalID, std::string cacheKey) {
    return EngineDownloadError(Case::offlineMiss, std::move(logicalID), std::move(cacheKey));
}

EngineDownloadError EngineDownloadError::assetUnavailable(std::string logicalID) {
    return EngineDownloadError(Case::assetUnavailable, std::move(logicalID), "");
}

// --- Process-wide transports -------------------------------------------------------------------

namespace {

std::mutex& networkMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const EngineHTTPTransport>& transportSlot() {
    static std::shared_ptr<const EngineHTTPTransport> t;
    return t;
}
URLSessionOptions& sessionSlot() {
    static URLSessionOptions o;
    return o;
}
EngineDownloadCache::Emu68Fetch& emu68Slot() {
    static EngineDownloadCache::Emu68Fetch f;
    return f;
}

// Runs `work`; a disk fault it throws is also kept for the calling thread's DiskFaultWatch, then
// passed on. A step that catches every failure of a fetch and goes on without its part would tell
// a failing disk as a download that failed: the build watches around its steps and fails with the
// fault after the step that met it. The seam records the host calls that fail by itself; this
// keeps what the cache met outside it (the std::filesystem calls that make its folder and place
// its files).
template <class Work> auto keepingDiskFaults(const Work& work) -> decltype(work()) {
    try {
        return work();
    } catch (const EngineDownloadError&) {
        throw;
    } catch (const std::exception& error) {
        if (DiskKit::isDiskFault(error))
            DiskKit::DiskFaultWatch::keep(std::current_exception());
        throw;
    }
}

} // namespace

std::shared_ptr<const EngineHTTPTransport> EngineDownloadCache::httpTransport() {
    std::lock_guard lock(networkMutex());
    if (!transportSlot())
        transportSlot() = std::make_shared<CurlEngineHTTPTransport>();
    return transportSlot();
}

void EngineDownloadCache::setHTTPTransport(std::shared_ptr<const EngineHTTPTransport> transport) {
    std::lock_guard lock(networkMutex());
    transportSlot() = std::move(transport);
}

URLSessionOptions EngineDownloadCache::urlSessionOptions() {
    std::lock_guard lock(networkMutex());
    return sessionSlot();
}

void EngineDownloadCache::setURLSessionOptions(URLSessionOptions options) {
    std::lock_guard lock(networkMutex());
    sessionSlot() = std::move(options);
}

void EngineDownloadCache::setEmu68Fetch(Emu68Fetch fetch) {
    std::lock_guard lock(networkMutex());
    emu68Slot() = std::move(fetch);
}

// --- Checking files ----------------------------------------------------------------------------

namespace {

using Source = CachedEngineAssetResult::Source;

std::string versionSuffix(const std::optional<std::string>& version) {
    return version ? " (" + *version + ")" : "";
}

// A file the disk fails to read throws (hashRegularFile): taken for missing, it would be told as a
// download that failed, or offline as a file the cache does not hold.
std::optional<std::string> digestOf(const std::filesystem::path& path) {
    if (const auto receipt = hashRegularFile(path))
        return receipt->sha256;
    return std::nullopt;
}

// A regular, non-empty file (an empty file under a key is what a crash or a bad server leaves).
// A disk that fails to tell throws, as digestOf does.
std::optional<int64_t> usableSize(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (DiskKit::isDiskFaultError(errno))
            throw std::filesystem::filesystem_error("the disk failed to read a file", path,
                                                    std::error_code(errno, std::generic_category()));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) || st.st_size <= 0)
        return std::nullopt;
    return int64_t(st.st_size);
}

bool meetsPin(const DownloadReceipt& r, const CachedEngineAssetRequest& request) {
    return (!request.expectedSize || r.size == *request.expectedSize) &&
           (!request.expectedSHA256 || r.sha256 == *request.expectedSHA256);
}

// Whether the request's file is checked by the rule for files no digest pins.
bool checkedUnpinned(const CachedEngineAssetRequest& request) {
    return request.unpinned && !request.expectedSHA256;
}

// Whether a file on disk may stand for the request: present, not empty and, when pinned, of the
// pinned size and digest; a file checked without a pin, with the digest recorded at its download.
// Other files are not read, so a cache hit costs one stat.
bool fileMeetsPin(const std::filesystem::path& path, const CachedEngineAssetRequest& request) {
    const auto size = usableSize(path);
    if (!size || (request.expectedSize && *size != *request.expectedSize))
        return false;
    if (checkedUnpinned(request))
        return UnpinnedDownload::matchesRecord(path);
    if (!request.expectedSHA256)
        return true;
    const auto digest = digestOf(path);
    return digest && *digest == *request.expectedSHA256;
}

// Whether a cached file is still the one its index record describes.
bool fileMatchesRecord(const std::filesystem::path& path, const EngineDownloadCache::FileEntry* record) {
    const auto size = usableSize(path);
    if (!size)
        return false;
    if (!record)
        return true;
    if (record->size && *record->size != *size)
        return false;
    if (!record->sha256)
        return true;
    const auto digest = digestOf(path);
    return digest && *digest == *record->sha256;
}

// "<prefix><UUID>-<key>", cut to the 255 bytes a file name may have (at a UTF-8 boundary).
std::string temporaryName(const std::string& prefix, const std::string& key) {
    std::string name = prefix + Uuid::random().text() + "-" + key;
    if (name.size() > 255) {
        size_t cut = 255;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

[[noreturn]] void throwCancelled() {
    throw std::system_error(std::make_error_code(std::errc::operation_canceled), "download cancelled");
}

struct LastKnownFile {
    std::filesystem::path file;
    EngineDownloadCache::LogicalEntry record;
};

// The file fetched last for a logical asset, when it is still in the folder as recorded (and meets
// the request's pin, when there is one).
std::optional<LastKnownFile> lastKnownFile(const std::string& logicalID,
                                           const CachedEngineAssetRequest* pinned) {
    std::filesystem::path dir;
    try {
        dir = EngineDownloadCache::directory();
    } catch (const std::exception& error) {
        // A folder that cannot be made holds no earlier file; a disk that fails to make it or to
        // tell it is there is no empty cache.
        if (DiskKit::isDiskFault(error))
            throw;
        return std::nullopt;
    }
    const auto metadata = loadIndexFile(dir);
    auto it = metadata.logical.find(logicalID);
    if (it == metadata.logical.end() || !EngineDownloadCache::isSafeCacheKey(it->second.cacheKey))
        return std::nullopt;
    const auto file = dir / it->second.cacheKey;
    auto record = metadata.files.find(it->second.cacheKey);
    if (!fileMatchesRecord(file, record == metadata.files.end() ? nullptr : &record->second))
        return std::nullopt;
    if (pinned && !fileMeetsPin(file, *pinned))
        return std::nullopt;
    return LastKnownFile{file, it->second};
}

CachedEngineAssetResult
fetchUncached(const CachedEngineAssetRequest& request, std::stop_token stop,
              const std::function<std::optional<DownloadReceipt>(const std::filesystem::path&)>& download) {
    const auto temp = std::filesystem::temp_directory_path() / temporaryName("engine-dl-", request.cacheKey);
    if (download(temp))
        return {temp, Source::downloaded};
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    if (stop.stop_requested())
        throwCancelled();
    throw EngineDownloadError::assetUnavailable(request.logicalID);
}

} // namespace

// --- Fetch -------------------------------------------------------------------------------------

std::string EngineDownloadCache::unavailableReason(const BuildDownloadPolicy& policy) {
    if (policy.offline)
        return localized("the build is offline and it is not in the download cache");
    return localized("it could not be downloaded");
}

CachedEngineAssetResult EngineDownloadCache::fetch(const CachedEngineAssetRequest& request,
                                                   const BuildDownloadPolicy& policy, const Log& log,
                                                   std::stop_token stop) {
    return keepingDiskFaults([&]() -> CachedEngineAssetResult {
        if (!isSafeCacheKey(request.cacheKey))
            throw EngineDownloadError::assetUnavailable(request.logicalID);
        // A disk that fails while a candidate is fetched or checked throws; what it wrote goes.
        const auto downloadTo = [&](const std::filesystem::path& destination) {
            try {
                return download(request, destination, log, stop);
            } catch (...) {
                std::error_code ignored;
                std::filesystem::remove(destination, ignored);
                throw;
            }
        };
        // Offline means no request at all, whether or not the cache may be read.
        if (!policy.cacheEnabled && !policy.offline)
            return fetchUncached(request, stop, downloadTo);

        const auto dir = policy.cacheEnabled ? directory() : std::filesystem::path();
        const auto cached = dir / request.cacheKey;
        const bool present = policy.cacheEnabled && fileMeetsPin(cached, request);
        if (policy.offline) {
            if (present) {
                log(localized("==> cache: offline — using cached %@", {request.cacheKey}));
                return {cached, Source::cache};
            }
            if (request.requirement == EngineAssetRequirement::optional) {
                log(localized("==> cache: offline — %@ not cached (optional); skipping", {request.cacheKey}));
                throw EngineDownloadError::assetUnavailable(request.logicalID);
            }
            throw EngineDownloadError::offlineMiss(request.logicalID, request.cacheKey);
        }
        if (present) {
            log(localized("==> cache: reusing %@%@",
                          {request.cacheKey, versionSuffix(request.resolvedVersion)}));
            return {cached, Source::cache};
        }

        const auto temp = dir / temporaryName(".dl-", request.cacheKey);
        if (const auto receipt = downloadTo(temp)) {
            // Synced, then renamed over the key: the key holds either the old file or the whole new
            // one, also after a crash, and a concurrent fetch of the same key never sees a partial file.
            try {
                syncFile(temp);
                std::error_code ec;
                DiskKit::renameHostFile(temp, cached, ec);
                if (ec)
                    throw std::filesystem::filesystem_error("cannot place the downloaded file", temp, cached,
                                                            ec);
            } catch (...) {
                std::error_code ignored;
                std::filesystem::remove(temp, ignored);
                throw;
            }
            // The disk failing after the file is placed (its name, the index, the digest it was
            // checked with) fails the fetch and takes the file away again: nothing is left that
            // the build did not vouch for.
            try {
                syncDirectory(dir);
                recordFetch(dir, request, *receipt, log);
                if (checkedUnpinned(request)) {
                    UnpinnedDownload::record(cached, receipt->sha256);
                    log(localized("==> %@: SHA-256 %@ (no pinned digest; recorded to check the cached copy)",
                                  {request.cacheKey, receipt->sha256}));
                }
            } catch (...) {
                std::error_code ignored;
                std::filesystem::remove(cached, ignored);
                UnpinnedDownload::forget(cached);
                throw;
            }
            return {cached, Source::downloaded};
        }
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        if (stop.stop_requested())
            throwCancelled();

        if (auto earlier = lastKnownFile(request.logicalID, &request)) {
            log(localized("==> cache: %@ unavailable — falling back to cached %@%@",
                          {request.cacheKey, earlier->record.cacheKey,
                           versionSuffix(earlier->record.lastKnownVersion)}));
            return {earlier->file, Source::staleCacheFallback};
        }
        throw EngineDownloadError::assetUnavailable(request.logicalID);
    });
}

std::optional<std::filesystem::path>
EngineDownloadCache::cachedFile(const CachedEngineAssetRequest& request) {
    if (!isSafeCacheKey(request.cacheKey))
        return std::nullopt;
    std::filesystem::path dir;
    try {
        dir = keepingDiskFaults([] { return directory(); });
    } catch (const std::exception& error) {
        if (DiskKit::isDiskFault(error)) // as in lastKnownFile
            throw;
        return std::nullopt;
    }
    const auto file = dir / request.cacheKey;
    if (!keepingDiskFaults([&] { return fileMeetsPin(file, request); }))
        return std::nullopt;
    return file;
}

CachedEngineAssetResult EngineDownloadCache::fetchVersioned(const std::string& logicalID,
                                                            EngineDownloadTransport transport,
                                                            EngineAssetRequirement requirement,
                                                            const BuildDownloadPolicy& policy, const Log& log,
                                                            const Resolve& resolve, std::stop_token stop) {
    return keepingDiskFaults([&]() -> CachedEngineAssetResult {
        const auto useLastKnown = [&](const std::string& reason) -> std::optional<CachedEngineAssetResult> {
            auto earlier = lastKnownFile(logicalID, nullptr);
            if (!earlier)
                return std::nullopt;
            log(localized(
                "==> cache: %@ — using cached %@ %@",
                {reason, logicalID, earlier->record.lastKnownVersion.value_or(earlier->record.cacheKey)}));
            return CachedEngineAssetResult{earlier->file, Source::staleCacheFallback};
        };

        // Offline, the resolver is never asked: it would go to the network.
        if (policy.offline) {
            if (policy.cacheEnabled)
                if (auto result = useLastKnown(localized("offline")))
                    return *result;
        } else {
            if (auto asset = resolve()) {
                CachedEngineAssetRequest request;
                request.logicalID = logicalID;
                request.cacheKey = asset->cacheKey;
                // Addresses taken from a release document may only be fetched over the network.
                for (const auto& url : asset->urls)
                    if (isHTTPURL(url))
                        request.candidateURLs.push_back(url);
                request.transport = transport;
                request.requirement = requirement;
                request.resolvedVersion = asset->version;
                request.expectedSHA256 = asset->sha256;
                request.expectedSize = asset->size;
                return fetch(request, policy, log, stop);
            }
            if (policy.cacheEnabled)
                if (auto result = useLastKnown(localized("version resolution failed")))
                    return *result;
        }
        if (requirement == EngineAssetRequirement::optional)
            throw EngineDownloadError::assetUnavailable(logicalID);
        const auto record = lastKnownLogical(logicalID);
        throw EngineDownloadError::offlineMiss(logicalID, record ? record->cacheKey : "?");
    });
}

// --- Downloading the candidates ----------------------------------------------------------------

std::optional<DownloadReceipt> EngineDownloadCache::download(const CachedEngineAssetRequest& request,
                                                             const std::filesystem::path& destination,
                                                             const Log& log, std::stop_token stop) {
    Emu68Fetch emu68;
    {
        std::lock_guard lock(networkMutex());
        emu68 = emu68Slot();
    }
    const auto sessionGet = [&](const std::string& url) -> std::optional<DownloadReceipt> {
        if (request.httpsOnly) {
            if (!url.starts_with("https://") || !isHTTPURL(url))
                return std::nullopt;
            URLSessionOptions options = urlSessionOptions();
            options.httpsOnly = true;
            return urlSessionDownload(url, destination, options, stop);
        }
        if (isHTTPURL(url))
            return urlSessionDownload(url, destination, urlSessionOptions(), stop);
        // A local file is taken only from a file: address naming a regular file.
        const auto path = fileURLPath(url);
        if (!path)
            return std::nullopt;
        std::error_code ec;
        std::filesystem::remove(destination, ec);
        return copyRegularFile(*path, destination);
    };

    for (const auto& url : request.candidateURLs) {
        if (stop.stop_requested())
            return std::nullopt;
        std::optional<DownloadReceipt> receipt;
        switch (request.transport) {
        case EngineDownloadTransport::urlSession:
            receipt = sessionGet(url);
            break;
        case EngineDownloadTransport::curl:
            if (isHTTPURL(url))
                receipt = httpTransport()->downloadHashed(url, destination, stop);
            break;
        case EngineDownloadTransport::emu68Fetch:
            if (!emu68) {
                receipt = sessionGet(url);
            } else if (isHTTPURL(url) || (fileURLPath(url) && usableSize(*fileURLPath(url)))) {
                // The replaceable fetch only answers yes or no; its file is hashed once afterwards.
                if (emu68(url, destination, stop))
                    if (const auto size = usableSize(destination))
                        if (const auto digest = digestOf(destination))
                            receipt = DownloadReceipt{*digest, *size};
            }
            break;
        }
        // A wrong digest or size fails this candidate like any other failure, and so does a file
        // no pin vouches for that fails its own checks.
        if (!receipt || receipt->size <= 0 || !meetsPin(*receipt, request))
            continue;
        if (checkedUnpinned(request))
            if (const auto problem =
                    UnpinnedDownload::contentProblem(destination, request.unpinned->member)) {
                log(localized("==> cache: the download of %@ from %@ was refused: %@",
                              {request.cacheKey, url, *problem}));
                continue;
            }
        return receipt;
    }
    return std::nullopt;
}

void EngineDownloadCache::recordFetch(const std::filesystem::path& dir,
                                      const CachedEngineAssetRequest& request, const DownloadReceipt& receipt,
                                      const Log& log) {
    try {
        IndexLock lock(dir);
        Metadata metadata = loadIndexFile(dir);
        const auto now = std::chrono::system_clock::now();
        std::optional<std::string> resolvedURL;
        if (!request.candidateURLs.empty())
            resolvedURL = request.candidateURLs.front();
        metadata.files[request.cacheKey] = FileEntry{request.cacheKey,
                                                     request.resolvedVersion,
                                                     resolvedURL,
                                                     rawString(request.transport),
                                                     now,
                                                     receipt.sha256,
                                                     receipt.size};
        metadata.logical[request.logicalID] =
            LogicalEntry{request.logicalID, request.resolvedVersion, request.cacheKey, resolvedURL, now};
        writeIndexFile(dir, metadata);
    } catch (const std::exception& error) {
        // This computer's disk failing ends the build, as everything written since is in doubt.
        if (DiskKit::isDiskFault(error))
            throw;
        // Any other failure (the lock or the index refused) only loses the record, and the build
        // stays right without it: the placed file met its pin, and a fallback later takes a file
        // only when it matches the record the index does hold, so an old record never vouches for
        // the new file. The next fetch of the asset records it again.
        log(localized("==> cache: %@ is not recorded in the download cache index (%@)",
                      {request.cacheKey, error.what()}));
    }
}

} // namespace BuildKit
