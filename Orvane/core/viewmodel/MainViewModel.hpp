#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "Orvane/core/cardwrite/CardWriteConfirmRequest.hpp"
#include "Orvane/core/desktop/Disk.hpp"
#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/core/inputs/AssetPackageScan.hpp"
#include "Orvane/core/inputs/InstallMediaModel.hpp"
#include "Orvane/core/inputs/ROMValidator.hpp"
#include "Orvane/core/run/BuildController.hpp"
#include "Orvane/core/run/BuildLogModel.hpp"
#include "Orvane/core/run/BuildValidator.hpp"
#include "Orvane/core/settings/ConfigSettings.hpp"
#include "Orvane/core/settings/ProfileLoading.hpp"
#include "Orvane/core/updates/UpdateFeedChecker.hpp"
#include "buildkit/inspect/MediaValidator.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/model/BuildIssue.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"
#include "buildkit/packages/PackageResolver.hpp"

namespace Orvane {

class CardWriteFlow;
class CardWriteProgress;
class DiskService;
class FileDialogs;
class SecretStore;
class UserDefaults;
struct OpenPanelRequest;
struct SavePanelRequest;
using OrvaneCore::InstallMediaModel;
using OrvaneCore::ROMValidationResult;

// A service the build needs that this program does not have yet; what() names it.
class NotBuiltYet : public std::runtime_error {
public:
    explicit NotBuiltYet(const std::string& what)
        : std::runtime_error(what + " is not built yet in this version of Orvane.") {}
};

// What the build screen, the guided build and the command-line build share: the configuration in
// twelve separately observed sections, the input checks and findings, and the way from a build
// request through validation and preparation to the engine. Main thread only. Every tracked field
// ignores a write of an equal value and signals a different one.
class MainViewModel : public QObject, public ConfigSettingTarget {
    Q_OBJECT
public:
    using AssetPackageOption = OrvaneCore::AssetPackageOption;
    using Configuration = BuildKit::BuildConfiguration;
    using FileURL = BuildKit::FileURL;
    using LogHandler = std::function<void(const std::string&)>;

    // The settings and secrets the view model reads and, outside the command-line mode, writes.
    MainViewModel(bool isHeadless, UserDefaults& defaults, SecretStore& secrets, QObject* parent = nullptr);
    ~MainViewModel() override;

    bool isHeadless() const { return isHeadless_; }
    UserDefaults& userDefaults() const { return defaults_; }

    // ---- configuration ----
    const Configuration& configuration() const override { return config_; }
    // Stores only the sections that differ, then saves (outside the command-line mode).
    void setConfiguration(const Configuration& configuration) override;
    // `change` applied to the configuration in place, then saved and announced like
    // setConfiguration(): nothing is copied but the sections that changed. Should `change` throw,
    // the configuration is as it was.
    void editConfiguration(const std::function<void(Configuration&)>& change) override;

    const Configuration::Build& sectionBuild() const { return config_.build; }
    const Configuration::Hardware& sectionHardware() const { return config_.hardware; }
    const Configuration::Media& sectionMedia() const { return config_.media; }
    const Configuration::Output& sectionOutput() const { return config_.output; }
    const Configuration::Partitions& sectionPartitions() const { return config_.partitions; }
    const Configuration::Screen& sectionScreen() const { return config_.screen; }
    const Configuration::Network& sectionNetwork() const { return config_.network; }
    const Configuration::Packages& sectionPackages() const { return config_.packages; }
    const Configuration::System& sectionSystem() const { return config_.system; }
    const Configuration::Emu68& sectionEmu68() const { return config_.emu68; }
    const Configuration::Transfer& sectionTransfer() const { return config_.transfer; }
    const Configuration::Options& sectionOptions() const { return config_.options; }

    BuildKit::TargetPlatform targetPlatform() const { return config_.hardware.targetPlatform; }
    BuildKit::BuildMode buildMode() const { return config_.build.mode; }
    const FileURL& builtImageURL() const { return config_.output.builtImageURL; }
    const FileURL& adfFolderOverrideURL() const { return config_.media.adfFolderOverrideURL; }

