#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "amigapkg/receipts/PackageReceiptRecorder.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/nativecore/BuildOwnFiles.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "buildkit/nativecore/PartitionSessionPool.hpp"
#include "buildkit/nativecore/StageFolder.hpp"

namespace BuildKit {

// What all steps of one full build share: the settings, the image and its layout, the open
// partitions, the host staging folder, the log, and the facts early steps find for later ones.
// One per build; used by one step at a time, so nothing here locks. The fields marked fixed are
// set once by the constructor.
// For the tests that compare the two ways of putting the system together: while set, every new
// context stages it in the folder sysHost, whatever memory could spare.
void stageSystemOnDiskForTest(bool onDisk);

class FullBuildContext {
public:
    // Lays out the partitions, finds the boot partition and creates the staging folder (owner
    // only, mode 0700: it will hold the user's system and registration codes). Nothing is created
    // when the layout is refused. `stop` is the build's cancellation, for steps that loop.
    FullBuildContext(const BuildSettings& settings, BuildLog log, std::stop_token stop = {});
    // Releases the fields only; the engine removes the staging folder.
    ~FullBuildContext();
    FullBuildContext(const FullBuildContext&) = delete;
    FullBuildContext& operator=(const FullBuildContext&) = delete;

    // ---- fixed ----
    const BuildSettings settings;
    const std::filesystem::path imageURL;
    const std::vector<NativeBuildCore::Partition> partitions;
    // `partitions` without those a boot menu takes over; the build fills these.
    const std::vector<NativeBuildCore::Partition> ownPartitions;
    // The first own bootable partition; most steps write into it.
    const std::string bootPart;
    const std::optional<NativeBuildCore::PiStormGeometry> pistormGeometry;
    // True exactly for PiStorm cards: the image has a FAT boot partition.
    const bool hasFatRoot;
    const std::filesystem::path assetsRoot;
    // Held for the build's life, so that a later build can tell this stage from one a dead build
    // left.
    const std::unique_ptr<StageFolder> stageFolder;
    // "orvane-native-stage-" and a UUID in the temporary directory.
    const std::filesystem::path stageDir;
    // sys-host in the stage: where the system is put together when memory has no room for it.
    const std::filesystem::path sysHost;
    // The tree the system is staged in and copied onto the image from: in memory when the
    // machine can spare what the inputs could take, else the folder sysHost.
    const std::unique_ptr<const StagedTree> systemTree;
    const std::filesystem::path backdropStash; // stageDir/backdrop-stash, likewise
    // Written into generated Amiga scripts: ORVANE_APP_VERSION when set (even empty), else the
    // settings' appVersion.
    const std::string scriptVersion;
    const BuildLog log;
    const std::stop_token stop;

    PartitionSessionPool sessions;
    AmigaPkg::PackageReceiptRecorder receipts;
    // What the steps installed, left out and copied: the settings' record (the context's settings
    // get one of their own when the given ones carry none).
    BuildOutcome& outcome;

    // ---- variable: set by the engine and by steps ----
    bool isOS32Media = false;
    std::optional<std::filesystem::path> effectiveADFDir;
    // The plan the OS staging unpacked the install disks by. Later steps take their disks from it
    // rather than reading and recognising every disk again, and so follow the same choice.
    std::optional<OSInstallStaging::ExtractionPlan> installPlan;
    bool is39ISO = false;
    std::optional<std::string> detectedWBVersion;
    std::map<std::string, std::set<std::string>> stockDrawerIcons;
    std::optional<std::filesystem::path> workbenchADF;
    std::optional<std::vector<int>> resolvedADFVersion;
    std::optional<std::filesystem::path> p96ExtractRoot;
    std::optional<std::filesystem::path> p96MonitorCacheDir;
    std::optional<std::filesystem::path> p96SettingsCacheDir;
    bool p96TrustArchiveABI = false;
    std::optional<std::string> emu68ReleaseTag;
    bool emu68BundleIsV2 = false;
    bool rtgBackdropPNGInstalled = false;

    // The steps' file access to the image, made on first use; the same object afterwards.
    EngineFS& fs();

    // Where a warning stands in the log: a warning of the step ("==> WARN: "), one about an item
    // the step decides on ("  -> WARN: "), or one about one archive it unpacks ("    WARN: ").
    enum class WarnLine { step, item, archive };
    // The ways a step warns; a step logs no warning of its own. A warning after which
    // something the user chose is missing from the image, or is there only in part: the line goes
    // to the log (its `WarnLine` prefix and `line`) and `item`, named as the user knows it, goes
    // into the record as left out with `reason`, so the build cannot end as complete without
    // naming it.
    void warnLeftOut(const std::string& item, const std::string& reason, const std::string& line,
                     WarnLine where = WarnLine::step) const;
    // A warning after which everything chosen is still there ("no backdrop PNG found in ADF"):
    // the log alone.
    void warnInfo(const std::string& line, WarnLine where = WarnLine::step) const;
    // A warning that something a step called installed is not on the image it made: `item` moves
    // in the record from installed to left out with `reason`.
    void warnNotOnImage(const std::string& item, const std::string& reason, const std::string& line,
                        WarnLine where = WarnLine::step) const;

    // Whether an optional package is part of the build: named in the package list (any case,
    // spaces trimmed), or a downloaded archive whose name begins with the id and ends ".lha".
    bool isPackageSelected(const std::string& id) const;
    // After the OS source is known: an ADF named like 3.2 media marks the build as such.
    void refreshOS32Media();
    // Throws BuildCancelled when the build was asked to stop; for steps that loop.
    void throwIfCancelled() const { throwIfStopped(stop); }
    // Removes the staging folder and everything in it; errors are ignored.
    void removeStage() const;
    // What a folder copied into the image must never bring along: the image being written, the
    // user's output it will replace and the files beside it, and the staging folders.
    const BuildOwnFiles& buildsOwnFiles() const { return ownFiles_; }

private:
    std::unique_ptr<EngineFS> fs_;
    BuildOwnFiles ownFiles_;

    struct Plan;
    static Plan planFor(const BuildSettings& settings);
    FullBuildContext(const BuildSettings& settings, BuildLog log, std::stop_token stop, Plan plan);
};

namespace NativeBuildCore {
// The partitions a boot menu takes over: "BOOTMENU" and every content-mapped partition that names
// a source partition; empty without a plan.
std::set<std::string> bootMenuPartitionNames(const BuildSettings& settings);
} // namespace NativeBuildCore

} // namespace BuildKit
