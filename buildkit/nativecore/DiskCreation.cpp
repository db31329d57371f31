/*
 * Plans, checks and writes the partitioned disk image. The checks need no written image: one group
 * compares inputs with the output, another tells beforehand whether a FastFileSystem or PFS3
 * handler can be found. `buildDisk` then works in a fixed order: it validates the partitions,
 * reads the handlers into memory, writes the partition tables, formats the FAT areas, registers
 * the handlers in the RDB and formats each Amiga partition from the blocks it reads back.
 * `plannedDisk` mirrors that work for the size accounting, and both take the exchange area from
 * `exchangeArea`, so they must go on passing it the same values.
 */
#include <algorithm>
#include <fstream>
#include <limits>
#include <sys/stat.h>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BlankPiStormBuildEngine.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/FileSystemRegistrar.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"

namespace BuildKit::NativeBuildCore {

using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

// The first source that is set decides: the caller's folder, then the ADF folder of the settings,
// then the ISO. A folder that gives no handler does not fall through to the ISO.
// `fileSystemSourceProblem` tests the settings in the same order, so a change here belongs there
// too.
FoundHandler obtainHandler(const BuildSettings& settings, const std::optional<fs::path>& adfDirectory,
                           const FastFileSystemRegistration& registration, const BuildLog& log) {
    // The second field is true only for a DOS7 registration, so a search for DOS3 accepts handlers
    // that a search for DOS7 may pass over.
    const HandlerWanted wanted{settings.installMediaVersion, registration.dosType == dosType7};
    if (adfDirectory)
        return locateFastFileSystem(*adfDirectory, log, wanted);
    if (settings.adfDirPath)
        return locateFastFileSystem(*settings.adfDirPath, log, wanted);
    if (settings.isoPath) {
        if (auto found = ISOStaging::fastFileSystemFromISO(*settings.isoPath, log))
            return std::move(*found);
        throw NativeBuildEngineError::toolMissing(localized("FastFileSystem (not found on ISO L/)"));
    }
    throw NativeBuildEngineError::toolMissing(localized("ADF directory or ISO (FastFileSystem source)"));
}

// Needs an image whose RDB is already written at `sliceStart`, counted in blocks: 0 for a pure RDB
// disk, the start of the RDB slice behind an MBR.
void registerFastFileSystem(const FastFileSystemRegistration& registration, const FoundHandler& handler,
                            int64_t sliceStart, const fs::path& imageURL, const BuildLog& log) {
    log(localized("==> Registering %@ filesystem in RDB", {registration.title}));
    auto device = BlockDevice::open(imageURL, 512, false);
    const auto result = FileSystemRegistrar::addFileSystem(
        *device, sliceStart, handler.bytes, registration.dosType, "FastFileSystem", std::nullopt, false);
    log("+ [VadozIrezEve] registered " + registration.title + " (" + std::to_string(handler.bytes.size()) +
        " bytes, " + std::to_string(result.lsegCount) + " LSEG blocks, FSHD at LBA " +
        std::to_string(result.fshdLBA) + ")");
}

bool isPFS3DosType(uint32_t dosType) {
    // The mask keeps the first and third letters ('P' and 'S'), leaving the second letter and the
    // version to be tested apart. 0x50465303 gives the prefix 0x50005300, 'F' and 3, and is
    // accepted; 0x444F5303 gives 0x44005300 and is not.
    const uint32_t prefix = dosType & 0xFF00FF00u;
    const uint8_t second = uint8_t(dosType >> 16);
    const uint8_t version = uint8_t(dosType);
    return prefix == 0x50005300u && (second == 'F' || second == 'D') && version >= 1 && version <= 3;
}

// The output must be a file we may replace: nothing there, a regular file, or a symbolic link
// (which the build replaces and never follows).
void checkOutput(const fs::path& imageURL) {
    std::error_code ec;
    const auto status = fs::symlink_status(imageURL, ec);
    // A path whose status cannot be read also passes; what is refused is a path known to be
    // something else, such as a folder or a device.
    if (ec || status.type() == fs::file_type::not_found || status.type() == fs::file_type::regular ||
        status.type() == fs::file_type::symlink)
        return;
    throw NativeBuildEngineError::buildFailed(localized(
        "the output %@ exists and is not an image file; choose another output", {imageURL.string()}));
}

// Resolves links in the parent folders but keeps the last name as given, because a link at the
// output is itself replaced. With /a linking to /b, /a/disk.img becomes /b/disk.img even if
// disk.img is a link. If the parent cannot be resolved, the plain absolute path is used.
fs::path outputPathAsWritten(const fs::path& imageURL) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(imageURL, ec);
    const fs::path parent = fs::weakly_canonical(absolute.parent_path(), ec);
    return ec ? absolute : parent / absolute.filename();
}

} // namespace

