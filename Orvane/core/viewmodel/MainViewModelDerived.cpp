// Derived values of the view model and the setters that keep the configuration consistent.

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <thread>
#include <utility>

#include "Orvane/core/inputs/AssetsBootstrapper.hpp"
#include "Orvane/core/inputs/BuildInputFiles.hpp"
#include "Orvane/core/inputs/UserFiles.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/secrets/WiFiPasswordLookup.hpp"
#include "Orvane/core/settings/ConfigPersistence.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/BlankPartitionSources.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/ImageNaming.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/PartitionNaming.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using namespace BuildKit;

// ---- derived values ----

bool MainViewModel::installMediaIsISO() const {
    const auto& url = config_.media.installMediaURL;
    return url && OrvaneCore::lowerExtension(url->filename().string()) == "iso";
}

AmigaOSVersion MainViewModel::effectiveAmigaOSVersion() const {
    return config_.effectiveInstallMediaVersion(detectedAmigaOSVersion_);
}

ResolvedPartitionLayout MainViewModel::resolvedPartitionLayout() const {
    ResolvedPartitionLayout layout = config_.resolvePartitionLayout();
    // A hostile profile can ask for less than nothing; never let that pass as a layout.
    const auto bytes = config_.checkedTotalImageBytes();
    if (bytes && *bytes < 0)
        layout.issues.push_back({IssueSeverity::error, "Size out of range",
                                 "The image size minus the size reduction is below zero."});
    return layout;
}

int64_t MainViewModel::exchangePartitionMiB() const {
    return config_.exchangeMiB();
}

bool MainViewModel::usesBootManager() const {
    switch (config_.build.mode) {
    case BuildMode::buildBlank:
        return true;
    case BuildMode::flashExisting:
        return false;
    case BuildMode::buildBootable:
        break;
    }
    return config_.options.bootManagerEnabled;
}

bool MainViewModel::needsKickstartROM() const {
    switch (config_.hardware.targetPlatform) {
    case TargetPlatform::pistorm:
        return true;
    case TargetPlatform::emulator:
        return false;
    case TargetPlatform::classic:
        break;
    }
    if (config_.build.mode == BuildMode::buildBlank)
        return false;
    switch (config_.hardware.classicAccelerator) {
    case ClassicAccelerator::aca1221:
    case ClassicAccelerator::aca1232:
    case ClassicAccelerator::aca1233n:
    case ClassicAccelerator::aca1234:
        return true;
    default:
        return false;
    }
}

std::optional<std::string> MainViewModel::vampireKickstartNote() const {
    const auto& h = config_.hardware;
    if (h.targetPlatform != TargetPlatform::classic || config_.build.mode == BuildMode::buildBlank)
        return std::nullopt;
    if (h.classicAccelerator != ClassicAccelerator::mc68080 &&
        h.classicRTGCard != ClassicRTGCard::vampireSAGA)
        return std::nullopt;
    if (!config_.options.vampireApolloTools || config_.media.kickstartURL)
        return std::nullopt;
    return localized("No ROM selected — the image will ship the Apollo tools without SYS:Apollo/kick.rom "
                     "(fine if your Vampire already has a Kickstart flashed).");
}

bool MainViewModel::hasBootMenuPlan() const {
    return config_.build.mode == BuildMode::buildBlank && config_.bootMenuPlan().has_value();
}

bool MainViewModel::needsOSMediaForFileSystems() const {
    if (config_.build.mode != BuildMode::buildBlank)
        return false;
    if (hasBootMenuPlan())
        return true;
    // The engines need install media only for the FastFileSystem handler they must register;
    // asking their own rule keeps the build screen from demanding media a build never reads.
    // A layout the engine cannot plan is refused with its own findings; asking for media then
    // would only hide them behind a request the user cannot satisfy.
    if (resolvedPartitionLayout().hasBlockingIssues())
        return false;
    BuildEnvironment environment;
    environment.builtImageURL = config_.output.builtImageURL.value_or(fs::path("/dev/null"));
    return NativeBuildCore::needsFastFileSystemHandler(
               config_.makeBuildSettings(environment, detectedAmigaOSVersion_))
        .value_or(false);
}

