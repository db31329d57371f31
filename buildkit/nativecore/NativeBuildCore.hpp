#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/DiskPlacement.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace BuildKit {

struct BuildSettings;
struct PartitionContentMapping;
struct BuildWrites;

// The code every native build engine shares: the partition list of the settings turned into a
// sized layout, the disk created from it, partitions filled from other images.
namespace NativeBuildCore {

// Bytes per cylinder of the Rigid Disk Block layout (16 heads x 63 sectors x 512 bytes).
inline constexpr int64_t cylinderBytes = DiskPlacement::cylinderBytes;
// A non-bootable FFS partition this large gets the long-name filesystem.
inline constexpr int64_t largePartitionBytes = 2147483648;
inline constexpr int64_t minimumExchangeBytes = 67108864;

inline constexpr uint32_t dosType3 = 0x444F5303;    // DOS\3
inline constexpr uint32_t dosType7 = 0x444F5307;    // DOS\7
inline constexpr uint32_t pfs3DosType = 0x50445303; // PDS\3

struct Partition {
    std::string name;
    std::string label;
    std::optional<int64_t> sizeMiB; // absent: takes the remaining space
    std::string fsType;             // "Ffs", "FfsIntl", "FfsDC", "FfsLong" or "Pfs3"
    bool bootable = false;
    int64_t bootPriority = 0;
    bool noMount = false;
    // What the disk gives the partition: whole cylinders (DiskPlacement), the last partition's
    // running to the end of the slice.
    int64_t resolvedBytes = 0;
    // Set when the large-partition rule changed the filesystem: what the arguments asked for.
    std::optional<std::string> requestedFsType;

    // "PDS3", "DOS7" or "DOS3": the tag of log lines.
    std::string dosTypeLabel() const;
    // The filesystem block the partition is formatted with: set by its filesystem, not by the
    // block size a configuration names (fileSystemBlockBytes).
    int64_t blockBytes() const;
    uint32_t dosType() const;

    bool operator==(const Partition&) const = default;
};

// Where the FAT32 boot partition and the Amiga slice of a PiStorm card lie, in 512-byte sectors.
struct PiStormGeometry {
    uint32_t fatLBA = 0;
    uint32_t fatSectors = 0;
    uint32_t rdbLBA = 0;
    std::string fatVolumeLabel;

