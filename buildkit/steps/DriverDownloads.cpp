/*
 * Builds requests for the engine download cache and answers the path of the cache's own copy of a
 * file. The obtain functions fetch through such a request, while the missing-input checks, the
 * write plans and the explanation of a refused copy look at the cache without downloading. Checked
 * files get their request from one builder in both cases, so a check before the build judges a
 * cached copy by the rule the fetch applies. The remaining helpers work on what was fetched or
 * installed: they search and clean up unpacked trees, count what an archive will write, and strip
 * the MMU files from the boot partition.
 */
#include "buildkit/steps/DriverDownloads.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include "amigapkg/signing/IndexSigning.hpp"
#include "amigapkg/text/UnicodeText.hpp"
#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/DownloadFile.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/PinnedDownload.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/packages/UnpinnedDownload.hpp"
#include "diskkit/device/DiskFault.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// The archive name is also the cache key, so steps that ask for the same name share one cached
// file. An empty `urls` is allowed and leaves only a copy already in the cache to serve the
// request.
CachedEngineAssetRequest cachedDownloadRequest(const std::string& archiveName,
                                               std::vector<std::string> urls) {
    CachedEngineAssetRequest request;
    request.logicalID = "rtg-" + archiveName;
    request.cacheKey = archiveName;
    request.candidateURLs = std::move(urls);
    request.transport = EngineDownloadTransport::urlSession;
    request.requirement = EngineAssetRequirement::required;
    return request;
}

} // namespace

namespace {

// Size and digest are held together so that a request built from them gets both or neither.
struct Pin {
    int64_t size;
    std::string sha256;
};

fs::path fetchArchive(const std::string& url, const std::string& archiveName, FullBuildContext& context,
                      bool httpsOnly, const std::optional<Pin>& pin) {
    const std::string logicalID = "rtg-" + archiveName;
    const auto host = urlHost(url);
    // Null means the text is no address and ends the fetch here; an empty host is let through.
    if (!host)
        throw EngineDownloadError::assetUnavailable(logicalID);
    context.log(
        localized("==> Download: obtaining %@ (cache/%@)", {archiveName, host->empty() ? "net" : *host}));
    auto request = cachedDownloadRequest(archiveName, {url});
    request.httpsOnly = httpsOnly;
    if (pin) {
        request.expectedSize = pin->size;
        request.expectedSHA256 = pin->sha256;
    }
    return EngineDownloadCache::fetch(request, context.settings.downloadPolicy, context.log, context.stop)
        .fileURL;
}

} // namespace

fs::path obtainCachedDownload(const std::string& url, const std::string& archiveName,
                              FullBuildContext& context, bool httpsOnly) {
    return fetchArchive(url, archiveName, context, httpsOnly, std::nullopt);
}

fs::path obtainPinnedDownload(const std::string& url, const std::string& archiveName, int64_t size,
                              const std::string& sha256, FullBuildContext& context) {
    // Plain http is accepted here because the size and digest decide whether the content is the
    // right one, whatever way it came.
    return fetchArchive(url, archiveName, context, false, Pin{size, sha256});
}

std::optional<fs::path> obtainOptionalAminetArchive(const std::string& logicalID, const std::string& cacheKey,
                                                    const std::string& aminetPath,
                                                    FullBuildContext& context) {
    CachedEngineAssetRequest request;
    request.logicalID = logicalID;
    request.cacheKey = cacheKey;
    // The two parts are joined as they stand, so the slash between them must come from one of
    // them.
    request.candidateURLs = {Emu68Endpoints::current().aminetMain + aminetPath};
    request.transport = EngineDownloadTransport::emu68Fetch;
    request.requirement = EngineAssetRequirement::optional;
    try {
        return EngineDownloadCache::fetch(request, context.settings.downloadPolicy, context.log, context.stop)
            .fileURL;
    } catch (const EngineDownloadError&) {
        // Only the cache's own error type is turned into "no archive"; an exception of another
        // type passes through to the step.
        return std::nullopt;
    }
}

fs::path obtainEndpointDownload(const std::string& key, const std::string& archiveName,
                                FullBuildContext& context) {
    const auto endpoint = StepEndpoints::current().endpoint(key);
    if (endpoint.hasUsableAddress())
        return obtainCachedDownload(endpoint.address, archiveName, context);
    context.log(
        localized("==> Download: obtaining %@ (cache only: no address set for \"%@\")", {archiveName, key}));
    // With no candidate address the cache has nowhere to download from, so this either finds the
    // copy held under `archiveName` or throws.
    return EngineDownloadCache::fetch(cachedDownloadRequest(archiveName, {}), context.settings.downloadPolicy,
                                      context.log, context.stop)
        .fileURL;
}

