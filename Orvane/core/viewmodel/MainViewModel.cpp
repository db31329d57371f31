/*
 * Holds the application's settings and screen state on the main thread and signals their changes.
 * Configuration edits go into a working copy that is compared, section by section, with the copy
 * last announced; the differences decide what is dropped, refreshed and signalled. Start-up wires
 * the build and the log to this object, loads the saved settings and, unless headless, follows
 * changes that others make to defaults and secrets. At the end the card write flow is shut down
 * before the build controller is deleted, because the build's thread may be inside that flow.
 */
#include "Orvane/core/viewmodel/MainViewModel.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <QPointer>
#include <QtDebug>

#include "Orvane/core/cardwrite/CardWriteProgress.hpp"
#include "Orvane/core/devices/DiskHelperClient.hpp"
#include "Orvane/core/inputs/AssetsBootstrapper.hpp"
#include "Orvane/core/inputs/UserFiles.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/run/BuildProgressParser.hpp"
#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/ConfigPersistence.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/CardWriteFlow.hpp"
#include "buildkit/inspect/InstallMediaCatalog.hpp"
#include "buildkit/model/AppVersion.hpp"
#include "buildkit/model/CopyProgressLine.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/PartitionNaming.hpp"
#include "diskhelper/kit/HelperProtocol.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using namespace BuildKit;

MainViewModel::MainViewModel(bool isHeadless, UserDefaults& defaults, SecretStore& secrets, QObject* parent)
    : QObject(parent), isHeadless_(isHeadless), defaults_(defaults), secrets_(secrets),
      log_(new BuildLogModel(BuildLogModel::logDirectory(), this)),
      build_(new BuildController(isHeadless, nullptr, nullptr, this)),
      media_(std::make_unique<InstallMediaModel>()), customPackages_(loadCustomPackages(defaults)),
      currentPartitionPrefix_(PartitionNamingDefaults::prefix(TargetPlatform::pistorm, defaults)) {
    cardWriteProgress_ = new CardWriteProgress(this);
    cardWriteFlow_ = std::make_unique<CardWriteFlow>(*this);
    // Comes last, as it uses the log, the build controller and the settings references set up
    // above.
    startUp();
}

MainViewModel::~MainViewModel() {
    // Cut first, so that no change signalled by the defaults, the secrets or the disk helper
    // reaches an object that is being taken apart.
    for (const auto& connection : observations_)
        QObject::disconnect(connection);
    // A card write waiting for this thread gives up first; then the build's thread, which may be
    // in one, is joined while the flow is still there.
    cardWriteFlow_->shutDown();
    // Deleted by hand although this object is its parent: QObject deletes children only after the
    // members, the card write flow among them, are already gone. Deleting a child also takes it
    // off the parent's list, so it is not deleted twice.
    delete build_;
    build_ = nullptr;
}

