// From a validated build request to the engine and back: preparation, the build environment,
// the engine dispatch and the actions of the build screen.

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "Orvane/core/cardwrite/CardWriteProgress.hpp"
#include "Orvane/core/downloads/PFS3HandlerPreparation.hpp"
#include "Orvane/core/downloads/PackageDownloadOrchestrator.hpp"
#include "Orvane/core/inputs/ADFListing.hpp"
#include "Orvane/core/inputs/AssetsBootstrapper.hpp"
#include "Orvane/core/inputs/BuildInputFiles.hpp"
#include "Orvane/core/model/BuildError.hpp"
#include "Orvane/core/run/BuildPreflightChecks.hpp"
#include "Orvane/core/run/BuildStartSummary.hpp"
#include "Orvane/core/run/BuildValidator.hpp"
#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/core/run/DebugHDFExport.hpp"
#include "Orvane/core/run/EmulatorConfigs.hpp"
#include "Orvane/core/run/NativeBuildRun.hpp"
#include "Orvane/core/settings/ConfigPersistence.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/StageFolder.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"
#include "buildkit/packages/PackageRowCoverage.hpp"
#include "buildkit/pipeline/ImageStaging.hpp"
#include "buildkit/pipeline/NativeBuildDispatch.hpp"
#include "buildkit/steps/graphics/P96StepRuns.hpp"
#include "diskkit/device/DiskFaultWatch.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using namespace BuildKit;

// Refuses a request without both paths before build_->begin, so a refusal leaves no begun build
// behind: confirmBuild then sets the build error and does not call finish. Once this returns, the
// build has begun, and whoever called must either run it or finish it with the exception.
MainViewModel::PreparedBuildExecution MainViewModel::prepareBuildExecution() {
    if (!config_.output.builtImageURL || !config_.media.assetsRootURL)
        throw BuildError::commandFailed(localized("Missing required build paths."));
    PreparedBuildExecution prepared{*config_.output.builtImageURL, *config_.media.assetsRootURL,
                                    std::chrono::system_clock::now()};
    // begin comes before the other steps because prepareBuildWork later asks build_ for the
    // staging target and the outcome of this build. The log is reset before the first appendLog
    // below, or the opening lines would be lost with the old ones.
    build_->begin(prepared.builtImageURL);
    build_->progress()->setCardWriteFollows(buildsToCard());
    // Without a window nothing has shown the lines logged since start-up (a profile's replaced
    // values among them): they open the build's log instead of being dropped.
    log_->reset(isHeadless_);
    const bool blank = config_.build.mode == BuildMode::buildBlank;
    appendLog(blank ? "Build: starting blank-image build" : "Build: starting bootable-image build");
    const auto& kickstart = config_.media.kickstartURL;
    // The size of the ROM file is looked up only when one is chosen; without one the summary gets
    // 0, so no missing path is dereferenced.
    for (const auto& line : BuildStartSummary::lines(
             blank, needsOSMediaForFileSystems(), config_.media.installMediaURL,
             config_.media.adfFolderOverrideURL, config_.partitions.amigaPartitions, kickstart,
             kickstart ? fileSize(*kickstart) : 0, prepared.assetsRootURL, prepared.builtImageURL))
        appendLog(line);
    return prepared;
}

// Takes the image and assets paths from the caller instead of config_, so a build works with the
// pair that prepareBuildExecution fixed at its start. The partition content mappings are not
// filled in here; prepareBuildWork adds them to the returned value.
BuildKit::BuildEnvironment MainViewModel::makeEnvironment(const fs::path& image, const fs::path& assets,
                                                          ResolvedBuildPlan plan) const {
    BuildEnvironment environment;
    environment.installMediaURL = config_.media.installMediaURL;
    environment.kickstartURL = config_.media.kickstartURL;
    environment.builtImageURL = image;
    environment.assetsRootURL = assets;
    environment.resolvedBuildPlan = std::move(plan);
    // When no executable is found, diskwrightPath keeps its default; that is not an error at this
    // point.
    if (const auto diskwright = OrvaneCore::AssetsBootstrapper::diskwrightExecutable())
        environment.diskwrightPath = diskwright->string();
    environment.csvDirPath = inputFilesFolder().string();
    const auto cache = ConfigPersistence::packageCacheSettings(defaults_);
    environment.downloadPolicy = {cache.cacheEnabled, cache.offline};
    environment.packageRepository = ConfigPersistence::packageRepository(defaults_);
    return environment;
}

// Writes at most one log line and changes nothing. The sources are tried in turn: a package the
// user ticked (silent), a package the resolver brings in, the Aminet fallback, and last the iComp
// archive, whose presence merely suppresses the warning. The first match returns, so the order
// decides which line appears.
void MainViewModel::logPicasso96Notes() {
    for (const auto& option : assetPackages_)
        if (option.isSelected && PackageResolver::looksLikePicasso96(option.id))
            return;
    const PackageResolver resolver = packageResolver();
    if (!resolver.selectedModeUsesRTG())
        return;
    // The loop above has already returned if the user ticked a Picasso96 package among the assets,
    // so a match here is reported as one that was added automatically.
    for (const auto& id : resolver.effectiveSelectedPackages()) {
        if (PackageResolver::looksLikePicasso96(id)) {
            appendLog("RTG mode selected; auto-including package ‘" + id + "’ for Picasso96 startup.");
            return;
        }
    }
    if (resolver.effectiveSelectedAminetPackages().count(aminetPicasso96PackageID_)) {
        appendLog("RTG mode selected; using Aminet Picasso96 shareware fallback.");
        return;
    }
    if (!config_.packages.p96IcompArchiveURL)
        appendLog("⚠️ RTG mode selected but no Picasso96 source is available (no iComp archive, Assets "
                  "package or Aminet shareware).");
}