CachedEngineAssetRequest checkedEndpointRequest(const CheckedEndpoint& file) {
    const auto endpoint = StepEndpoints::current().endpoint(file.key);
    CachedEngineAssetRequest request = cachedDownloadRequest(file.cacheKey, {});
    request.logicalID = file.logicalID;
    if (endpoint.hasUsableAddress())
        request.candidateURLs = {endpoint.address};
    request.expectedSize = endpoint.size;
    request.expectedSHA256 = endpoint.sha256;
    // The digest alone decides the rule. A row with one is pinned and gets no `unpinned` part; a
    // row without one passes `member` on, so that the download can be checked by its contents.
    if (!endpoint.sha256)
        request.unpinned = CachedEngineAssetRequest::Unpinned{file.member};
    return request;
}

fs::path obtainCheckedEndpointDownload(const CheckedEndpoint& file, FullBuildContext& context) {
    const CachedEngineAssetRequest request = checkedEndpointRequest(file);
    if (!request.candidateURLs.empty()) {
        // The list is not empty here, so front() is valid. Unlike in fetchArchive, an address
        // without a readable host is not refused but logged as "net", because hasUsableAddress has
        // already accepted it.
        const auto host = urlHost(request.candidateURLs.front());
        context.log(localized("==> Download: obtaining %@ (cache/%@)",
                              {file.cacheKey, host && !host->empty() ? *host : std::string("net")}));
    } else {
        context.log(localized("==> Download: obtaining %@ (cache only: no address set for \"%@\")",
                              {file.cacheKey, file.key}));
    }
    return EngineDownloadCache::fetch(request, context.settings.downloadPolicy, context.log, context.stop)
        .fileURL;
}

std::optional<std::string> passedOverCachedCopy(const CheckedEndpoint& file) {
    const CachedEngineAssetRequest request = checkedEndpointRequest(file);
    const fs::path cached = EngineDownloadCache::directory() / file.cacheKey;
    std::error_code ec;
    // The key is tested first, so a path made from an unsafe key is never looked at.
    // symlink_status does not follow links, so a link whose target is gone still counts as a copy
    // that is there.
    if (!EngineDownloadCache::isSafeCacheKey(file.cacheKey) ||
        fs::symlink_status(cached, ec).type() == fs::file_type::not_found)
        return std::nullopt;
    // With a pin the comparison is the whole answer, and the recorded digests further down play no
    // part.
    if (request.expectedSHA256)
        return pinnedFileMismatch(cached, PinnedDownload{"", file.cacheKey, request.expectedSize,
                                                         request.expectedSHA256, file.member});
    // A copy that still matches its record is one the cache would hand out, so there is nothing to
    // explain.
    if (UnpinnedDownload::matchesRecord(cached))
        return std::nullopt;
    // Hashing comes before the question of a record, so a file that cannot be read is reported as
    // such and not as one without a record.
    const auto receipt = hashRegularFile(cached);
    if (!receipt)
        return std::string("unreadable");
    if (!UnpinnedDownload::recordedDigest(cached))
        return localized("no SHA-256 was recorded when it was downloaded");
    return localized("SHA-256 %@, not the one recorded when it was checked", {receipt->sha256});
}

namespace {

// The order of the tests decides what the user is told. A usable cached copy settles the matter,
// even offline or without an address. Without a copy, a missing address is named before offline
// mode: a build lacking both is pointed to the endpoint file first. Online with an address the
// answer is nothing, because the download can be tried.
std::optional<MissingInput> missingFile(const FullBuildContext& context, const std::string& key,
                                        const std::string& cacheKey,
                                        const CachedEngineAssetRequest& request) {
    const auto endpoint = StepEndpoints::current().endpoint(key);
    const auto& policy = context.settings.downloadPolicy;
    const std::string described = endpoint.source.empty() ? cacheKey : endpoint.source;
    // With the cache turned off in the policy, a copy lying there does not count as available.
    if (policy.cacheEnabled && EngineDownloadCache::cachedFile(request))
        return std::nullopt;
    if (!endpoint.hasUsableAddress())
        return MissingInput{localized("the download address of \"%@\" (%@)", {key, described}),
                            StepEndpoints::userFile().string()};
    if (policy.offline)
        return MissingInput{
            localized("%@, which is not in the download cache of this offline build", {cacheKey}),
            localized("build once online (or turn off Offline mode) so that it is cached")};
    return std::nullopt;
}

} // namespace

std::optional<MissingInput> missingEndpoint(const FullBuildContext& context, const std::string& key,
                                            const std::string& cacheKey) {
    // This request carries no pin and no unpinned rule, so the copy is looked up by its name
    // alone.
    return missingFile(context, key, cacheKey, cachedDownloadRequest(cacheKey, {}));
}

