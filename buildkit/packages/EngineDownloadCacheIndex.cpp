#include <cerrno>
#include <chrono>

#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/HostIO.hpp"
#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "amigapkg/json/StrictJson.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/EngineDownloadCacheIndexFile.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit {

namespace {

using AmigaPkg::JsonValue;

// The platform's reference date, 2001-01-01 00:00:00 UTC, in Unix seconds.
constexpr double referenceDateUnixSeconds = 978307200.0;
// No sane date lies this far from the reference date (about the years 1780 to 2222). The bound
// must keep every date inside what the system clock holds (nanoseconds in 64 bits, about 292
// years either side of 1970): a number beyond it cannot be converted at all.
constexpr double maxReferenceSeconds = 7e9;
static_assert(maxReferenceSeconds + referenceDateUnixSeconds <
              std::chrono::duration<double>(std::chrono::system_clock::duration::max()).count());
static_assert(-maxReferenceSeconds + referenceDateUnixSeconds >
              std::chrono::duration<double>(std::chrono::system_clock::duration::min()).count());

double toReferenceSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count() - referenceDateUnixSeconds;
}

std::chrono::system_clock::time_point fromReferenceSeconds(const JsonValue& v) {
    const double seconds = v.number();
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxReferenceSeconds)
        v.fail("date out of range");
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds + referenceDateUnixSeconds)));
}

std::optional<std::string> optionalString(const JsonValue& record, std::string_view key) {
    if (auto v = record.optional(key))
        return v->string();
    return std::nullopt;
}

void putOptional(nlohmann::ordered_json& j, const char* key, const std::optional<std::string>& value) {
    if (value)
        j[key] = *value;
}

std::string escapeSlashes(const std::string& text) {
    // "/" occurs only inside strings in JSON text, so escaping every one keeps the document valid
    // and gives the writer's customary form.
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '/')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