    // ---- setters that keep the configuration consistent (the hardware pickers' setters are the
    // settings target's own) ----
    void setTargetPlatform(BuildKit::TargetPlatform value) override;
    void setInstallMediaVersionChoice(BuildKit::InstallMediaVersionChoice value) override;
    void setBuildMode(BuildKit::BuildMode value) override;
    void applyPicasso96Source(const FileURL& archive) override;
    void selectRoadshowFullArchive(const FileURL& archive) override;
    void setBuiltImageURL(const FileURL& image) override;
    void setAdfFolderOverrideURL(const FileURL& folder) override;
    void setUseUserFiles(bool value) override;
    void normalizePartitionInputs() override;
    void rescanInstallMedia() override;
    void refreshBoingBagStatus() override;

    // ---- derived values ----
    BuildKit::AmigaOSVersion effectiveAmigaOSVersion() const;
    // The chosen install medium is a CD image (by its extension, in any case).
    bool installMediaIsISO() const;
    // The layout of the configuration; an image size that does not fit 64 bits or is negative is
    // a blocking finding of its own.
    BuildKit::ResolvedPartitionLayout resolvedPartitionLayout() const;
    int64_t exchangePartitionMiB() const;
    bool usesBootManager() const;
    bool needsKickstartROM() const;
    std::optional<std::string> vampireKickstartNote() const;
    bool hasBootMenuPlan() const;
    // Whether the blank build needs the FastFileSystem handler from install media: asked of the
    // same rule the blank engines decline on.
    bool needsOSMediaForFileSystems() const;
    std::optional<std::string> a314Summary() const;
    Configuration hardwareOnlyConfiguration() const;
    BuildKit::PackageResolver packageResolver() const;
    // The package list of the package screens: what the network stack and target offer, by group,
    // with the user's own packages.
    std::vector<std::pair<std::string, std::vector<BuildKit::PackageInstall>>> packageGroups() const;
    // All that packageGroups() is worked out from: while these stay equal, so do its groups.
    struct PackageGroupsInputs {
        BuildKit::NetworkStack networkStack;
        bool emulator;
        uint64_t customPackagesRevision;
        std::shared_ptr<const std::vector<BuildKit::PackageInstall>> catalog;
        bool operator==(const PackageGroupsInputs&) const = default;
    };
    PackageGroupsInputs packageGroupsInputs() const;

    // ---- the fields the build screen's controls bind to ----
    // Each write is one round trip through the configuration unless said otherwise; the main
    // window's sections and the guided build use the same ones, so an edit has the same effects
    // in both.
    const BuildKit::WiFiConfig& wifiConfig() const { return config_.network.wifiConfig; }
    void setWifiConfig(const BuildKit::WiFiConfig& value);
    int64_t wbColorDepth() const { return config_.screen.wbColorDepth; }
    void setWbColorDepth(int64_t depth);
    bool backdropEnabled() const { return config_.screen.backdropEnabled; }
    void setBackdropEnabled(bool enabled);
    const BuildKit::UnicamSettings& unicamSettings() const { return config_.screen.unicamSettings; }
    void setUnicamSettings(const BuildKit::UnicamSettings& value);
    bool emulatorEnableRTG() const { return config_.hardware.emulatorEnableRTG; }
    // Switching RTG on at 4 colours gives 8, then the screen is kept valid for the hardware.
    void setEmulatorRTG(bool enabled);
    // The screen-mode pickers' write: the mode, then (a second round trip) the mark that the user
    // chose it, also when it was already the mode. Nothing is normalised.
    void selectScreenMode(const std::string& modeID);
    // "Use automatic name": back to the automatic output name, made afresh.
    void useAutomaticOutputName();