// Refuses a build whose output is also one of its inputs, since writing the image would destroy
// that input. A new input file in the settings needs its own comparison here.
void checkOutputAndInputs(const BuildSettings& settings) {
    const fs::path imageURL(settings.imagePath);
    checkOutput(imageURL);
    std::error_code ec;
    // A symbolic link at the output is replaced, so only a regular file there can be lost.
    if (fs::symlink_status(imageURL, ec).type() != fs::file_type::regular)
        return;
    const fs::path output = outputPathAsWritten(imageURL);
    auto refuse = [&](const std::string& what, const std::string& path) {
        throw NativeBuildEngineError::layoutError(
            localized("%@ %@ is the image being built; choose another output", {what, path}));
    };
    // Only mappings that copy a partition name an image file in `hostPath`; for the others it is a
    // host folder, which cannot be the regular file at the output.
    for (const auto& mapping : settings.partitionContentMappings)
        if (mapping.sourcePartitionName && isSameFile(mapping.hostPath, output))
            refuse(localized("the content source for %@", {mapping.partitionName}), mapping.hostPath);
    // A Kickstart path of "-" is not taken as a file name and is not compared.
    if (settings.kickstartPath != "-" && isSameFile(settings.kickstartPath, output))
        refuse(localized("the Kickstart ROM"), settings.kickstartPath);
    if (settings.isoPath && isSameFile(*settings.isoPath, output))
        refuse(localized("the CD image"), *settings.isoPath);
    if (settings.pfs3AioPath && isSameFile(*settings.pfs3AioPath, output))
        refuse(localized("the PFS3 handler"), *settings.pfs3AioPath);
}

// Three answers: true or false when the layout can be planned, and no value when planning fails
// with a build engine error, so callers must not read an empty result as false.
std::optional<bool> needsFastFileSystemHandler(const BuildSettings& settings) {
    try {
        return fastFileSystemRegistration(planLayout(settings),
                                          settings.targetPlatform == TargetPlatform::pistorm)
            .has_value();
    } catch (const NativeBuildEngineError&) {
        return std::nullopt;
    }
}

std::vector<Partition> plannedPartitions(const BuildSettings& settings) {
    // On a PiStorm card the Amiga partitions share the space with FAT areas, so they are planned
    // against the card plan's RDB budget instead of the whole size.
    if (settings.targetPlatform == TargetPlatform::pistorm)
        return planLayout(settings, BlankPiStormBuildEngine::cardPlan(settings).rdbBudget);
    return planLayout(settings);
}

// Looks for the handler up to twice: once as for DOS3, which sets no demand for long names, and
// again for DOS7 if the layout needs it. Comparing the two tells "no handler at all" from "a
// handler, but too old". Failures of either search end up in the returned check instead of being
// thrown.
LayoutHandlerCheck checkLayoutHandler(const BuildSettings& settings,
                                      const std::vector<Partition>& partitions) {
    LayoutHandlerCheck check;
    const auto registration =
        fastFileSystemRegistration(partitions, settings.targetPlatform == TargetPlatform::pistorm);
    if (!registration)
        return check;
    // The searches log to nowhere, as `buildDisk` repeats the search with the real log.
    const BuildLog quiet = [](const std::string&) {};
    // The handler the media give first, whatever its version; none at all is disk creation's to say.
    FoundHandler first;
    try {
        first =
            obtainHandler(settings, std::nullopt, FastFileSystemRegistration{dosType3, "DOS3 (FFS)"}, quiet);
    } catch (const std::exception&) {
        return check;
    }
    check.source = first.source;
    check.fromOtherRelease = first.fromOtherRelease;
    if (registration->dosType != dosType7)
        return check;
    try {
        const FoundHandler handler = obtainHandler(settings, std::nullopt, *registration, quiet);
        checkFastFileSystemServes(*registration, handler, quiet);
        // The DOS7 search may settle on another handler than the first one, so the source reported
        // must be the one that serves.
        check.source = handler.source;
        check.fromOtherRelease = handler.fromOtherRelease;
    } catch (const NativeBuildEngineError& error) {
        // A handler was there, so what is missing is one new enough.
        if (error.kind() == NativeBuildEngineError::Kind::toolMissing) {
            // The version holds the major number in the upper 16 bits and the revision in the
            // lower: 0x002E000D reads as 46.13. A binary without a readable version shows as "?".
            const auto version = FileSystemRegistrar::versionFromBinary(first.bytes);
            const std::string number =
                version ? std::to_string(*version >> 16) + "." + std::to_string(*version & 0xFFFF) : "?";
            check.tooOldForLongNames = localized("%@ has version %@", {first.source, number});
        }
    } catch (const std::exception&) {
    }
    return check;
}

