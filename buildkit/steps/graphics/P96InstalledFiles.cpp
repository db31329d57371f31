#include "buildkit/steps/graphics/P96InstallStep.hpp"

#include <algorithm>
#include <cctype>

#include "amigapkg/signing/IndexSigning.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/packages/HostFileOperations.hpp"
#include "buildkit/packages/PackageResolver.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/P96ArchiveHelpers.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "diskkit/formats/PrefsPatcher.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// The metadata file of a UAE host folder: never an Amiga file of its own.
constexpr const char* uaeFolderMetadata = "_UAEFSDB.___";

bool isRegularHostFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// `relative` below `root`, whatever the letter case the archive gave it.
fs::path archiveItem(const fs::path& root, const std::string& relative) {
    return resolveCaseInsensitive(root / relative);
}

// Writes a file of Picasso96 onto the image and lists it on Picasso96's receipt as written, so the
// receipt names every file it put there, once, with the digest of what the image holds.
void writeP96File(FullBuildContext& context, const fs::path& host, const std::string& partition,
                  const std::string& path) {
    StepFiles::writeBack(context, host, partition, path);
    std::optional<std::string> digest;
    try {
        digest = AmigaPkg::IndexSigning::sha256HexOfFile(host);
    } catch (const std::exception&) {
    }
    context.receipts.replaceFile(PackageResolver::aminetPicasso96PackageID, partition + ":" + path, digest);
}

// Copies the file below `root` to `path` of the boot partition when the archive has it.
void installIfPresent(FullBuildContext& context, const fs::path& root, const std::string& relative,
                      const std::string& path) {
    const fs::path source = archiveItem(root, relative);
    if (isRegularHostFile(source))
        writeP96File(context, source, context.bootPart, path);
}

// The card a classic-branch build installs monitors for: a BigMig with a screen mode drives the
// ZZ9000 of its core.
std::string monitorCard(const BuildSettings& settings) {
    if (settings.isBigMigWithScreenMode())
        return "ZZ9000";
    return settings.classicRTGCard.value_or("");
}

bool installsOwnMonitor(const std::string& card) {
    return card == "VA2000" || card == "ZZ9000" || card == "PVision" || card == "VampireSAGA";
}

bool isGenericMonitorFile(const std::string& name) {
    const auto& generic = P96InstallStep::genericMonitorFiles();
    return std::find(generic.begin(), generic.end(), name) != generic.end();
}

// Remakes an empty cache folder in the stage; failing to make it ends the installation.
fs::path freshCache(const FullBuildContext& context, const char* name) {
    const fs::path cache = context.stageDir / name;
    removeItemIgnoringErrors(cache);
    fs::create_directories(cache);
    return cache;
}

// A file into a fresh cache folder; the first of two of one name stays, and a copy the disk failed
// is thrown, so a card step never takes the cache for all there was.
void copyIntoCache(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    DiskKit::copyHostFile(from, to, ec);
    if (ec && ec != std::errc::file_exists)
        throw fs::filesystem_error("cannot copy file", from, to, ec);
}

std::string asciiUppercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The CyberGraphX API under its own name: a copy of emulation.library renamed inside. It is the
// build's own part: a copy whose name cannot be patched (no library the patcher knows) is left out
// and named; a copy or a renamed file the disk failed is thrown.
void installCyberGraphXAlias(FullBuildContext& context, const fs::path& emulation,
                             const fs::path& workFolder) {
    const fs::path alias = workFolder / "cybergraphics.library";
    DiskKit::copyHostFile(emulation, alias, fs::copy_options::overwrite_existing);
    const auto quiet = [](const std::string&) {};
    std::string why;
    bool patched = false;
    try {
        patched = DiskKit::PrefsPatcher::patchLibraryName(alias.string(), "cybergraphics.library", quiet,
                                                          [&](const std::string& error) { why = error; });
    } catch (...) {
        removeItemIgnoringErrors(alias);
        throw;
    }
    if (patched) {
        try {
            writeP96File(context, alias, context.bootPart, "Libs/cybergraphics.library");
        } catch (...) {
            removeItemIgnoringErrors(alias);
            throw;
        }
        context.log(localized("==> P96: created Libs/cybergraphics.library (CGX API alias)"));
    } else {
        context.outcome.addedByBuild("Libs/cybergraphics.library");
        context.warnLeftOut("Libs/cybergraphics.library", why,
                            localized("could not create Libs/cybergraphics.library: %@", {why}));
    }
    removeItemIgnoringErrors(alias);
}