    // ---- choices that the simple-mode defaults leave alone ----
    // A value the user sets through these (in a section or a page of the guided build) stays as
    // chosen when a simple-mode build fills in its defaults, until the configuration is replaced
    // (a profile loaded, the saved paths cleared). The marks of values kept between runs are kept
    // in the user defaults.
    enum class UserChoice { networkStack, locales, picasso96Archive, keyFiles };
    bool hasUserChoice(UserChoice choice) const;
    void setNetworkStack(BuildKit::NetworkStack stack);
    // Adds or removes one AmigaOS locale, then rescans the install media.
    void setLocaleSelected(const std::string& localeID, bool selected);
    // The user's own Picasso96 archive (none clears it); a chosen one drops the shareware package.
    void setIcompP96Archive(const FileURL& archive);
    void setIBrowseKeyFile(const FileURL& file);
    void setGoVDKeyFile(const FileURL& file);
    // Marks a choice the user made another way (the stack a chosen full Roadshow archive selects).
    void noteUserChoice(UserChoice choice);
    // What simple mode does not ask for (the assets folder, the host's locale, the network stack,
    // no Picasso96 archive or key files), filled in only where the user has not chosen.
    void applySimpleModeDefaults();

    // ---- readiness and validation ----
    bool canStartBuild() const;
    std::vector<std::string> missingInputs() const;
    FileURL selectedImageURL() const;
    static std::string missingInputsMessage(const std::vector<std::string>& names);
    static std::string errorCountMessage(int64_t count);
    // The same count for a build without a window, whose findings are printed above it.
    static std::string errorCountLine(int64_t count);
    // The validation pass of the Build button (false), the guided build (true) and the command line.
    void build(bool startImmediately);
    // Every finding of the check before a build, in one order for all who show them: the window's
    // build summary, the guided build's review and the command line. Reads the Kickstart afresh.
    std::vector<BuildKit::BuildIssue> preflightFindings();
    std::optional<BuildKit::BuildIssue> enginePreflightIssue() const;
    // The validator filled with the 44 inputs of the current state.
    BuildValidator makeBuildValidator() const;
    // Its inputs for what would fail after the image is made: the folders and disks the build
    // reads, the handler its layout needs, the downloads it cannot go without, the room it takes.
    void fillHalfWayInputs(BuildValidator& validator, const BuildKit::PackageResolver& resolver) const;
    // Throws the first finding of notEnoughRoom for the settings as they stand in the build (its
    // packages staged); nothing when the disks have room or the engine cannot tell. On the
    // build's thread.
    static void refuseWithoutRoom(const BuildKit::BuildSettings& settings,
                                  const std::vector<std::shared_ptr<BuildKit::NativeBuildEngine>>& engines);
    // What the build writes on each disk, asked of its engine over the settings it will have.
    void fillRoomInputs(BuildValidator& validator, const BuildKit::PackageResolver& resolver,
                        BuildKit::BuildEnvironment environment) const;
    bool updateADFAvailable() const;

    // ---- output names ----
    bool outputNameIsAuto() const { return outputNameIsAuto_; }
    void setOutputNameIsAuto(bool value);
    void refreshAutoOutputName();
    void adoptAutoOutputNameIfMatching();
    void scheduleAutoOutputNameRefresh();

    // ---- partitions ----
    void applyTransferTargetDefault();
    void scheduleAutoSize();
    std::vector<BuildKit::AmigaPartition> autoSizedPartitions(bool strict);
    std::vector<BuildKit::PartitionContentMapping> partitionContentMappings() const;
    std::vector<BuildKit::PartitionContentMapping> preparePartitionsForBuild();
    void checkBlankPartitionSources();
    int64_t autoSizeGeneration() const { return autoSizeGeneration_; }