// Joins the Aminet downloads and the direct downloads of the plan into one set, so an ID in both
// is fetched once: {a, b} and {b, c} give a, b, c. prepareBuildWork and makeBuildValidator both go
// through here, which keeps the validated list and the fetched list under the same rule.
std::vector<PackageInstall> MainViewModel::packageDownloads(const ResolvedBuildPlan& plan) const {
    std::set<std::string> toFetch = plan.aminetDownloadIDs();
    toFetch.merge(PackageInstallCatalog::directDownloadIDs(plan));
    // An empty set returns early, so selectedPackageInstalls is not asked with nothing to select.
    return toFetch.empty() ? std::vector<PackageInstall>{} : selectedPackageInstalls(toFetch);
}

// Turns the plan into the records the outcome is told from, one for each planned package and in
// the plan's order.
std::vector<BuildOutcome::Package> MainViewModel::outcomePackages(const ResolvedBuildPlan& plan) const {
    const PackageResolver resolver = packageResolver();
    // Falls back to the bare ID when the needing package is not in the plan, so a dependency is
    // still explained, if less readably.
    const auto nameOf = [&plan](const std::string& id) {
        for (const auto& p : plan.packages)
            if (p.id == id)
                return p.name;
        return id;
    };
    std::vector<BuildOutcome::Package> packages;
    for (const auto& p : plan.packages) {
        BuildOutcome::Package package{p.id, p.name, p.archive, {}};
        // The archive named by the plan wins; the catalog's file name fills the gap. A package
        // known to neither keeps an empty archive.
        if (!package.archive)
            if (const auto entry = PackageInstallCatalog::package(p.id))
                package.archive = entry->archiveBasename();
        // neededBy is filled just for packages that came in as dependencies. For one the user
        // chose, it stays empty even if other packages need it too.
        if (p.inclusionReason == PackageInclusionReason::dependency)
            for (const auto& needer : resolver.packagesNeeding(p.id))
                package.neededBy.push_back(nameOf(needer));
        packages.push_back(std::move(package));
    }
    return packages;
}

// The build environment, the validator and packagesWithoutInstallRows all take the folder from
// here, so they read the same package lists. Changing it in one place only would let a build be
// validated against another list than it uses.
fs::path MainViewModel::inputFilesFolder() {
    return OrvaneCore::AssetsBootstrapper::applicationSupportDirectory() / "InputFiles";
}

// Without an assets folder the list cannot be read, and the coverage check receives nullopt
// instead of a list.
std::set<std::string> MainViewModel::packagesWithoutInstallRows() const {
    const auto& assets = config_.media.assetsRootURL;
    return PackageRowCoverage::catalogIDsWithoutRows(
        assets ? readPackageList(inputFilesFolder().string(), *assets) : std::nullopt);
}

// Called from the build's thread, where the view model must not be touched, so it works from its
// arguments alone. It throws to stop the build when space is short and returns quietly otherwise.
void MainViewModel::refuseWithoutRoom(const BuildSettings& settings,
                                      const std::vector<std::shared_ptr<NativeBuildEngine>>& engines) {
    BuildWrites writes;
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    // If the temporary folder cannot be determined or the writes cannot be planned, there is
    // nothing to compare with the free space, and the build goes on unchecked. An empty engine
    // list stands for the default engines, the same rule the engine run itself follows.
    if (ec || !plannedBuildWrites(settings, writes, engines.empty() ? defaultBuildEngines() : engines))
        return;
    const auto issues = BuildPreflightChecks::notEnoughRoom(settings.imagePath, temporary, writes);
    // One issue is enough to refuse; when several disks are short, the message tells of the first.
    if (!issues.empty())
        throw BuildError::commandFailed(issues.front().title + ": " + issues.front().detail);
}