std::optional<std::string> MainViewModel::a314Summary() const {
    if (!config_.options.a314ConfigEnabled)
        return std::nullopt;
    const std::string address = trimmed(config_.options.a314ClockportAddress, TrimSet::spacesAndNewlines);
    const std::string irq = trimmed(config_.options.a314Interrupt, TrimSet::spacesAndNewlines);
    std::vector<std::string> parts;
    if (!address.empty())
        parts.push_back("Clockport " + address);
    if (!irq.empty())
        parts.push_back("IRQ " + irq);
    if (parts.empty())
        return std::nullopt;
    return parts.size() == 1 ? parts[0] : parts[0] + ", " + parts[1];
}

namespace {

// The sections neither derived configuration takes from the view model.
void setFixedSections(BuildConfiguration& c) {
    c.output = {};
    c.partitions = BuildConfiguration::Partitions{};
    c.system = BuildConfiguration::System{};
    c.emu68 = BuildConfiguration::Emu68{};
    c.options = BuildConfiguration::Options{};
}

} // namespace

MainViewModel::Configuration MainViewModel::hardwareOnlyConfiguration() const {
    Configuration c;
    setFixedSections(c);
    c.build = {};
    c.hardware = config_.hardware;
    c.media = {};
    c.screen = config_.screen;
    c.network = {};
    c.packages = {};
    c.transfer = {};
    return c;
}

PackageResolver MainViewModel::packageResolver() const {
    Configuration c = config_;
    setFixedSections(c);
    std::vector<PackageResolver::AssetPackage> assets;
    for (const auto& option : assetPackages_)
        assets.push_back({option.id, option.isSelected});
    return PackageResolver(std::move(c), std::move(assets), customPackages_, detectedAmigaOSVersion_);
}

// ---- setters ----

void MainViewModel::setTargetPlatform(TargetPlatform value) {
    Configuration c = configuration();
    c.hardware.targetPlatform = value;
    setConfiguration(c);
    setCurrentPartitionPrefix(PartitionNamingDefaults::prefix(value, defaults_));
    c = configuration();
    c.renumberPartitions(partitionNaming());
    setConfiguration(c);
    if (!config_.partitions.amigaPartitions.empty()) {
        normalizePartitionInputs();
        applyTransferTargetDefault();
        c = configuration();
        c.syncLegacyPartitionMirrors();
        setConfiguration(c);
    }
    normalizePartitionInputs();
    if (const auto matching = config_.imageURLMatchingPlatform())
        setBuiltImageURL(*matching);
    c = configuration();
    c.dropPackagesExcludedByEmulatorProfile();
    setConfiguration(c);
}

void MainViewModel::setInstallMediaVersionChoice(InstallMediaVersionChoice value) {
    if (config_.media.installMediaVersionChoice == value)
        return;
    Configuration c = configuration();
    c.media.installMediaVersionChoice = value;
    setConfiguration(c);
    rescanInstallMedia();
    if (config_.media.useUserFiles)
        scanUserFiles();
}

void MainViewModel::setBuildMode(BuildMode value) {
    if (config_.build.mode == value)
        return;
    Configuration c = configuration();
    const bool crossesBlank = (c.build.mode == BuildMode::buildBlank) != (value == BuildMode::buildBlank);
    c.build.mode = value;
    // A blank image and a bootable one are laid out for different ends: each keeps its own layout,
    // so what one mode makes of the partitions never reaches the other.
    bool restored = false;
    if (crossesBlank) {
        ModeLayout leaving{c.partitions.amigaPartitions, c.transfer.transferTargetPartitionName};
        if (otherModeLayout_) {
            c.partitions.amigaPartitions = std::move(otherModeLayout_->partitions);
            c.transfer.transferTargetPartitionName = std::move(otherModeLayout_->transferTarget);
            // The platform or its naming may have changed while the layout waited.
            c.renumberPartitions(partitionNaming());
            restored = true;
        }
        otherModeLayout_ = std::move(leaving);
        ++autoSizeGeneration_; // a sizing of the layout left behind must not land on this one
    }
    setConfiguration(c);
    setBlankAmigaPartitionsEnabled(value == BuildMode::buildBlank);
    if (restored) {
        normalizePartitionInputs();
        applyTransferTargetDefault();
        c = configuration();
        c.syncLegacyPartitionMirrors();
        setConfiguration(c);
    } else if (value == BuildMode::buildBlank) {
        c = configuration();
        const bool changed = c.applyBlankModePFS3Defaults();
        setConfiguration(c);
        if (changed) {
            normalizePartitionInputs();
            applyTransferTargetDefault();
            c = configuration();
            c.syncLegacyPartitionMirrors();
            setConfiguration(c);
        }
    }
    if (value != BuildMode::flashExisting) {
        rescanInstallMedia();
        if (config_.media.useUserFiles)
            scanUserFiles();
    }
}