    // ---- packages ----
    const std::vector<AssetPackageOption>& assetPackages() const { return assetPackages_; }
    void setAssetPackages(std::vector<AssetPackageOption> options);
    void refreshAssetPackages();
    const std::vector<BuildKit::CustomPackageDefinition>& customPackages() const { return customPackages_; }
    // Goes up whenever the user's own packages are read again, so that a view listing them can
    // tell whether its list is current without comparing every package.
    uint64_t customPackagesRevision() const { return customPackagesRevision_; }
    std::vector<BuildKit::PackageInstall> selectedPackageInstalls(const std::set<std::string>& ids) const;
    // The packages of the plan whose archives a build downloads.
    std::vector<BuildKit::PackageInstall> packageDownloads(const BuildKit::ResolvedBuildPlan& plan) const;
    // The packages of the plan as the build's record and its summary name them: by the name the
    // user chose them by, with the archive the steps name them by, and for one another package
    // brought in, the names of the packages that need it.
    std::vector<BuildKit::BuildOutcome::Package>
    outcomePackages(const BuildKit::ResolvedBuildPlan& plan) const;
    // The folder of the user's own input tables, read before the shipped ones.
    static std::filesystem::path inputFilesFolder();
    // The catalog packages the package list a build would read now cannot install.
    std::set<std::string> packagesWithoutInstallRows() const;
    // The packages the community switch ticked that were not ticked before: turning it off takes
    // back these alone, so what the user ticked by hand stays.
    std::set<std::string>& communitySwitchTicks() { return communitySwitchTicks_; }

    // ---- secrets ----
    void rememberWiFiPassword();
    // Fills an empty Wi-Fi password of the configuration from the secret store; the network name
    // when it stays empty although a network is named.
    std::optional<std::string> fillWiFiPasswordFromSecrets();
    // The same for the windows: the keychain is asked on a worker (it may wait for its user), and
    // its answer fills the field only while it still names that network and is empty.
    void fillWiFiPasswordFromSecretsLater();
    // Looks up the computer's saved password of the network; a found one is taken only while the
    // field still names that network. The outcome is logged, never the password.
    void importMacWiFiPassword(const std::string& ssid);

    // ---- profiles ----
    BuildProfile makeBuildProfile(const std::string& name) const;
    void saveProfile(const std::filesystem::path& file);
    void loadProfile(const std::filesystem::path& file);
    void applyProfile(const BuildProfile& profile);
    // Reads and applies a profile; every failure is thrown with a description for the user.
    void loadProfileForCommandLine(const std::filesystem::path& file);
    // Hands the lines logged so far to the live log handler at once: a command-line build that
    // ends before building (a refusal) says what loading the profile found.
    void handOnLoggedLines();
    // Turns the event loop until the install-media scan and identification under way have come
    // back: the check before a build then reads what the window shows once it has looked (the
    // disks found, the release they are), not what was known before they were read.
    void awaitInputScans();

    // ---- actions ----
    void useBuiltImage();
    void clearInstallMedia();
    void cancel();
    void chooseADFFolder(const FileURL& folder);
    void refreshMediaStatus();
    // Identifies the chosen install medium off the main thread; the newest request's result is
    // applied, then the media are rescanned.
    void validateInstallMedia(const std::filesystem::path& media);
    void applyMediaValidation(const BuildKit::MediaValidationResult& result,
                              BuildKit::AmigaOSVersion detectedVersion);
    // Without a CD image, the ADF folder is the install medium: the release its disks' names
    // reveal is the detected one, and a changed effective version scans the folder again for it.
    // True when a scan for the release found follows.
    bool applyFolderVersion(BuildKit::AmigaOSVersion found);
    void clearSavedPaths();
    // The custom-package store changed: forget selections of custom packages that are gone.
    void customPackagesDidChange();
    std::set<std::string> dockCandidatePackageIDs() const;
    bool canWriteSelectedImage() const;
    // The image goes to the chosen card after the build: a target other than the emulator and the
    // build destination "card", or a card named on the command line.
    bool buildsToCard() const;
    // Reads the chosen Kickstart ROM again when it is not the file last checked.
    void refreshROMValidation();

