#include <algorithm>
#include <exception>
#include <thread>

#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "diskkit/archives/LZWCompress.hpp"
#include "diskkit/device/DiskFaultWatch.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/IconPatcher.hpp"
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
std::vector<std::string> filesWithExtension(const StagedTree& folder, const std::string& extension) {
    std::vector<std::string> found;
    folder.walk("", [&](const std::string& path, EntryKind kind) {
        if (kind == EntryKind::file && lowercased(extensionOf(path)) == extension)
            found.push_back(path);
        return StagedTree::Walk::descend;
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

void decompressZFiles(const StagedTree& sys, const BuildLog& log) {
    const auto found = filesWithExtension(sys, "z");
    const size_t processors = std::max(1u, std::thread::hardware_concurrency());
    // Each decoded file is held until its turn to be put in place: a batch of them at a time
    // keeps memory bounded (at most this many times the cap) whatever the floppies hold.
    const size_t workers = std::max<size_t>(2, std::min<size_t>({processors, found.size(), 4}));
    int64_t total = 0;
    for (size_t first = 0; first < found.size(); first += workers) {
        const size_t count = std::min(workers, found.size() - first);
        // Decoded in parallel, put in place in walk order, so that "x.Z" and "x.z" in one folder
        // always end the same way: the later one's bytes.
        std::vector<std::optional<Bytes>> decoded(count);
        std::vector<std::exception_ptr> faults(count);
        {
            std::vector<std::jthread> pool;
            for (size_t k = 0; k < count; ++k)
                pool.emplace_back(DiskKit::DiskFaultWatch::carried([&, k] {
                    try {
                        if (auto compressed = sys.readFile(found[first + k]))
                            decoded[k] = LZWCompress::decompress(*compressed, maxDecompressedBytes);
                    } catch (const LZWCompressError&) {
                        // Corrupt, not .Z, or over the cap: the file stays compressed.
                    } catch (...) {
                        // A file the disk failed to read is no file that stays compressed: the
                        // system would go without it, unnamed.
                        faults[k] = std::current_exception();
                    }
                }));
        }
        for (size_t k = 0; k < count; ++k) {
            if (faults[k])
                std::rethrow_exception(faults[k]);
            if (!decoded[k])
                continue;
            const std::string& path = found[first + k];
            const std::string output = path.substr(0, path.size() - 2);
            if (sys.isDirectory(output))
                throw fs::filesystem_error("a folder is in the way of the file", output,
                                           std::make_error_code(std::errc::is_a_directory));
            // The staged system is rebuilt by every build: durability comes when the image it
            // is copied into is flushed.
            if (sys.writeFile(output, *decoded[k]) && sys.remove(path))
                ++total;
        }
    }
    if (total > 0)
        log(localized("==> Decompressed %lld .Z files", {total}));
}

void prepareWBStartup(const StagedTree& sys, const BuildLog& log) {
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

void removeIfDirectory(const StagedTree& folder, const std::string& path) {
    if (folder.isDirectory(path))
        folder.remove(path);
}

bool copyFileIfPresent(const StagedTree& folder, const std::string& source, const std::string& destination) {
    if (!folder.isFile(source))
        return false;
    folder.makeDirectories(relativeParent(destination));
    if (folder.exists(destination))
        folder.remove(destination);
    folder.copyFile(source, destination);
    return true;
}

void restoreWorkbench(const StagedTree& sys, const std::optional<fs::path>& workbenchADF,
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

void canonicalizeCorePaths(const StagedTree& sys, const fs::path& assetsRoot, bool hasFloppy,
                           const BuildLog& log) {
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

void applyColorIcons(const StagedTree& sys, const BuildLog& log) {
    int64_t seen = 0;
    int64_t changed = 0;
    for (const auto& path : filesWithExtension(sys, "info")) {
        ++seen;
        // Not an icon, or one that lies about its parts, is left as it is. A disk that fails to
        // read or write it is no such icon: the tree throws that on, and it ends the staging.
        auto bytes = sys.readFile(path);
        if (bytes && IconPatcher::setBorderless(*bytes) && sys.replaceBytes(path, *bytes))
            ++changed;
    }
    if (seen > 0)
        log(localized("==> Color Icons (host): %lld/%lld set to borderless", {changed, seen}));
}

} // namespace BuildKit::OSInstallStaging