std::optional<MissingInput> missingCheckedEndpoint(const FullBuildContext& context,
                                                   const CheckedEndpoint& file) {
    return missingFile(context, file.key, file.cacheKey, checkedEndpointRequest(file));
}

void logDownloadDigest(FullBuildContext& context, const std::string& name, const fs::path& file) {
    // The digest is only information for the log: when the file cannot be hashed the line is left
    // out and the step goes on.
    try {
        context.log(localized("==> %@: SHA-256 %@ (no published digest to check it against)",
                              {name, AmigaPkg::IndexSigning::sha256HexOfFile(file)}));
    } catch (const std::exception&) {
    }
}

std::optional<fs::path> findFile(const fs::path& folder, const std::string& name,
                                 const std::optional<std::string>& pathHint) {
    std::error_code ec;
    // A folder that cannot be opened sets `ec`, so the loop is not entered and the answer is
    // nothing.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    std::string hint;
    // The slashes on both sides make the hint match whole path components: "68020" finds
    // "/x/68020/a.library" but not "/x/68020fpu/a.library".
    if (pathHint)
        hint.append("/").append(AmigaPkg::lowercased(*pathHint)).append("/");
    // Holds the smallest match so far, so the walk has to run to its end. Paths compare by
    // component: of "a/x" and "a.b/x" the first wins, since "a" sorts before "a.b", while a
    // comparison as plain text would pick the second because '.' sorts before '/'.
    std::optional<fs::path> first;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (AmigaPkg::lowercased(it->path().filename().string()) != name)
            continue;
        std::error_code statError;
        // When the status cannot be read the type is not `regular` either, so such an entry is
        // skipped without ending the walk.
        if (it->symlink_status(statError).type() != fs::file_type::regular)
            continue;
        if (pathHint && AmigaPkg::lowercased(it->path().string()).find(hint) == std::string::npos)
            continue;
        // Compared component by component: the file a walk of name-sorted folders meets first.
        if (!first || it->path() < *first)
            first = it->path();
    }
    return first;
}

std::optional<fs::path> findFile(const fs::path& folder, const std::vector<std::string>& namesAnyOf) {
    for (const auto& name : namesAnyOf)
        if (auto found = findFile(folder, name))
            return found;
    return std::nullopt;
}

ExtractionFolder::ExtractionFolder(const FullBuildContext& context, const std::string& name)
    : context_(context), path_(context.stageDir / name) {
    // Files left from an earlier use of the same name must go first, or findFile could take them
    // for members of this archive.
    removeItemIgnoringErrors(path_);
    fs::create_directories(path_);
}

ExtractionFolder::~ExtractionFolder() {
    removeItemIgnoringErrors(path_);
}

bool ExtractionFolder::unpackLha(const fs::path& archive, const std::string& item) const {
    try {
        EngineUnpack::warnNotUnpacked(context_, item, EngineUnpack::lha(archive, path_));
        return true;
    } catch (const std::exception& e) {
        // A disk that fails while the download is read or unpacked is no damaged download: the
        // step would leave its part out as if the file could not be had.
        if (DiskKit::isDiskFault(e))
            throw;
        return false;
    }
}

void removeItemIgnoringErrors(const fs::path& item) {
    std::error_code ec;
    // The overload with an error code reports a failure without throwing. The destructor of
    // ExtractionFolder relies on this, since an exception leaving a destructor ends the program.
    fs::remove_all(item, ec);
}