// Runs on the main thread, reads everything it needs from config_ and returns a closure that
// carries copies for the build's thread. An exception from here means the begun build has to be
// finished by the caller, which both runBuildToCompletion and confirmBuild do.
BuildController::BuildStep MainViewModel::prepareBuildWork(const PreparedBuildExecution& prepared) {
    // A blank build keeps this default plan, so the dependency line and the downloads taken from
    // it below have nothing to work on.
    ResolvedBuildPlan plan;
    if (config_.build.mode != BuildMode::buildBlank)
        plan = packageResolver().resolvedBuildPlan();
    auto dependencies = plan.packageIDs(PackageInclusionReason::dependency);
    if (!dependencies.empty()) {
        // Sorted so that the log line reads the same for the same plan. The separator goes before
        // each ID but the first: "b" and "a" become "a, b".
        std::sort(dependencies.begin(), dependencies.end());
        std::string joined;
        for (const auto& id : dependencies)
            joined += (joined.empty() ? "" : ", ") + id;
        appendLog("Build: auto-including dependencies: " + joined);
    }
    const std::vector<PackageInstall> downloads = packageDownloads(plan);

    // The layout is judged after the partitions have been prepared for the build. A blocking issue
    // throws here, before the download state is turned on and before the build's thread has any
    // work.
    const auto mappings = preparePartitionsForBuild();
    if (const auto issue = resolvedPartitionLayout().firstBlockingIssue())
        throw BuildError::badOutput(issue->title + ": " + issue->detail);
    const auto& partitions = config_.partitions.amigaPartitions;
    // The file system is matched by its exact ID text. makeBuildValidator compares with the same
    // text, so the two must be changed together.
    const bool usesPFS3 = std::any_of(partitions.begin(), partitions.end(), [](const AmigaPartition& p) {
        return p.fileSystemID == "PFS3 (PDS3)";
    });
    // A handler path left over in the options is ignored when no partition uses PFS3. With PFS3
    // and no path, this stays empty and preparePFS3Handler has to find a handler itself.
    std::optional<fs::path> chosenPFS3Handler;
    if (usesPFS3 && !config_.options.pfs3HandlerPath.empty())
        chosenPFS3Handler = fs::path(config_.options.pfs3HandlerPath);
    if (config_.build.mode != BuildMode::buildBlank)
        logPicasso96Notes();

    // The plan is passed as a copy because outcomePackages still needs it below, while
    // makeEnvironment moves its own parameter away.
    BuildEnvironment environment = makeEnvironment(prepared.builtImageURL, prepared.assetsRootURL, plan);
    environment.partitionContentMappings = mappings;
    BuildSettings settings = config_.makeBuildSettings(environment, detectedAmigaOSVersion_);
    // The output as the build resolved it when it began; the controller sets aside what a failed
    // build leaves there.
    const std::shared_ptr<ImageStaging::Target> target = build_->stagingTarget();
    // With a staging target the engine writes to the working path instead of the final one.
    // Without a target, the working path set by makeBuildSettings stays.
    if (target)
        settings.workingImagePath = target->workingPath().string();
    // The one record of what the build was asked for and did, which its end is told from.
    const std::shared_ptr<BuildOutcome> outcome = build_->outcome();
    outcome->expect(outcomePackages(plan));
    std::vector<std::string> notRead;
    for (const auto& key : unknownProfileKeys_)
        notRead.push_back(key.path);
    outcome->notRead(std::move(notRead));
    settings.outcome = outcome;

    // What the build's thread writes after the engine, decided now from the configuration.
    const auto& h = config_.hardware;
    const bool blank = config_.build.mode == BuildMode::buildBlank;
    // Stays empty when nothing has to follow the engine, and the closure tests for that before
    // calling it. It runs on the build's thread, so whatever is assigned must own its data and not
    // refer to this.
    std::function<std::vector<std::string>()> afterEngine;
    // The debug copy of the Amiga disk, asked for by the environment (read here, on the main
    // thread, which is the only one that changes it); the build itself is not affected.
    const bool debugExport =
        (h.targetPlatform == TargetPlatform::pistorm || h.targetPlatform == TargetPlatform::classic) &&
        DebugHDFExport::requested(std::getenv("BRENLOW_DEBUG"));
    // Three cases: an emulator other than the mister profile gets configuration files and log
    // lines; mister with the bigmig core, a network stack and a bootable build gets the WiFi
    // script copied; everything else gets nothing. A blank image therefore never receives the
    // script, and its configurations have RTG and ScummVM off.
    if (h.targetPlatform == TargetPlatform::emulator && h.emulatorProfile != EmulatorProfile::mister) {
        const auto effective = packageResolver().effectiveSelectedPackages();
        const bool scummVM =
            !blank && std::find(effective.begin(), effective.end(), "scummvm") != effective.end();
        // The configurations lie beside the image and the emulator starts wherever the user is.
        // They move in with the image, or the build fails and neither does.
        std::error_code noPath;
        // The error_code form does not throw: a path that cannot be made absolute yields an empty
        // string, the same as having no ROM chosen.
        const std::string kickstart =
            config_.media.kickstartURL ? fs::absolute(*config_.media.kickstartURL, noPath).string() : "";
        EmulatorConfigs configs =
            emulatorConfigs(h.emulatorProfile, prepared.builtImageURL.string(),
                            target ? target->image() : prepared.builtImageURL, h.emulatorEnableRTG && !blank,
                            scummVM, h.emulatorCPU, kickstart);
        // The files travel with the engine's settings, while the lines about them are kept for
        // afterEngine, so the log mentions them after the engine has succeeded.
        settings.companionFiles = std::move(configs.files);
        afterEngine = [lines = std::move(configs.lines)] { return lines; };
    } else if (h.targetPlatform == TargetPlatform::emulator && h.misterCore == MiSTerCore::bigmig &&
               config_.network.networkStack != NetworkStack::none && !blank) {
        afterEngine = [image = prepared.builtImageURL] {
            return OrvaneCore::AssetsBootstrapper::copyBigMigWiFiScript(
                image, OrvaneCore::AssetsBootstrapper::bigMigWiFiScriptURL());
        };
    }
    const auto cache = ConfigPersistence::packageCacheSettings(defaults_);
    // Only now that nothing here can fail: the build's thread turns the download state off again.
    if (!downloads.empty()) {
        build_->progress()->setStatusText(localized("Preparing packages…"));
        setIsDownloadingAminet(true);
        setAminetDownloadStatus(localized("Downloading packages..."));
    } else {
        build_->progress()->setStatusText(localized("Building image…"));
    }
    // The appender is obtained here, so the build's thread can log without reaching through the
    // view model.
    const BuildLogModel::Appender appender = log_->appender();
    // Everything is captured by value, since config_ may change while the build runs. The lambda
    // is mutable because the staging folder and the handler path are written into its own copy of
    // settings as they become known. self is a QPointer and is looked at only in calls posted to
    // the main thread.
    return [settings, afterEngine, debugExport, platform = h.targetPlatform, engines = buildEngines_, target,
            usesPFS3, chosenPFS3Handler, assets = prepared.assetsRootURL, appender, downloads, cache, outcome,
            blank, self = QPointer<MainViewModel>(this)](std::stop_token stop) mutable {
        // The build's watch for a failing disk, from its first file on: the package preparation and
        // the PFS3 handler run in it, and the engine's own watch is this one.
        DiskKit::DiskFaultWatch diskFaults;
        // The packages are gathered, and the handler may be fetched and is unpacked, into folders
        // of their own; those folders go when the build ends, whichever way it ends. The packages'
        // lies in a build folder whose lock is held while the build runs, so that what a killed
        // build gathered is swept by the next build with its other folders.
        std::optional<BuildKit::StageFolder> packagesFolder;
        // The build folder is made on the first call and shared by later ones. A build that
        // gathers nothing and needs no staging folder creates none.
        const auto packagesEnvironment = [&packagesFolder] {
            auto environment = OrvaneCore::PackageDownloadOrchestrator::Environment::standard();
            if (!packagesFolder)
                packagesFolder.emplace("packages-");
            environment.temporaryFolder = packagesFolder->path();
            return environment;
        };
        std::optional<fs::path> packagesStaging;
        std::optional<fs::path> pfs3Extraction;
        // Holds pointers to the two optionals, so paths set later are still seen when it is
        // destroyed. It must stay declared after them and after packagesFolder: destruction runs
        // in reverse, so it reads them while they are alive and empties the build folder before
        // that goes. Errors are swallowed because a destructor must not throw.
        struct RemoveFolders {
            std::array<std::optional<fs::path>*, 2> folders;
            ~RemoveFolders() {
                std::error_code ec;
                for (const auto* folder : folders)
                    if (*folder)
                        fs::remove_all(**folder, ec);
            }
        } removeFolders{{&packagesStaging, &pfs3Extraction}};
        if (!downloads.empty()) {
            // Lives to the end of this block, so the status changes to building after the download
            // and the second room check, or when either throws.
            struct DownloadEnds {
                QPointer<MainViewModel> model;
                // Posted even when the preparation throws, so the download state never stays on.
                ~DownloadEnds() {
                    // The pointer is copied into the posted call, as this object is gone by the
                    // time the main thread runs it. The test for null has to happen there too,
                    // because the model may be destroyed in between.
                    OrvaneCore::applicationMainThreadPoster()([model = model] {
                        if (!model)
                            return;
                        model->setIsDownloadingAminet(false);
                        model->setAminetDownloadStatus(std::nullopt);
                        model->buildController().progress()->setStatusText(localized("Building image…"));
                    });
                }
            } downloadEnds{self};
            // Picasso96's archive, when its own step runs, is obtained by that step if not here.
            const bool p96Step = P96StepRuns::forSettings(settings);
            auto prepared = OrvaneCore::PackageDownloadOrchestrator::preparePackages(
                downloads, cache.offline, cache.cacheEnabled, appender,
                [p96Step](const PackageInstall& p) {
                    // A package without an archive name is not treated as the step's own, even
                    // when the Picasso96 step runs.
                    const auto archive = p.archiveBasename();
                    return p96Step && archive && P96StepRuns::ownsArchive(*archive);
                },
                packagesEnvironment());
            // Handed to the outer optional at once, so removeFolders deletes the staging folder
            // even if a later step throws.
            packagesStaging = std::move(prepared.staging);
            // Nothing of these can reach the image, unless a step finds them elsewhere.
            for (const auto& package : prepared.leftOut)
                outcome->leftOut(package.name, package.reason);
            if (packagesStaging)
                settings.packagesStagingDirPath = packagesStaging->string();
            // What was downloaded was not known to the check before the build: the room is asked
            // again now that it is staged, before the image is made.
            if (!cache.offline)
                refuseWithoutRoom(settings, engines);
        }
        // Packages that need no download (from the Assets folder, or installed by a script) still
        // need the folder the engine takes downloads from; without it the engine refuses the build
        // as if a download had gone missing. A system with no package chosen needs it too: the
        // package step, which gives every system its LhA, runs only when the folder is there.
        if ((!settings.resolvedPackages.empty() || !blank) && !packagesStaging) {
            // Reached when the downloads left no staging folder. A bootable build with no packages
            // still gets one through !blank; a blank build with no resolved packages gets none.
            packagesStaging = OrvaneCore::PackageDownloadOrchestrator::makeStagingFolder(
                packagesEnvironment().temporaryFolder);
            settings.packagesStagingDirPath = packagesStaging->string();
        }
        if (usesPFS3) {
            const auto sources = OrvaneCore::PFS3Sources::standard();
            const fs::path handler =
                OrvaneCore::PFS3Handler::preparePFS3Handler(assets, chosenPFS3Handler, appender, sources);
            // Finds the folder to delete afterwards. With /tmp as temporary folder,
            // /tmp/Orvane-PFS3AIO-7/handler gives Orvane-PFS3AIO-7/handler, and the first part
            // names /tmp/Orvane-PFS3AIO-7. A handler in /opt gives a path starting with "..",
            // which fails the prefix test. A handler the user chose is excluded outright, so their
            // own file is not removed. The test for empty guards the dereference of begin().
            const fs::path inTemporary = handler.lexically_relative(sources.temporaryFolder);
            if (handler != chosenPFS3Handler && !inTemporary.empty() &&
                inTemporary.begin()->string().rfind("Orvane-PFS3AIO-", 0) == 0)
                pfs3Extraction = sources.temporaryFolder / *inTemporary.begin();
            settings.pfs3AioPath = handler.string();
        }
        // A disk that failed meanwhile, where the code around it went on, fails the build now.
        if (const auto fault = diskFaults.take())
            std::rethrow_exception(fault);
        const fs::path built = runNativeBuild(settings, appender, stop,
                                              engines.empty() ? defaultBuildEngines() : engines, target);
        // The image is in place: what follows beside it can only warn, never fail a build whose
        // image has replaced the earlier one.
        const auto afterTheImage = [&appender](const std::string& what, const std::function<void()>& work) {
            // Turns a std::exception into a warning in the log, so the closure still ends normally
            // and the delivery to a card is not lost to a failed extra.
            try {
                work();
            } catch (const std::exception& error) {
                appender(
                    localized("==> WARN: %@ failed after the image was complete: %@", {what, error.what()}));
            }
        };
        if (debugExport)
            afterTheImage(localized("The debug HDF export"), [&] {
                // The export reports its progress through this callback, which posts to the main
                // thread since the progress object belongs to the interface there.
                DebugHDFExport::exportImage(built, platform, appender, [self](const std::string& status) {
                    OrvaneCore::applicationMainThreadPoster()([self, status] {
                        if (self)
                            self->buildController().progress()->setStatusText(status);
                    });
                });
            });
        if (afterEngine)
            afterTheImage(localized("Writing the files beside the image"), [&] {
                for (const auto& line : afterEngine())
                    appender(line);
            });
    };
}