void MainViewModel::applyPicasso96Source(const FileURL& archive) {
    Configuration c = configuration();
    c.selectIcompP96Archive(archive, aminetPicasso96PackageID_);
    setConfiguration(c);
}

void MainViewModel::selectRoadshowFullArchive(const FileURL& archive) {
    Configuration c = configuration();
    c.selectRoadshowFullArchive(archive);
    setConfiguration(c);
}

void MainViewModel::setBuiltImageURL(const FileURL& image) {
    Configuration c = configuration();
    c.output.builtImageURL = image;
    setConfiguration(c);
    BuildActivityState::shared().setLastBuiltImageURL(config_.output.builtImageURL);
}

void MainViewModel::setAdfFolderOverrideURL(const FileURL& folder) {
    if (config_.media.adfFolderOverrideURL == folder)
        return;
    Configuration c = configuration();
    c.media.adfFolderOverrideURL = folder;
    setConfiguration(c);
    rescanInstallMedia();
}

void MainViewModel::setUseUserFiles(bool value) {
    Configuration c = configuration();
    c.media.useUserFiles = value;
    setConfiguration(c);
    if (value)
        scanUserFiles();
}

void MainViewModel::normalizePartitionInputs() {
    // Observers of a normalised write may ask again; the one running already covers them.
    if (isNormalizingPartitionInputs_)
        return;
    isNormalizingPartitionInputs_ = true;
    Configuration c = configuration();
    const bool changed = c.normalizePartitionInputs();
    setConfiguration(c);
    if (changed) {
        applyTransferTargetDefault();
        c = configuration();
        c.syncLegacyPartitionMirrors();
        setConfiguration(c);
    }
    isNormalizingPartitionInputs_ = false;
}

// ---- install media and user files ----

void MainViewModel::rescanInstallMedia() {
    media_->reset();
    if (config_.build.mode == BuildMode::buildBlank) {
        media_->cancelScan();
        return;
    }
    const AmigaOSVersion version = effectiveAmigaOSVersion();
    if (version == AmigaOSVersion::v39) {
        media_->cancelScan();
        refreshBoingBagStatus();
        return;
    }
    InstallMediaModel::ScanRequest request;
    request.isoURL = installMediaIsISO() ? config_.media.installMediaURL : std::nullopt;
    request.adfDirectoryURL = config_.media.adfFolderOverrideURL;
    if (!request.isoURL && !request.adfDirectoryURL) {
        media_->cancelScan();
        if (versionFromFolder_)
            applyFolderVersion(AmigaOSVersion::unknown);
        return;
    }
    request.locales = config_.system.selectedLocales;
    request.version = version;
    QPointer<MainViewModel> self(this);
    const bool folderIsTheMedium = !request.isoURL;
    media_->startScan(
        request,
        [self](const std::string& line) {
            if (self)
                self->appendLog(line);
        },
        // A version the user picked is not undetected.
        [self] {
            return self &&
                   self->config_.media.installMediaVersionChoice == InstallMediaVersionChoice::auto_ &&
                   self->detectedAmigaOSVersion_ == AmigaOSVersion::unknown;
        },
        [self, folderIsTheMedium](AmigaOSVersion found) {
            return self && folderIsTheMedium && self->applyFolderVersion(found);
        });
}

bool MainViewModel::applyFolderVersion(AmigaOSVersion found) {
    versionFromFolder_ = found != AmigaOSVersion::unknown;
    const AmigaOSVersion before = effectiveAmigaOSVersion();
    setDetectedAmigaOSVersion(found);
    if (effectiveAmigaOSVersion() == before)
        return false;
    // Not from inside the scan that found it: the model is still applying that scan.
    QPointer<MainViewModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->rescanInstallMedia();
        },
        Qt::QueuedConnection);
    return true;
}

void MainViewModel::refreshBoingBagStatus() {
    const int64_t generation = media_->raiseBoingBagGeneration();
    media_->checkBoingBags(config_.media.boingBag1URL, config_.media.boingBag2URL, generation);
}