void MainViewModel::startUp() {
    // The callbacks below are stored in other objects, so each checks this guarded pointer, which
    // turns null once the view model is destroyed.
    QPointer<MainViewModel> self(this);
    build_->log = [self](const std::string& line) {
        if (self)
            self->log_->append(line);
    };
    build_->saveLog = [self] {
        if (self)
            self->log_->save();
    };
    // Errors from the build controller carry the mark that they ended a build, which keeps
    // dropPreflightFindings from clearing them.
    build_->reportError = [self](const std::optional<std::string>& message) {
        if (self)
            self->setBuildError(message, true);
    };
    log_->onLine = [self](const std::string& line) {
        if (self)
            self->handleLogLine(line);
    };

    OrvaneCore::prepareUserFilesFolders(OrvaneCore::userFilesRoot());
    // The shared catalog is read again only when the bootstrap answers true.
    if (OrvaneCore::AssetsBootstrapper::bootstrapInputFiles())
        InstallMediaCatalog::reloadShared();
    removeStalePackageStagingFolders();

    if (isHeadless_)
        ConfigPersistence::loadOptions(defaults_, secrets_, *this);
    else
        loadPersistedSettings();
    // The constructor could only take the PiStorm prefix, as no settings were loaded yet. Here the
    // target platform is known.
    setCurrentPartitionPrefix(PartitionNamingDefaults::prefix(config_.hardware.targetPlatform, defaults_));

    // A command-line run stops here: it follows no outside changes, keeps no automatic output name
    // and does not register the disk helper. It only makes sure of an assets folder.
    if (isHeadless_) {
        if (!config_.media.assetsRootURL) {
            if (const auto assets = bootstrapAssets()) {
                Configuration c = configuration();
                c.media.assetsRootURL = *assets;
                setConfiguration(c);
                refreshAssetPackages();
            }
        }
        return;
    }

    // The settings window and other parts of the program write the defaults and secrets directly;
    // the view model follows them. Queued, so a handler never runs inside the writer.
    observations_.push_back(connect(
        &defaults_, &UserDefaults::changed, this,
        [this] {
            refreshPartitionPrefix();
            ConfigSetting::syncAll(defaults_, secrets_, *this);
        },
        Qt::QueuedConnection));
    observations_.push_back(connect(
        &secrets_, &SecretStore::didChange, this,
        [this] { ConfigPersistence::syncSecrets(defaults_, secrets_, *this, this, tokenReads()); },
        Qt::QueuedConnection));
    observations_.push_back(connect(&CustomPackageNotifier::shared(), &CustomPackageNotifier::didChange, this,
                                    &MainViewModel::customPackagesDidChange, Qt::QueuedConnection));

    setOutputNameIsAuto(ConfigPersistence::loadOutputNameIsAuto(defaults_));
    refreshAutoOutputName();

    // The disk helper's state goes to the system log; only what the user must do goes to the log.
    const auto [helperReport, mustJoinGroup] = DiskHelperClient::shared().registerIfNeeded();
    qInfo().noquote() << "[Orvane]" << QString::fromStdString(helperReport);
    if (mustJoinGroup)
        appendLog(localized(
            "ℹ️ To write cards without a password, add yourself to the group %@ (sudo usermod -aG "
            "%@ $USER) and log in again.",
            {DiskHelperKit::helperGroupName, DiskHelperKit::helperGroupName}));
    if (const auto older = DiskHelperClient::shared().olderHelperNotice(BuildKit::appVersion());
        !older.empty())
        appendLog(older);
    observations_.push_back(connect(
        &DiskHelperClient::shared(), &DiskHelperClient::helperNeedsFullDiskAccess, this,
        [this] { setHelperNeedsFullDiskAccess(true); }, Qt::QueuedConnection));

    // A stored folder wins over what the configuration holds. Without one, the bootstrap is tried
    // only when no folder is set.
    if (const auto stored = ConfigPersistence::storedFileURL(defaults_, "emu68.assetsRootPath")) {
        Configuration c = configuration();
        c.media.assetsRootURL = *stored;
        setConfiguration(c);
        refreshAssetPackages();
    } else if (!config_.media.assetsRootURL) {
        if (const auto assets = bootstrapAssets()) {
            Configuration c = configuration();
            c.media.assetsRootURL = *assets;
            setConfiguration(c);
        }
        // Runs even when the bootstrap gave no folder, so the package list is brought up to date
        // in that case too.
        refreshAssetPackages();
    }
}

// Keeps the reason of a failed copy in assetsCopyFailure_. A later success clears it, and so does
// an empty result that comes without a reason.
std::optional<fs::path> MainViewModel::bootstrapAssets() {
    std::string failure;
    auto assets = OrvaneCore::AssetsBootstrapper::bootstrapIfNeeded(&failure);
    if (!assets && !failure.empty())
        assetsCopyFailure_ = failure;
    else
        assetsCopyFailure_.reset();
    return assets;
}