bool EngineDownloadCache::isSafeCacheKey(std::string_view key) {
    if (key.empty() || key.size() > 255 || key.front() == '.' || key == indexFileName)
        return false;
    for (unsigned char c : key) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

std::filesystem::path EngineDownloadCache::directory() {
    const auto dir = orvaneDataDirectory() / "EngineDownloadCache";
    std::filesystem::create_directories(dir);
    return dir;
}

std::filesystem::path EngineDownloadCache::metadataURL() {
    return directory() / indexFileName;
}

std::string EngineDownloadCache::encodeMetadata(const Metadata& metadata) {
    nlohmann::ordered_json files = nlohmann::ordered_json::object();
    for (const auto& [key, e] : metadata.files) {
        nlohmann::ordered_json j;
        j["cacheKey"] = e.cacheKey;
        putOptional(j, "resolvedVersion", e.resolvedVersion);
        putOptional(j, "resolvedURL", e.resolvedURL);
        j["transport"] = e.transport;
        j["fetchedAt"] = toReferenceSeconds(e.fetchedAt);
        putOptional(j, "sha256", e.sha256);
        if (e.size)
            j["size"] = *e.size;
        files[key] = std::move(j);
    }
    nlohmann::ordered_json logical = nlohmann::ordered_json::object();
    for (const auto& [id, e] : metadata.logical) {
        nlohmann::ordered_json j;
        j["logicalID"] = e.logicalID;
        putOptional(j, "lastKnownVersion", e.lastKnownVersion);
        j["cacheKey"] = e.cacheKey;
        putOptional(j, "resolvedURL", e.resolvedURL);
        j["fetchedAt"] = toReferenceSeconds(e.fetchedAt);
        logical[id] = std::move(j);
    }
    nlohmann::ordered_json top;
    top["files"] = std::move(files);
    top["logical"] = std::move(logical);
    return escapeSlashes(top.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

namespace {

EngineDownloadCache::Metadata decodeIndex(const nlohmann::json& doc) {
    using FileEntry = EngineDownloadCache::FileEntry;
    using LogicalEntry = EngineDownloadCache::LogicalEntry;
    const auto isSafeCacheKey = &EngineDownloadCache::isSafeCacheKey;
    EngineDownloadCache::Metadata metadata;
    try {
        const JsonValue top(doc);
        top.requireObject();
        const JsonValue files = top.member("files");
        const JsonValue logical = top.member("logical");
        files.requireObject();
        logical.requireObject();
        for (const auto& [key, record] : files.members()) {
            record.requireObject();
            FileEntry e;
            e.cacheKey = record.member("cacheKey").string();
            e.resolvedVersion = optionalString(record, "resolvedVersion");
            e.resolvedURL = optionalString(record, "resolvedURL");
            e.transport = record.member("transport").string();
            e.fetchedAt = fromReferenceSeconds(record.member("fetchedAt"));
            e.sha256 = optionalString(record, "sha256");
            if (auto size = record.optional("size"))
                e.size = size->int64();
            // A record that names another file, or a name that leaves the folder, is never followed.
            if (isSafeCacheKey(key) && e.cacheKey == key)
                metadata.files.emplace(key, std::move(e));
        }
        for (const auto& [id, record] : logical.members()) {
            record.requireObject();
            LogicalEntry e;
            e.logicalID = record.member("logicalID").string();
            e.lastKnownVersion = optionalString(record, "lastKnownVersion");
            e.cacheKey = record.member("cacheKey").string();
            e.resolvedURL = optionalString(record, "resolvedURL");
            e.fetchedAt = fromReferenceSeconds(record.member("fetchedAt"));
            if (isSafeCacheKey(e.cacheKey))
                metadata.logical.emplace(id, std::move(e));
        }
    } catch (const std::exception&) {
        return {};
    }
    return metadata;
}

} // namespace

EngineDownloadCache::Metadata EngineDownloadCache::decodeMetadata(std::string_view text) {
    try {
        return decodeIndex(AmigaPkg::parseJson(text, {indexMaxBytes, 16}));
    } catch (const std::exception&) {
        return {};
    }
}

EngineDownloadCache::Metadata EngineDownloadCache::loadMetadata() {
    try {
        return loadIndexFile(directory());
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<EngineDownloadCache::LogicalEntry>
EngineDownloadCache::lastKnownLogical(const std::string& logicalID) {
    const Metadata metadata = loadMetadata();
    auto it = metadata.logical.find(logicalID);
    if (it == metadata.logical.end())
        return std::nullopt;
    return it->second;
}

namespace {

// Size and count look at one level, hidden entries included, and never at the index itself.
template <class F> void forEachCacheEntry(F&& f) {
    std::error_code ec;
    std::filesystem::path dir;
    try {
        dir = EngineDownloadCache::directory();
    } catch (const std::exception&) {
        return;
    }
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (it->path().filename() != EngineDownloadCache::indexFileName)
            f(*it);
    }
}

} // namespace

int64_t EngineDownloadCache::sizeBytes() {
    int64_t total = 0;
    forEachCacheEntry([&](const std::filesystem::directory_entry& entry) {
        std::error_code ec;
        if (entry.is_regular_file(ec)) {
            const auto size = entry.file_size(ec);
            if (!ec)
                total += int64_t(size);
        }
    });
    return total;
}

int64_t EngineDownloadCache::fileCount() {
    int64_t count = 0;
    forEachCacheEntry([&](const std::filesystem::directory_entry&) { ++count; });
    return count;
}

void EngineDownloadCache::clear() {
    const auto dir = directory();
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        entries.push_back(it->path());
    for (const auto& p : entries) {
        std::error_code ignored;
        std::filesystem::remove_all(p, ignored);
    }
}

// --- The index file on disk -------------------------------------------------------------------

EngineDownloadCache::Metadata loadIndexFile(const std::filesystem::path& dir) {
    const auto path = dir / EngineDownloadCache::indexFileName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > indexMaxBytes)
        return {};
    // Read through the kit's host calls: an index the disk fails to read throws. Taken as empty, it
    // would lose the earlier versions a failed download falls back on, and the next record written
    // would replace every other.
    std::optional<DiskKit::Bytes> bytes;
    try {
        bytes = DiskKit::readHostFile(path);
    } catch (const std::system_error& error) {
        if (DiskKit::isDiskFault(error))
            throw; // it names the index
        return {};
    }
    if (!bytes)
        return {};
    return EngineDownloadCache::decodeMetadata(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

namespace {

[[noreturn]] void failOn(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

} // namespace

IndexLock::IndexLock(const std::filesystem::path& dir) : guard_(processMutex()) {
    // Without the lock a second writer's records could be dropped, so a lock that cannot be had
    // throws rather than let the index be rewritten unguarded.
    fd_ = DiskKit::HostIO::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        failOn("cannot open the download cache folder to lock its index", dir, errno);
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(fd_);
        failOn("cannot lock the index of the download cache", dir, error);
    }
}

IndexLock::~IndexLock() {
    ::close(fd_); // closing the last descriptor releases the flock
}

std::mutex& IndexLock::processMutex() {
    static std::mutex m;
    return m;
}

void syncFile(const std::filesystem::path& path) {
    const int fd = DiskKit::HostIO::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        failOn("cannot open the downloaded file to flush it", path, errno);
    const int error = DiskKit::HostIO::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (error != 0)
        failOn("cannot flush the downloaded file", path, error);
}

void syncDirectory(const std::filesystem::path& dir) {
    // A name that never reached the disk only loses the file in a crash: the key then holds the old
    // file or none, and either is checked before use. So only this computer's disk failing (which
    // puts everything written since in doubt) fails here; a folder that cannot be flushed for
    // another reason (a file system without the call: EINVAL) is passed over.
    const int fd = DiskKit::HostIO::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (DiskKit::isDiskFaultError(errno))
            failOn("cannot open the download cache folder to flush it", dir, errno);
        return;
    }
    const int error = DiskKit::HostIO::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (DiskKit::isDiskFaultError(error))
        failOn("cannot flush the download cache folder", dir, error);
}

void writeIndexFile(const std::filesystem::path& dir, const EngineDownloadCache::Metadata& metadata) {
    const std::string text = EngineDownloadCache::encodeMetadata(metadata);
    DiskKit::writeHostFileAtomically(
        dir / EngineDownloadCache::indexFileName,
        DiskKit::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace BuildKit
