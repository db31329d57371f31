// Three small Aminet programs other parts of a built system call (CLICon for the PiStorm drawer's
// Online/Offline icons, mecho for S:ProgressBar, screennotify.library for WBDock2), each fetched
// through the download cache and added only when the image lacks it; and the system's CLI copied
// as CLIcon when CLICon could not be had.

#include <functional>
#include <system_error>

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/icons/DiskIconsStep.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// One program for installTool to fetch and place. The install functions below fill it by position,
// and most members are strings, so a member moved or inserted here without the same change in all
// three lists still compiles but puts texts in the wrong places.
struct AminetTool {
    std::string name;    // in the build's record
    // The last part of this path also names the missing file in the left-out reason:
    // "Libs/screennotify.library" gives "screennotify.library".
    std::string target;  // on the boot partition
    std::string folder;  // made before the copy
    std::string archive; // also the cache key
    std::string path;    // on the Aminet host
    // Names tried in turn, each a whole walk of the unpacked tree.
    std::vector<std::function<bool(const std::string&)>> matches;
    // True sends the file through a second working copy with mode 0755 before it is written to the
    // image.
    bool executable = false;
    std::string alreadyThere, fetching;
    // Warnings, without the prefix the context gives them.
    std::string downloadFailed, unpackingFailed, notFound;
    std::string installed;
};

// The first file below the folder (not a folder, links never entered) whose name matches.
std::optional<fs::path> firstFile(const fs::path& folder,
                                  const std::function<bool(const std::string&)>& matches) {
    // With an error code the walk does not throw: a folder that cannot be opened, or a step that
    // fails, ends the loop and the result is none. Siblings come in the host's own order, so which
    // of two matching files is found first is not fixed.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Kept apart from the walk's error code, so an entry whose type cannot be read does not
        // end the walk; it goes on to the name test like a file.
        std::error_code statusError;
        if (it->is_directory(statusError) && !statusError)
            continue;
        // The bare file name is tested, not the path. In an archive that unpacks to
        // "CLICon/CLICon" the folder is passed over above and the file inside it is taken.
        if (matches(it->path().filename().string()))
            return it->path();
    }
    return std::nullopt;
}