    bool operator==(const PiStormGeometry&) const = default;
};

// ---- partition arguments and layout ----

std::vector<Partition> parsePartitionArguments(const std::vector<std::string>& arguments);
// Sized partitions for a slice of `diskBytes` bytes, or of the settings' total when absent.
std::vector<Partition> planLayout(const BuildSettings& settings,
                                  std::optional<int64_t> diskBytes = std::nullopt);
std::vector<Partition> planLayout(const std::vector<std::string>& partitionArgs, int64_t sliceBytes);

// Start and size in bytes of the exchange partition at the end of a card of `totalBytes`, or
// nothing when the settings ask for none or for less than 64 MiB. Throws layoutError when the
// area cannot be described in 32-bit sector numbers.
struct ExchangeArea {
    int64_t startBytes = 0;
    int64_t sizeBytes = 0;
};
std::optional<ExchangeArea> exchangeArea(int64_t totalBytes, int64_t exchangeMiB);
void addExchangePartition(const std::filesystem::path& imageURL, const BuildSettings& settings,
                          const BuildLog& log);

// ---- disk creation ----

// How the FastFileSystem handler is registered for a layout, when it is needed at all: for a
// long-name (DOS\7) partition, or for any FFS partition on a card. Every check for "does this
// build need an FFS handler from the install media" goes through here.
struct FastFileSystemRegistration {
    uint32_t dosType = 0;
    std::string title; // "DOS7 (FFS-Long)" or "DOS3 (FFS)"
};
std::optional<FastFileSystemRegistration> fastFileSystemRegistration(const std::vector<Partition>& partitions,
                                                                     bool isCard);
// Whether a blank build of these settings needs the FastFileSystem handler from install media
// (the card engine for PiStorm, the image engine otherwise). A layout that cannot be planned
// answers nothing: the caller's own layout check reports it.
std::optional<bool> needsFastFileSystemHandler(const BuildSettings& settings);
// Why the install media or the PFS3 handler this layout needs cannot be had from the settings,
// choosing the FastFileSystem source as disk creation does (ADF folder, else CD image); nothing
// when every file and folder needed exists. Engines decline on it.
std::optional<std::string> fileSystemSourceProblem(const BuildSettings& settings,
                                                   const std::vector<Partition>& partitions, bool isCard);
// The partitions a build of these settings makes, sized as the engine sizes them (on a PiStorm card
// within the Amiga slice after its FAT boot partition). Throws layoutError as planning does.
std::vector<Partition> plannedPartitions(const BuildSettings& settings);
// Whether the install media give the FastFileSystem handler a layout registers, searched as disk
// creation searches them, for the checks before a build. `tooOldForLongNames` holds what was
// found ("Workbench3.1.adf has version 40.1") when the layout has long-name partitions and no
// handler the media give serves them; nothing is said when the layout needs no handler or the
// media give none at all (disk creation and the engines' own checks say that).
struct LayoutHandlerCheck {
    std::optional<std::string> tooOldForLongNames;
    bool fromOtherRelease = false;
    std::string source;
};
LayoutHandlerCheck checkLayoutHandler(const BuildSettings& settings,
                                      const std::vector<Partition>& partitions);
// "    DH0: 536870912B (Workbench, DOS3, boot=1)": the log line of a planned partition.
std::string partitionLogLine(const Partition& partition);
// The oldest FastFileSystem that serves DOS\7.
inline constexpr uint32_t longNameFastFileSystemVersion = 46u << 16;

// What buildDisk writes for the room check before a build: the partitions it formats, and a
// card's FAT32 partitions.
void plannedDisk(const std::vector<Partition>& partitions, const BuildSettings& settings,
                 const std::optional<PiStormGeometry>& geometry, BuildWrites& writes);

void buildDisk(const std::vector<Partition>& partitions, const BuildSettings& settings,
               const std::filesystem::path& imageURL, const BuildLog& log,
               const std::optional<PiStormGeometry>& geometry = std::nullopt,
               const std::optional<std::filesystem::path>& adfDirectory = std::nullopt);

// A handler found on install media, with the file (ADF name or CD path) it came from.
struct FoundHandler {
    DiskKit::Bytes bytes;
    std::string source;
    // Taken from a disk of another release than the one installed, whose own disks hold none.
    bool fromOtherRelease = false;
};
// What a build asks of the handler it takes from an ADF folder. The disks of the release it
// installs (the one the user chose, else the newest whose Workbench disk is there) are searched
// before the others, so a folder that also keeps an older release's disks gives the release's own
// handler; for long names a handler older than 46 is passed over with a log line.
struct HandlerWanted {
    std::optional<std::string> chosenRelease; // "3.2.2"; none or "auto" lets the disks tell
    bool forLongNames = false;
};
FoundHandler locateFastFileSystem(const std::filesystem::path& adfDirectory, const BuildLog& log,
                                  const HandlerWanted& wanted = {});
// For a DOS\7 registration: a handler older than 46 is refused (toolMissing naming its version
// and file), one without a version string is logged as a warning.
void checkFastFileSystemServes(const FastFileSystemRegistration& registration, const FoundHandler& handler,
                               const BuildLog& log);
// The whole host file; filesystem errors are thrown.
DiskKit::Bytes readHostFile(const std::filesystem::path& path);

std::optional<uint32_t> parseUInt32(const std::optional<std::string>& text);

// Bytes of a filesystem block for an engine filesystem name ("Ffs", "FfsIntl", "FfsDC",
// "FfsLong": 2048; "Pfs3": 512).
int64_t fileSystemBlockBytes(const std::string& fsType);

// Refuses, before anything is written, an output that is not a regular file (a folder, a device
// node; a symbolic link is fine: it is replaced, not followed) and inputs of the build that are
// the output file itself (by path or by file identity): image content sources, the Kickstart,
// the CD image and the PFS3 handler, all of which are read after the output is replaced.
void checkOutputAndInputs(const BuildSettings& settings);
// True when `a` and `b` name the same existing file, through symbolic or hard links.
bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// ---- the FAT boot partition of a card ----

// Fills the card's FAT boot partition: the staged Emu68 bundle, the macOS marker entries,
// kick.rom, a config.txt that loads it, the command line (with `extraKernelArgs` in front) and the
// generated configuration. Work files go to `work`; `checkpoint` is called between the stages
// and may throw to stop.
Emu68Boot::StageResult populateFatBootPartition(const BuildSettings& settings,
                                                const std::filesystem::path& imageURL,
                                                const std::filesystem::path& work,
                                                const std::string& extraKernelArgs, Emu68BootFiles& emu68,
                                                const BuildLog& log,
                                                const std::function<void()>& checkpoint = {});

// What populateFatBootPartition writes, for the room check before a build: the staged payload
// on the boot partition and in the staging folder (a release's twice: unpacked, then gathered), kick.rom, the
// markers and the three configuration files; what the payload would report of itself.
Emu68Boot::PlannedBundle plannedFatBootPartition(const BuildSettings& settings, Emu68BootFiles& emu68,
                                                 BuildWrites& writes);

// ---- content ----

// Copies the named partition of another image into `partitionName` of the image.
// `shouldCancel` answers whether the build was asked to stop; `now` is the clock of the
// progress lines (injected by tests).
void copyPartitionContent(const PartitionContentMapping& mapping, const std::filesystem::path& imageURL,
                          const BuildLog& log, const std::function<bool()>& shouldCancel = {},
                          const std::function<std::chrono::steady_clock::time_point()>& now = {});

std::vector<std::string> importedEmu68Tags(const std::vector<PartitionContentMapping>& mappings);
BuildSettings checkImportedEmu68(const BuildSettings& settings, const BuildLog& log);
void applyPartitionContentMap(const BuildSettings& settings, const std::vector<Partition>& partitions,
                              const std::filesystem::path& imageURL, const BuildLog& log,
                              const std::function<bool()>& shouldCancel = {});

} // namespace NativeBuildCore

// Reading the FastFileSystem handler from an install CD image; nothing when the CD cannot be
// read or has none.
namespace ISOStaging {
std::optional<NativeBuildCore::FoundHandler> fastFileSystemFromISO(const std::string& isoPath,
                                                                   const BuildLog& log);
}

} // namespace BuildKit
