// Saving, loading and applying build profiles.

#include <QSaveFile>

#include <algorithm>
#include <cctype>

#include "Orvane/core/inputs/BuildInputFiles.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/settings/ConfigPersistence.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/PartitionNaming.hpp"
#include "buildkit/model/ProfileCoercions.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using namespace BuildKit;

BuildProfile MainViewModel::makeBuildProfile(const std::string& name) const {
    BuildProfile profile{name, config_, {}};
    for (const auto& option : assetPackages_)
        if (option.isSelected)
            profile.selectedAssetPackages.push_back(option.id);
    return profile;
}

void MainViewModel::saveProfile(const fs::path& file) {
    const BuildProfile profile = makeBuildProfile(file.stem().string());
    try {
        const std::string bytes =
            BuildProfileFile(profile.name, profile.configuration, profile.selectedAssetPackages).encoded();
        QSaveFile out(QString::fromStdString(file.string()));
        if (!out.open(QIODevice::WriteOnly))
            throw std::runtime_error(out.errorString().toStdString());
        if (out.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !out.commit())
            throw std::runtime_error(out.errorString().toStdString());
        appendLog("Profile saved: " + file.filename().string());
    } catch (const std::exception& error) {
        appendLog("Failed to save profile: " + std::string(error.what()));
    }
}

void MainViewModel::loadProfile(const fs::path& file) {
    BuildProfile profile;
    try {
        profile = loadBuildProfile(file, config_, defaults_);
    } catch (const std::exception& error) {
        appendLog("Failed to load profile: " + std::string(error.what()));
        return;
    }
    applyProfile(profile);
    appendLog("Profile loaded: " + profile.name);
}

void MainViewModel::loadProfileForCommandLine(const fs::path& file) {
    applyProfile(loadBuildProfile(file, config_, defaults_));
}

void MainViewModel::handOnLoggedLines() {
    log_->drainNow();
}

void MainViewModel::applyProfile(const BuildProfile& profile) {
    Configuration next = profile.configuration.applyingProfile(config_);
    // A value the profile asked for and does not get is said, in the log a script reads too.
    for (const auto& line : profileFormatVersionNotes(profile.formatVersion))
        appendLog(line);
    for (const auto& line : profileCoercions(profile.configuration, next))
        appendLog(line);
    unknownProfileKeys_ = profile.unknownKeys;
    // The window's log tells them as the profile is loaded, long before a build; an unattended
    // build reads its profile right before the check, whose findings name each one.
    if (!isHeadless_)
        for (const auto& key : unknownProfileKeys_)
            appendLog(unknownProfileKeyLine(key));
    // A profile without an assets folder keeps the one in use (the shipped assets of a
    // command-line build, or the user's choice), as older flat profiles always did.
    if (!next.media.assetsRootURL)
        next.media.assetsRootURL = config_.media.assetsRootURL;
    setConfiguration(next);
    otherModeLayout_.reset();
    // The output a profile names is the one written; one that names none gets the made name.
    const FileURL& named = profile.configuration.output.builtImageURL;
    setOutputNameIsAuto(!named || !named->has_filename());
    forgetUserChoices();
    setCurrentPartitionPrefix(PartitionNamingDefaults::prefix(config_.hardware.targetPlatform, defaults_));
    setBlankAmigaPartitionsEnabled(config_.build.mode == BuildMode::buildBlank);
    applyTransferTargetDefault();
    Configuration c = configuration();
    c.syncLegacyPartitionMirrors();
    setConfiguration(c);
    BuildActivityState::shared().setLastBuiltImageURL(config_.output.builtImageURL);
    refreshBoingBagStatus();
    if (!isHeadless_) {
        QStringList ids;
        for (const auto& id : profile.selectedAssetPackages)
            ids << QString::fromStdString(id);
        ConfigPersistence::saveSelectedPackages(ids, defaults_);
    }
    refreshAssetPackages();
    if (!assetPackages_.empty()) {
        std::set<std::string> wanted;
        for (const auto& id : profile.selectedAssetPackages)
            wanted.insert(OrvaneCore::lowerCased(id));
        auto options = assetPackages_;
        for (auto& option : options)
            option.isSelected = wanted.count(OrvaneCore::lowerCased(option.id)) > 0;
        setAssetPackages(options);
    }
    rescanInstallMedia();
    if (config_.media.useUserFiles)
        scanUserFiles();
    if (config_.build.mode == BuildMode::buildBlank)
        scheduleAutoSize();
}

} // namespace Orvane