    // ---- card writing ----
    // "Write to Card" of the flash-existing mode: checks, asks, writes; returns at once.
    void flashSelectedImage();
    // After a successful build, on the build's thread: false when the card was the destination
    // and the image did not reach it.
    bool writeImageToCardAfterBuild(std::stop_token stop);
    // The question the confirmation sheet shows while a card write waits for the user's word.
    const std::optional<CardWriteConfirmRequest>& pendingCardWriteConfirm() const {
        return pendingCardWriteConfirm_;
    }
    void setPendingCardWriteConfirm(const std::optional<CardWriteConfirmRequest>& request);
    // The sheet's answer (true: erase and write); a second answer to one question changes nothing.
    void resolveCardWriteConfirm(bool answer);
    // The card named on the command line (--card): it is this run's destination and its
    // confirmation; nothing is unmounted or mounted for it.
    const std::optional<Disk>& commandLineCard() const { return commandLineCard_; }
    void setCommandLineCard(const std::optional<Disk>& card) { commandLineCard_ = card; }
    // How cards are opened, unmounted and mounted; the system's unless a test sets another.
    const DeviceAccessEnvironment& deviceAccessEnvironment() const;
    void setDeviceAccessEnvironment(DeviceAccessEnvironment environment) {
        deviceAccess_ = std::move(environment);
    }
    // The lister of the disk list, also asked again before a card is written.
    std::shared_ptr<DiskService> diskService();

    struct AmigaLocale {
        std::string id, displayName, adfPrefix;
        bool operator==(const AmigaLocale&) const = default;
    };
    static const std::vector<AmigaLocale>& amigaLocales();
    // The AmigaOS locale of the host's language, for the simple-mode defaults.
    static std::optional<std::string> amigaLocaleForLanguage(const std::string& languageCode);

    // ---- build execution ----
    struct PreparedBuildExecution {
        std::filesystem::path builtImageURL;
        std::filesystem::path assetsRootURL;
        std::chrono::system_clock::time_point buildStartTime;
    };
    PreparedBuildExecution prepareBuildExecution();
    // The build summary's confirm action: starts the prepared build and returns while it runs.
    void confirmBuild();
    // Runs the prepared build to its end on this thread's event loop; throws what the build threw.
    // Answers whether the image also reached its destination (the card, when that is one).
    bool runBuildToCompletion();

    // ---- state ----
    const std::optional<std::string>& buildError() const { return buildError_; }
    void setBuildError(std::optional<std::string> value);
    // Whether buildError is what a build that ran ended with, rather than why a start or a choice
    // was refused.
    bool buildErrorEndedABuild() const { return buildErrorEndedABuild_; }
    const std::vector<BuildKit::BuildIssue>& buildIssues() const { return buildIssues_; }
    bool showBuildSummary() const { return showBuildSummary_; }
    void setShowBuildSummary(bool value);
    BuildKit::AmigaOSVersion detectedAmigaOSVersion() const { return detectedAmigaOSVersion_; }
    void setDetectedAmigaOSVersion(BuildKit::AmigaOSVersion value);
    bool blankAmigaPartitionsEnabled() const { return blankAmigaPartitionsEnabled_; }
    const std::string& currentPartitionPrefix() const { return currentPartitionPrefix_; }
    const std::optional<ROMValidationResult>& romValidationResult() const { return romValidationResult_; }
    void setRomValidationResult(std::optional<ROMValidationResult> value);
    const std::optional<BuildKit::MediaValidationResult>& mediaValidationResult() const {
        return mediaValidationResult_;
    }
    void setMediaValidationResult(std::optional<BuildKit::MediaValidationResult> value);
    const FileURL& imageURL() const { return imageURL_; }
    void setImageURL(const FileURL& value);
    bool isSimpleMode() const { return isSimpleMode_; }
    void setIsSimpleMode(bool value);
    bool isRunning() const { return isRunning_; }
    // A card write or another long disk operation runs; marks the selected disk busy meanwhile.
    void setIsRunning(bool value);
    // The card write that follows a build (and shows in its progress strip).
    CardWriteProgress& cardWriteProgress() const { return *cardWriteProgress_; }
    // What the last update check found; the software updater keeps it current.
    const UpdateStatus& updateStatus() const { return updateStatus_; }
    void setUpdateStatus(const UpdateStatus& value);
    // The disk helper asked to be allowed to open cards without asking each time.
    bool helperNeedsFullDiskAccess() const { return helperNeedsFullDiskAccess_; }
    void setHelperNeedsFullDiskAccess(bool value);
    // The build goes to a card (destination "card", a target other than the emulator) and no
    // disk is chosen.
    bool isCardTargetMissing(const std::string& destination) const;
    // The engines a build is offered to, in order; the built-in ones unless a test sets others.
    void setBuildEngines(std::vector<std::shared_ptr<BuildKit::NativeBuildEngine>> engines);
    const std::optional<std::string>& selectedDiskID() const { return selectedDiskID_; }
    void setSelectedDiskID(const std::optional<std::string>& value);
    bool isBuilding() const { return build_->isBuilding(); }
    // A build's packages are being downloaded, and the line that says so.
    bool isDownloadingAminet() const { return isDownloadingAminet_; }
    const std::optional<std::string>& aminetDownloadStatus() const { return aminetDownloadStatus_; }
    BuildController& buildController() const { return *build_; }
    BuildLogModel& log() const { return *log_; }
    InstallMediaModel& media() { return *media_; }
    const InstallMediaModel& media() const { return *media_; }
    void setLiveLogHandler(LogHandler handler) { liveLogHandler_ = std::move(handler); }
    // Every message line of the view model; callable from any thread.
    void appendLog(const std::string& line);