void installVideoCoreMonitors(FullBuildContext& context, const fs::path& coreRoot, bool keepLegacyID) {
    for (const auto& [source, suffix] :
         {std::pair{"devs/monitors/Picasso96", ""}, std::pair{"devs/monitors/Picasso96.info", ".info"}}) {
        const fs::path monitor = archiveItem(coreRoot, source);
        if (!isRegularHostFile(monitor))
            continue;
        writeP96File(context, monitor, context.bootPart, std::string("Devs/Monitors/Videocore") + suffix);
        writeP96File(context, monitor, context.bootPart, std::string("Storage/Monitors/Uaegfx") + suffix);
    }
    P96InstallStep::applyMonitorToolTypes(context, keepLegacyID);
}

} // namespace

void P96InstallStep::installFiles(FullBuildContext& context, const fs::path& coreRoot,
                                  const fs::path& archiveRoot, bool keepLegacyID,
                                  const fs::path& workFolder) {
    const auto& settings = context.settings;
    installIfPresent(context, coreRoot, "Libs/Picasso96API.library", "Libs/Picasso96API.library");

    std::optional<fs::path> emulation;
    for (const auto& entry : entriesInNameOrder(archiveItem(coreRoot, "Libs/Picasso96"))) {
        const std::string name = entry.path().filename().string();
        std::error_code ec;
        if (name == uaeFolderMetadata || !entry.is_regular_file(ec))
            continue;
        writeP96File(context, entry.path(), context.bootPart, "Libs/Picasso96/" + name);
        if (name == "emulation.library")
            emulation = entry.path();
    }
    if (emulation)
        installCyberGraphXAlias(context, *emulation, workFolder);

    const bool classicBranch =
        settings.targetPlatform == TargetPlatform::classic || settings.isBigMigWithScreenMode();
    if (classicBranch)
        installMonitorsAndCaches(context, archiveRoot, context.bootPart);
    else if (settings.emulatorProfile != EmulatorProfile::mister)
        installVideoCoreMonitors(context, coreRoot, keepLegacyID);

    const fs::path programs = archiveItem(archiveRoot, "picasso96");
    if (std::error_code ec; fs::is_directory(programs, ec)) {
        const FolderCopy copy = context.fs().copyDirectory(programs, context.bootPart, "Programs/Picasso96");
        // Files the copy could not place (a folder it failed to read among them) leave Picasso96
        // there only in part.
        if (const int64_t lost = copy.filesNotCopied(); lost > 0) {
            const auto reasons = copy.notCopiedByReason();
            const std::string& reason = reasons.front().first;
            const std::string why =
                localized("%lld file(s) of Programs/Picasso96 were not copied (%@)", {lost, reason});
            context.warnNotOnImage("Picasso96", why, localized("Picasso96: %@", {why}));
        }
        // What the copy placed: a name the volume could not hold is not on the image.
        for (auto record : inventoryFiles(programs, context.bootPart)) {
            const std::string path = "Programs/Picasso96/" + record.path.substr(context.bootPart.size() + 1);
            if (context.fs().exists(context.bootPart, path))
                context.receipts.replaceFile(PackageResolver::aminetPicasso96PackageID,
                                             context.bootPart + ":" + path, record.sha256);
        }
        installIfPresent(context, archiveRoot, "Picasso96.info", "Programs/Picasso96.info");
    }
    for (const char* name : {"P96Prefs", "P96Prefs.info", "Picasso96Mode", "Picasso96Mode.info"})
        installIfPresent(context, archiveRoot, std::string("prefs/") + name, std::string("Prefs/") + name);
    for (const char* name : {"P96ScreenCx", "P96ScreenCx.info"})
        installIfPresent(context, archiveRoot, std::string("Commodities/") + name,
                         std::string("Commodities/") + name);
    for (const auto& entry : entriesInNameOrder(archiveItem(archiveRoot, "Locale/Catalogs"))) {
        const std::string language = entry.path().filename().string();
        std::error_code ec;
        if (language == uaeFolderMetadata || !entry.is_directory(ec))
            continue;
        installIfPresent(context, entry.path(), "P96Prefs.catalog",
                         "Locale/Catalogs/" + language + "/P96Prefs.catalog");
    }
}

