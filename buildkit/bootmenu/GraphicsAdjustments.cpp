/*
 * Edits Amiga system partitions on the card image to suit the card's graphics: it adds missing
 * monitor and Picasso96 files, replaces VideoCore card drivers and extends the tool types of
 * VideoCore icons. Each public operation has an image overload, which opens the image, and a
 * device overload, which does the work. The device overload wraps the entry's partition in a
 * SystemVolume, looks at what is there, writes through it and flushes after the last write.
 * Monitor files already present are kept, while a driver is replaced only after its version has
 * been read.
 */
#include <algorithm>
#include <fstream>

#include "buildkit/bootmenu/SystemAdjustments.hpp"
#include "buildkit/bootmenu/SystemVolume.hpp"
#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/inspect/SystemAdjustmentDetector.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/inspect/VideoCoreReaders.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/StageFolder.hpp"
#include "buildkit/nativecore/TextSplit.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace BuildKit::SystemAdjustments {

namespace fs = std::filesystem;
using DiskKit::Bytes;
using DiskKit::ByteView;

namespace {

// What the menu over HDMI puts on the card and a system without a card monitor gets too.
const std::vector<std::string>& graphicsPaths() {
    // Compared with BootMenuFile::path by exact, case-sensitive equality, so a file spelled
    // differently in the menu's list is not picked up.
    static const std::vector<std::string> paths{
        "Devs/Monitors/VideoCore",    "Devs/Monitors/VideoCore.info",     "Devs/Picasso96Settings",
        "Libs/Picasso96/rtg.library", "Libs/Picasso96/emulation.library", "Libs/Picasso96/VideoCore.card"};
    return paths;
}

const char* const cardDriverNames[] = {"VideoCore.card", "Emu68-VC4.card"};

// A name counts when it starts with "videocore" or contains "vc4" or "emu68", in whatever letter
// case, so an icon such as "Emu68-VC4.info" is enough. Drawers are skipped and do not stop the
// files from being added.
bool hasCardMonitor(SystemVolume& system) {
    for (const auto& e : system.list("Devs/Monitors")) {
        if (e.isDirectory)
            continue;
        const std::string lower = lowercasedText(e.name);
        if (lower.starts_with("videocore") || lower.find("vc4") != std::string::npos ||
            lower.find("emu68") != std::string::npos)
            return true;
    }
    return false;
}

std::string versionText(const std::pair<int64_t, int64_t>& version) {
    return std::to_string(version.first) + "." + std::to_string(version.second);
}

} // namespace

void addGraphicsMonitor(const BootMenuPlan::Entry& entry, const std::vector<BootMenuFile>& files,
                        const Image& image, const BuildLog& log) {
    // The list is checked before the image is opened, so a menu without graphics files needs no
    // device access.
    const bool any = std::any_of(files.begin(), files.end(), [](const BootMenuFile& f) {
        return std::find(graphicsPaths().begin(), graphicsPaths().end(), f.path) != graphicsPaths().end();
    });
    if (any)
        addGraphicsMonitor(entry, files, DiskKit::BlockDevice::open(image, 512, false), log);
}

void addGraphicsMonitor(const BootMenuPlan::Entry& entry, const std::vector<BootMenuFile>& files,
                        const Device& device, const BuildLog& log) {
    std::vector<const BootMenuFile*> wanted;
    for (const auto& f : files)
        if (std::find(graphicsPaths().begin(), graphicsPaths().end(), f.path) != graphicsPaths().end())
            wanted.push_back(&f);
    if (wanted.empty())
        return;
    SystemVolume system(entry, device, log);
    // A system with a card monitor is left wholly alone, Picasso96 files included, so its own
    // set-up is not mixed with the menu's.
    if (hasCardMonitor(system))
        return;
    std::vector<std::string> written;
    for (const BootMenuFile* f : wanted) {
        const auto parts = DiskKit::splitPathComponents(f->path);
        // "Libs/Picasso96/rtg.library" gives the folder "Libs/Picasso96" and the last part
        // "rtg.library". An entry already there is kept, and the remaining files are still tried.
        const std::string folder = DiskKit::joinPathComponents(parts, parts.size() - 1);
        if (system.any(folder, parts.back()))
            continue;
        // Drawers are made from the top down, since each needs its parent: depth 1 gives "Libs",
        // depth 2 "Libs/Picasso96". The loop stops before the last part, which is the file itself.
        for (size_t depth = 1; depth < parts.size(); ++depth) {
            const std::string leading = DiskKit::joinPathComponents(parts, depth);
            try {
                // Listing serves as the existence test: an exception is taken to mean that the
                // drawer is missing. A failure of makeDirectory is not caught here and leaves the
                // function.
                system.volume().listEntries(leading);
            } catch (const std::exception&) {
                system.volume().makeDirectory(leading);
            }
        }
        system.write(f->path, f->data);
        written.push_back(f->path);
    }
    if (written.empty())
        return;
    system.flush();
    system.progress(
        "%@ for the card's graphics added (%@)",
        {localizedCount(static_cast<int64_t>(written.size()), "file"), joinedText(written, ", ")});
}

