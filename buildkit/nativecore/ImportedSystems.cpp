/*
 * Collects the Emu68 tags recorded inside the Amiga partitions a build imports and stores them in
 * a copy of the build settings. For each mapping that names a source partition, the volume is
 * opened and its record parsed. The distinct tags are then extended by what the boot menu asks
 * for, logged and returned with the settings.
 */
#include <algorithm>

#include "buildkit/inspect/Emu68Record.hpp"
#include "buildkit/inspect/Emu68Update.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

namespace BuildKit::NativeBuildCore {

using namespace DiskKit;

namespace {

// A record is a handful of short lines; a larger file is not one and is not read.
constexpr int64_t maxRecordBytes = 64 * 1024;

// Dereferences sourcePartitionName unchecked, so the caller must have made sure it is set.
std::optional<std::string> recordTag(const PartitionContentMapping& mapping) {
    try {
        auto device = BlockDevice::open(mapping.hostPath, 512, true);
        auto volume = openAmigaVolume(device, *mapping.sourcePartitionName, mapping.sourceSliceLBA, false);
        const auto entries = volume->listEntries("Tools/Orvane/db");
        const auto entry = std::find_if(entries.begin(), entries.end(), [](const AmigaVolumeEntry& e) {
            std::string name = e.name;
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            return !e.isDirectory && name == "emu68.txt";
        });
        // The listed size is checked before reading, so an oversized file is never loaded; exactly
        // 65536 bytes still passes.
        if (entry == entries.end() || entry->byteSize > maxRecordBytes)
            return std::nullopt;
        const Bytes bytes = volume->readFile("Tools/Orvane/db/emu68.txt");
        if (int64_t(bytes.size()) > maxRecordBytes)
            return std::nullopt;
        const auto record = Emu68Record::parseFields(nfc(std::string(bytes.begin(), bytes.end())));
        if (!record)
            return std::nullopt;
        return record->tag;
    } catch (const std::exception&) {
        // An image that cannot be opened or read counts as having no record, so it does not stop
        // the build here.
        return std::nullopt;
    }
}

} // namespace

std::vector<std::string> importedEmu68Tags(const std::vector<PartitionContentMapping>& mappings) {
    std::vector<std::string> tags;
    for (const auto& mapping : mappings) {
        if (!mapping.sourcePartitionName)
            continue;
        const auto tag = recordTag(mapping);
        // Keeps first-seen order: mappings giving A, B, A yield A, B.
        if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end())
            tags.push_back(*tag);
    }
    return tags;
}

BuildSettings checkImportedEmu68(const BuildSettings& settings, const BuildLog& log) {
    auto tags = importedEmu68Tags(settings.partitionContentMappings);
    if (settings.bootMenu) {
        const auto& entries = settings.bootMenu->entries;
        const bool wantsV11 = std::any_of(entries.begin(), entries.end(),
                                          [](const auto& entry) { return entry.emu68 == Emu68Line::v11; });
        const bool haveV11 = std::any_of(tags.begin(), tags.end(), Emu68Update::isV11);
        // A v1.1 menu entry adds the tag only when no imported one satisfies isV11, so v1.1 is not
        // listed twice.
        if (wantsV11 && !haveV11)
            tags.push_back("v1.1");
    }
    for (const auto& tag : tags)
        log(localized("==> Emu68: an imported system was built for %@", {tag}));
    BuildSettings result = settings;
    result.importedEmu68Tags = std::move(tags);
    return result;
}

} // namespace BuildKit::NativeBuildCore