// An emulator image never goes to a card. Otherwise a card given on the command line decides by
// itself, and the stored destination counts only without one. prepareBuildExecution and
// makeDeliverStep both ask here, so the progress shown and the step that runs follow the same
// rule.
bool MainViewModel::buildsToCard() const {
    if (config_.hardware.targetPlatform == TargetPlatform::emulator)
        return false;
    return commandLineCard_.has_value() ||
           defaults_.stringForKey("emu68.buildDestination") == QString("card");
}

BuildController::DeliverStep MainViewModel::makeDeliverStep() {
    // Without a card there is nothing to deliver, and the step reports success so that the build
    // counts as complete.
    if (!buildsToCard())
        return [](std::stop_token) { return true; };
    // The view model outlives the build's thread: its destructor joins it.
    return [this](std::stop_token stop) { return writeImageToCardAfterBuild(stop); };
}

// The blocking counterpart of confirmBuild: it runs a local event loop until the build ends, then
// rethrows the build's failure or returns what the delivery reported. Must be called on the main
// thread, whose posted calls the loop keeps serving.
bool MainViewModel::runBuildToCompletion() {
    setShowBuildSummary(false);
    const PreparedBuildExecution prepared = prepareBuildExecution();
    BuildController::BuildStep work;
    try {
        work = prepareBuildWork(prepared);
    } catch (...) {
        // The begun build is closed before the exception goes on, or the controller would be left
        // with a build that never ran.
        build_->finish(std::current_exception());
        throw;
    }
    // Shared, because the two closures below hold them on the build's thread while this function
    // reads them after the loop.
    auto failure = std::make_shared<std::exception_ptr>();
    auto delivered = std::make_shared<bool>(false);
    BuildController::DeliverStep deliver = makeDeliverStep();
    QEventLoop loop;
    // Connected before run: an end signalled earlier than the connection would leave exec waiting
    // forever.
    const auto ended = connect(build_, &BuildController::buildEnded, &loop, &QEventLoop::quit);
    build_->run(
        [work, failure](std::stop_token stop) {
            try {
                work(stop);
            } catch (...) {
                *failure = std::current_exception();
                // Thrown on after being recorded, so the controller sees the failure as well and
                // does not go on as if the engine had succeeded.
                throw;
            }
        },
        [deliver, delivered](std::stop_token stop) { return *delivered = deliver(stop); });
    loop.exec();
    disconnect(ended);
    if (*failure)
        std::rethrow_exception(*failure);
    // Still false when the delivery did not run, for instance because the build was cancelled
    // before it.
    return *delivered;
}

