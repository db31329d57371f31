// The inputs of the checks before a build for what would otherwise fail after the image is made.

#include "Orvane/core/run/BuildPreflightChecks.hpp"
#include "Orvane/core/run/BuildValidator.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "buildkit/pipeline/FullEmulatorBuildEngine.hpp"
#include "buildkit/steps/packages/AminetPackageInstallStep.hpp"
#include "buildkit/steps/software/WHDGamesStep.hpp"
#include "buildkit/steps/system/ExtractionPlanBuilder.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using namespace BuildKit;

namespace {

// The most one game archive of the folder unpacks to; nothing for a folder that cannot be read.
int64_t gameArchiveBytes(const std::optional<fs::path>& folder) {
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec))
        return 0;
    try {
        return WHDGamesStep::largestUnpackedArchive(*folder);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

void MainViewModel::fillHalfWayInputs(BuildValidator& v, const PackageResolver& resolver) const {
    const bool blank = config_.build.mode == BuildMode::buildBlank;
    v.amigaPartitions = config_.partitions.amigaPartitions;
    if (blank)
        v.sourceFolders = BuildPreflightChecks::sourceFolders(config_, detectedAmigaOSVersion_);

    // The settings the engine would get, for the questions only it can answer.
    const fs::path image = config_.output.builtImageURL.value_or(fs::path("/dev/null"));
    BuildEnvironment environment =
        config_.media.assetsRootURL
            ? makeEnvironment(image, *config_.media.assetsRootURL, resolver.resolvedBuildPlan())
            : BuildEnvironment{};
    environment.builtImageURL = image;
    environment.packagesStagingDir = std::nullopt;
    const BuildSettings settings = config_.makeBuildSettings(environment, detectedAmigaOSVersion_);
    v.offline = settings.downloadPolicy.offline;

    const auto& m = config_.media;
    const bool adfFolder = m.adfFolderOverrideURL && !installMediaIsISO();
    std::optional<OSInstallStaging::ExtractionPlan> adfPlan;
    if (!blank && adfFolder) {
        try {
            adfPlan =
                ExtractionPlanBuilder::build(*m.adfFolderOverrideURL, settings,
                                             config_.hardware.targetPlatform == TargetPlatform::pistorm);
        } catch (const fs::filesystem_error& error) {
            v.adfFolderUnreadable = BuildPreflightChecks::adfFolderUnreadable(*m.adfFolderOverrideURL, error);
        }
    }
    if (adfPlan) {
        const auto& plan = *adfPlan;
        // Named before the image exists as the build names them once it is made: the disks of
        // other releases first, then those that are no install disks.
        v.adfsLeftOut = plan.otherReleases;
        v.adfsLeftOut.insert(v.adfsLeftOut.end(), plan.notInstallDisks.begin(), plan.notInstallDisks.end());
        v.adfRelease = plan.resolvedVersion;
        v.installDisks = plan.extractionOrder();
        // Without a Workbench disk the build makes no system, also when all the folder's disks are
        // of another release than the one built: it would fail once the image is made.
        if (!plan.workbenchADF && (!plan.all.empty() || !plan.otherReleases.empty())) {
            std::string expected = "Workbench";
            for (const auto& row : v.adfInfoList)
                if (row.category == ADFCategory::required && row.id.starts_with("Workbench"))
                    expected = row.id;
            if (expected == "Workbench" && plan.resolvedVersion)
                expected += OSInstallStaging::versionText(*plan.resolvedVersion);
            v.missingWorkbenchDisk = expected;
        }
    } else if (blank && adfFolder) {
        // A blank build reads the folder only for its handler; the release it names still says
        // whose handler that is.
        std::vector<fs::path> adfs;
        std::error_code ec;
        for (fs::directory_iterator it(*m.adfFolderOverrideURL, ec), end; !ec && it != end; it.increment(ec))
            adfs.push_back(it->path());
        v.adfRelease = ADFVersionOrder::buildRelease(adfs, settings.installMediaVersion);
    }

    if (blank) {
        for (const auto& source : v.sourceFolders)
            v.copiedFolders.emplace_back(localized("The source folder of %@", {source.partitionName}),
                                         source.folder);
    } else {
        if (config_.transfer.transferFolderURL)
            v.copiedFolders.emplace_back(localized("The transfer folder"),
                                         *config_.transfer.transferFolderURL);
        if (config_.transfer.whdGamesFolderURL)
            v.copiedFolders.emplace_back(localized("The WHDLoad games folder"),
                                         *config_.transfer.whdGamesFolderURL);
    }

    if (!resolvedPartitionLayout().hasBlockingIssues()) {
        try {
            v.plannedPartitions = NativeBuildCore::plannedPartitions(settings);
            v.handlerCheck = NativeBuildCore::checkLayoutHandler(settings, v.plannedPartitions);
        } catch (const std::exception&) {
            v.plannedPartitions.clear();
        }
    }

    if (config_.hardware.targetPlatform == TargetPlatform::pistorm)
        if (const auto emu68 = registeredEmu68BootFiles())
            v.bootBundleUnavailable = emu68->offlineProblem(settings).has_value();
    if (!blank) {
        auto uncached = FullEmulatorBuildEngine::uncachedRequiredDownloads(settings);
        // The package step runs only once the packages are staged, which the check comes before.
        if (auto lha = AminetPackageInstallStep::mandatoryLhADownload())
            uncached.push_back(std::move(*lha));
        for (auto& download : uncached)
            if (v.offline || download.request.candidateURLs.empty())
                v.unavailableDownloads.push_back(std::move(download));
    }

    // What is known before the build starts: the partitions, the install disks' files, the folders
    // and images copied in.
    auto& content = v.imageContent;
    content.partitions = v.plannedPartitions;
    // A folder copied may hold the earlier image at the output and the files beside it: the
    // build passes over them, so they take no room on the image.
    if (config_.output.builtImageURL)
        content.ownFiles.emplace(*config_.output.builtImageURL);
    for (const auto& disk : v.installDisks)
        content.addFloppy(disk);
    if (blank) {
        for (const auto& source : v.sourceFolders)
            content.addTree(source.folder);
        for (const auto& partition : config_.partitions.amigaPartitions)
            if (partition.imageSource) {
                content.copiedBytes += partition.imageSource->contentBytes;
                content.copiedEntries += partition.imageSource->entryCount;
            }
    } else {
        if (config_.transfer.transferFolderURL)
            content.addTree(*config_.transfer.transferFolderURL);
        if (config_.transfer.whdGamesFolderURL)
            content.addGames(*config_.transfer.whdGamesFolderURL);
        // The folders go onto the image from where they are; only a game archive passes through the
        // build's stage in the temporary folder, unpacked there one at a time.
        v.bytesStaged = gameArchiveBytes(config_.transfer.whdGamesFolderURL);
        std::error_code ec;
        if (const fs::path temporary = fs::temp_directory_path(ec); !ec)
            v.temporaryFolder = temporary;
    }
}

} // namespace Orvane
