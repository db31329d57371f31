#include <algorithm>

#include "buildkit/inspect/PartitionImageImport.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/AmigaFileNames.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/ContentMap.hpp"
#include "buildkit/nativecore/FolderCopy.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/HostFileChange.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/volume/HostCopyReport.hpp"
#include "diskkit/volume/HostCopySupport.hpp"

namespace BuildKit::NativeBuildCore {

using namespace DiskKit;
namespace fs = std::filesystem;

void applyContentMappings(const std::vector<PartitionContentMapping>& mappings,
                          const std::vector<Partition>& partitions, const fs::path& imageURL,
                          const BuildLog& log, const std::string& folderLinePrefix, BuildOutcome* outcome,
                          const BuildOwnFiles* own, const std::function<bool()>& shouldCancel) {
    for (const auto& mapping : mappings) {
        const bool known = std::any_of(partitions.begin(), partitions.end(),
                                       [&](const Partition& p) { return p.name == mapping.partitionName; });
        if (!known)
            throw NativeBuildEngineError::layoutError(
                localized("content mapping targets unknown partition %@", {mapping.partitionName}));
        if (mapping.sourcePartitionName) {
            copyPartitionContent(mapping, imageURL, log, shouldCancel);
            continue;
        }
        const fs::path folder(mapping.hostPath);
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            throw NativeBuildEngineError::layoutError(
                localized("content directory missing for %@: %@", {mapping.partitionName, mapping.hostPath}));
        log(localized(folderLinePrefix + "%@ -> %@", {folder.filename().string(), mapping.partitionName}));

        // One volume for the whole folder, made durable once at its end: a flush per entry
        // would cost one disk sync each, and a thousand entries would take a thousand times
        // as long as the same folder copied whole.
        auto device = BlockDevice::open(imageURL, 512, false);
        auto volume = openAmigaVolume(device, mapping.partitionName, std::nullopt, false);
        volume->setBatchingWrites(true);
        FolderCopy report;
        report.folder = folder;
        const RenameReport renamed = [&](const std::string& location, const std::string& newName) {
            log(renamedLine(report.shown(location), newName, mapping.partitionName));
            report.renamed.push_back({location, newName});
        };
        // The build's own files met in the folder: passed over, and not counted as copied (those
        // below the folder's items were counted with the item).
        bool belowItems = false;
        const auto passedOver = [&](const std::string& location) {
            if (const auto line = passedOverLine(location))
                log(*line);
            if (!belowItems)
                return;
            const auto [files, bytes] = hostFilesBelow(location, true);
            report.files -= files;
            report.bytes -= bytes;
        };
        // The folder's items named for the volume together, so no new name is another's. The
        // image being written is one of the build's own files; without their list the kit still
        // knows it by the device.
        std::unique_ptr<CopySourceItem> root =
            own ? withoutOwnFiles(hostCopySource(folder, std::nullopt), *own, passedOver)
                : hostCopySource(folder, device->backingFileID());
        std::vector<std::unique_ptr<CopySourceItem>> items;
        for (auto& item : renamedItemsOf(*root, renamed))
            if (const std::string name = fs::path(item->location()).filename().string();
                !name.empty() && name[0] != '.')
                items.push_back(std::move(item));
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
            return fs::path(a->location()).filename().string() < fs::path(b->location()).filename().string();
        });
        belowItems = true;
        try {
            // Every item goes into the partition's top through one look at what is there, as the
            // items of a drawer do: a look-up per item would walk the top's hash chains each time.
            const auto fill = volume->fillFolder("", false);
            for (const auto& item : items) {
                if (shouldCancel && shouldCancel())
                    throw BuildCancelled();
                const std::string& name = item->name();
                // What the volume refuses is left out by name while the rest goes on; with no
                // account to name it, the build fails instead. A full or failing disk always ends it.
                const auto notCopied = [&](const std::string& hostPath, const std::string& reason) {
                    log(localized("==> WARN: %@ not copied: %@", {hostPath, reason}));
                    // A folder that could not go takes every file it holds with it.
                    const int64_t lostFiles = hostFilesBelow(hostPath, true).first;
                    report.notCopied.push_back({hostPath, reason, std::max<int64_t>(lostFiles, 1)});
                };
                // The report counts what the volume wrote, not what a listing found beforehand.
                const auto wrote = [&](const HostCopyWritten& written) {
                    report.files += written.files;
                    report.bytes += written.bytes;
                };
                try {
                    wrote(fill->copy(*item));
                } catch (const HostCopyIncomplete& incomplete) {
                    if (!outcome)
                        throw;
                    wrote(incomplete.written());
                    for (const auto& failure : incomplete.failures())
                        notCopied(failure.hostPath, failure.reason);
                } catch (const HostFileChanged&) {
                    if (!outcome)
                        throw;
                    notCopied(item->location(), HostFileChanged::reason);
                } catch (const AmigaDiskError& error) {
                    if (!outcome || stopsHostCopy(error))
                        throw;
                    notCopied(item->location(), error.what());
                } catch (const fs::filesystem_error& error) {
                    if (!outcome)
                        throw;
                    notCopied(item->location(), error.what());
                }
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
        volume->flush();
        volume->setBatchingWrites(false);
        tellFolderCopy(report, localized("Source folder of %@", {mapping.partitionName}),
                       mapping.partitionName, log, outcome);
    }
}

void plannedContentMappings(const std::vector<PartitionContentMapping>& mappings, const BuildOwnFiles& own,
                            BuildWrites& writes) {
    for (const auto& mapping : mappings) {
        if (!mapping.sourcePartitionName) {
            writes.image.addTree(mapping.hostPath, &own);
            continue;
        }
        try {
            auto device = BlockDevice::open(mapping.hostPath, 512, true);
            auto volume = openAmigaVolume(device, *mapping.sourcePartitionName, mapping.sourceSliceLBA, true);
            const auto measured = PartitionImageImport::measure(*volume);
            writes.copiedBytes += measured.contentBytes;
            writes.copiedEntries += measured.entryCount;
        } catch (const std::exception&) {
            // A source that does not read fails the copy before it writes.
        }
    }
}

void applyPartitionContentMap(const BuildSettings& settings, const std::vector<Partition>& partitions,
                              const fs::path& imageURL, const BuildLog& log,
                              const std::function<bool()>& shouldCancel) {
    if (settings.partitionContentMappings.empty())
        return;
    log(localized("==> [native-engine] Applying partition content map"));
    const BuildOwnFiles own = BuildOwnFiles::of(settings);
    applyContentMappings(settings.partitionContentMappings, partitions, imageURL, log, "==> Copying ",
                         settings.outcome.get(), &own, shouldCancel);
}

} // namespace BuildKit::NativeBuildCore
