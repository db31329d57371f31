/*
 * Decides, from a start-up text and a few files on a volume, whether an imported system needs
 * adjusting for a PiStorm card. The detector holds no state and its const methods do not depend on
 * one another, so they can run in any order on one shared instance. The volume checks list a
 * folder, pick files by name ignoring letter case, read them through VolumeFiles, and judge the
 * bytes with VideoCoreReaders or a plain byte search. A folder that cannot be listed counts as
 * empty, so a check finds nothing there instead of failing.
 */
#include "buildkit/inspect/SystemAdjustmentDetector.hpp"

#include <algorithm>
#include <cstring>

#include "buildkit/inspect/StartupScriptFixes.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/inspect/VideoCoreReaders.hpp"
#include "buildkit/inspect/VolumeFiles.hpp"

namespace BuildKit {

using DiskKit::AmigaVolumeOperations;

namespace {

std::vector<DiskKit::AmigaVolumeEntry> listing(AmigaVolumeOperations& volume, const std::string& path) {
    try {
        return volume.listEntries(path);
    } catch (const std::exception&) {
        return {};
    }
}

bool containsBytes(const DiskKit::Bytes& data, const char* text) {
    const size_t n = std::strlen(text);
    return std::search(data.begin(), data.end(), text, text + n) != data.end();
}

} // namespace

std::optional<std::string>
SystemAdjustmentDetector::fixApolloBoardCheck(const std::string& startupSequence) const {
    return StartupScriptFixes::fixApolloBoardCheck(startupSequence);
}

// Works in two stages: the settings files must first yield at least one VideoCore board, and only
// then are the monitor folders searched for icons.
std::vector<VideoCoreMonitorIcon>
SystemAdjustmentDetector::findVideoCoreFiles(AmigaVolumeOperations& volume) const {
    std::vector<uint32_t> values;
    for (const char* name : {"Picasso96Settings", "Picasso96Settings.PiStorm"}) {
        const auto entry = VolumeFiles::fileEntry(volume, "Devs", name);
        if (!entry)
            continue;
        // The path uses the name as the volume spells it, because readSmallFile compares names
        // exactly.
        if (const auto bytes = VolumeFiles::readSmallFile(volume, "Devs/" + entry->name)) {
            const auto found = VideoCoreReaders::videoCoreBoardValues(*bytes);
            values.insert(values.end(), found.begin(), found.end());
        }
    }
    // Values from both files count together: 14 and 14 go on, while 14 and 15 end the check with
    // no icons.
    if (values.empty() || std::any_of(values.begin(), values.end(),
                                      [](uint32_t v) { return v != VideoCoreReaders::legacySettingsValue; }))
        return {};
    std::vector<VideoCoreMonitorIcon> icons;
    for (const char* folder : {"Storage/Monitors", "Devs/Monitors"}) {
        for (const auto& entry : listing(volume, folder)) {
            const std::string lower = lowercasedText(entry.name);
            if (entry.isDirectory || !lower.ends_with(".info") ||
                lower.find("videocore") == std::string::npos)
                continue;
            const std::string path = std::string(folder) + "/" + entry.name;
            const auto bytes = VolumeFiles::readSmallFile(volume, path);
            if (!bytes)
                continue;
            const auto toolTypes = VideoCoreReaders::readToolTypes(*bytes);
            // toolTypesWithLegacyID serves only as a test here; the icon is returned with its tool
            // types as read.
            if (toolTypes && VideoCoreReaders::toolTypesWithLegacyID(*toolTypes))
                icons.push_back({path, entry, *toolTypes});
        }
    }
    return icons;
}

bool SystemAdjustmentDetector::hasPicasso96(AmigaVolumeOperations& volume) const {
    for (const auto& entry : listing(volume, "Libs/Picasso96")) {
        if (entry.isDirectory || !(VolumeFiles::equalIgnoringCase(entry.name, "VideoCore.card") ||
                                   VolumeFiles::equalIgnoringCase(entry.name, "Emu68-VC4.card")))
            continue;
        const auto bytes = VolumeFiles::readSmallFile(volume, "Libs/Picasso96/" + entry.name);
        if (!bytes)
            continue;
        const auto version = VideoCoreReaders::videoCoreVersion(*bytes);
        // Pairs compare major first, then minor as a number: 1.4 and 0.9 are older than 1.5, but
        // 1.10 is not.
        if (version && *version < std::pair<int64_t, int64_t>{1, 5})
            return true;
    }
    return false;
}

bool SystemAdjustmentDetector::hasRoadshowDemo(AmigaVolumeOperations& volume) const {
    bool demo = false, full = false;
    for (const auto& entry : listing(volume, "Libs")) {
        if (entry.isDirectory)
            continue;
        const std::string lower = lowercasedText(entry.name);
        if (lower == "bsdsocket.library") {
            // A readable bsdsocket.library settles the question by its content. The _demo and
            // _full names decide only when it is absent or cannot be read.
            if (const auto bytes = VolumeFiles::readSmallFile(volume, "Libs/" + entry.name))
                return containsBytes(*bytes, "demonstration version");
        }
        demo = demo || lower == "bsdsocket.library_demo";
        full = full || lower == "bsdsocket.library_full";
    }
    return demo && !full;
}

const SystemAdjustmentDetector& SystemAdjustmentDetector::standard() {
    static const SystemAdjustmentDetector detector;
    return detector;
}

} // namespace BuildKit
