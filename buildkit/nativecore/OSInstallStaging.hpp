#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/inspect/ADFVersionOrder.hpp"
#include "buildkit/nativecore/ConfinedFolder.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"

namespace BuildKit {

// Turns the user's install ADFs into the host staging folder ("sys-host") that later steps copy
// into the system partition, and tidies what the floppies leave there. Every change to the staged
// system goes through a StagedTree (ConfinedFolder for a host folder); apart from cancellation
// (and a plan whose Workbench disks all fail) nothing here fails the build: file errors leave the
// item as it was.
namespace OSInstallStaging {

using Version = ADFVersionOrder::Version;

// An ADF of the folder that is not unpacked because it is no install disk of the release.
struct LeftOutADF {
    std::filesystem::path adf;
    std::string reason; // "not an AmigaOS install disk (volume “Lemmings”)"
    bool operator==(const LeftOutADF&) const = default;
};

// Which install ADFs a build uses; lists keep the order in which the plan builder met them.
struct ExtractionPlan {
    std::vector<std::filesystem::path> all;
    std::vector<std::filesystem::path> base;
    std::vector<std::filesystem::path> patch;
    std::vector<std::filesystem::path> locale;
    std::vector<std::filesystem::path> icon4;
    std::vector<std::filesystem::path> iconGlow;
    int64_t localeSkipped = 0;
    std::optional<std::filesystem::path> workbenchADF;
    std::optional<Version> resolvedVersion;
    bool resolvedVersionWasChosen = false;
    std::vector<std::filesystem::path> selectedIconSet;
    // The disks that may replace a file an earlier disk put in the system: the release's Update
    // disks and the Modules disks of the chosen machine. Any other disk only adds (and the chosen
    // icon set replaces icons).
    std::vector<std::filesystem::path> replacing;
    // Disks known by a bare word of their label or by their drawers alone: they add files and
    // replace none, not even icons.
    std::vector<std::filesystem::path> addingOnly;
    bool classicOrder = false;
    // Disks of the release's version that are not its install disks (games, tools), in name order.
    std::vector<LeftOutADF> notInstallDisks;
    // Disks whose names carry another release than `resolvedVersion`, in name order.
    std::vector<LeftOutADF> otherReleases;
    // Two or more install disks labelled as one of the release's disks ("Workbench3.2"), by the
    // label, each list in name order: which of them is the system only the user can tell.
    struct SameLabel {
        std::string label;
        std::vector<std::filesystem::path> disks;
        bool operator==(const SameLabel&) const = default;
    };
    std::vector<SameLabel> sameLabel;

    // Update disks go after what they update: on the classic target the patch group goes last.
    std::vector<std::filesystem::path> extractionOrder() const;
    std::optional<Version> highestVersion() const;
    std::optional<std::filesystem::path> latestVersionADF() const;