// Gives the cached archive, or none when it cannot be had. Ordinary failures are swallowed here
// and worded by installTool, which leaves the tool out and lets the build go on.
std::optional<fs::path> fetchTool(const AminetTool& tool, FullBuildContext& context) {
    CachedEngineAssetRequest request;
    // "mecho.lha" becomes "aminet-tool-mecho.lha" here, while the cache key stays the bare archive
    // name.
    request.logicalID = "aminet-tool-" + tool.archive;
    request.cacheKey = tool.archive;
    // The tool's path starts with a slash, so nothing is put between the host part and the path.
    request.candidateURLs = {Emu68Endpoints::current().aminetMain + tool.path};
    request.transport = EngineDownloadTransport::urlSession;
    request.requirement = EngineAssetRequirement::optional;
    // No published digest pins these programs: https only, and the log names what was used.
    request.httpsOnly = true;
    try {
        const auto file =
            EngineDownloadCache::fetch(request, context.settings.downloadPolicy, context.log, context.stop)
                .fileURL;
        logDownloadDigest(context, tool.archive, file);
        return file;
    } catch (const std::system_error& error) {
        // A stopped build must not pass for a failed download: swallowed here, it would end in a
        // warning and the build would carry on with its next work.
        if (error.code() == std::errc::operation_canceled)
            throw;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Looks for the target, fetches and unpacks the archive, stages the matching file and writes it to
// the boot partition. A failed download, a failed unpacking and an archive without the file each
// end in a left-out warning; a failed write to the image is not caught and reaches the caller.
void installTool(const AminetTool& tool, FullBuildContext& context) {
    // A file already at the target is kept whatever its version, and nothing is downloaded, so a
    // second run changes nothing.
    if (context.fs().exists(context.bootPart, tool.target)) {
        context.log(tool.alreadyThere);
        return;
    }
    context.log(tool.fetching);
    std::optional<fs::path> found;
    // Starts as the reason for an archive that unpacks but holds no match; the two failure
    // branches below overwrite it with theirs.
    std::string whyNot = localized("its archive holds no %@", {fs::path(tool.target).filename().string()});
    if (const auto archive = fetchTool(tool, context)) {
        const auto unpacked = StepFiles::workingFile(context, tool.archive + "-extract-");
        try {
            EngineUnpack::warnNotUnpacked(context, tool.name, EngineUnpack::lha(*archive, unpacked));
            // The order of the matchers is a preference: the second one is tried only after the
            // first has found nothing in the entire tree.
            for (const auto& matches : tool.matches)
                if (const auto file = firstFile(unpacked, matches)) {
                    // The file is staged outside the unpacked tree because that tree is removed
                    // below, before the file is written to the image.
                    found = StepFiles::stageFoundCopy(*file, tool.archive, context);
                    break;
                }
        } catch (const std::exception& error) {
            // The line below names the tool as left out, with this as the reason.
            context.warnInfo(tool.unpackingFailed);
            whyNot = localized("its archive could not be unpacked: %@", {std::string(error.what())});
        }
        // Reached after a caught unpacking error too, so a half-unpacked tree does not stay
        // behind.
        EngineFS::removeHostItem(unpacked);
    } else {
        context.warnInfo(tool.downloadFailed);
        whyNot = EngineDownloadCache::unavailableReason(context.settings.downloadPolicy);
    }
    if (!found) {
        context.warnLeftOut(tool.name, whyNot, tool.notFound);
        return;
    }
    // Removes the staged file on leaving the function, also when the folder or the write below
    // throws.
    struct RemoveFound {
        fs::path path;
        ~RemoveFound() { EngineFS::removeHostItem(path); }
    } removeFound{*found};

    // A tool that needs no mode change is written straight from the staged file.
    fs::path file = *found;
    std::optional<RemoveFound> removeExecutable;
    if (tool.executable) {
        // The Amiga side takes its protection bits from the host's.
        file = StepFiles::workingFile(context, "mecho.");
        // Has to stand before the copy. The temporary passed in is destroyed at the end of this
        // statement and removes the path as well; placed after copyHostFile, it would delete the
        // copy just made.
        removeExecutable.emplace(RemoveFound{file});
        DiskKit::copyHostFile(*found, file);
        // Failing to set the mode is not fatal: the tool is still installed, with whatever bits
        // the copy has.
        std::error_code ignored;
        fs::permissions(file, fs::perms(0755), fs::perm_options::replace, ignored);
    }
    // The folder comes first, so the write has a place to go on a partition that lacks it.
    context.fs().makeDirectory(context.bootPart, tool.folder);
    StepFiles::writeBack(context, file, context.bootPart, tool.target);
    context.log(tool.installed);
    // Recorded last, so a tool whose write threw is not listed as installed.
    context.outcome.installed(tool.name);
}

bool named(const std::string& name, const std::string& wanted) {
    return name == wanted;
}

// Only the found name is lowered, so `wanted` must be given in lower case: "MECHO" matches
// "mecho", but a `wanted` of "Mecho" would match nothing.
bool namedAnyCase(const std::string& name, const std::string& wanted) {
    return lowercasedText(name) == wanted;
}

} // namespace

// Matches the exact spelling alone; a file called "clicon" in the archive would be reported as not
// found.
void DiskIconsStep::installCLICon(FullBuildContext& context) {
    installTool(
        {"CLICon",
         "System/CLICon",
         "System",
         "CLICon.lha",
         "/util/wb/CLICon.lha",
         {[](const std::string& name) { return named(name, "CLICon"); }},
         false,
         localized("==> CLICon: already present in System/"),
         localized("==> CLICon: fetching from Aminet (needed by the PiStorm drawer's Online/Offline icons)"),
         localized("CLICon download failed; PiStorm Online/Offline tools will not work"),
         localized("Failed to extract CLICon LHA"),
         localized("CLICon binary not found in extracted archive"),
         localized("==> CLICon installed to System/CLICon")},
        context);
}

// Two matchers: a file named exactly "mecho" anywhere in the tree wins over a "Mecho" the walk
// meets earlier, and the second spelling is taken only when the first is absent. This is the one
// tool that asks for the executable bits.
void DiskIconsStep::installMecho(FullBuildContext& context) {
    installTool({"mecho",
                 "C/mecho",
                 "C",
                 "mecho.lha",
                 "/util/batch/mecho.lha",
                 {[](const std::string& name) { return named(name, "mecho"); },
                  [](const std::string& name) { return namedAnyCase(name, "mecho"); }},
                 true,
                 localized("==> mecho: already present in C/"),
                 localized("==> mecho: downloading from Aminet (needed by S:ProgressBar)"),
                 // S:ProgressBar shows the progress of PiStorm's own scripts; other targets only
                 // lose the script itself.
                 context.settings.targetPlatform == TargetPlatform::pistorm
                     ? localized("mecho download failed; PiStorm progress bar will not work")
                     : localized("mecho download failed; S:ProgressBar will not work"),
                 localized("Failed to extract mecho LHA"),
                 localized("mecho binary not found in extracted archive"),
                 localized("==> mecho installed to C/mecho")},
                context);
}

// The archive is named differently from the file wanted from it, so the match rests on the
// library's name alone, in any case: "ScreenNotify.library" is accepted.
void DiskIconsStep::installScreenNotifyLibrary(FullBuildContext& context) {
    installTool({"screennotify.library",
                 "Libs/screennotify.library",
                 "Libs",
                 "ScreenNotify10.lha",
                 "/util/libs/ScreenNotify10.lha",
                 {[](const std::string& name) { return namedAnyCase(name, "screennotify.library"); }},
                 false,
                 localized("==> screennotify.library: already present in LIBS:"),
                 localized("==> screennotify.library: downloading from Aminet (needed by WBDock2)"),
                 localized("screennotify.library download failed"),
                 localized("Failed to extract ScreenNotify LHA"),
                 localized("screennotify.library not found in extracted archive"),
                 localized("==> screennotify.library installed to LIBS:")},
                context);
}

// Belongs after installCLICon. Run first, it would place the copy even where the real tool could
// still be had; run after, it does nothing once that tool is installed.
void DiskIconsStep::copyCLIAsCLIcon(FullBuildContext& context) {
    auto& fsys = context.fs();
    const std::string& boot = context.bootPart;
    // Both spellings are looked for, so neither the fetched tool nor an earlier copy is written
    // over, and without a System/CLI there is nothing to copy.
    if (fsys.exists(boot, "System/CLICon") || fsys.exists(boot, "System/CLIcon") ||
        !fsys.exists(boot, "System/CLI"))
        return;
    const auto copy = StepFiles::workingFile(context, "cli-copy-");
    // An unreadable CLI is no error: whatever the extraction left is removed and the build goes on
    // without the copy.
    if (!fsys.extractFile(boot, "System/CLI", copy)) {
        EngineFS::removeHostItem(copy);
        return;
    }
    try {
        StepFiles::writeBack(context, copy, boot, "System/CLIcon");
    } catch (...) {
        // A failed write is passed on, unlike a failed extraction; the working file is removed
        // first because nothing later would do it.
        EngineFS::removeHostItem(copy);
        throw;
    }
    context.log(localized("==> Copied System/CLI -> System/CLIcon (WB3.2 LD fallback)"));
    EngineFS::removeHostItem(copy);
}

} // namespace BuildKit