// Starts the build and returns without waiting. The two try blocks differ on purpose: a refusal
// from prepareBuildExecution is shown as a build error, while a failure after the build has begun
// is handed to finish, which closes that build.
void MainViewModel::confirmBuild() {
    setShowBuildSummary(false);
    PreparedBuildExecution prepared;
    try {
        prepared = prepareBuildExecution();
    } catch (const std::exception& error) {
        setBuildError(error.what());
        return;
    }
    try {
        build_->run(prepareBuildWork(prepared), makeDeliverStep());
    } catch (...) {
        build_->finish(std::current_exception());
    }
}

// ---- actions ----

void MainViewModel::useBuiltImage() {
    if (!config_.output.builtImageURL)
        return;
    // A copy, so the setters that follow cannot change the path while it is still needed for the
    // log.
    const fs::path image = *config_.output.builtImageURL;
    setImageURL(image);
    setBuildMode(BuildMode::flashExisting);
    appendLog("Using built image for flashing: " + image.filename().string());
}

// The result and the detected version described the removed medium, so both are reset with it. The
// rescan comes last and sees the configuration without the ISO.
void MainViewModel::clearInstallMedia() {
    Configuration c = configuration();
    c.media.installMediaURL.reset();
    setConfiguration(c);
    setMediaValidationResult(std::nullopt);
    setDetectedAmigaOSVersion(AmigaOSVersion::unknown);
    appendLog("Cleared AmigaOS ISO selection");
    rescanInstallMedia();
}