void installRGB2RTGPicasso96(const BootMenuPlan::Entry& entry, ByteView driver, const Image& image,
                             bool isRGB2RTG, const BuildLog& log) {
    // A driver without a readable version is turned away before the image is opened; the device
    // overload reads the version again because it compares and logs it.
    if (VideoCoreReaders::videoCoreVersion(driver))
        installRGB2RTGPicasso96(entry, driver, DiskKit::BlockDevice::open(image, 512, false), isRGB2RTG, log);
}

void installRGB2RTGPicasso96(const BootMenuPlan::Entry& entry, ByteView driver, const Device& device,
                             bool isRGB2RTG, const BuildLog& log) {
    const auto version = VideoCoreReaders::videoCoreVersion(driver);
    if (!version)
        return;
    SystemVolume system(entry, device, log);
    // Taken once, before the loop writes anything. inListing returns pointers into it, so it has
    // to stay unchanged while they are in use.
    const auto listing = system.list("Libs/Picasso96");
    const auto inListing = [&](const std::string& name, bool filesOnly) -> const DiskKit::AmigaVolumeEntry* {
        const std::string wanted = lowercasedText(name);
        for (const auto& e : listing)
            if ((!filesOnly || !e.isDirectory) && lowercasedText(e.name) == wanted)
                return &e;
        return nullptr;
    };
    bool replaced = false;
    for (const char* name : cardDriverNames) {
        const auto* old = inListing(name, true);
        if (!old || old->byteSize > maxBinaryBytes)
            continue;
        const std::string path = "Libs/Picasso96/" + old->name;
        Bytes oldBytes;
        try {
            // An unreadable file is skipped like a missing one, since without its bytes there is
            // neither a version to compare nor a copy to keep.
            oldBytes = system.volume().readFile(path);
        } catch (const std::exception&) {
            continue;
        }
        const auto oldVersion = VideoCoreReaders::videoCoreVersion(oldBytes);
        // The old file must itself carry a VideoCore version. RGB2RTG's driver then replaces it
        // whatever the numbers are; otherwise the old one must be strictly lower. Pairs compare
        // the first number first, so 1.9 gives way to 1.10, but 1.10 is not replaced by another
        // 1.10.
        if (!oldVersion || (!isRGB2RTG && !(*oldVersion < *version)))
            continue;
        // An existing .old entry, file or drawer, is not overwritten, so a second run keeps the
        // first copy. The copy is written before the driver takes over the old name.
        if (!inListing(old->name + ".old", false))
            system.write(path + ".old", oldBytes, old->metadata());
        system.write(path, driver);
        replaced = true;
        if (isRGB2RTG)
            system.progress("%@ %@ → RGB2RTG's own %@ (the old one stays as %@.old)",
                            {old->name, versionText(*oldVersion), versionText(*version), old->name});
        else
            system.progress("%@ %@ → %@ for Emu68 1.1 (the old one stays as %@.old)",
                            {old->name, versionText(*oldVersion), versionText(*version), old->name});
    }
    if (replaced)
        system.flush();
}

// IconPatcher works on host files, so the icon and its tool types, one per line, pass through a
// work folder. importToolTypes changes icon.info in place, and that file is read back as the
// result.
Bytes iconData(ByteView icon, const std::vector<std::string>& toolTypes) {
    const StageFolder work("tooltypes-");
    const fs::path info = work.path() / "icon.info";
    const fs::path text = work.path() / "tooltypes.txt";
    Emu68Update::writeHostFile(info, icon, 0600);
    std::string lines;
    for (const auto& toolType : toolTypes)
        lines += toolType + "\n";
    Emu68Update::writeHostFile(text, Bytes(lines.begin(), lines.end()), 0600);
    DiskKit::IconPatcher::importToolTypes(info.string(), text.string());
    return Emu68Update::readHostFile(info, maxScriptBytes);
}

void addVC4LegacyID(const BootMenuPlan::Entry& entry, const Image& image, const BuildLog& log) {
    addVC4LegacyID(entry, DiskKit::BlockDevice::open(image, 512, false), log);
}

void addVC4LegacyID(const BootMenuPlan::Entry& entry, const Device& device, const BuildLog& log) {
    SystemVolume system(entry, device, log);
    const auto icons = SystemAdjustmentDetector::standard().findVideoCoreFiles(system.volume());
    if (icons.empty())
        return;
    std::vector<std::string> paths;
    for (const auto& icon : icons) {
        // No value leaves this icon as it is and out of the reported paths.
        const auto toolTypes = VideoCoreReaders::toolTypesWithLegacyID(icon.toolTypes);
        if (!toolTypes)
            continue;
        // The new icon is built from the bytes on the volume and goes back to the same path with
        // its entry's metadata.
        const Bytes old = system.read(icon.path, icon.entry, maxScriptBytes);
        system.write(icon.path, iconData(old, *toolTypes), icon.entry.metadata());
        paths.push_back(icon.path);
    }
    system.flush();
    system.progress("VC4_LEGACY_ID added for its legacy VideoCore settings (%@)", {joinedText(paths, ", ")});
}

} // namespace BuildKit::SystemAdjustments