    bool operator==(const ExtractionPlan&) const = default;
};

// Decompressed files larger than this stay compressed: far above any install-disk file, and it
// keeps a tiny hostile .Z from filling the disk.
inline constexpr int64_t maxDecompressedBytes = 64LL * 1024 * 1024;

std::vector<std::filesystem::path> files(const std::string& suffix,
                                         const std::vector<std::filesystem::path>& urls);
std::vector<std::filesystem::path> sortedByFileName(std::vector<std::filesystem::path> urls);

// An install disk that did not reach the system whole, by its file name, with what it lost.
struct DiskLeftOut {
    std::string disk;
    std::string reason;
    bool operator==(const DiskLeftOut&) const = default;
};

// Extracts the plan's ADFs, in extraction order, root to root into `sys`; a disk that fails,
// or loses entries, is one WARN line and one element of the result. Throws BuildCancelled when
// `stop` is set before an ADF, and buildFailed when the plan has Workbench-class disks and not
// one of them could be extracted.
std::vector<DiskLeftOut> extractADFs(const ExtractionPlan& plan, const StagedTree& sys, const BuildLog& log,
                                     std::stop_token stop = {});

// What one disk's unpacking did to the files earlier disks had put in the system.
struct DiskMergeReport {
    // Files it replaced by right (an Update disk over the Workbench disk's), as system paths.
    std::vector<std::string> replaced;
    // Per earlier disk (by file name), the files this disk would have replaced and did not.
    std::vector<std::pair<std::string, std::vector<std::string>>> kept;
};

// Who put each system path there, lower-cased path to the disk's file name.
using PathOwners = std::map<std::string, std::string>;

// Merges the tree `disk` unpacked into the system `sys`: the first disk to write a path keeps it.
// A later disk's file goes over an earlier one only when the bytes are the same, when
// `mayReplace` or, for an icon (".info"), `mayReplaceIcons`; a folder never takes the place of
// a file or a file of a folder. `owners` is kept up to date across the disks of one unpacking.
// What the system takes is moved out of `disk` (copied when `disk` lies on another file system);
// what it leaves stays there.
DiskMergeReport mergeDisk(const StagedTree& disk, const StagedTree& sys, const std::string& diskName,
                          bool mayReplace, bool mayReplaceIcons, PathOwners& owners);

// Version and where it came from ("from Workbench3.2.adf").
std::pair<std::string, std::string>
detectWorkbenchVersion(const std::optional<std::string>& workbenchADFName);
// The version the build records, and its log line.
std::pair<std::string, std::string>
workbenchVersionLine(const std::optional<std::string>& workbenchADFName,
                     const std::optional<Version>& highestVersion,
                     const std::optional<std::string>& latestVersionADFName);

void mergeLocale(const StagedTree& sys, const BuildLog& log);
// Copies a file or a folder tree over the destination, replacing files; names are matched
// against what exists without regard to case.
void mergeItem(const StagedTree& folder, const std::string& source, const std::string& destination);
void mergeDirectory(const StagedTree& folder, const std::string& source, const std::string& destination);

// ---- host staging fixes ----

void decompressZFiles(const StagedTree& sys, const BuildLog& log);
void prepareWBStartup(const StagedTree& sys, const BuildLog& log);
void restoreWorkbench(const StagedTree& sys, const std::optional<std::filesystem::path>& workbenchADF,
                      const std::filesystem::path& stageDir, bool hasFatRoot, const BuildLog& log);
void canonicalizeCorePaths(const StagedTree& sys, const std::filesystem::path& assetsRoot, bool hasFloppy,
                           const BuildLog& log);
void applyColorIcons(const StagedTree& sys, const BuildLog& log);

void removeIfDirectory(const StagedTree& folder, const std::string& path);
// True when the source was a file, whether or not the copy worked.
bool copyFileIfPresent(const StagedTree& folder, const std::string& source, const std::string& destination);

// ---- HDToolBox placement and clean-up of the folder's top level ----

void installHDToolBox(const StagedTree& sys, const std::filesystem::path& stageDir, const BuildLog& log,
                      bool isClassic, bool hasFatRoot);
// The first file (not folder, not link) below `folder` whose name matches one of `names`
// without regard to case; walks without limit when `depthLimit` is absent.
std::optional<std::string> findFileNamed(const std::vector<std::string>& names, const StagedTree& root,
                                         const std::string& folder,
                                         std::optional<int> depthLimit = std::nullopt);
std::vector<std::filesystem::path> hdSetupADFs(const std::vector<std::filesystem::path>& urls);
// When nothing stands at the destination, copies the source there.
void copyIfMissing(const StagedTree& folder, const std::string& source, const std::string& destination);

// The clean-up half of installHDToolBox, on its own for tests.
void cleanStagingRoot(const StagedTree& sys, const BuildLog& log, bool isClassic, bool hasFatRoot);

// ---- the os-install-staging sequence ----

// What the sequence reads of the build.
struct StagingInputs {
    // The tree the system is staged in; it outlives the sequence.
    const StagedTree* system = nullptr;
    std::filesystem::path stageDir;
    std::filesystem::path assetsRoot;
    bool isClassic = false;
    bool isPiStorm = false;
    bool hasFatRoot = false;
    bool isOS32Media = false;
    bool hasFloppy = false;
    bool is39ISO = false;
    std::optional<std::string> isoPath;
};

// What the sequence found out, for the build's later steps.
struct StagingOutcome {
    std::optional<std::filesystem::path> workbenchADF;
    // The disks the plan set aside and those that did not unpack whole.
    std::vector<DiskLeftOut> disksLeftOut;
    std::optional<Version> resolvedADFVersion;
    std::string detectedWBVersion;
};

// Work of other parts of the build that belongs between the sequence's stages; each may be empty.
struct StagingHooks {
    // After the system is staged (CD or ADFs), before the locale merge.
    std::function<void(const StagingOutcome&)> afterSource;
    // Before the HDToolBox placement and root clean-up.
    std::function<void()> beforeHDToolBox;
};

// Stages the OS into the inputs' tree (an OS 3.9 CD when `is39ISO` and a CD path are set, else the
// plan's ADFs) and applies the host staging fixes in their order. Throws the CD staging's
// errors, the extraction's buildFailed and BuildCancelled.
StagingOutcome runStagingSequence(const StagingInputs& inputs, const ExtractionPlan& plan,
                                  const BuildLog& log, std::stop_token stop = {},
                                  const StagingHooks& hooks = {});

// "3.2.2".
std::string versionText(const Version& version);

// ASCII lower case: the names these rules compare are plain ASCII.
std::string lowercased(std::string text);

} // namespace OSInstallStaging

} // namespace BuildKit
