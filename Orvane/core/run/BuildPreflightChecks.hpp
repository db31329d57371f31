#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/inputs/ADFEnumerator.hpp"
#include "Orvane/core/inputs/ROMValidator.hpp"
#include "buildkit/engine/FullBuildStep.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/BuildIssue.hpp"
#include "buildkit/model/ProfileKeyCheck.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"

// Faults a build would otherwise meet only half-way, after the image is partly written: each is
// found from the inputs alone and becomes a finding of the pre-build validation.
namespace Orvane::BuildPreflightChecks {

// A host folder a blank build copies into the root of a partition.
struct SourceFolder {
    std::string partitionName;
    std::filesystem::path folder;
    // The longest name the partition's filesystem keeps; none for those whose limit no host
    // name reaches (long-name FFS, PFS3).
    std::optional<int64_t> nameLimit;
    // Whether the filesystem folds the case of accented letters too (every one but DOS\0, DOS\1).
    bool international = true;
    bool operator==(const SourceFolder&) const = default;
};

// The source folders of a blank build's partitions, with what the engine formats each partition
// with; none outside blank builds or for a layout it cannot plan (the layout's own findings say why).
std::vector<SourceFolder> sourceFolders(const BuildKit::BuildConfiguration& configuration,
                                        BuildKit::AmigaOSVersion detectedVersion);

// What the names below a source folder would meet on its partition, each one as the copy names
// it (NativeBuildCore::amigaNamesInFolder): names longer than it keeps, names with ":" or "/",
// names it takes for one (case) are errors; names with characters AmigaDOS cannot hold, copied
// with "_" in their place (and a number where the folder has that name), are a warning. Each
// finding names the folder, the partition and the first few names.
std::vector<BuildKit::BuildIssue> sourceFolderNames(const SourceFolder& source);

// A bootable build copies no partition's source folder: said for each one set.
std::vector<BuildKit::BuildIssue>
unusedSourceFolders(const std::vector<BuildKit::AmigaPartition>& partitions);

// An ADF folder, the only install media of a bootable build, that holds no AmigaOS install disk:
// no Workbench disk by name, and no disk the scan recognised as one the release needs.
std::optional<BuildKit::BuildIssue> adfFolderWithoutSystem(const std::filesystem::path& folder,
                                                           const std::vector<OrvaneCore::ADFInfo>& scanned);

// The ADF folder of a bootable build whose listing failed (`error`, with the system's reason): the
// build cannot tell which disks it holds.
BuildKit::BuildIssue adfFolderUnreadable(const std::filesystem::path& folder,
                                         const std::filesystem::filesystem_error& error);

// The install disks the build will unpack that it cannot: each one that does not open, is no
// floppy image, or whose root directory does not read, named with why.
std::vector<BuildKit::BuildIssue> unreadableInstallDisks(const std::vector<std::filesystem::path>& adfs);

// Install disks that bear one label of the release's disks (two "Workbench3.2"): one finding
// for each label, naming the disks. Which of them holds the system only the user can tell.
std::vector<BuildKit::BuildIssue>
disksOfOneLabel(const std::vector<BuildKit::OSInstallStaging::ExtractionPlan::SameLabel>& groups);

// A bootable build from an ADF folder whose disks give no system: the Workbench disk, which holds
// it, is not among them. `expected` is the disk's name in the release (such as Workbench3.2).
BuildKit::BuildIssue workbenchDiskMissing(const std::filesystem::path& folder, const std::string& expected);

// The files and folders below `folder` (and the folder itself) that this user cannot read, which
// the build copies: the first few named, with their count. `what` names the folder's use, such as
// "The transfer folder".
std::optional<BuildKit::BuildIssue> unreadableEntries(const std::filesystem::path& folder,
                                                      const std::string& what);

// The ADFs of the folder the build does not unpack, each with why: a disk of another release, or
// one that is no install disk of the release.
std::optional<BuildKit::BuildIssue>
adfsLeftOut(const std::vector<BuildKit::OSInstallStaging::LeftOutADF>& leftOut,
            const std::optional<BuildKit::ADFVersionOrder::Version>& release);

// A Kickstart file no Kickstart ROM can be: a size none has (a text file, a floppy image, a cut
// download), or one byte value throughout (an empty or wiped dump); refused with its size, unless
// the ROM check already knows the file. A path where there is no file is named as missing.
std::optional<BuildKit::BuildIssue>
notAKickstart(const std::filesystem::path& rom,
              const std::optional<OrvaneCore::ROMValidationResult>& checked);

// A Kickstart whose version cannot start the release: AmigaOS 3.2 needs Kickstart 47 (or 40 where
// the image soft-kicks it from a 3.1 ROM, `softKicks`), 3.1.4 needs 46, 3.1 and 3.9 need 40. Names
// both versions; nothing for a ROM whose version is not known.
std::optional<BuildKit::BuildIssue> kickstartForRelease(const std::filesystem::path& rom,
                                                        const OrvaneCore::ROMValidationResult& checked,
                                                        BuildKit::AmigaOSVersion release, bool softKicks);

// Each member of the loaded profile that is not read: a warning, with the known member it is one
// or two letters from; an error when that member chooses the machine.
std::vector<BuildKit::BuildIssue> unknownProfileKeys(const std::vector<BuildKit::UnknownProfileKey>& keys);

// The long-name (DOS\7) partitions of a layout whose install media give only a FastFileSystem older
// than 46: refused, naming them and what to do; a handler that comes from another release's disk
// is a warning.
std::vector<BuildKit::BuildIssue>
fastFileSystemFindings(const std::vector<BuildKit::NativeBuildCore::Partition>& partitions,
                       const BuildKit::NativeBuildCore::LayoutHandlerCheck& check,
                       const std::optional<std::string>& release);

// A download the build cannot go without that it cannot have: not in the cache, and the build is
// offline or has no address for it.
BuildKit::BuildIssue downloadUnavailable(const BuildKit::RequiredDownload& download, bool offline);

// An offline card build whose Emu68 boot bundle would be downloaded and is not in the cache.
BuildKit::BuildIssue bootBundleUnavailable(const std::filesystem::path& assetsRoot);

// A disk that failed while the checks read the build's inputs (a package's archive, an install
// disk, a folder to copy): `fault` is the watch's record, naming the file. The check that met it
// went on around it, so its own figure cannot be trusted, and a build started on a failing disk
// would lose what it writes there.
BuildKit::BuildIssue diskFailedWhileChecking(const std::exception& fault);

// The room the build needs on the disk of its image and on the disk of its temporary folder
// (TMPDIR), from what its engine and steps say they write there, each against what that disk has
// free, or together against one disk's free space when both are on it: a finding for each disk
// without room, naming it.
std::vector<BuildKit::BuildIssue> notEnoughRoom(const std::filesystem::path& output,
                                                const std::filesystem::path& temporaryFolder,
                                                const BuildKit::BuildWrites& writes);

} // namespace Orvane::BuildPreflightChecks
