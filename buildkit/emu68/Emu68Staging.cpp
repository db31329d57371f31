/*
 * Builds the folder of Raspberry Pi boot files for a build, from the Assets template or from
 * release zips. stageBundle runs the steps in a fixed order: empty the stage, fill it, drop
 * bundled Kickstart ROMs, tell the format from the kernel names, add kernel aliases for a 1.0
 * bundle, check completeness and last prepare config.txt. The zips arrive through
 * obtainReleaseBundle, which calls back into downloadAndStage here. plannedBundle and
 * offlineBundleProblem answer questions ahead of the build and rely on usesAssetsTemplate to pick
 * the same source as stageBundle.
 */
#include "buildkit/emu68/Emu68Staging.hpp"

#include <fstream>

#include "buildkit/emu68/Emu68BootConfig.hpp"
#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/emu68/Emu68Release.hpp"
#include "buildkit/inspect/Emu68Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/Emu68BootPartition.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/DownloadFile.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/EngineHTTPTransport.hpp"
#include "diskkit/archives/ZipCryptoArchive.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextTransform.hpp"

namespace BuildKit::Emu68Boot {

using Emu68Text::endsWith;
using Emu68Text::lowerASCII;
using Emu68Text::startsWith;
namespace fs = std::filesystem;

namespace {

// Gathers the whole list before returning, so callers can delete or replace entries while they
// loop over it. A folder that is missing or cannot be read gives an empty list and no exception,
// and the order is whatever the file system yields.
std::vector<fs::path> topLevel(const fs::path& folder, bool includeHidden = true) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!includeHidden && startsWith(name, "."))
            continue;
        out.push_back(it->path());
    }
    return out;
}

// Looks at the entry itself, so a link that points to a folder is not a folder here.
bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

std::string lowerName(const fs::path& path) {
    return lowerASCII(path.filename().string());
}

// Expects a name already in lower case. As a prefix test it covers the board variants and the
// ".gz" forms too.
bool isKernelName(const std::string& lower) {
    return startsWith(lower, "emu68-pistorm");
}

bool nameHasControlCharacter(const std::string& name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

[[noreturn]] void incomplete(const std::string& why) {
    throw NativeBuildEngineError::buildFailed(localized("Emu68 boot bundle incomplete: %@", {why}));
}

// A file that cannot be read or is shorter than two bytes counts as not gzip.
bool beginsWithGzipMagic(const fs::path& path) {
    const auto magic = DiskKit::readHostFileStart(path, 2);
    return magic && magic->size() == 2 && (*magic)[0] == 0x1F && (*magic)[1] == 0x8B;
}

// Removes names such as "kick.rom" and "Kick31.rom" from the top level only. The user's own ROM is
// installed separately, so one that came with the bundle must not stay in the payload.
void removeBundledKickstarts(const fs::path& stageDir) {
    for (const auto& entry : topLevel(stageDir)) {
        const std::string lower = lowerName(entry);
        if (lower == "kick.rom" || (startsWith(lower, "kick") && endsWith(lower, ".rom"))) {
            std::error_code ignored;
            fs::remove_all(entry, ignored);
        }
    }
}

} // namespace

WrittenFiles plannedBundle(const BuildSettings& settings, PlannedBundle& facts) {
    WrittenFiles files;
    if (usesAssetsTemplate(settings)) {
        const fs::path folder = fs::path(settings.assetsRootPath) / "AmigaFiles" / "EMU68Boot";
        files.addTree(folder);
        facts = {};
        for (const auto& entry : topLevel(folder)) {
            const std::string lower = lowerName(entry);
            // The same test stageBundle uses to tell the format, so the forecast and the build
            // agree on it.
            facts.isV2 = facts.isV2 || (isKernelName(lower) && endsWith(lower, ".gz"));
        }
    } else {
        files = plannedReleaseBundle(settings, facts);
    }
    // A 1.0 bundle names its kernel again for each board that lacks its own: twice at most.
    const auto kernels = files.fileBytes;
    // The largest file is at least as big as any kernel in the list, so adding it twice leaves
    // room for both aliases whichever kernel is copied. An empty list has no largest element,
    // hence the 0.
    const int64_t largest = kernels.empty() ? 0 : *std::max_element(kernels.begin(), kernels.end());
    files.addFile(largest);
    files.addFile(largest);
    return files;
}