    // ---- disk list and file choosers ----
    const std::vector<Disk>& disks() const { return disks_; }
    bool isRefreshingDisks() const { return isRefreshingDisks_; }
    bool onlyExternal() const { return onlyExternal_; }
    void setOnlyExternal(bool value);
    const std::optional<std::string>& lastError() const { return lastError_; }
    void setLastError(std::optional<std::string> value);
    // The lister of refreshDisks (lsblk unless set).
    void setDiskService(std::shared_ptr<DiskService> service) { diskService_ = std::move(service); }
    // Lists the disks off the main thread; asked again while one runs, does nothing.
    void refreshDisks();
    // The panels the choosers show; without them a chooser only clears its message field.
    void setFileDialogs(std::shared_ptr<FileDialogs> dialogs) { fileDialogs_ = std::move(dialogs); }
    void chooseImageToFlash();
    void chooseInstallMedia();
    void chooseKickstartROM();
    void chooseBoingBag1();
    void chooseBoingBag2();
    void chooseRoadshowFull();
    void chooseRoadshowDemo();
    void chooseWHDLoadKickstartsFolder();
    void chooseOutputImage();
    // Stores the image chosen in the output panel; answers, without storing it, why a folder that
    // takes no new file was refused (also the build error and the output folder note).
    std::optional<std::string> applyChosenOutputImage(const std::filesystem::path& image,
                                                      const std::string& suggestedName);
    // Why no image can be written where the output points, or why the folder last chosen for it was
    // refused; shown beside the output row. Worked out again whenever the output changes.
    const std::optional<std::string>& outputFolderNote() const { return outputFolderNote_; }
    // Identifies the ROM off the main thread, then applies the result here.
    void validateKickstartROM(const std::filesystem::path& rom);
    void applyROMValidation(const ROMValidationResult& result);

signals:
    void sectionBuildChanged();
    void sectionHardwareChanged();
    void sectionMediaChanged();
    void sectionOutputChanged();
    void sectionPartitionsChanged();
    void sectionScreenChanged();
    void sectionNetworkChanged();
    void sectionPackagesChanged();
    void sectionSystemChanged();
    void sectionEmu68Changed();
    void sectionTransferChanged();
    void sectionOptionsChanged();
    void buildErrorChanged();
    void outputFolderNoteChanged();
    void buildIssuesChanged();
    void showBuildSummaryChanged();
    void outputNameIsAutoChanged();
    void detectedAmigaOSVersionChanged();
    void blankAmigaPartitionsEnabledChanged();
    void currentPartitionPrefixChanged();
    void assetPackagesChanged();
    void romValidationResultChanged();
    void mediaValidationResultChanged();
    void imageURLChanged();
    void selectedDiskIDChanged();
    void isSimpleModeChanged();
    void isDownloadingAminetChanged();
    void aminetDownloadStatusChanged();
    // One refresh of the automatic output name ran (queued refreshes coalesce into one).
    void autoOutputNameRefreshed();
    void disksChanged();
    void isRefreshingDisksChanged();
    void onlyExternalChanged();
    void lastErrorChanged();
    void isRunningChanged();
    void updateStatusChanged();
    void helperNeedsFullDiskAccessChanged();
    void pendingCardWriteConfirmChanged();

private:
    template <class T> bool assign(T& field, const T& value, void (MainViewModel::*changed)());
    void startUp();
    void loadPersistedSettings();
    void setBuildError(std::optional<std::string> value, bool endedABuild);
    void setOutputFolderNote(std::optional<std::string> value);
    // The build mode, target or interface mode changed: an error line and the findings of the
    // last pre-flight no longer speak of the build that would now run.
    void dropPreflightFindings();
    // The output panel was closed without a choice.
    void outputPanelDismissed();
    // The note under the output path says what holds for the output as it is now.
    void noteOutputFolder();
    // Saves what differs from the configuration last announced, then signals each section that
    // changed; `announced_` follows section by section.
    void announceConfiguration();
    template <class Section>
    void announceSection(Section Configuration::*section, void (MainViewModel::*changed)());
    void handleLogLine(const std::string& line);
    void refreshPartitionPrefix();
    BuildKit::PartitionNaming partitionNaming() const;
    void applySizedPartitions(const std::vector<BuildKit::AmigaPartition>& sized);
    void scanUserFiles();
    void forgetUserChoices();
    void setBlankAmigaPartitionsEnabled(bool value);
    void setCurrentPartitionPrefix(const std::string& value);
    // Everything of a started build that reads or changes the view model, on the main thread;
    // gives the work for the build's thread. Throws what ends the build before the engine.
    BuildController::BuildStep prepareBuildWork(const PreparedBuildExecution& prepared);
    // What follows a successful build on its thread: the card write when one is due.
    BuildController::DeliverStep makeDeliverStep();
    void removeStalePackageStagingFolders();
    // An output in a folder that does not exist or takes no new file, or that is one of the chosen
    // input files.
    std::optional<BuildKit::BuildIssue> outputProblem() const;
    // The saved tokens this build needs that the keychain has not given: still being read (a build
    // now would go without them), or not read, which asks the keychain again. A build that needs no
    // token, or has one typed, finds none.
    std::vector<BuildKit::BuildIssue> keychainProblems();
    // Follows the secret rows' keychain reads: those not answered yet, and the last that failed.
    ConfigSetting::KeychainAsks tokenReads();
    // What the window says of an output whose folder takes no new file, `reason` the system's.
    static std::string outputFolderRefusal(const std::filesystem::path& output, const std::string& reason);
    BuildKit::BuildEnvironment makeEnvironment(const std::filesystem::path& image,
                                               const std::filesystem::path& assets,
                                               BuildKit::ResolvedBuildPlan plan) const;
    void logPicasso96Notes();
    void setIsDownloadingAminet(bool value);
    void setAminetDownloadStatus(const std::optional<std::string>& value);
    // The copy of the shipped Assets folder in the data folder, made or refreshed; nothing when
    // none is shipped or the copy failed, which assetsCopyFailure_ then tells.
    std::optional<std::filesystem::path> bootstrapAssets();

