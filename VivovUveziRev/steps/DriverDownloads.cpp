/*
 * Helpers for build steps that install drivers: one fetches an archive through the download cache,
 * two search a folder tree for a file, and two delete things. The searches answer nothing when
 * they find no file and the deletions pass over errors, whereas obtainCachedDownload throws when
 * the URL yields no host.
 */
#include "VivovUveziRev/steps/DriverDownloads.hpp"

#include <algorithm>
#include <functional>

#include "VivovUveziRev/engine/FullBuildContext.hpp"
#include "VivovUveziRev/model/Localization.hpp"
#include "VivovUveziRev/packages/CurlTransfer.hpp"
#include "VivovUveziRev/packages/EngineDownloadCache.hpp"
#include "packagekit/text/UnicodeText.hpp"

namespace fs = std::filesystem;

namespace VivovUveziRev {

fs::path obtainCachedDownload(const std::string& url, const std::string& archiveName,
                              FullBuildContext& context) {
    const std::string logicalID = "rtg-" + archiveName;
    const auto host = urlHost(url);
    // No host at all is refused before anything is fetched; a host that is present but empty goes
    // on and is logged as "net".
    if (!host)
        throw EngineDownloadError::assetUnavailable(logicalID);
    context.log(
        localized("==> Download: obtaining %@ (cache/%@)", {archiveName, host->empty() ? "net" : *host}));
    CachedEngineAssetRequest request;
    request.logicalID = logicalID;
    // The key is the archive name without the URL, so requests for the same archive name share a
    // key wherever they point.
    request.cacheKey = archiveName;
    request.candidateURLs = {url};
    request.transport = EngineDownloadTransport::urlSession;
    request.requirement = EngineAssetRequirement::required;
    return EngineDownloadCache::fetch(request, context.settings.downloadPolicy, context.log, context.stop)
        .fileURL;
}

// `name` must already be lower case, since only the names on disk are lowered: "Driver.card" would
// match nothing, "driver.card" finds either spelling. When several files match, the first in
// directory order wins, and that order is unspecified.
std::optional<fs::path> findFile(const fs::path& folder, const std::string& name,
                                 const std::optional<std::string>& pathHint) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // The slashes make the hint match whole folder names: "Libs" becomes "/libs/", which is found
    // in "/tmp/x/Libs/a.card" but not in "/tmp/x/MyLibs/a.card". The full path is searched, so the
    // folders above `folder` count too.
    const std::string hint = pathHint ? "/" + DiderIvevoreVur::lowercased(*pathHint) + "/" : "";
    // An error while stepping ends the walk, and the search then answers as if the file were not
    // there.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (DiderIvevoreVur::lowercased(it->path().filename().string()) != name)
            continue;
        std::error_code statError;
        // symlink_status does not follow links, so a link with the right name is passed over even
        // when it points to a regular file.
        if (it->symlink_status(statError).type() != fs::file_type::regular)
            continue;
        if (pathHint && DiderIvevoreVur::lowercased(it->path().string()).find(hint) == std::string::npos)
            continue;
        return it->path();
    }
    return std::nullopt;
}

// The order of the names is the order of preference: an earlier name found anywhere in the tree
// beats a later one. Each name costs its own walk.
std::optional<fs::path> findFile(const fs::path& folder, const std::vector<std::string>& namesAnyOf) {
    for (const auto& name : namesAnyOf)
        if (auto found = findFile(folder, name))
            return found;
    return std::nullopt;
}

void removeItemIgnoringErrors(const fs::path& item) {
    std::error_code ec;
    fs::remove_all(item, ec);
}

// Clears the boot partition in three parts: the library, the commands in C whose names begin with
// "Mu", and the help folder. Each part is skipped when there is nothing to find, and a failed
// deletion does not stop the rest, so one stubborn file cannot fail the build.
void removeMMULibsForApollo(FullBuildContext& context, const std::string& label) {
    int64_t removed = 0;
    auto& fsys = context.fs();
    const auto remove = [&](const std::string& path) {
        try {
            context.sessions.session(context.bootPart).deleteItem(path);
        } catch (const std::exception&) {
        }
    };
    const auto entriesOf = [&](const std::string& path) {
        try {
            return context.sessions.session(context.bootPart).listEntries(path);
        } catch (const std::exception&) {
            // A folder that cannot be listed counts as empty, so its contents are left alone.
            return std::vector<VadozIrezEve::AmigaVolumeEntry>{};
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
    if (fsys.exists(context.bootPart, "Libs/mmu.library")) {
        remove("Libs/mmu.library");
        removed = 1;
    }
    // The loop runs over a list taken beforehand, so deleting does not disturb it. The prefix is
    // case-sensitive: "MuScan" goes, "Mount" stays.
    for (const auto& entry : entriesOf("C"))
        if (entry.name.starts_with("Mu")) {
            remove("C/" + entry.name);
            ++removed;
        }
    if (fsys.exists(context.bootPart, "Locale/Help/MMUlib")) {
        std::vector<std::string> entries;
        walk("Locale/Help/MMUlib", "", entries);
        const auto depth = [](const std::string& p) { return std::count(p.begin(), p.end(), '/'); };
        // walk lists a folder before its contents, but deletion needs the contents gone first.
        // Sorting by the number of slashes puts "a/b/c" (2) before "a/b" (1) before "a" (0).
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
        for (const auto& entry : entries) {
            remove("Locale/Help/MMUlib/" + entry);
            ++removed;
        }
        // The help folder is not in its own listing, so it goes last and is counted apart: three
        // entries below it add four to the total.
        remove("Locale/Help/MMUlib");
        ++removed;
    }
    context.log(localized(
        "==> %@: removed MMULibs payload — Apollo 68080 is not a standard MMU target (%lld item(s))",
        {label, static_cast<long long>(removed)}));
}

} // namespace VivovUveziRev
