/*
 * Replaces a demo network library in a system by the full one from the user's archive. The archive
 * is unpacked into a work folder, together with a release archive found inside it, and the library
 * is picked by its folder and checked for the demo marker. The upgrade first asks the detector
 * whether the system has the demo at all, then writes the library to up to two places, and flushes
 * only if something was written.
 */
#include <algorithm>

#include "buildkit/bootmenu/SystemAdjustments.hpp"
#include "buildkit/bootmenu/SystemVolume.hpp"
#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/inspect/SystemAdjustmentDetector.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/nativecore/StageFolder.hpp"
#include "buildkit/nativecore/TextSplit.hpp"

namespace BuildKit::SystemAdjustments {

namespace fs = std::filesystem;
using DiskKit::Bytes;

namespace {

// The release archive among the archives the outer one holds: update, compact and demo archives
// carry no full library.
std::optional<fs::path> releaseArchive(const fs::path& folder) {
    std::vector<fs::path> archives;
    std::error_code ec;
    // Only the top level is searched, not sub-folders.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (lowercasedText(it->path().extension().string()) == ".lha")
            archives.push_back(it->path());
    // Sorted so that the same archive is picked on every host when several names fit.
    std::sort(archives.begin(), archives.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    for (const auto& archive : archives) {
        const std::string name = lowercasedText(archive.filename().string());
        // Roadshow-x.lha passes, while Roadshow-Update-x.lha and Roadshow-Demo.lha do not.
        if (name.find("roadshow") != std::string::npos && name.find("update") == std::string::npos &&
            name.find("compact") == std::string::npos && name.find("demo") == std::string::npos)
            return archive;
    }
    return std::nullopt;
}

} // namespace

std::optional<Bytes> fullRoadshowLibrary(const fs::path& archive, bool preferring020,
                                         std::vector<std::string>& notUnpacked) {
    // Holds the user's licensed archive unpacked: the folder is its owner's alone.
    const StageFolder work("roadshow-");
    // The assignment drops what the caller's list held before; the reasons of the inner archive
    // are appended below.
    notUnpacked = EngineUnpack::lha(archive, work.path());
    // An archive without an inner release archive is fine: the search below then sees just the
    // outer content. The inner one goes into a sub-folder of the same work folder, so one walk
    // covers both.
    if (const auto release = releaseArchive(work.path())) {
        fs::create_directory(work.path() / "release");
        for (auto& reason : EngineUnpack::lha(*release, work.path() / "release"))
            notUnpacked.push_back(std::move(reason));
    }
    std::optional<fs::path> plain, for020;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(work.path(), fs::directory_options::none, ec), end;
         !ec && it != end; it.increment(ec)) {
        // is_regular_file follows symbolic links, so links need the second test to be left out.
        if (!it->is_regular_file() || it->is_symlink() ||
            lowercasedText(it->path().filename().string()) != "bsdsocket.library")
            continue;
        const fs::path folder = it->path().parent_path();
        // Libs/020/bsdsocket.library is the 020 build and Libs/bsdsocket.library the plain one; a
        // copy in another folder is ignored.
        if (folder.filename() == "020" && lowercasedText(folder.parent_path().filename().string()) == "libs")
            for020 = it->path();
        else if (lowercasedText(folder.filename().string()) == "libs")
            plain = it->path();
    }
    // The plain build stands in for a missing 020 one, but not the other way round: when
    // `preferring020` is false, an archive with only the 020 build gives none.
    const auto chosen = preferring020 && for020 ? for020 : plain;
    if (!chosen)
        return std::nullopt;
    Bytes bytes;
    try {
        bytes = Emu68Update::readHostFile(*chosen, maxBinaryBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The content decides, not the name: a demo library carries the marker text wherever it was
    // found.
    if (containsText(bytes, roadshowDemoMarker))
        return std::nullopt;
    return bytes;
}

void upgradeRoadshowToFull(const BootMenuPlan::Entry& entry, const std::optional<std::string>& archivePath,
                           const Image& image, const BuildLog& log) {
    if (archivePath)
        upgradeRoadshowToFull(entry, archivePath, DiskKit::BlockDevice::open(image, 512, false), log);
}

void upgradeRoadshowToFull(const BootMenuPlan::Entry& entry, const std::optional<std::string>& archivePath,
                           const Device& device, const BuildLog& log) {
    if (!archivePath)
        return;
    SystemVolume system(entry, device, log);
    // Asked before unpacking, so a system without the demo costs no archive work and gets no
    // warnings.
    if (!SystemAdjustmentDetector::standard().hasRoadshowDemo(system.volume()))
        return;
    std::vector<std::string> notUnpacked;
    const auto full = fullRoadshowLibrary(*archivePath, true, notUnpacked);
    // Told before the result is looked at, since these reasons may explain why no library was
    // found.
    for (const auto& reason : notUnpacked)
        system.warn("%@", {reason});
    if (!full) {
        system.warn("no full bsdsocket.library in %@; it keeps the Roadshow demo",
                    {fs::path(*archivePath).filename().string()});
        return;
    }
    std::vector<std::string> written;
    // A system that holds a copy named _demo gets the full library beside it under the _full name.
    // The library with the plain name is judged separately below, so one run can write both.
    if (system.file("Libs", "bsdsocket.library_demo")) {
        system.write("Libs/bsdsocket.library_full", *full);
        written.push_back("Libs/bsdsocket.library_full");
    }
    if (const auto library = system.file("Libs", "bsdsocket.library");
        library && library->byteSize <= maxBinaryBytes) {
        const std::string path = "Libs/" + library->name;
        // Stays empty when the read fails, and the library is then left alone.
        std::optional<Bytes> demo;
        try {
            demo = system.volume().readFile(path);
        } catch (const std::exception&) {
        }
        // Only a library that carries the marker itself is replaced, so a full one already in
        // place is kept.
        if (demo && containsText(*demo, roadshowDemoMarker)) {
            // The demo is saved before it is overwritten, so a failed save throws while the old
            // library is still in place. An earlier backup is never replaced.
            if (!system.file("Libs", "bsdsocket.library.demo"))
                system.write("Libs/bsdsocket.library.demo", *demo, library->metadata());
            system.write(path, *full);
            written.push_back(path);
        }
    }
    if (written.empty())
        return;
    system.flush();
    system.progress("full Roadshow bsdsocket.library installed (%@)", {joinedText(written, ", ")});
}

} // namespace BuildKit::SystemAdjustments