// Judges by names alone, ignoring case; contents are not opened. A missing or unreadable folder is
// incomplete, which sends a build with neither mode set to the release download.
bool templateLooksComplete(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return false;
    bool config = false, kernel = false, start = false;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return false;
        const std::string lower = lowerName(it->path());
        config = config || lower == "config.txt";
        kernel = kernel || isKernelName(lower);
        start = start || (startsWith(lower, "start") && endsWith(lower, ".elf"));
    }
    return config && kernel && start;
}

void checkBundleComplete(const fs::path& stageDir, Emu68Format format) {
    std::error_code ec;
    // Names are checked at every depth, while the kernel and the firmware below have to lie at the
    // top level.
    for (fs::recursive_directory_iterator it(stageDir, ec), end; !ec && it != end; it.increment(ec))
        if (nameHasControlCharacter(it->path().filename().string()))
            incomplete(localized("a file name holds control characters"));
    bool kernel = false, start = false;
    for (const auto& entry : topLevel(stageDir)) {
        const std::string lower = lowerName(entry);
        // Links and folders do not count, so a folder named like a kernel cannot satisfy the
        // check.
        const bool regular = fs::is_regular_file(fs::symlink_status(entry, ec));
        if (regular && isKernelName(lower)) {
            kernel = true;
            // Applies to ".gz" names in a 1.1 bundle. It catches a file that has the right name
            // but other contents, such as a saved error page.
            if (format == Emu68Format::v2 && endsWith(lower, ".gz") && !beginsWithGzipMagic(entry))
                incomplete(localized("%@ is not a gzip kernel", {entry.filename().string()}));
        }
        start = start || (regular && startsWith(lower, "start") && endsWith(lower, ".elf"));
    }
    if (!kernel)
        incomplete(localized("no Emu68-pistorm kernel"));
    if (!start)
        incomplete(localized("no start*.elf firmware"));
}

bool usesAssetsTemplate(const BuildSettings& settings) {
    const fs::path templateDir = fs::path(settings.assetsRootPath) / "AmigaFiles" / "EMU68Boot";
    // "assets" takes the template even when it is incomplete, and checkBundleComplete reports that
    // later. "download" never takes it. Any other mode takes it only when it looks complete.
    return settings.emu68BootMode == "assets" ||
           (settings.emu68BootMode != "download" && templateLooksComplete(templateDir));
}

std::optional<std::string> offlineBundleProblem(const BuildSettings& settings) {
    if (usesAssetsTemplate(settings))
        return std::nullopt;
    return offlineReleaseProblem(settings);
}

StageResult stageBundle(const BuildSettings& settings, const fs::path& workDir, const BuildLog& log) {
    const fs::path templateDir = fs::path(settings.assetsRootPath) / "AmigaFiles" / "EMU68Boot";
    const bool useTemplate = usesAssetsTemplate(settings);
    const fs::path stageDir = workDir / "boot-bundle-clean";
    // Files left by an earlier build in the same work folder would otherwise mix with the new
    // payload and could distort the format detection.
    discardStage(stageDir);
    fs::create_directories(stageDir);

    StageResult result;
    result.stageDir = stageDir;
    if (useTemplate) {
        log(localized("==> FAT boot bundle: using Assets/AmigaFiles/EMU68Boot (looks complete)"));
        copyContents(templateDir, stageDir, true);
    } else {
        const std::string why = settings.emu68BootMode == "download"
                                    ? localized("release download selected")
                                    : localized("Assets boot bundle incomplete");
        log(localized("==> FAT boot bundle: fetching Emu68 PiStorm release zips (%@; cache or network)",
                      {why}));
        // Stays empty when the template is used, since no release was chosen then.
        result.releaseTag = obtainReleaseBundle(settings, stageDir, workDir, log);
    }

    log(localized(
        "==> Stripping bundled kick.rom from boot payload (user ROM will be installed separately)"));
    removeBundledKickstarts(stageDir);

    bool v2 = false;
    for (const auto& entry : topLevel(stageDir)) {
        const std::string lower = lowerName(entry);
        // One gzip kernel is enough to make the whole bundle 1.1, even if uncompressed kernels lie
        // beside it.
        v2 = v2 || (isKernelName(lower) && endsWith(lower, ".gz"));
    }
    result.format = v2 ? Emu68Format::v2 : Emu68Format::v1;
    log(v2 ? localized("==> Detected Emu68 v1.1.x boot bundle (gzip kernels, unified binary)")
           : localized("==> Detected Emu68 v1.0.x boot bundle (uncompressed kernels, GPIO detection)"));

    // Has to follow the format detection: the aliases carry the uncompressed names of a 1.0 bundle
    // and have no place in a 1.1 one.
    if (!v2)
        addKernelAliases(stageDir, log);
    // Nothing is generated for a payload that could not boot.
    checkBundleComplete(stageDir, result.format);

    if (v2) {
        const PiStormBoard board = boardFromSettings(settings.pistormBoard);
        log(localized("==> Generating v1.1.x config.txt for board: %@ (%@)",
                      {rawString(board), displayName(board)}));
        writeV11ConfigTxt(settings, stageDir);
        // Also set when the files came from release zips: here the flag goes with the prepared
        // config.txt and not with the source of the bundle.
        result.usedAssetsTemplate = true;
    } else if (fs::is_regular_file(templateDir / "config.txt")) {
        log(localized("==> Using Assets config.txt template (has PiStorm GPIO detection)"));
        std::error_code ignored;
        // The bundle's own config.txt is removed first because the copy below, unlike the firmware
        // copy further down, does not ask to overwrite.
        fs::remove(stageDir / "config.txt", ignored);
        DiskKit::copyHostFile(templateDir / "config.txt", stageDir / "config.txt");
        const std::string config = (stageDir / "config.txt").string();
        // Points the firmware at kick.rom, the name cleared from the payload above and left for
        // the user's ROM.
        DiskKit::TextTransform::replaceLinePrefix(config, "[ROMPATH]", "initramfs kick.rom");
        DiskKit::TextTransform::replaceLinePrefix(config, "[VIDEOMODES]", videoModeLines(settings));
        if (fs::is_regular_file(templateDir / "ps32lite-stealth-firmware.gz"))
            DiskKit::copyHostFile(templateDir / "ps32lite-stealth-firmware.gz",
                                  stageDir / "ps32lite-stealth-firmware.gz",
                                  fs::copy_options::overwrite_existing);
        result.usedAssetsTemplate = true;
    } else {
        log(localized("==> NOTE: No Assets config.txt template found; using boot bundle's config.txt"));
    }
    return result;
}