// The returned function is called twice for a read: with no answer when it starts, and with the
// answer when it ends. The two calls must pair up for the count to return to zero.
ConfigSetting::KeychainAsks MainViewModel::tokenReads() {
    return [this](const QString& account, const std::optional<SecretRead>& answer) {
        TokenRead& read = tokenReads_[account];
        if (!answer) {
            // A count rather than a flag, because reads of one account can overlap: two starts and
            // one answer go 1, 2, 1, and the account is still being read.
            ++read.pending;
            return;
        }
        --read.pending;
        // The latest answer decides: a failure is kept until a later read of the same account
        // succeeds.
        if (answer->isFailed())
            read.failure = *answer;
        else
            read.failure.reset();
    };
}

// The steps build on each other: the saved values come first, then the corrections that need them,
// then the old package flags.
void MainViewModel::loadPersistedSettings() {
    ConfigPersistence::loadAll(defaults_, secrets_, *this, this, tokenReads());
    // The screen mode is not saved, while the hardware is: the default mode would stand for an
    // emulator or a classic Amiga that does not offer it, and the Display preset would show none.
    {
        Configuration c = configuration();
        c.normalizeScreenModeSelection();
        if (!(c.screen == config_.screen))
            setConfiguration(c);
    }
    applyTransferTargetDefault();
    const std::set<std::string> migrated = ConfigPersistence::migrateLegacyPackageFlags(defaults_);
    if (!migrated.empty()) {
        Configuration c = configuration();
        // Added to the selection already loaded, which is kept.
        c.packages.selectedPackageIDs.insert(migrated.begin(), migrated.end());
        setConfiguration(c);
    }
    if (const auto image = ConfigPersistence::storedFileURL(defaults_, "emu68.flashImagePath"))
        setImageURL(*image);
    if (config_.media.useUserFiles)
        scanUserFiles();
}

// A build removes its package folder when it ends, whichever way; one left behind by a process that
// was killed goes a day later, when no build of this user can still be using it.
void MainViewModel::removeStalePackageStagingFolders() {
    // Every error in here is swallowed: this is only tidying up, and start-up must go on without
    // it.
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec)
        return;
    const auto dayAgo = std::chrono::system_clock::now() - std::chrono::hours(24);
    // With the error code passed in, a folder that cannot be read ends the loop instead of
    // throwing.
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // rfind with position 0 matches at the start only: "Orvane-Packages-ab12" passes,
        // "old-Orvane-Packages-ab12" does not.
        if (name.rfind("Orvane-Packages-", 0) != 0)
            continue;
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link with such a name is skipped, not
        // followed. The owner check leaves alone the folders of other users in a shared temporary
        // directory.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        // Goes by the folder's own modification time: changed 23 hours ago it stays, 25 hours ago
        // it is removed.
        if (std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) > dayAgo)
            continue;
        // Kept apart from `ec`, which the loop condition tests; one folder that cannot be removed
        // would otherwise end the whole pass.
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
    }
}

// ---- configuration ----

namespace {

// Calls `visit(section, the signal of its changes)` for each section of the configuration, in order.
template <class Visit> void forEachSection(Visit visit) {
    using C = MainViewModel::Configuration;
    // Both the copying in setConfiguration and the signals run through this list. A section left
    // out of it would not be taken over from a new configuration, and its change would not be
    // signalled.
    visit(&C::build, &MainViewModel::sectionBuildChanged);
    visit(&C::hardware, &MainViewModel::sectionHardwareChanged);
    visit(&C::media, &MainViewModel::sectionMediaChanged);
    visit(&C::output, &MainViewModel::sectionOutputChanged);
    visit(&C::partitions, &MainViewModel::sectionPartitionsChanged);
    visit(&C::screen, &MainViewModel::sectionScreenChanged);
    visit(&C::network, &MainViewModel::sectionNetworkChanged);
    visit(&C::packages, &MainViewModel::sectionPackagesChanged);
    visit(&C::system, &MainViewModel::sectionSystemChanged);
    visit(&C::emu68, &MainViewModel::sectionEmu68Changed);
    visit(&C::transfer, &MainViewModel::sectionTransferChanged);
    visit(&C::options, &MainViewModel::sectionOptionsChanged);
}

} // namespace