void MainViewModel::scanUserFiles() {
    if (!config_.media.useUserFiles)
        return;
    const int64_t generation = ++userFilesScanGeneration_;
    const fs::path root = OrvaneCore::userFilesRoot();
    const AmigaOSVersion version = effectiveAmigaOSVersion();
    QPointer<MainViewModel> self(this);
    std::thread([self, generation, root, version] {
        OrvaneCore::DiscoveredUserFiles found = OrvaneCore::DiscoveredUserFiles::scan(root, version);
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, found] {
                if (!self || self->userFilesScanGeneration_ != generation ||
                    !self->config_.media.useUserFiles)
                    return;
                const auto& m = self->config_.media;
                if (found.adfFolderURL && found.adfFolderURL != m.adfFolderOverrideURL)
                    self->setAdfFolderOverrideURL(found.adfFolderURL);
                Configuration c = self->configuration();
                if (found.installMediaURL)
                    c.media.installMediaURL = found.installMediaURL;
                if (found.kickstartURL)
                    c.media.kickstartURL = found.kickstartURL;
                const bool bags = (found.boingBag1URL && found.boingBag1URL != c.media.boingBag1URL) ||
                                  (found.boingBag2URL && found.boingBag2URL != c.media.boingBag2URL);
                if (found.boingBag1URL)
                    c.media.boingBag1URL = found.boingBag1URL;
                if (found.boingBag2URL)
                    c.media.boingBag2URL = found.boingBag2URL;
                if (found.ibrowseKeyURL)
                    c.packages.ibrowseKeyFileURL = found.ibrowseKeyURL;
                if (found.govdKeyURL)
                    c.packages.govdKeyFileURL = found.govdKeyURL;
                if (found.whdloadKickstartsURL)
                    c.packages.whdloadKickstartsURL = found.whdloadKickstartsURL;
                if (found.roadshowURL && found.roadshowURL != c.network.roadshowFullURL)
                    c.selectRoadshowFullArchive(found.roadshowURL);
                self->setConfiguration(c);
                if (bags)
                    self->refreshBoingBagStatus();
                if (found.p96IcompArchiveURL && found.p96IcompArchiveURL != c.packages.p96IcompArchiveURL)
                    self->applyPicasso96Source(found.p96IcompArchiveURL);
                for (const auto& line : found.logMessages)
                    self->appendLog(line);
            },
            Qt::QueuedConnection);
    }).detach();
}

// What simple mode does not ask for. A value the user chose (in a section or a page of the
// guided build) is kept: simple mode hides the control, it does not take the choice back.
void MainViewModel::applySimpleModeDefaults() {
    if (!config_.media.assetsRootURL) {
        if (const auto assets = bootstrapAssets()) {
            Configuration c = configuration();
            c.media.assetsRootURL = *assets;
            setConfiguration(c);
        }
    }
    if (config_.build.mode == BuildMode::buildBlank)
        return;
    if (!hasUserChoice(UserChoice::locales)) {
        Configuration c = configuration();
        std::set<std::string> locales{"EN"};
        if (const auto own = amigaLocaleForLanguage(QLocale().name().section('_', 0, 0).toStdString()))
            locales.insert(*own);
        c.system.selectedLocales = locales;
        setConfiguration(c);
        rescanInstallMedia();
    }
    Configuration c = configuration();
    if (!hasUserChoice(UserChoice::networkStack))
        c.network.networkStack =
            c.network.roadshowFullURL ? NetworkStack::roadshowFull : NetworkStack::roadshowDemo;
    if (!hasUserChoice(UserChoice::picasso96Archive))
        c.selectIcompP96Archive(std::nullopt, aminetPicasso96PackageID_);
    if (!hasUserChoice(UserChoice::keyFiles)) {
        c.packages.ibrowseKeyFileURL.reset();
        c.packages.govdKeyFileURL.reset();
    }
    setConfiguration(c);
}

// ---- output names ----

void MainViewModel::refreshAutoOutputName() {
    if (!outputNameIsAuto_)
        return;
    fs::path folder;
    if (config_.output.builtImageURL) {
        folder = config_.output.builtImageURL->parent_path();
    } else {
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        const bool usable = !downloads.isEmpty() && QDir(downloads).exists();
        folder = fs::path((usable ? downloads : QDir::homePath()).toStdString());
    }
    const std::string extension = config_.hardware.targetPlatform == TargetPlatform::emulator ? "hdf" : "img";
    const fs::path url = folder / (ImageNaming::baseName(config_, effectiveAmigaOSVersion(),
                                                         std::chrono::system_clock::now()) +
                                   "." + extension);
    if (config_.output.builtImageURL == url)
        return;
    setBuiltImageURL(url);
}