std::vector<std::string> downloadAndStage(const std::vector<std::string>& candidates,
                                          const std::string& logicalID, const BuildDownloadPolicy& policy,
                                          const fs::path& stageDir, const fs::path& workDir,
                                          const BuildLog& log) {
    // A random folder for each call keeps files unpacked by an earlier run out of this one.
    const fs::path run = workDir / ("emu68-" + Uuid::random().text());
    fs::create_directories(run);
    std::vector<std::string> staged;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::string& url = candidates[i];
        // The position in the list, not a count of successes: if the first candidate fails, the
        // second is still "v2" and keeps its cache key. plannedReleaseBundle counts the same way.
        const std::string n = std::to_string(i + 1);
        log(localized("==> Emu68 zip (%@): %@", {n, url}));
        const fs::path variant = run / ("v" + n);
        fs::create_directories(variant);
        const auto tag = tagFromDownloadURL(url);
        // An address without a tag, as an override may be, gets a key such as
        // "emu68-boot-override-v1.zip" and carries no version into the cache request.
        const auto request = emu68AssetRequest(
            logicalID, tag ? "emu68-boot-" + *tag + "-v" + n + ".zip" : "emu68-boot-override-v" + n + ".zip",
            {url}, tag);
        fs::path zip;
        try {
            zip = EngineDownloadCache::fetch(request, policy, log).fileURL;
        } catch (const std::exception&) {
            log(localized("==> WARN: failed to download %@ — continuing with other variants", {url}));
            // A failed download is tolerated, because the remaining variants may be enough. An
            // archive that arrives but does not unpack ends the build instead.
            continue;
        }
        std::vector<DiskKit::HostRename> renamed;
        std::vector<std::string> leftOut;
        try {
            DiskKit::ZipCryptoArchive::extractArchive(zip, variant, &renamed, &leftOut);
        } catch (const std::exception& error) {
            // A variant the release publishes and the cache holds, which does not unpack (a
            // damaged file, a disk that fails to read it), would leave the card without that
            // variant's kernel: the bundle is incomplete, and no other variant stands in for it.
            incomplete(localized("%@ could not be unpacked: %@",
                                 {zip.filename().string(), std::string(error.what())}));
        }
        // The host never gets such a name (the file is written under another), but a bundle that
        // holds one is not what its release published.
        for (const auto& r : renamed)
            if (nameHasControlCharacter(r.sourcePath))
                incomplete(localized("a file name holds control characters"));
        // A member that names no place inside the folder is not on the card either.
        for (const auto& entry : leftOut)
            incomplete(localized("left out %@", {entry}));
        const auto entries = topLevel(variant);
        // Steps into a single wrapping folder, so its contents and not the folder itself land at
        // the top of the stage. With two or more entries, or one lone file, the unpacked folder is
        // used as it is.
        const fs::path root = entries.size() == 1 && isFolder(entries.front()) ? entries.front() : variant;
        log(localized("==> Staging Emu68 boot payload from: %@", {root.filename().string()}));
        // Entries of the same name from an earlier candidate are replaced, so the last staged zip
        // wins.
        copyContents(root, stageDir, true);
        staged.push_back(url);
    }
    return staged;
}

