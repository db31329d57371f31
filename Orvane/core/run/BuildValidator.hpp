#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Orvane/core/inputs/ADFEnumerator.hpp"
#include "Orvane/core/inputs/ROMValidator.hpp"
#include "Orvane/core/run/BuildPreflightChecks.hpp"
#include "buildkit/model/BuildChoices.hpp"
#include "buildkit/model/BuildIssue.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"
#include "buildkit/model/NetworkModel.hpp"
#include "buildkit/packages/PackageRowCoverage.hpp"

namespace Orvane {

// Checks every input of a build at once before it starts and turns each problem into a finding,
// in the order of the checks (never sorted). Only findings of severity error block a build. A
// plain value filled by the main view model for each check; validate() reads only its fields
// and the file system.
struct BuildValidator {
    using URL = std::optional<std::filesystem::path>;

    URL assetsRootURL;
    // Why the Assets folder Orvane ships could not be copied into the data folder (the file and
    // the reason), when no Assets folder is set for that.
    std::optional<std::string> assetsCopyFailure;
    URL builtImageURL;
    URL kickstartURL;
    URL installMediaURL;
    URL adfFolderOverrideURL;
    bool isBlankImageMode = false;
    bool requiresKickstartForBuild = false;
    bool requiresInstallMediaForBuild = false;
    std::optional<OrvaneCore::ROMValidationResult> romValidationResult;
    std::optional<std::string> vampireKickstartWarning;
    bool blankBuildNeedsInstallMediaForFilesystemHandler = false;
    std::optional<std::string> partitionContentSourceError;
    std::optional<std::string> bootMenuLimitProblem;
    BuildKit::AmigaOSVersion effectiveInstallMediaVersion = BuildKit::AmigaOSVersion::unknown;
    std::vector<OrvaneCore::ADFInfo> adfInfoList;
    bool updateADFAvailable = false;
    URL roadshowFullURL;
    URL p96IcompArchiveURL;
    URL boingBag1URL;
    URL boingBag2URL;
    URL whdloadKickstartsURL;
    URL whdGamesFolderURL;
    URL ibrowseKeyFileURL;
    URL govdKeyFileURL;
    URL imp3RegFileURL;
    BuildKit::TargetPlatform targetPlatform = BuildKit::TargetPlatform::pistorm;
    BuildKit::EmulatorProfile emulatorProfile = BuildKit::EmulatorProfile::mister;
    BuildKit::MiSTerCore misterCore = BuildKit::MiSTerCore::minimig;
    bool emulatorEnableRTG = false;
    BuildKit::NetworkStack networkStack = BuildKit::NetworkStack::none;
    BuildKit::ClassicMachine classicMachine = BuildKit::ClassicMachine::a1200;
    BuildKit::ClassicRTGCard classicRTGCard = BuildKit::ClassicRTGCard::none;
    BuildKit::ClassicNetworkCard classicNetworkCard = BuildKit::ClassicNetworkCard::none;
    BuildKit::ClassicAccelerator classicAccelerator = BuildKit::ClassicAccelerator::none;
    bool a314ConfigOverrideEnabled = false;
    std::string a314ClockportAddressOverride; // trimmed by the caller
    std::string a314InterruptOverride;        // trimmed by the caller
    std::set<std::string> selectedPackageIDs;
    std::vector<std::string> effectiveSelectedPackages;
    std::set<std::string> effectiveSelectedAminetPackages;
    bool selectedModeUsesRTG = false;
    bool usesPFS3 = false;
    // The PFS3 handler or archive chosen in Settings, which the build takes before any other.
    bool pfs3HandlerChosen = false;
    std::vector<BuildKit::BuildIssue> partitionLayoutIssues;
    std::optional<BuildKit::BuildIssue> enginePreflightIssue;
    // What the package list of the build cannot install, and the folder of the user's own list.
    BuildKit::PackageRowCoverage packageRowCoverage;
    std::string packageListFolder;
    // The folders a blank build copies into its partitions.
    std::vector<BuildPreflightChecks::SourceFolder> sourceFolders;
    // The partitions of the layout as configured (a bootable build copies none of their folders).
    std::vector<BuildKit::AmigaPartition> amigaPartitions;
    // The ADFs of the folder the build leaves out (of another release, or no install disks of it),
    // and the release.
    std::vector<BuildKit::OSInstallStaging::LeftOutADF> adfsLeftOut;
    std::optional<BuildKit::ADFVersionOrder::Version> adfRelease;
    // The install disks the build unpacks, and the Workbench disk the folder lacks (its name in the
    // release) when the disks give no system.
    std::vector<std::filesystem::path> installDisks;
    std::optional<std::string> missingWorkbenchDisk;
    // Install disks that bear one label of the release's disks, by label.
    std::vector<BuildKit::OSInstallStaging::ExtractionPlan::SameLabel> disksOfOneLabel;
    // The ADF folder of a bootable build could not be listed: what it holds is not known.
    std::optional<BuildKit::BuildIssue> adfFolderUnreadable;
    // The host folders the build copies onto the image, each with what it is for.
    std::vector<std::pair<std::string, std::filesystem::path>> copiedFolders;
    // The partitions the engine makes, and whether the install media give them their handler.
    std::vector<BuildKit::NativeBuildCore::Partition> plannedPartitions;
    BuildKit::NativeBuildCore::LayoutHandlerCheck handlerCheck;
    // Downloads the build cannot go without that it cannot have (offline, or without an address).
    std::vector<BuildKit::RequiredDownload> unavailableDownloads;
    bool offline = false;
    // An offline card build whose Emu68 boot bundle is not in the download cache.
    bool bootBundleUnavailable = false;
    // What the build writes, on each disk, as its engine and steps say (none when they cannot tell),
    // and the temporary folder it writes into.
    std::optional<BuildKit::BuildWrites> buildWrites;
    std::optional<std::filesystem::path> temporaryFolder;

    std::vector<BuildKit::BuildIssue> validate() const;

    // Nothing when the chosen Kickstart file is acceptable, else the message that stops the build.
    static std::optional<std::string> kickstartFileIssues(const std::filesystem::path& kickstartURL,
                                                          const std::filesystem::path& outputURL,
                                                          int64_t fileSize);
    // What a blank-partition build lacks of the inputs it cannot start without.
    struct BlankBuildLacks {
        bool outputImage = false;
        bool assetsFolder = false;
        bool fileSystemMedia = false;
        bool kickstart = false;
        bool any() const { return outputImage || assetsFolder || fileSystemMedia || kickstart; }
    };
    // The message of a blank-partition build whose required inputs are not all set: every one
    // it lacks, at once, and none it has.
    static std::string blankPartitionIssues(const BlankBuildLacks& lacks);
    // What a build without an Assets folder is told when the copy of the shipped one failed.
    static std::string assetsCopyFailed(const std::string& failure);

private:
    using Issues = std::vector<BuildKit::BuildIssue>;
    void checkPaths(Issues& issues) const;
    void checkKickstartResult(Issues& issues) const;
    void checkInstallMedia(Issues& issues) const;
    void checkBlankImage(Issues& issues) const;
    void checkAssets(Issues& issues) const;
    // The checks only bootable images get.
    void checkBootableImage(Issues& issues) const;
    void checkOS32Kickstart(Issues& issues) const;
    void checkClassicHardware(Issues& issues) const;
    void checkPicasso96(Issues& issues) const;
    void checkPackageRows(Issues& issues) const;
    // What would otherwise fail after the image is made: names, handlers, downloads, room.
    void checkWhatFailsHalfWay(Issues& issues) const;
};

} // namespace Orvane