    bool isHeadless_;
    // Why the shipped Assets folder could not be copied, naming the file, when it could not.
    std::optional<std::string> assetsCopyFailure_;
    UserDefaults& defaults_;
    SecretStore& secrets_;
    struct TokenRead {
        int pending = 0;
        std::optional<SecretRead> failure; // the last answer, when it gave no token
    };
    std::map<QString, TokenRead> tokenReads_; // by keychain account
    Configuration config_;
    // The configuration as last saved and signalled: what an edit is compared against.
    Configuration announced_;

    bool autoOutputNameRefreshScheduled_ = false;
    std::optional<std::string> buildError_;
    bool buildErrorEndedABuild_ = false;
    std::optional<std::string> outputFolderNote_;
    std::vector<BuildKit::BuildIssue> buildIssues_;
    // What the last loaded profile holds that this version does not read.
    std::vector<BuildKit::UnknownProfileKey> unknownProfileKeys_;
    bool showBuildSummary_ = false;
    FileURL imageURL_;
    bool isRunning_ = false;
    bool isDownloadingAminet_ = false;
    std::optional<std::string> aminetDownloadStatus_;
    std::optional<std::string> selectedDiskID_;
    BuildLogModel* log_;
    BuildController* build_;
    bool isNormalizingPartitionInputs_ = false;
    // The detected version came from the ADF folder's names, not from a CD image.
    bool versionFromFolder_ = false;
    std::optional<ROMValidationResult> romValidationResult_;
    FileURL romValidatedURL_;
    std::optional<BuildKit::MediaValidationResult> mediaValidationResult_;
    int64_t mediaValidationGeneration_ = 0;
    // Identifications of the install media started and not yet back on the main thread.
    int64_t identificationsUnderWay_ = 0;
    BuildKit::AmigaOSVersion detectedAmigaOSVersion_ = BuildKit::AmigaOSVersion::unknown;
    bool blankAmigaPartitionsEnabled_ = false;
    // The layout of the mode not in use (blank when building bootable, bootable when building
    // blank), taken back when that mode is chosen again; none until the first switch and after a
    // profile, which brings its own layout.
    struct ModeLayout {
        std::vector<BuildKit::AmigaPartition> partitions;
        std::string transferTarget;
    };
    std::optional<ModeLayout> otherModeLayout_;
    std::unique_ptr<InstallMediaModel> media_;
    std::vector<BuildKit::CustomPackageDefinition> customPackages_;
    uint64_t customPackagesRevision_ = 0;
    std::string aminetPicasso96PackageID_ = BuildKit::PackageResolver::aminetPicasso96PackageID;
    bool isSimpleMode_ = true;
    std::set<std::string> communitySwitchTicks_;
    // The network stack is not kept between runs, so neither is the mark that the user chose it.
    bool networkStackChosen_ = false;
    bool outputNameIsAuto_ = true;
    std::string currentPartitionPrefix_;
    LogHandler liveLogHandler_;
    int64_t autoSizeGeneration_ = 0;
    std::vector<AssetPackageOption> assetPackages_;
    int64_t userFilesScanGeneration_ = 0;
    std::vector<QMetaObject::Connection> observations_;