bool fetch(const std::string& url, const fs::path& destination, std::stop_token stop) {
    if (const auto local = fileURLPath(url)) {
        std::error_code ignored;
        // Clears an older file first, so a copy that fails does not leave the previous download
        // looking like the new one.
        fs::remove(destination, ignored);
        return copyRegularFile(*local, destination).has_value();
    }
    // Other schemes are refused before any transfer starts.
    if (!isHTTPURL(url))
        return false;
    URLSessionOptions options = EngineDownloadCache::urlSessionOptions();
    // Limits the time without progress, not the whole transfer, so a slow but steady download can
    // go on for longer than three minutes.
    options.idleTimeout = std::chrono::seconds(180);
    return urlSessionDownload(url, destination, options, stop).has_value();
}

void copyContents(const fs::path& of, const fs::path& into, bool includeHidden) {
    for (const auto& entry : topLevel(of, includeHidden)) {
        std::error_code ec;
        const auto status = fs::symlink_status(entry, ec);
        if (ec || fs::is_symlink(status))
            continue; // a link in a payload is never followed onto the card
        const fs::path target = into / entry.filename();
        std::error_code ignored;
        // Clears the whole target, so a folder is replaced and not merged: if two zips both hold
        // "overlays", only the files of the later one remain. It also lets a file take the place
        // of a folder, or the reverse.
        fs::remove_all(target, ignored);
        if (fs::is_directory(status)) {
            fs::create_directories(target);
            // Passes true whatever the caller chose, so `includeHidden` filters the first level
            // only.
            copyContents(entry, target, true);
        } else if (fs::is_regular_file(status)) {
            DiskKit::copyHostFile(entry, target);
        }
    }
}

// `name` must be in lower case, because only the entry's name is lowered. The whole name has to
// match: "emu68-pistorm" does not find "Emu68-pistorm16".
std::optional<fs::path> findEntry(const std::string& name, const fs::path& folder) {
    for (const auto& entry : topLevel(folder))
        if (lowerName(entry) == name)
            return entry;
    return std::nullopt;
}

// `from` must not be the alias itself, since a file of that name is deleted before the copy.
void createAlias(const fs::path& from, const std::string& name, const fs::path& folder, const BuildLog& log) {
    std::error_code ignored;
    fs::remove(folder / name, ignored);
    // The card boots the kernel of this name: a copy the disk fails is thrown, never a card without it.
    DiskKit::copyHostFile(from, folder / name);
    log(localized("==> Boot payload: missing %@, creating alias from %@", {name, from.filename().string()}));
}

void addKernelAliases(const fs::path& stageDir, const BuildLog& log) {
    // All three are looked up before any alias is made, so the choices below rest on what the
    // bundle brought and not on copies made here.
    const auto lite = findEntry("emu68-pistorm32lite", stageDir);
    const auto ps16 = findEntry("emu68-pistorm16", stageDir);
    const auto plain = findEntry("emu68-pistorm", stageDir);
    if (!lite && !ps16 && !plain) {
        // Only a warning, because checkBundleComplete runs next and decides whether the build can
        // go on.
        log(localized("==> WARN: Boot payload has no Emu68-pistorm* kernel files"));
        return;
    }
    const fs::path source = lite ? *lite : ps16 ? *ps16 : *plain;
    if (!lite)
        createAlias(source, "Emu68-pistorm32lite", stageDir, log);
    // Prefers the plain kernel over the 32lite one. With `ps16` missing, the early return above
    // guarantees that one of the two exists. A bundle with only 32lite gets both other names from
    // it; one with 32lite and plain gets just this alias, copied from plain.
    if (!ps16)
        createAlias(plain ? *plain : *lite, "Emu68-pistorm16", stageDir, log);
    if (!plain)
        createAlias(source, "Emu68-pistorm", stageDir, log);
}

} // namespace BuildKit::Emu68Boot