void MainViewModel::cancel() {
    // A running card write stops first (it ignores a second request); then the build.
    if (cardWriteProgress_->active())
        cardWriteProgress_->cancel();
    // With no build under way the request is just logged; a card write may have been told to stop
    // above.
    if (!build_->isBuilding())
        appendLog("⚠️ Cancel requested.");
    else
        build_->requestCancel();
}

// No folder clears the override. A folder without ADFs at its top level is replaced by the
// subfolder suggested for it, and the log says so, because the path then shown differs from the
// one chosen.
void MainViewModel::chooseADFFolder(const FileURL& folder) {
    if (!folder) {
        setAdfFolderOverrideURL(std::nullopt);
        return;
    }
    if (const auto sub = OrvaneCore::ADFEnumerator::subfolderSuggestion(*folder)) {
        appendLog("ADF folder: " + folder->filename().string() +
                  "/ has no top-level ADFs — using its subfolder " + sub->filename().string() + "/");
        setAdfFolderOverrideURL(*sub);
        return;
    }
    setAdfFolderOverrideURL(folder);
}

// A blank build needs no identification of the medium and just rescans. Otherwise a CD image goes
// through validateInstallMedia, which works in the background, and other media are rescanned at
// once.
void MainViewModel::refreshMediaStatus() {
    if (config_.build.mode == BuildMode::buildBlank) {
        rescanInstallMedia();
        return;
    }
    // A CD image is identified first; the identification rescans when it is done.
    if (installMediaIsISO())
        validateInstallMedia(*config_.media.installMediaURL);
    else
        rescanInstallMedia();
    if (effectiveAmigaOSVersion() == AmigaOSVersion::v39)
        refreshBoingBagStatus();
}

void MainViewModel::validateInstallMedia(const fs::path& media) {
    // Each call makes earlier results stale. Choose medium A (generation 1) and then B (generation
    // 2): when A's result arrives, 1 no longer equals 2 and it is dropped, whichever thread
    // finishes first.
    const int64_t generation = ++mediaValidationGeneration_;
    // Counted up before the thread starts, so awaitInputScans cannot run past an identification
    // that has not begun yet.
    ++identificationsUnderWay_;
    QPointer<MainViewModel> self(this);
    // The thread is detached and works on its own copies. It carries self along without using it;
    // the pointer is tested in the queued call on the main thread.
    std::thread([self, generation, media] {
        const MediaValidationResult result = MediaValidator::validate(media);
        const AmigaOSVersion version = AmigaOSVersionDetector::detect(result, media);
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, result, version] {
                if (!self)
                    return;
                // Counted down before the generation is compared: a superseded result is dropped
                // but has still ended, and skipping it here would keep awaitInputScans waiting
                // forever.
                --self->identificationsUnderWay_;
                // A medium chosen since then has its own identification under way.
                if (self->mediaValidationGeneration_ == generation)
                    self->applyMediaValidation(result, version);
            },
            Qt::QueuedConnection);
    }).detach();
}