// Returns the first problem found, FastFileSystem before PFS3, or no value. It tests only that the
// folder or files exist, not that a usable handler is in them.
std::optional<std::string> fileSystemSourceProblem(const BuildSettings& settings,
                                                   const std::vector<Partition>& partitions, bool isCard) {
    std::error_code ec;
    if (fastFileSystemRegistration(partitions, isCard)) {
        if (settings.adfDirPath) {
            if (!fs::is_directory(*settings.adfDirPath, ec))
                return "ADF folder for the FastFileSystem handler missing: " + *settings.adfDirPath;
        } else if (settings.isoPath) {
            if (!fs::is_regular_file(*settings.isoPath, ec))
                return "CD image for the FastFileSystem handler missing: " + *settings.isoPath;
        } else {
            return "no ADF folder or CD image for the FastFileSystem handler";
        }
    }
    const bool anyPFS3 = std::any_of(partitions.begin(), partitions.end(),
                                     [](const Partition& p) { return p.fsType == "Pfs3"; });
    if (anyPFS3 && !(settings.pfs3AioPath && fs::is_regular_file(*settings.pfs3AioPath, ec)))
        return "pfs3aio handler file missing";
    return std::nullopt;
}

// `geometry` selects the kind of disk: with it an MBR, a FAT32 partition and an RDB slice are
// written, without it the RDB starts at block 0. Everything up to `DiskBuilder::build` can fail
// without having changed the output file.
void buildDisk(const std::vector<Partition>& partitions, const BuildSettings& settings,
               const fs::path& imageURL, const BuildLog& log, const std::optional<PiStormGeometry>& geometry,
               const std::optional<fs::path>& adfDirectory) {
    checkOutput(imageURL);

    std::vector<PartitionSpec> specs;
    // Setting text that does not parse as a 32-bit number is replaced by the default without an
    // error.
    const uint32_t maxTransfer = parseUInt32(settings.classicMaxTransfer).value_or(0x1FE00);
    const uint32_t mask = parseUInt32(settings.classicMask).value_or(0x7FFFFFFE);
    for (size_t i = 0; i < partitions.size(); ++i) {
        const auto& partition = partitions[i];
        // The last partition runs to the end of the slice, which its planned cylinders reach.
        const int64_t cylinders = i + 1 == partitions.size() ? 0 : partition.resolvedBytes / cylinderBytes;
        // Checked before the cast to 32 bits below, which would otherwise cut the count down
        // silently to a wrong size. The boot priority is checked for the same reason.
        if (cylinders > int64_t(std::numeric_limits<uint32_t>::max()))
            throw NativeBuildEngineError::layoutError(localized(
                "partition %@ has more cylinders than a Rigid Disk Block can hold", {partition.name}));
        if (partition.bootPriority < std::numeric_limits<int32_t>::min() ||
            partition.bootPriority > std::numeric_limits<int32_t>::max())
            throw NativeBuildEngineError::layoutError(
                localized("invalid boot priority '%@'", {std::to_string(partition.bootPriority)}));
        PartitionSpec spec;
        spec.name = partition.name;
        spec.dosType = partition.dosType();
        spec.sizeCylinders = static_cast<uint32_t>(cylinders);
        spec.isBootable = partition.bootable;
        spec.bootPriority = static_cast<int32_t>(partition.bootPriority);
        spec.sectorsPerFSBlock = uint32_t(partition.blockBytes() / 512);
        spec.maxTransfer = maxTransfer;
        spec.mask = mask;
        spec.noMount = partition.noMount;
        specs.push_back(std::move(spec));
    }

    int64_t sizeBytes = settings.totalBytes;
    if (geometry && settings.exchangeMiB >= 1) {
        // The image is first made to end where the exchange area starts. The layout states no end
        // for the RDB slice, so this shorter size is what keeps the last partition, with its 0
        // cylinders, out of that area. Without an area the size is rounded down to a whole MiB:
        // 1000000000 bytes less 100 MiB leaves 895142400, which becomes 853 MiB or 894435328.
        if (const auto area = exchangeArea(settings.totalBytes, settings.exchangeMiB))
            sizeBytes = area->startBytes;
        else
            sizeBytes = (settings.totalBytes - settings.exchangeMiB * 1048576) / 1048576 * 1048576;
    }
    const DiskLayout layout =
        geometry ? DiskLayout::mbrPlusRDB(geometry->fatLBA, geometry->fatSectors, geometry->rdbLBA, specs)
                 : DiskLayout::pureRDB(specs);
    const int64_t sliceStart = geometry ? int64_t(geometry->rdbLBA) : 0;

    // The install media are read before the output is touched, so a missing or unusable handler
    // source leaves whatever was at the output as it was.
    const auto registration = fastFileSystemRegistration(partitions, geometry.has_value());
    // Filled exactly when `registration` is, which is why the registering step below may
    // dereference it after testing only `registration`.
    std::optional<FoundHandler> handler;
    if (registration) {
        handler = obtainHandler(settings, adfDirectory, *registration, log);
        checkFastFileSystemServes(*registration, *handler, log);
    }
    const bool anyPFS3 = std::any_of(partitions.begin(), partitions.end(),
                                     [](const Partition& p) { return p.fsType == "Pfs3"; });
    Bytes pfs3Handler;
    if (anyPFS3) {
        if (!settings.pfs3AioPath)
            throw NativeBuildEngineError::toolMissing("pfs3aio");
        // Read before the output is created, so an unreadable PFS3 file also fails the build
        // early.
        pfs3Handler = readHostFile(*settings.pfs3AioPath);
    }

    // Made absolute first because a bare file name such as "disk.img" has an empty parent path.
    fs::create_directories(fs::absolute(imageURL).parent_path());
    for (const auto& partition : partitions)
        if (partition.requestedFsType)
            log(localized("==> %@: %@ non-bootable partition of %lld bytes uses long names (DOS7); it needs "
                          "FastFileSystem 46 or later",
                          {partition.name, *partition.requestedFsType,
                           static_cast<long long>(partition.resolvedBytes)}));
    log("+ [VadozIrezEve] DiskBuilder.build (" + localizedCount(int64_t(specs.size()), "partition") + ", " +
        (geometry ? "MBR+FAT32+RDB" : "pure-RDB") + ")");
    DiskBuilder::build(imageURL, sizeBytes, layout);

    if (geometry) {
        // The sector counts are widened to 64 bits before multiplying: 8388608 sectors of 512
        // bytes are 4294967296 bytes, one more than 32 bits can hold.
        auto device = BlockDevice::open(imageURL, 512, false);
        FAT32Formatter::format(device, int64_t(geometry->fatLBA) * 512, int64_t(geometry->fatSectors) * 512,
                               geometry->fatVolumeLabel, std::chrono::system_clock::now());
        log("+ [VadozIrezEve] FAT32-formatted boot partition '" + geometry->fatVolumeLabel + "' (" +
            std::to_string(geometry->fatSectors) + " sectors at LBA " + std::to_string(geometry->fatLBA) +
            ")");
        if (settings.exchangeMiB >= 1)
            addExchangePartition(imageURL, settings, log);
    }

    // Handlers go in before the partitions are formatted, so the RDB scanned in the loop below
    // already includes them.
    if (registration)
        registerFastFileSystem(*registration, *handler, sliceStart, imageURL, log);

    // One registration under `pfs3DosType` is made however many PFS3 partitions there are.
    if (anyPFS3) {
        auto device = BlockDevice::open(imageURL, 512, false);
        const auto result = FileSystemRegistrar::addFileSystem(*device, sliceStart, pfs3Handler, pfs3DosType,
                                                               "", std::nullopt, false);
        log("+ [VadozIrezEve] registered PDS3 (" + std::to_string(pfs3Handler.size()) + " bytes, " +
            std::to_string(result.lsegCount) + " LSEG blocks, FSHD at LBA " + std::to_string(result.fshdLBA) +
            ")");
    }

    for (const auto& partition : partitions) {
        auto device = BlockDevice::open(imageURL, 512, false);
        // The RDB is read back from the image, so formatting follows the block positions actually
        // written and not the plan. Partitions are matched by name, which therefore has to be
        // unique in the layout.
        const auto rdb = RigidDiskBlock::scan(*device, sliceStart);
        const PartitionBlock* block = rdb.findPartition(partition.name);
        if (!block)
            throw NativeBuildEngineError::layoutError(
                localized("partition %@ missing after rdb-build", {partition.name}));
        const auto now = std::chrono::system_clock::now();
        // The DOS type in the block read back picks the formatter; whatever is not PFS3 is
        // formatted as FFS.
        if (isPFS3DosType(block->dosType))
            PFS3Formatter::format(device, sliceStart, *block, rdb, PFS3FormatSpec{partition.label, now});
        else
            FFSFormatter::format(*device, sliceStart, FFSPartition::from(*block),
                                 FFSFormatSpec{partition.label, now});
        log("+ [VadozIrezEve] formatted " + partition.name + " as '" + partition.label + "' (" +
            partition.dosTypeLabel() + ")");
    }
}

