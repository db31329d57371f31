// The inputs of the checks before a build for what would otherwise fail after the image is made.

#include "Orvane/core/downloads/PFS3HandlerPreparation.hpp"
#include "Orvane/core/downloads/PackageDownloadOrchestrator.hpp"
#include "Orvane/core/run/BuildPreflightChecks.hpp"
#include "Orvane/core/run/BuildValidator.hpp"
#include "Orvane/core/settings/ConfigPersistence.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "buildkit/nativecore/StageFolder.hpp"
#include "buildkit/pipeline/FullEmulatorBuildEngine.hpp"
#include "buildkit/pipeline/NativeBuildDispatch.hpp"
#include "buildkit/steps/packages/AminetPackageInstallStep.hpp"
#include "buildkit/steps/system/ExtractionPlanBuilder.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using namespace BuildKit;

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
        v.disksOfOneLabel = plan.sameLabel;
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

    fillRoomInputs(v, resolver, environment);
}

void MainViewModel::fillRoomInputs(BuildValidator& v, const PackageResolver& resolver,
                                   BuildEnvironment environment) const {
    if (resolvedPartitionLayout().hasBlockingIssues())
        return;
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    if (ec)
        return;
    v.temporaryFolder = temporary;
    const bool blank = config_.build.mode == BuildMode::buildBlank;
    try {
        // The settings the build will have: the content its partitions get, and a staging folder
        // that holds what the package preparation will take from the package cache (links, as it
        // makes them), gone again once the steps have said what they write.
        environment.partitionContentMappings = partitionContentMappings();
        BuildSettings settings = config_.makeBuildSettings(environment, detectedAmigaOSVersion_);
        std::optional<StageFolder> staging;
        BuildWrites writes;
        if (!blank) {
            staging.emplace("room-");
            const auto cache = ConfigPersistence::packageCacheSettings(defaults_);
            for (const auto& archive : OrvaneCore::PackageDownloadOrchestrator::cachedArchives(
                     packageDownloads(resolver.resolvedBuildPlan()), cache.cacheEnabled)) {
                std::error_code linkError;
                fs::create_symlink(archive, staging->path() / archive.filename(), linkError);
                ++writes.staged.folders;
            }
            settings.packagesStagingDirPath = staging->path().string();
        }
        if (!plannedBuildWrites(settings, writes,
                                buildEngines_.empty() ? defaultBuildEngines() : buildEngines_))
            return;
        // The PFS3 handler's archive, unpacked into the temporary folder for the build's whole time.
        if (v.usesPFS3) {
            std::optional<fs::path> archive;
            if (!config_.options.pfs3HandlerPath.empty()) {
                // A handler chosen as such is used where it is.
                const fs::path chosen(config_.options.pfs3HandlerPath);
                const std::string extension = chosen.extension().string();
                if (extension == ".lha" || extension == ".LHA" || extension == ".lzh")
                    archive = chosen;
            } else if (config_.media.assetsRootURL)
                archive = OrvaneCore::PFS3Handler::assetsPFS3Archive(*config_.media.assetsRootURL);
            if (!archive && config_.options.pfs3HandlerPath.empty())
                archive = OrvaneCore::PFS3Handler::cachedPFS3Archive();
            if (archive)
                writes.staged.addArchive(*archive);
        }
        v.buildWrites = std::move(writes);
    } catch (const std::exception&) {
        // Settings the build cannot plan are refused by their own findings.
    }
}

} // namespace Orvane