// Callers usually take a copy with configuration(), change it and hand it back here. An equal copy
// signals no section.
void MainViewModel::setConfiguration(const Configuration& next) {
    // Only sections that differ are copied; `next` may be the configuration itself.
    forEachSection([&](auto section, auto) {
        if (!(config_.*section == next.*section))
            config_.*section = next.*section;
    });
    announceConfiguration();
}

// `change` works on the live configuration, and listeners hear of it only after it returns, so an
// edit across several sections is complete before the first signal. An exception from it is passed
// on once the sections are restored.
void MainViewModel::editConfiguration(const std::function<void(Configuration&)>& change) {
    try {
        change(config_);
    } catch (...) {
        // Nothing was announced: the sections take back what they were.
        setConfiguration(Configuration(announced_));
        throw;
    }
    announceConfiguration();
}

template <class Section>
void MainViewModel::announceSection(Section Configuration::*section, void (MainViewModel::*changed)()) {
    if (config_.*section == announced_.*section)
        return;
    // Recorded before the signal. If a handler of the build section edits the screen section, its
    // nested announcement signals the screen, and the outer pass then finds that section equal and
    // skips it. Recorded after the signal, a nested edit would announce this same section again.
    announced_.*section = config_.*section;
    emit(this->*changed)();
}

// Everything that needs the old values comes before the signals, because announceSection
// overwrites them one section at a time.
void MainViewModel::announceConfiguration() {
    const auto& h = config_.hardware;
    const auto& p = announced_.hardware;
    // Worked out up front for that reason: `p` refers to the announced copy itself, so after the
    // signals both sides would be equal and the name would never be refreshed.
    const bool namedAfterHardware =
        h.targetPlatform != p.targetPlatform || h.emulatorProfile != p.emulatorProfile ||
        h.classicMachine != p.classicMachine || h.classicAccelerator != p.classicAccelerator ||
        h.emulatorEnableRTG != p.emulatorEnableRTG || h.classicRTGCard != p.classicRTGCard ||
        config_.partitions.totalImageGB != announced_.partitions.totalImageGB ||
        config_.media.installMediaVersionChoice != announced_.media.installMediaVersionChoice;
    // What the last pre-flight found was about the build mode and target as they were.
    if (config_.build.mode != announced_.build.mode || h.targetPlatform != p.targetPlatform)
        dropPreflightFindings();
    // A command-line build never writes the user's settings or secrets.
    if (!isHeadless_)
        ConfigPersistence::saveAll(config_, announced_, defaults_, secrets_);
    // Probed once per output, not on every look at it: the probe makes a file in the folder.
    if (!isHeadless_ && !(config_.output == announced_.output))
        noteOutputFolder();
    // A handler may edit again; its own announcement then catches up the sections not yet signalled.
    forEachSection([this](auto section, auto changed) { announceSection(section, changed); });
    if (namedAfterHardware && !isHeadless_)
        scheduleAutoOutputNameRefresh();
}

// ---- log ----

void MainViewModel::appendLog(const std::string& line) {
    log_->append(line);
}

// Drives the progress display from the text of the log, then hands the unchanged line to the live
// handler, if one is set.
void MainViewModel::handleLogLine(const std::string& line) {
    if (const auto update = BuildProgressParser::parse(line))
        build_->progress()->apply(*update);
    // A long copy shows how far it has got under the stage it belongs to.
    if (const auto copy = CopyProgressLine::parse(line)) {
        // Stage number, total and phase are repeated as they stand; only the text is replaced, so
        // a copy does not move the build to another stage.
        const BuildProgress& progress = *build_->progress();
        build_->progress()->apply({progress.current(), progress.total(), copy->text(), progress.phase()});
    }
    if (liveLogHandler_)
        liveLogHandler_(line);
}