// Adds to what `writes` already holds. An exchange area counts only on a disk with `geometry`, and
// only if `exchangeArea` finds room for it, matching what `buildDisk` writes.
void plannedDisk(const std::vector<Partition>& partitions, const BuildSettings& settings,
                 const std::optional<PiStormGeometry>& geometry, BuildWrites& writes) {
    writes.partitions.insert(writes.partitions.end(), partitions.begin(), partitions.end());
    if (!geometry)
        return;
    writes.fatPartitions.push_back(int64_t(geometry->fatSectors) * 512);
    if (settings.exchangeMiB >= 1)
        if (const auto area = exchangeArea(settings.totalBytes, settings.exchangeMiB))
            writes.fatPartitions.push_back(area->sizeBytes);
}

// `diskBytes` stands in for the total size when the partitions may use only part of the disk.
std::vector<Partition> planLayout(const BuildSettings& settings, std::optional<int64_t> diskBytes) {
    return planLayout(settings.partitionArgs, diskBytes.value_or(settings.totalBytes));
}

// Needs an image that already has its MBR. If no exchange area fits, it returns with the image
// unchanged.
void addExchangePartition(const std::filesystem::path& imageURL, const BuildSettings& settings,
                          const BuildLog& log) {
    const auto area = exchangeArea(settings.totalBytes, settings.exchangeMiB);
    if (!area)
        return;
    // `buildDisk` left the image ending at the start of this area, so it must grow to its full
    // size before anything can be written there.
    std::filesystem::resize_file(imageURL, static_cast<uintmax_t>(settings.totalBytes));
    auto device = BlockDevice::open(imageURL, 512, false);
    // The whole sector is read, changed in one entry and written back, which keeps the boot FAT
    // and RDB entries already in the table.
    Bytes sector = device->read(0, 512);
    MBRPartitionEntry entry;
    // Both CHS addresses are set to the highest values, as is usual for partitions located by LBA;
    // the real position is in the two LBA fields.
    entry.firstCHSHead = 0xFE;
    entry.firstCHSSector = 0xFF;
    entry.firstCHSCylinder = 0xFF;
    entry.partitionType = MBRPartitionEntry::typeFAT32LBA;
    entry.lastCHSHead = 0xFE;
    entry.lastCHSSector = 0xFF;
    entry.lastCHSCylinder = 0xFF;
    // The table counts 512-byte sectors: an area starting at 31 GiB (33285996544 bytes) gets the
    // start 65011712.
    entry.lbaStart = static_cast<uint32_t>(area->startBytes / 512);
    entry.lbaSectors = static_cast<uint32_t>(area->sizeBytes / 512);
    MBRPartitionTable::replaceEntry(sector, 2, entry);
    device->write(sector, 0);
    device->sync();
    FAT32Formatter::format(device, area->startBytes, area->sizeBytes, "EXCHANGE",
                           std::chrono::system_clock::now());
    log(localized("==> Exchange partition: FAT32 %@, %lld MiB at the end of the card",
                  {"EXCHANGE", static_cast<long long>(area->sizeBytes / 1048576)}));
}

} // namespace BuildKit::NativeBuildCore