void P96InstallStep::installMonitorsAndCaches(FullBuildContext& context, const fs::path& root,
                                              const std::string& partition) {
    const bool ownMonitor = installsOwnMonitor(monitorCard(context.settings));
    const fs::path monitors = archiveItem(root, "devs/monitors");
    for (const auto& entry : entriesInNameOrder(monitors)) {
        const std::string name = entry.path().filename().string();
        std::error_code ec;
        if (name == uaeFolderMetadata || entry.is_directory(ec) || !entry.exists(ec))
            continue;
        if (ownMonitor && isGenericMonitorFile(name))
            continue;
        writeP96File(context, entry.path(), partition, "Devs/Monitors/" + name);
    }

    if (ownMonitor) {
        // The card steps install a generic monitor under the card's name from here.
        const fs::path cache = freshCache(context, monitorCacheFolder);
        bool found = false;
        for (const auto& name : genericMonitorFiles()) {
            if (!isRegularHostFile(monitors / name))
                continue;
            copyIntoCache(monitors / name, cache / name);
            found = true;
        }
        if (found)
            context.p96MonitorCacheDir = cache;
        else
            removeItemIgnoringErrors(cache);
    }

    const fs::path settingsCache = freshCache(context, settingsCacheFolder);
    bool found = false;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code statError;
        if (!it->is_regular_file(statError) ||
            !lowercasedText(it->path().filename().string()).starts_with("picasso96settings"))
            continue;
        copyIntoCache(it->path(), settingsCache / it->path().filename());
        found = true;
    }
    if (found)
        context.p96SettingsCacheDir = settingsCache;
    else
        removeItemIgnoringErrors(settingsCache);
}

void P96InstallStep::applyMonitorToolTypes(FullBuildContext& context, bool keepLegacyID) {
    const auto bytes = DiskKit::readHostFile(context.assetsRoot / monitorToolTypeTemplate);
    if (!bytes)
        return;
    std::vector<std::string> lines;
    for (auto& line : readToolTypeTable(DiskKit::latin1ToUtf8(*bytes))) {
        const std::string upper = asciiUppercased(line);
        if (upper.starts_with("BOARDTYPE=") || (!keepLegacyID && upper == "VC4_LEGACY_ID"))
            continue;
        lines.push_back(std::move(line));
    }
    auto videoCore = lines;
    videoCore.push_back("BOARDTYPE=VideoCore");
    replaceIconToolTypes(videoCore, "Devs/Monitors/Videocore.info", context);
    lines.push_back("BOARDTYPE=Uaegfx");
    replaceIconToolTypes(lines, "Storage/Monitors/Uaegfx.info", context);
}

void P96InstallStep::replaceIconToolTypes(const std::vector<std::string>& lines, const std::string& iconPath,
                                          FullBuildContext& context) {
    const fs::path icon = StepFiles::workingFile(context, "p96-info-");
    const fs::path toolTypes = StepFiles::workingFile(context, "p96-tt-");
    struct Cleanup {
        fs::path a, b;
        ~Cleanup() {
            removeItemIgnoringErrors(a);
            removeItemIgnoringErrors(b);
        }
    } cleanup{icon, toolTypes};
    if (!context.fs().extractFile(context.bootPart, iconPath, icon))
        return;
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    const std::string stored = EngineFS::amigaTextBytes(text);
    DiskKit::writeHostFileAtomically(toolTypes, DiskKit::Bytes(stored.begin(), stored.end()));
    try {
        DiskKit::IconPatcher::importToolTypes(icon.string(), toolTypes.string());
    } catch (const DiskKit::ToolingError& error) {
        StepFiles::rethrowDiskFault(error);
        return; // not an icon the patcher can read: it stays as it is
    }
    writeP96File(context, icon, context.bootPart, iconPath);
}

} // namespace BuildKit
