#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "diskkit/archives/LZWCompress.hpp"
#include "diskkit/device/DiskFaultWatch.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "diskkit/formats/ToolingError.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace BuildKit::OSInstallStaging {

namespace fs = std::filesystem;
using namespace DiskKit;

namespace {

std::string extensionOf(const std::string& path) {
    const std::string name = relativeName(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

// Files (never links) below the folder whose extension is `extension` in any case.
std::vector<std::string> filesWithExtension(const ConfinedFolder& folder, const std::string& extension) {
    std::vector<std::string> found;
    folder.walk("", [&](const std::string& path, EntryKind kind) {
        if (kind == EntryKind::file && lowercased(extensionOf(path)) == extension)
            found.push_back(path);
        return ConfinedFolder::Walk::descend;
    });
    return found;
}

const std::vector<std::string> restoreList = {
    "Prefs/Font",        "Prefs/Font.info", "System/CLI",         "System/CLI.info",  "System/Shell",
    "System/Shell.info", "System/Format",   "System/Format.info", "System/Workbench", "System/Workbench.info",
    "Prefs/Font.Z",      "System/CLI.Z",    "System/Shell.Z",     "System/Format.Z",  "System/Workbench.Z"};
const std::vector<std::string> restoreWithFatRoot = {"S/Startup-Sequence", "S/Startup-Sequence.info",
                                                     "S/Startup-Sequence.Z"};

} // namespace

void decompressZFiles(const fs::path& sysHost, const BuildLog& log) {
    const ConfinedFolder sys(sysHost);
    std::vector<fs::path> found;
    for (const auto& path : filesWithExtension(sys, "z"))
        if (auto located = sys.locate(path))
            found.push_back(*located);
    const size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::max<size_t>(2, std::min(processors, found.size()));
    std::mutex totalLock;
    int64_t total = 0;
    std::exception_ptr diskFault;
    {
        std::vector<std::jthread> pool;
        for (size_t k = 0; k < workers; ++k)
            pool.emplace_back(DiskKit::DiskFaultWatch::carried([&, k] {
                int64_t done = 0;
                std::exception_ptr fault;
                for (size_t i = k; i < found.size() && !fault; i += workers) {
                    try {
                        // The staging folder is rebuilt by every build: durability comes when the
                        // image it is copied into is flushed.
                        LZWCompress::decompressFile(found[i], maxDecompressedBytes, false);
                        ++done;
                    } catch (const LZWCompressError&) {
                        // Corrupt, not .Z, or over the cap: the file stays compressed.
                    } catch (...) {
                        // A file the disk failed to read or write is no file that stays
                        // compressed: the system would go without it, unnamed.
                        fault = std::current_exception();
                    }
                }
                std::lock_guard lock(totalLock);
                total += done;
                if (fault && !diskFault)
                    diskFault = fault;
            }));
    }
    if (diskFault)
        std::rethrow_exception(diskFault);
    if (total > 0)
        log(localized("==> Decompressed %lld .Z files", {total}));
}

void prepareWBStartup(const fs::path& sysHost, const BuildLog& log) {
    const ConfinedFolder sys(sysHost);
    if (!sys.isDirectory("WBStartup"))
        return;
    log(localized("==> Preparing host WBStartup: moving existing entries to WBStartup/Disabled"));
    sys.makeDirectories("WBStartup/Disabled");
    for (const auto& entry : sys.list("WBStartup")) {
        const std::string lower = lowercased(entry.name);
        if (lower == "disabled" || lower == "onetimerunwb" || lower == "onetimerunwb.info")
            continue;
        const std::string parked = "WBStartup/Disabled/" + entry.name;
        if (sys.exists(parked))
            sys.remove(parked);
        sys.move("WBStartup/" + entry.name, parked);
    }
}

void removeIfDirectory(const ConfinedFolder& folder, const std::string& path) {
    if (folder.isDirectory(path))
        folder.remove(path);
}

bool copyFileIfPresent(const ConfinedFolder& folder, const std::string& source,
                       const std::string& destination) {
    if (!folder.isFile(source))
        return false;
    folder.makeDirectories(relativeParent(destination));
    if (folder.exists(destination))
        folder.remove(destination);
    folder.copyFile(source, destination);
    return true;
}

void restoreWorkbench(const fs::path& sysHost, const std::optional<fs::path>& workbenchADF,
                      const fs::path& stageDir, bool hasFatRoot, const BuildLog& log) {
    std::error_code error;
    if (!workbenchADF || !fs::exists(*workbenchADF, error)) {
        log(localized("==> Workbench restore: Workbench ADF not found (skipping)"));
        return;
    }
    const std::string name = workbenchADF->filename().string();
    const ConfinedFolder stage(stageDir);
    stage.remove("wb-adf-extract");
    stage.makeDirectories("wb-adf-extract");
    log(localized("==> Workbench restore: host-side restore of core Workbench files from %@", {name}));
    const ConfinedFolder scratch(stageDir / "wb-adf-extract");
    const auto located = stage.locate("wb-adf-extract");
    if (!located)
        throw NativeBuildEngineError::buildFailed(
            localized("Workbench restore: no scratch folder in %@", {stageDir.string()}));
    // The disk was unpacked once already, so a failure now is the host's disk failing (or the
    // file changing under the build): going on would leave the system files the restore puts
    // back as the later disks left them, unnamed. An entry skipped is such a failure too (an
    // unreadable file is skipped); entries only given other host names are not.
    try {
        FFSFileSystem::openADF(*workbenchADF, true)->extractToHost("", *located);
    } catch (const HostExtractionIncomplete& incomplete) {
        if (!incomplete.skipped().empty())
            throw NativeBuildEngineError::buildFailed(localized(
                "Workbench restore: %@ could not be unpacked again: %@ was skipped (%@)",
                {name, incomplete.skipped().front().hostPath, incomplete.skipped().front().reason}));
    } catch (const std::exception& error) {
        throw NativeBuildEngineError::buildFailed(localized(
            "Workbench restore: %@ could not be unpacked again: %@", {name, std::string(error.what())}));
    }
    std::string content;
    if (!scratch.isDirectory("System") && !scratch.isDirectory("Prefs")) {
        const auto entries = scratch.list("");
        if (entries.size() == 1 && entries.front().kind == EntryKind::directory)
            content = entries.front().name;
    }
    const ConfinedFolder sys(sysHost);
    std::vector<std::string> paths = restoreList;
    if (hasFatRoot)
        paths.insert(paths.end(), restoreWithFatRoot.begin(), restoreWithFatRoot.end());
    int64_t restored = 0;
    for (const auto& path : paths) {
        removeIfDirectory(sys, path);
        const std::string source = joinRelative(content, path);
        if (!scratch.isFile(source))
            continue;
        sys.makeDirectories(relativeParent(path));
        if (sys.exists(path))
            sys.remove(path);
        if (sys.copyFile(scratch, source, path))
            ++restored;
    }
    log(localized("==> Workbench restore: restored %lld core Workbench file(s)", {restored}));
}

void canonicalizeCorePaths(const fs::path& sysHost, const fs::path& assetsRoot, bool hasFloppy,
                           const BuildLog& log) {
    const ConfinedFolder sys(sysHost);
    const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
        {"System/CLI", {"System/CLI.Z", "CLI/CLI", "CLI/CLI.Z"}},
        {"System/CLI.info", {"CLI/CLI.info"}},
        {"Prefs/Font", {"Prefs/Font.Z"}},
        {"Prefs/Font.info", {}},
        {"System/Shell", {"System/Shell.Z"}},
        {"System/Shell.info", {}},
        {"System/Format", {"System/Format.Z"}},
        {"System/Format.info", {}},
        {"System/Workbench", {"System/Workbench.Z"}},
        {"System/Workbench.info", {}}};
    for (const auto& [path, sources] : table) {
        removeIfDirectory(sys, path);
        if (sys.isFile(path))
            continue;
        for (const auto& source : sources)
            if (copyFileIfPresent(sys, source, path))
                break;
    }
    removeIfDirectory(sys, "L/fat95");
    if (!sys.isFile("L/fat95")) {
        for (const char* name : {"fat95", "FAT95"}) {
            const fs::path source = assetsRoot / "AmigaFiles" / "L" / name;
            std::error_code error;
            if (!fs::is_regular_file(source, error))
                continue;
            sys.makeDirectories("L");
            sys.copyHostFile(source, "L/fat95");
            break;
        }
    }
    sys.makeDirectories("Prefs/Env-Archive");
    const std::string floppy = hasFloppy ? "TRUE\n" : "FALSE\n";
    sys.writeFile("Prefs/Env-Archive/HAS_FLOPPY",
                  ByteView(reinterpret_cast<const uint8_t*>(floppy.data()), floppy.size()));
    const std::string keep = "keep\n";
    sys.writeFile("Prefs/Env-Archive/.keep",
                  ByteView(reinterpret_cast<const uint8_t*>(keep.data()), keep.size()));
    log(localized("==> Core paths: canonicalized + wrote Prefs/Env-Archive/HAS_FLOPPY and .keep"));
}

void applyColorIcons(const fs::path& sysHost, const BuildLog& log) {
    const ConfinedFolder sys(sysHost);
    int64_t seen = 0;
    int64_t changed = 0;
    for (const auto& path : filesWithExtension(sys, "info")) {
        ++seen;
        auto located = sys.locate(path);
        try {
            if (located && sys.isFile(path) && IconPatcher::patchBorderless(located->string()))
                ++changed;
        } catch (const ToolingError& error) {
            // Not an icon, or one that lies about its parts: left as it is. A disk that fails to
            // read or write it is no such icon (readHostFile throws that on): it ends the staging.
            if (error.kind() == ToolingError::Kind::cannotWrite)
                throw;
        }
    }
    if (seen > 0)
        log(localized("==> Color Icons (host): %lld/%lld set to borderless", {changed, seen}));
}

} // namespace BuildKit::OSInstallStaging