// ---- plain state ----

void MainViewModel::setBuildError(std::optional<std::string> value) {
    // Errors set from outside the build controller do not count as having ended a build.
    setBuildError(std::move(value), false);
}

void MainViewModel::setBuildError(std::optional<std::string> value, bool endedABuild) {
    // Clearing the error clears the mark too; there is no ended build without a text.
    endedABuild = endedABuild && value.has_value();
    // True when the mark changes. It is stored before the text, so a listener to the text's signal
    // already sees the new mark.
    const bool ending = std::exchange(buildErrorEndedABuild_, endedABuild) != endedABuild;
    // Signals once when the text changes, and also when only the mark does: if a check set some
    // text and a build then ends with the same text, listeners still hear of it.
    if (!assign(buildError_, value, &MainViewModel::buildErrorChanged) && ending)
        emit buildErrorChanged();
}

void MainViewModel::setOutputFolderNote(std::optional<std::string> value) {
    assign(outputFolderNote_, value, &MainViewModel::outputFolderNoteChanged);
}

void MainViewModel::setShowBuildSummary(bool value) {
    assign(showBuildSummary_, value, &MainViewModel::showBuildSummaryChanged);
}

void MainViewModel::setDetectedAmigaOSVersion(AmigaOSVersion value) {
    // The automatic output name is refreshed only when the version really changes, and never in a
    // command-line run.
    if (assign(detectedAmigaOSVersion_, value, &MainViewModel::detectedAmigaOSVersionChanged) && !isHeadless_)
        scheduleAutoOutputNameRefresh();
}

void MainViewModel::setRomValidationResult(std::optional<ROMValidationResult> value) {
    assign(romValidationResult_, value, &MainViewModel::romValidationResultChanged);
}

void MainViewModel::setMediaValidationResult(std::optional<MediaValidationResult> value) {
    assign(mediaValidationResult_, value, &MainViewModel::mediaValidationResultChanged);
}

void MainViewModel::setIsDownloadingAminet(bool value) {
    assign(isDownloadingAminet_, value, &MainViewModel::isDownloadingAminetChanged);
}

void MainViewModel::setAminetDownloadStatus(const std::optional<std::string>& value) {
    assign(aminetDownloadStatus_, value, &MainViewModel::aminetDownloadStatusChanged);
}

void MainViewModel::setImageURL(const FileURL& value) {
    assign(imageURL_, value, &MainViewModel::imageURLChanged);
    // Saved on each call, also when the image is the same as before.
    if (!isHeadless_)
        ConfigPersistence::saveFlashImagePath(value, defaults_);
}

void MainViewModel::setSelectedDiskID(const std::optional<std::string>& value) {
    assign(selectedDiskID_, value, &MainViewModel::selectedDiskIDChanged);
}

void MainViewModel::setIsSimpleMode(bool value) {
    // The findings belong to the mode they were made in; setting the same mode again leaves them.
    if (assign(isSimpleMode_, value, &MainViewModel::isSimpleModeChanged))
        dropPreflightFindings();
}

void MainViewModel::dropPreflightFindings() {
    // An error that ended a build stays: it tells what happened to that build.
    if (buildError_ && !buildErrorEndedABuild_)
        setBuildError(std::nullopt);
    assign(buildIssues_, std::vector<BuildIssue>{}, &MainViewModel::buildIssuesChanged);
}

void MainViewModel::setIsRunning(bool value) {
    // A repeated value ends here, so the busy record and the signal follow real starts and ends
    // only.
    if (isRunning_ == value)
        return;
    // The busy record first, so that whoever hears of the change finds both in step.
    BuildActivityState::shared().setFlashingDiskID(value ? selectedDiskID_ : std::nullopt);
    isRunning_ = value;
    emit isRunningChanged();
}