// For the main thread, where the queued calls that change these counts are delivered.
// WaitForMoreEvents sleeps until something arrives instead of spinning.
void MainViewModel::awaitInputScans() {
    // Each scan and identification ends in a call queued to this thread, which wakes the loop.
    while (media_->isEnumeratingADFs() || identificationsUnderWay_ > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The version now comes from the medium itself, so the mark that it came from a folder is taken
// back. The rescan is last, after the new version is set; refreshMediaStatus relies on it and does
// not rescan a CD image itself.
void MainViewModel::applyMediaValidation(const MediaValidationResult& result,
                                         AmigaOSVersion detectedVersion) {
    versionFromFolder_ = false;
    setMediaValidationResult(result);
    setDetectedAmigaOSVersion(detectedVersion);
    appendLog(localized("Media: %@", {summaryText(result)}));
    if (detectedVersion != AmigaOSVersion::unknown)
        appendLog(localized("Detected: %@", {displayName(detectedVersion)}));
    rescanInstallMedia();
}

// Mixes setters that change the configuration themselves with edits to a copy. The copy must be
// fetched again after each group of setters: storing one taken before setBuiltImageURL, for
// example, would bring the cleared image path back.
void MainViewModel::clearSavedPaths() {
    forgetUserChoices();
    setUseUserFiles(false);
    Configuration c = configuration();
    c.media.installMediaURL.reset();
    setConfiguration(c);
    setInstallMediaVersionChoice(InstallMediaVersionChoice::auto_);
    c = configuration();
    c.media.kickstartURL.reset();
    setConfiguration(c);
    setBuiltImageURL(std::nullopt);
    setAdfFolderOverrideURL(std::nullopt);
    applyPicasso96Source(std::nullopt);
    c = configuration();
    c.media.boingBag1URL.reset();
    c.media.boingBag2URL.reset();
    setConfiguration(c);
    // Both BoingBag paths are gone by now, so the status is worked out from the cleared
    // configuration.
    refreshBoingBagStatus();
    selectRoadshowFullArchive(std::nullopt);
    c = configuration();
    c.network.roadshowDemoURL.reset();
    c.packages.ibrowseKeyFileURL.reset();
    c.packages.govdKeyFileURL.reset();
    c.packages.whdloadKickstartsURL.reset();
    c.transfer.transferFolderURL.reset();
    c.transfer.whdGamesFolderURL.reset();
    setConfiguration(c);
    setImageURL(std::nullopt);
    c = configuration();
    // The partitions themselves stay; each loses its source folder. Sizing from the source is
    // switched off with it, as there is no folder left to measure.
    for (auto& partition : c.partitions.amigaPartitions) {
        partition.sourceDirectoryPath.reset();
        partition.autoSizeFromSource = false;
    }
    setConfiguration(c);
}

// Reloads the stored packages, then drops selections whose package no longer exists. The revision
// is raised on each call, whether or not the list differs.
void MainViewModel::customPackagesDidChange() {
    customPackages_ = loadCustomPackages(defaults_);
    ++customPackagesRevision_;
    std::set<std::string> known;
    for (const auto& package : customPackages_)
        known.insert(package.id);
    Configuration c = configuration();
    // Only IDs beginning with "user-" are candidates. If user-tool has been deleted, its selection
    // goes, while scummvm stays although it is not among the custom packages.
    std::erase_if(c.packages.selectedPackageIDs,
                  [&known](const std::string& id) { return id.rfind("user-", 0) == 0 && !known.count(id); });
    setConfiguration(c);
}

// Goes through the packages the user selected, not those added as dependencies, and keeps the ones
// whose descriptor has a dock entry.
std::set<std::string> MainViewModel::dockCandidatePackageIDs() const {
    std::set<std::string> ids;
    for (const auto& id : config_.packages.selectedPackageIDs)
        if (PackageInstallDescriptor::descriptor(id).dockEntry)
            ids.insert(id);
    return ids;
}

// Needs an idle application, a selected disk and an image that exists now. The file is looked up
// last, and through the error_code form, so an unreadable path answers false instead of throwing.
bool MainViewModel::canWriteSelectedImage() const {
    if (isRunning_ || build_->isBuilding() || !selectedDiskID_)
        return false;
    const auto image = selectedImageURL();
    std::error_code ec;
    return image && fs::exists(*image, ec);
}

void MainViewModel::refreshROMValidation() {
    const FileURL& rom = config_.media.kickstartURL;
    // The path is the key: the ROM is validated again when another file is chosen, and repeated
    // calls with the same one cost nothing. Clearing the path also counts as a change and resets
    // the result.
    if (rom == romValidatedURL_)
        return;
    // Recorded before the result is set, so a call that comes back here from the setter returns at
    // once.
    romValidatedURL_ = rom;
    setRomValidationResult(rom ? std::optional(OrvaneCore::ROMValidator::validate(*rom)) : std::nullopt);
}

const std::vector<MainViewModel::AmigaLocale>& MainViewModel::amigaLocales() {
    // Built on the first call and kept for the life of the process, so the names stay in the
    // language that was active then.
    static const std::vector<AmigaLocale> locales{
        {"EN", localized("English"), "Locale-EN"}, {"DE", localized("German"), "Locale-DE"},
        {"FR", localized("French"), "Locale-FR"},  {"IT", localized("Italian"), "Locale-IT"},
        {"NL", localized("Dutch"), "Locale-NL"},   {"UK", localized("British"), "Locale-UK"},
        {"DK", localized("Danish"), "Locale-DK"},  {"ES", localized("Spanish"), "Locale-ES"},
        {"SE", localized("Swedish"), "Locale-SE"},
    };
    return locales;
}

std::optional<std::string> MainViewModel::amigaLocaleForLanguage(const std::string& languageCode) {
    static const std::map<std::string, std::string> byLanguage{
        {"de", "DE"}, {"fr", "FR"}, {"it", "IT"}, {"nl", "NL"}, {"da", "DK"}, {"es", "ES"}, {"sv", "SE"}};
    // The codes are matched exactly and are not the same on both sides: "da" gives DK and "sv"
    // gives SE. "en" and longer forms such as "de_DE" are not in the table and return nothing.
    const auto it = byLanguage.find(languageCode);
    return it == byLanguage.end() ? std::nullopt : std::optional(it->second);
}

// ---- the validator's inputs ----

BuildValidator MainViewModel::makeBuildValidator() const {
    const auto& m = config_.media;
    const auto& h = config_.hardware;
    const auto& p = config_.packages;
    BuildValidator v;
    v.assetsRootURL = m.assetsRootURL;
    v.assetsCopyFailure = assetsCopyFailure_;
    v.builtImageURL = config_.output.builtImageURL;
    v.kickstartURL = m.kickstartURL;
    v.installMediaURL = m.installMediaURL;
    v.adfFolderOverrideURL = m.adfFolderOverrideURL;
    v.isBlankImageMode = config_.build.mode == BuildMode::buildBlank;
    v.requiresKickstartForBuild = needsKickstartROM();
    v.blankBuildNeedsInstallMediaForFilesystemHandler = needsOSMediaForFileSystems();
    // A bootable build requires install media in every case; a blank one does so only when a file
    // system handler has to be taken from them.
    v.requiresInstallMediaForBuild = v.blankBuildNeedsInstallMediaForFilesystemHandler || !v.isBlankImageMode;
    v.romValidationResult = romValidationResult_;
    v.vampireKickstartWarning = vampireKickstartNote();
    if (usesBootManager()) {
        // Called for its exception alone; the mappings are discarded here. What would stop the
        // build over a partition's source becomes text the validator can report.
        try {
            partitionContentMappings();
        } catch (const std::exception& error) {
            v.partitionContentSourceError = error.what();
        }
    }
    if (const auto plan = config_.bootMenuPlan())
        v.bootMenuLimitProblem = plan->limitProblem();
    v.effectiveInstallMediaVersion = effectiveAmigaOSVersion();
    v.adfInfoList = media_->adfInfoList();
    v.updateADFAvailable = updateADFAvailable();
    v.roadshowFullURL = config_.network.roadshowFullURL;
    v.p96IcompArchiveURL = p.p96IcompArchiveURL;
    v.boingBag1URL = m.boingBag1URL;
    v.boingBag2URL = m.boingBag2URL;
    v.whdloadKickstartsURL = p.whdloadKickstartsURL;
    v.whdGamesFolderURL = config_.transfer.whdGamesFolderURL;
    v.ibrowseKeyFileURL = p.ibrowseKeyFileURL;
    v.govdKeyFileURL = p.govdKeyFileURL;
    v.imp3RegFileURL = p.imp3RegFileURL;
    v.targetPlatform = h.targetPlatform;
    v.emulatorProfile = h.emulatorProfile;
    v.misterCore = h.misterCore;
    v.emulatorEnableRTG = h.emulatorEnableRTG;
    v.networkStack = config_.network.networkStack;
    v.classicMachine = h.classicMachine;
    v.classicRTGCard = h.classicRTGCard;
    v.classicNetworkCard = h.classicNetworkCard;
    v.classicAccelerator = h.classicAccelerator;
    v.a314ConfigOverrideEnabled = config_.options.a314ConfigEnabled;
    // Trimmed so that a field holding nothing but spaces counts as empty, and a pasted value with
    // a line break is judged by its text.
    v.a314ClockportAddressOverride =
        trimmed(config_.options.a314ClockportAddress, TrimSet::spacesAndNewlines);
    v.a314InterruptOverride = trimmed(config_.options.a314Interrupt, TrimSet::spacesAndNewlines);
    v.selectedPackageIDs = p.selectedPackageIDs;
    // One resolver serves all the package fields below, so they describe the same selection.
    const PackageResolver resolver = packageResolver();
    v.effectiveSelectedPackages = resolver.effectiveSelectedPackages();
    v.effectiveSelectedAminetPackages = resolver.effectiveSelectedAminetPackages();
    v.selectedModeUsesRTG = resolver.selectedModeUsesRTG();
    const auto& partitions = config_.partitions.amigaPartitions;
    // The partition list decides if it has entries. The DH0 and DH1 file systems are consulted
    // only when it is empty; with one FFS partition listed, a DH0 setting of PFS3 does not count.
    v.usesPFS3 = std::any_of(partitions.begin(), partitions.end(),
                             [](const AmigaPartition& a) { return a.fileSystemID == "PFS3 (PDS3)"; }) ||
                 (partitions.empty() && (config_.partitions.dh0FS.fileSystem == AmigaFileSystem::pfs3 ||
                                         config_.partitions.dh1FS.fileSystem == AmigaFileSystem::pfs3));
    v.pfs3HandlerChosen = !config_.options.pfs3HandlerPath.empty();
    for (const auto& issue : resolvedPartitionLayout().issues)
        v.partitionLayoutIssues.push_back(issue.buildIssue());
    v.enginePreflightIssue = enginePreflightIssue();
    v.packageListFolder = inputFilesFolder().string();
    // Compares the packages that would be downloaded with the rows of the package list. It is
    // skipped for a blank build, which installs no packages, and without an assets folder;
    // packageRowCoverage then keeps its default.
    if (config_.build.mode != BuildMode::buildBlank && m.assetsRootURL)
        v.packageRowCoverage = PackageRowCoverage::of(packageDownloads(resolver.resolvedBuildPlan()),
                                                      readPackageList(v.packageListFolder, *m.assetsRootURL));
    fillHalfWayInputs(v, resolver);
    return v;
}

} // namespace Orvane
