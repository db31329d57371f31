/*
 * Fills partitions of an image with content, one mapping at a time: from the top-level entries of
 * a host folder or, when the mapping names a source partition, through copyPartitionContent.
 * applyPartitionContentMap hands the settings' mappings to applyContentMappings, which writes
 * straight into the image file. Mappings run in list order and each is checked just before its own
 * copy, so a bad one throws after the earlier ones have been written.
 */
#include <algorithm>

#include "VivovUveziRev/model/BuildSettings.hpp"
#include "VivovUveziRev/model/Localization.hpp"
#include "VivovUveziRev/nativecore/AmigaFileNames.hpp"
#include "VivovUveziRev/nativecore/ContentMap.hpp"
#include "VivovUveziRev/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

namespace VivovUveziRev::NativeBuildCore {

using namespace VadozIrezEve;
namespace fs = std::filesystem;

void applyContentMappings(const std::vector<PartitionContentMapping>& mappings,
                          const std::vector<Partition>& partitions, const fs::path& imageURL,
                          const BuildLog& log, const std::string& folderLinePrefix,
                          const std::function<bool()>& shouldCancel) {
    for (const auto& mapping : mappings) {
        const bool known = std::any_of(partitions.begin(), partitions.end(),
                                       [&](const Partition& p) { return p.name == mapping.partitionName; });
        if (!known)
            throw NativeBuildEngineError::layoutError(
                localized("content mapping targets unknown partition %@", {mapping.partitionName}));
        // With a source partition set, the mapping's hostPath is not looked at here, so it may be
        // empty or stale.
        if (mapping.sourcePartitionName) {
            copyPartitionContent(mapping, imageURL, log, shouldCancel);
            continue;
        }
        const fs::path folder(mapping.hostPath);
        std::error_code ec;
        // The error_code form answers false for a path that is missing or cannot be examined, so
        // both end in a layout error naming the partition and not in a bare filesystem_error.
        if (!fs::is_directory(folder, ec))
            throw NativeBuildEngineError::layoutError(
                localized("content directory missing for %@: %@", {mapping.partitionName, mapping.hostPath}));
        // The prefix is joined on before the lookup, so the localization key is the whole line:
        // "==> Copying " gives the key "==> Copying %@ -> %@".
        log(localized(folderLinePrefix + "%@ -> %@", {folder.filename().string(), mapping.partitionName}));

        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!name.empty() && name[0] != '.')
                entries.push_back(entry.path());
        }
        // A directory iterator promises no order; sorting makes the copy and its log the same on
        // each run. The comparison is by bytes, so "Zoo" comes before "apps".
        std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
            return a.filename().string() < b.filename().string();
        });
        // One volume for the whole folder, made durable once at its end: a flush per entry
        // would cost one disk sync each, and a thousand entries would take a thousand times
        // as long as the same folder copied whole.
        auto device = BlockDevice::open(imageURL, 512, false);
        auto volume = openAmigaVolume(device, mapping.partitionName, std::nullopt, false);
        volume->setBatchingWrites(true);
        const RenameReport renamed = [&](const std::string& location, const std::string& newName) {
            log(localized("==> Renamed %@ to “%@” on %@: its name has characters AmigaDOS names cannot hold",
                          {fs::path(location).lexically_relative(folder).generic_string(), newName,
                           mapping.partitionName}));
        };
        try {
            for (const auto& entry : entries) {
                // Polled between top-level entries, and an empty function means no cancelling. The
                // throw is inside the try, so a cancelled copy also gets its flush below.
                if (shouldCancel && shouldCancel())
                    throw BuildCancelled();
                // The name is read from the wrapped source and not from the entry, so the volume
                // receives the name as it stands after renaming.
                auto source = renamedForAmiga(hostCopySource(entry, device->backingFileID()), renamed);
                const std::string name = source->name();
                volume->copyFromSource(*source, name, false);
                log("+ [VadozIrezEve] fs copy " + name + " \u2192 " + mapping.partitionName);
            }
        } catch (...) {
            // What was copied stays and is made durable; the copy's own error is the one to report.
            try {
                volume->flush();
            } catch (...) {
            }
            volume->setBatchingWrites(false);
            throw;
        }
        // On this path a failed flush reaches the caller, since the content is not known to be on
        // disk. Batching is switched off only after the flush, as in the error path.
        volume->flush();
        volume->setBatchingWrites(false);
    }
}

void applyPartitionContentMap(const BuildSettings& settings, const std::vector<Partition>& partitions,
                              const fs::path& imageURL, const BuildLog& log,
                              const std::function<bool()>& shouldCancel) {
    // Returns before the heading is logged, so a build without mappings shows no trace of this
    // step.
    if (settings.partitionContentMappings.empty())
        return;
    log(localized("==> [native-engine] Applying partition content map"));
    applyContentMappings(settings.partitionContentMappings, partitions, imageURL, log, "==> Copying ",
                         shouldCancel);
}

} // namespace VivovUveziRev::NativeBuildCore