void MainViewModel::setUpdateStatus(const UpdateStatus& value) {
    assign(updateStatus_, value, &MainViewModel::updateStatusChanged);
}

void MainViewModel::setHelperNeedsFullDiskAccess(bool value) {
    assign(helperNeedsFullDiskAccess_, value, &MainViewModel::helperNeedsFullDiskAccessChanged);
}

bool MainViewModel::isCardTargetMissing(const std::string& destination) const {
    // All three must hold: a PiStorm target with destination "card" and no disk selected gives
    // true, while an emulator target gives false whatever the destination.
    return config_.hardware.targetPlatform != TargetPlatform::emulator && destination == "card" &&
           !selectedDiskID_;
}

void MainViewModel::setBuildEngines(std::vector<std::shared_ptr<NativeBuildEngine>> engines) {
    buildEngines_ = std::move(engines);
}

void MainViewModel::setBlankAmigaPartitionsEnabled(bool value) {
    assign(blankAmigaPartitionsEnabled_, value, &MainViewModel::blankAmigaPartitionsEnabledChanged);
}

void MainViewModel::setCurrentPartitionPrefix(const std::string& value) {
    assign(currentPartitionPrefix_, value, &MainViewModel::currentPartitionPrefixChanged);
}

void MainViewModel::setOutputNameIsAuto(bool value) {
    assign(outputNameIsAuto_, value, &MainViewModel::outputNameIsAutoChanged);
    // A command-line run changes the value for itself only and leaves the user's saved one alone.
    if (!isHeadless_)
        defaults_.setBool("emu68.outputNameIsAuto", value);
}

void MainViewModel::setAssetPackages(std::vector<AssetPackageOption> options) {
    assign(assetPackages_, options, &MainViewModel::assetPackagesChanged);
    if (isHeadless_)
        return;
    // Rebuilt from the whole list each time, so when nothing is ticked an empty selection is
    // saved.
    QStringList selected;
    for (const auto& option : assetPackages_)
        if (option.isSelected)
            selected << QString::fromStdString(option.id);
    ConfigPersistence::saveSelectedPackages(selected, defaults_);
}

void MainViewModel::refreshPartitionPrefix() {
    const std::string prefix = PartitionNamingDefaults::prefix(config_.hardware.targetPlatform, defaults_);
    // This runs on every change of the defaults, most of which need not concern the prefix;
    // stopping here avoids renumbering partitions for them.
    if (prefix == currentPartitionPrefix_)
        return;
    setCurrentPartitionPrefix(prefix);
    Configuration c = configuration();
    c.renumberPartitions(partitionNaming());
    setConfiguration(c);
    // Without partitions there is nothing to normalize and nothing to mirror.
    if (config_.partitions.amigaPartitions.empty())
        return;
    normalizePartitionInputs();
    applyTransferTargetDefault();
    // Taken afresh, because the two calls above may have changed the configuration; handing back
    // the earlier copy would undo their work.
    c = configuration();
    c.syncLegacyPartitionMirrors();
    setConfiguration(c);
}

PartitionNaming MainViewModel::partitionNaming() const {
    // The returned function holds a pointer to the defaults and not to this object, so it depends
    // only on the defaults staying alive. They are read at each call, so a prefix changed later is
    // used.
    UserDefaults* defaults = &defaults_;
    return [defaults](TargetPlatform platform, int64_t index) {
        return PartitionNamingDefaults::deviceName(platform, index, *defaults);
    };
}

// Answers 0 for a file that cannot be looked up, just as for an empty one, so a caller cannot tell
// the two apart. A symbolic link gives the size of its target.
int64_t fileSize(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return 0;
    return int64_t(st.st_size);
}

} // namespace Orvane