void MainViewModel::adoptAutoOutputNameIfMatching() {
    // A name that was given, by the user, a script or a profile, is the path the image is written
    // to, whatever it looks like: a script that then boots or flashes the path it gave must get this
    // build's image, not yesterday's. Only a missing name is made.
    if (!config_.output.builtImageURL || !config_.output.builtImageURL->has_filename())
        setOutputNameIsAuto(true);
    else if (isHeadless_)
        setOutputNameIsAuto(false);
    refreshAutoOutputName();
}

void MainViewModel::scheduleAutoOutputNameRefresh() {
    if (autoOutputNameRefreshScheduled_)
        return;
    autoOutputNameRefreshScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            autoOutputNameRefreshScheduled_ = false;
            refreshAutoOutputName();
            emit autoOutputNameRefreshed();
        },
        Qt::QueuedConnection);
}

// ---- partitions ----

void MainViewModel::applyTransferTargetDefault() {
    Orvane::applyTransferTargetDefault(*this, defaults_);
}

namespace {

// Runs `work` on a thread of its own while this thread's event loop keeps running; returns its
// value or throws its error.
template <class Work> auto offMainThread(Work work) -> decltype(work()) {
    using Result = decltype(work());
    std::optional<Result> result;
    std::exception_ptr failure;
    QEventLoop loop;
    std::jthread worker([&] {
        try {
            result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

} // namespace

std::vector<AmigaPartition> MainViewModel::autoSizedPartitions(bool strict) {
    const auto partitions = config_.partitions.amigaPartitions;
    return offMainThread(
        [partitions, strict] { return BlankPartitionSources::autoSized(partitions, strict); });
}

void MainViewModel::applySizedPartitions(const std::vector<AmigaPartition>& sized) {
    if (sized == config_.partitions.amigaPartitions) {
        normalizePartitionInputs();
        return;
    }
    Configuration c = configuration();
    c.partitions.amigaPartitions = sized;
    setConfiguration(c);
    normalizePartitionInputs();
    applyTransferTargetDefault();
    c = configuration();
    c.syncLegacyPartitionMirrors();
    setConfiguration(c);
}

void MainViewModel::scheduleAutoSize() {
    if (config_.build.mode != BuildMode::buildBlank)
        return;
    const int64_t generation = ++autoSizeGeneration_;
    const auto partitions = config_.partitions.amigaPartitions;
    QPointer<MainViewModel> self(this);
    std::thread([self, generation, partitions] {
        std::optional<std::vector<AmigaPartition>> sized;
        try {
            sized = BlankPartitionSources::autoSized(partitions, false);
        } catch (const std::exception&) {
            return; // sizing while editing stays quiet; the build's strict check reports it
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, partitions, sized] {
                if (!self || self->autoSizeGeneration_ != generation ||
                    self->config_.partitions.amigaPartitions != partitions)
                    return;
                self->applySizedPartitions(*sized);
            },
            Qt::QueuedConnection);
    }).detach();
}

std::vector<PartitionContentMapping> MainViewModel::partitionContentMappings() const {
    const auto& partitions = config_.partitions.amigaPartitions;
    if (config_.build.mode == BuildMode::buildBlank)
        return BlankPartitionSources::contentMappings(partitions);
    if (!usesBootManager() || !config_.bootMenuPlan())
        return {};
    std::vector<AmigaPartition> imported;
    std::copy_if(partitions.begin(), partitions.end(), std::back_inserter(imported),
                 [](const AmigaPartition& p) { return p.imageSource.has_value(); });
    return BlankPartitionSources::contentMappings(imported);
}

std::vector<PartitionContentMapping> MainViewModel::preparePartitionsForBuild() {
    if (config_.build.mode == BuildMode::buildBlank) {
        applySizedPartitions(autoSizedPartitions(true));
    } else if (usesBootManager() && config_.bootMenuPlan()) {
        auto copy = config_.partitions.amigaPartitions;
        for (auto& p : copy)
            if (!p.imageSource)
                p.sourceDirectoryPath.reset(); // folders are no sources of a boot-menu card
        const auto sized = offMainThread([copy] { return BlankPartitionSources::autoSized(copy, true); });
        auto current = config_.partitions.amigaPartitions;
        for (size_t i = 0; i < current.size() && i < sized.size(); ++i)
            if (current[i].imageSource)
                current[i].sizeMiB = sized[i].sizeMiB;
        applySizedPartitions(current);
    } else {
        normalizePartitionInputs();
    }
    return partitionContentMappings();
}

void MainViewModel::checkBlankPartitionSources() {
    if (config_.build.mode == BuildMode::buildBlank)
        BlankPartitionSources::assignments(config_.partitions.amigaPartitions, true);
    else
        normalizePartitionInputs();
}

// ---- packages ----

void MainViewModel::refreshAssetPackages() {
    if (!config_.media.assetsRootURL) {
        setAssetPackages({});
        return;
    }
    const auto names = OrvaneCore::AssetPackageScan::scan(*config_.media.assetsRootURL);
    std::set<std::string> current;
    for (const auto& option : assetPackages_)
        if (option.isSelected)
            current.insert(option.id);
    std::set<std::string> stored;
    for (const QString& id : ConfigPersistence::loadSelectedPackages(defaults_))
        stored.insert(id.toStdString());
    setAssetPackages(OrvaneCore::AssetPackageScan::makeOptions(names, current, stored));
}

std::vector<std::pair<std::string, std::vector<PackageInstall>>> MainViewModel::packageGroups() const {
    std::vector<PackageInstall> own;
    for (const auto& custom : customPackages_)
        own.push_back(custom.asPackageInstall());
    return PackageInstallCatalog::groupedPackages(
        config_.network.networkStack, config_.hardware.targetPlatform == TargetPlatform::emulator, own);
}

MainViewModel::PackageGroupsInputs MainViewModel::packageGroupsInputs() const {
    return {config_.network.networkStack, config_.hardware.targetPlatform == TargetPlatform::emulator,
            customPackagesRevision_, PackageInstallCatalog::packages()};
}

std::vector<PackageInstall> MainViewModel::selectedPackageInstalls(const std::set<std::string>& ids) const {
    std::vector<PackageInstall> installs;
    for (const std::string& id : ids) { // a std::set walks in ascending order
        const auto custom = std::find_if(customPackages_.begin(), customPackages_.end(),
                                         [&id](const CustomPackageDefinition& d) { return d.id == id; });
        if (custom != customPackages_.end()) {
            installs.push_back(custom->asPackageInstall());
            continue;
        }
        if (auto known = PackageInstallCatalog::package(id))
            installs.push_back(*known);
    }
    return installs;
}

// ---- secrets ----

void MainViewModel::rememberWiFiPassword() {
    if (isHeadless_ || config_.hardware.targetPlatform != TargetPlatform::pistorm)
        return;
    secrets_.setWiFiPasswordLater(QString::fromStdString(config_.network.wifiConfig.password),
                                  QString::fromStdString(config_.network.wifiConfig.ssid));
}

void MainViewModel::fillWiFiPasswordFromSecretsLater() {
    const auto& wifi = config_.network.wifiConfig;
    const auto account = SecretStore::wifiAccount(QString::fromStdString(wifi.ssid));
    if (!account || !wifi.password.empty())
        return;
    secrets_.getLater(*account, this, [this, asked = wifi.ssid](const SecretRead& saved) {
        // Only into the field it was asked for, while it is still empty.
        const auto& now = config_.network.wifiConfig;
        if (!saved.isFound() || now.ssid != asked || !now.password.empty())
            return;
        Configuration c = configuration();
        c.network.wifiConfig.password = saved.value.toStdString();
        setConfiguration(c);
    });
}

std::optional<std::string> MainViewModel::fillWiFiPasswordFromSecrets() {
    const auto& wifi = config_.network.wifiConfig;
    const std::string ssid = trimmed(wifi.ssid, TrimSet::spacesAndNewlines);
    if (ssid.empty() || !wifi.password.empty())
        return std::nullopt;
    if (const auto saved = secrets_.savedWiFiPassword(QString::fromStdString(wifi.ssid), QString())) {
        Configuration c = configuration();
        c.network.wifiConfig.password = saved->toStdString();
        setConfiguration(c);
        return std::nullopt;
    }
    return ssid;
}

void MainViewModel::importMacWiFiPassword(const std::string& ssid) {
    fetchWiFiPassword(QString::fromStdString(ssid), this,
                      [this](const QString& name, const MacWiFiLookup& answer) {
                          if (appliesToCurrentNetwork(QString::fromStdString(config_.network.wifiConfig.ssid),
                                                      name, answer)) {
                              Configuration c = configuration();
                              c.network.wifiConfig.password = answer.password.toStdString();
                              setConfiguration(c);
                          }
                          appendLog(wifiLookupMessage(answer, name).toStdString());
                      });
}

} // namespace Orvane