    // Disk list and file choosers.
    using ChoiceAction = std::function<void(MainViewModel&, const std::filesystem::path&)>;
    void showChooser(const OpenPanelRequest& request, ChoiceAction apply, std::string logPrefix);
    void showOutputPanel(const SavePanelRequest& request, const std::string& extension,
                         const std::string& suggestedName);
    std::vector<Disk> disks_;
    bool isRefreshingDisks_ = false;
    bool onlyExternal_ = true;
    std::optional<std::string> lastError_;
    std::shared_ptr<DiskService> diskService_;
    std::shared_ptr<FileDialogs> fileDialogs_;

    CardWriteProgress* cardWriteProgress_ = nullptr;
    UpdateStatus updateStatus_{UpdateStatus::Kind::upToDate, {}, {}, {}};
    bool helperNeedsFullDiskAccess_ = false;
    std::vector<std::shared_ptr<BuildKit::NativeBuildEngine>> buildEngines_;
    std::optional<CardWriteConfirmRequest> pendingCardWriteConfirm_;
    std::optional<Disk> commandLineCard_;
    mutable std::optional<DeviceAccessEnvironment> deviceAccess_;
    std::unique_ptr<CardWriteFlow> cardWriteFlow_;
};

template <class T> bool MainViewModel::assign(T& field, const T& value, void (MainViewModel::*changed)()) {
    if (field == value)
        return false;
    field = value;
    emit(this->*changed)();
    return true;
}

// The size of a file in bytes; 0 when it cannot be read.
int64_t fileSize(const std::filesystem::path& file);

} // namespace Orvane