void removeMMULibsForApollo(FullBuildContext& context, const std::string& label) {
    int64_t removed = 0;
    auto& fsys = context.fs();
    // Only what is gone counts; what stays is named, so the log never claims a clean system.
    const auto remove = [&](const std::string& path) {
        // Each deletion is caught by itself, so one file that cannot be removed does not keep the
        // others on the partition.
        try {
            context.sessions.session(context.bootPart).deleteItem(path);
            ++removed;
        } catch (const std::exception& e) {
            // SetPatch would load what stays, and the 68080 crashes on it: the board is not set up.
            context.warnLeftOut(
                label,
                localized("%@ could not be removed (%@), and the 68080 cannot run it", {path, e.what()}),
                localized("%@: could not remove %@ (%@)", {label, path, e.what()}));
        }
    };
    const auto entriesOf = [&](const std::string& path) {
        try {
            return context.sessions.session(context.bootPart).listEntries(path);
        } catch (const std::exception&) {
            // A folder that is missing or cannot be listed counts as empty. If it is there and
            // cannot be deleted later, `remove` gives the warning.
            return std::vector<DiskKit::AmigaVolumeEntry>{};
        }
    };
    // Paths below a folder relative to it, each folder before its contents.
    std::function<void(const std::string&, const std::string&, std::vector<std::string>&)> walk =
        [&](const std::string& root, const std::string& relative, std::vector<std::string>& out) {
            for (const auto& entry : entriesOf(relative.empty() ? root : root + "/" + relative)) {
                const std::string path = relative.empty() ? entry.name : relative + "/" + entry.name;
                out.push_back(path);
                if (entry.isDirectory)
                    walk(root, path, out);
            }
        };
    if (fsys.exists(context.bootPart, "Libs/mmu.library"))
        remove("Libs/mmu.library");
    // The loop runs over a list of its own, so deleting from C meanwhile does not disturb it.
    for (const auto& entry : entriesOf("C"))
        if (entry.name.starts_with("Mu"))
            remove("C/" + entry.name);
    if (fsys.exists(context.bootPart, "Locale/Help/MMUlib")) {
        std::vector<std::string> entries;
        walk("Locale/Help/MMUlib", "", entries);
        // The number of slashes is the depth below the folder. The walk gives "a", "a/b", "a/b/c"
        // with depths 0, 1 and 2; sorting by falling depth makes it "a/b/c", "a/b", "a", so the
        // contents go before the folder that holds them.
        const auto depth = [](const std::string& p) { return std::count(p.begin(), p.end(), '/'); };
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
        for (const auto& entry : entries)
            remove("Locale/Help/MMUlib/" + entry);
        // The folder itself is not among `entries` and comes last, after everything found in it.
        remove("Locale/Help/MMUlib");
    }
    // Logged even when nothing was found, with a count of 0. The cast gives the argument the type
    // %lld expects on every platform.
    context.log(localized(
        "==> %@: removed MMULibs payload — Apollo 68080 is not a standard MMU target (%lld item(s))",
        {label, static_cast<long long>(removed)}));
}

std::optional<fs::path> cachedDownload(const std::string& cacheKey) {
    // This serves a forecast, so a cache error counts as "not cached" and does not stop the
    // planning.
    try {
        return EngineDownloadCache::cachedFile(cachedDownloadRequest(cacheKey, {}));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<fs::path> cachedVersionedDownload(const std::string& logicalID) {
    try {
        // The entry only names the cache key; the file is then looked up under it, so a remembered
        // version whose file is gone answers nothing.
        if (const auto entry = EngineDownloadCache::lastKnownLogical(logicalID))
            return cachedDownload(entry->cacheKey);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void plannedArchive(const fs::path& archive, BuildWrites& writes,
                    const std::function<bool(const std::string&)>& taken) {
    WrittenFiles unpacked;
    unpacked.addArchive(archive);
    // Unpacking writes the whole archive to the staging folder, so every member counts here,
    // whatever `taken` picks for the image.
    writes.addScratch(unpacked);
    if (!taken) {
        writes.image.add(unpacked);
        return;
    }
    // A set, so that a folder shared by several members counts once: "libs/mui/a" and "libs/mui/b"
    // give "libs" and "libs/mui", two folders and not four. The paths are lower-cased first, so
    // spellings that differ only in case are one folder too.
    std::set<std::string> folders;
    for (const auto& file : archiveFiles(archive)) {
        const std::string path = lowercasedText(file.path);
        if (!taken(path))
            continue;
        writes.image.addFile(file.bytes);
        // Each slash ends one parent folder; the part after the last slash is the file name and is
        // not added.
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            folders.insert(path.substr(0, slash));
    }
    writes.image.folders += int64_t(folders.size());
}

std::function<bool(const std::string&)> filesNamed(std::vector<std::string> names) {
    // The list moves into the returned function, which can therefore outlive the caller.
    // plannedArchive passes lower-cased paths, so a name with capitals would never match.
    return [names = std::move(names)](const std::string& path) {
        // For "libs/68040.library" the last slash is at 4 and the name starts at 5; a path without
        // a slash is the name itself.
        const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        return std::find(names.begin(), names.end(), name) != names.end();
    };
}

WrittenFiles stagedArchiveIcons(const FullBuildContext& context) {
    WrittenFiles icons;
    const auto& folder = context.settings.packagesStagingDirPath;
    if (!folder)
        return icons;
    std::error_code ec;
    // Only entries directly in the folder are read, and a folder that cannot be listed ends the
    // loop with the icons counted so far.
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
        for (const auto& file : archiveFiles(it->path()))
            if (lowercasedText(file.path).ends_with(".info"))
                icons.addFile(file.bytes);
    return icons;
}

void plannedCachedArchive(const std::string& cacheKey, BuildWrites& writes,
                          const std::function<bool(const std::string&)>& taken) {
    // Without a cached archive `writes` stays as it was.
    if (const auto archive = cachedDownload(cacheKey))
        plannedArchive(*archive, writes, taken);
}

} // namespace BuildKit
