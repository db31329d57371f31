// Build readiness and the validation pass before every build.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Orvane/core/inputs/BuildInputFiles.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"

#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/run/BuildPreflightChecks.hpp"
#include "Orvane/core/secrets/KeychainWording.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"
#include "buildkit/inspect/InstallDiskRecognition.hpp"
#include "buildkit/model/BlankPartitionSources.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/pipeline/FullEmulatorBuildEngine.hpp"
#include "buildkit/pipeline/ImageStaging.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/DiskFaultWatch.hpp"
#include "diskkit/device/FileReplacement.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using namespace BuildKit;

namespace {

// Whether the file at `output` is one this program may replace with a new image without asking:
// empty, or a disk image it writes (an MBR; a Rigid Disk Block in one of the first 16 sectors; an
// FFS/OFS or PFS3 volume from the first sector, as ADFs and single-partition HDFs start).
bool isEmptyOrDiskImage(const fs::path& output) {
    const std::vector<uint8_t> head = OrvaneCore::leadingBytes(output, 16 * 512);
    if (head.empty()) {
        std::error_code ec;
        return fs::file_size(output, ec) == 0 && !ec;
    }
    const auto at = [&head](size_t offset, const char* text) {
        const size_t length = std::strlen(text);
        return head.size() >= offset + length && std::equal(text, text + length, head.begin() + offset);
    };
    if (head.size() >= 512 && head[510] == 0x55 && head[511] == 0xAA)
        return true;
    for (size_t sector = 0; sector * 512 < head.size(); ++sector)
        if (at(sector * 512, "RDSK"))
            return true;
    const bool pfs3 = (at(0, "PFS") || at(0, "PDS")) && head.size() >= 4 && head[3] >= 1 && head[3] <= 3;
    return at(0, "DOS") || pfs3;
}

} // namespace

bool MainViewModel::canStartBuild() const {
    const auto& m = config_.media;
    bool mediaReady = false;
    if (config_.build.mode == BuildMode::buildBlank)
        mediaReady = !needsOSMediaForFileSystems() || m.adfFolderOverrideURL || installMediaIsISO();
    else if (effectiveAmigaOSVersion() != AmigaOSVersion::v39)
        mediaReady = m.adfFolderOverrideURL || installMediaIsISO();
    else
        mediaReady = installMediaIsISO() && m.boingBag1URL && m.boingBag2URL;
    if (isRunning_ || build_->isBuilding() || !mediaReady)
        return false;
    if (needsKickstartROM() && !m.kickstartURL)
        return false;
    return config_.output.builtImageURL && m.assetsRootURL;
}

std::vector<std::string> MainViewModel::missingInputs() const {
    const auto& m = config_.media;
    std::vector<std::string> missing;
    if (effectiveAmigaOSVersion() == AmigaOSVersion::v39) {
        if (!installMediaIsISO())
            missing.push_back(localized("the AmigaOS 3.9 CD ISO"));
        if (!m.boingBag1URL)
            missing.push_back(localized("Boing Bag 1"));
        if (!m.boingBag2URL)
            missing.push_back(localized("Boing Bag 2"));
    } else if (!m.adfFolderOverrideURL && !installMediaIsISO()) {
        missing.push_back(localized("an ADF folder or an AmigaOS CD ISO"));
    }
    if (needsKickstartROM() && !m.kickstartURL)
        missing.push_back(localized("a Kickstart ROM"));
    if (!config_.output.builtImageURL)
        missing.push_back(localized("an output image"));
    if (!m.assetsRootURL)
        missing.push_back(localized("an Assets folder"));
    return missing;
}

FileURL MainViewModel::selectedImageURL() const {
    if (config_.build.mode == BuildMode::flashExisting)
        return imageURL_;
    return config_.output.builtImageURL ? config_.output.builtImageURL : imageURL_;
}

std::string MainViewModel::missingInputsMessage(const std::vector<std::string>& names) {
    if (names.empty())
        return localized("A build is already running.");
    if (names.size() == 1)
        return localized("Please select %@.", {names[0]});
    std::string head;
    for (size_t i = 0; i + 1 < names.size(); ++i)
        head += (i ? ", " : "") + names[i];
    return localized("Please select %@ and %@.", {head, names.back()});
}

std::string MainViewModel::errorCountMessage(int64_t count) {
    if (count == 1)
        return localized("1 error found. See the build summary for details.");
    return localized("%lld errors found. See the build summary for details.", {count});
}

std::string MainViewModel::errorCountLine(int64_t count) {
    if (count == 1)
        return localized("1 error found (listed above).");
    return localized("%lld errors found (listed above).", {count});
}

std::string MainViewModel::outputFolderRefusal(const fs::path& output, const std::string& reason) {
    return localized("No image can be written in %@ (%@). Choose another folder for %@.",
                     {output.parent_path().string(), reason, output.filename().string()});
}

std::optional<BuildIssue> MainViewModel::outputProblem() const {
    if (!config_.output.builtImageURL)
        return std::nullopt;
    const fs::path folder = config_.output.builtImageURL->parent_path();
    std::error_code ec;
    // The validator names a missing folder.
    if (!fs::is_directory(folder, ec))
        return std::nullopt;
    // The build writes through a link to the image it names; one that names nothing is no image.
    try {
        DiskKit::replacedFile(*config_.output.builtImageURL);
    } catch (const std::system_error& error) {
        return BuildIssue::make(IssueSeverity::error, localized("Output is a link that leads nowhere"),
                                localized("%@. Choose another output, or mend the link.", {error.what()}));
    }
    // Found now rather than when the build creates its first file there.
    if (const auto reason = ImageStaging::folderProblem(*config_.output.builtImageURL))
        return BuildIssue::make(IssueSeverity::error, localized("Output folder not writable"),
                                outputFolderRefusal(*config_.output.builtImageURL, *reason));
    // A folder, or what a link there names, is never replaced by an image.
    if (fs::is_directory(*config_.output.builtImageURL, ec))
        return BuildIssue::make(
            IssueSeverity::error, localized("Output is a folder"),
            localized("%@ is a folder, and an image is written as a file. Choose a file name "
                      "for the image (such as %@).",
                      {config_.output.builtImageURL->string(),
                       (*config_.output.builtImageURL / "amiga.hdf").string()}));
    const auto output = DiskKit::HostFileIdentity::ofPath(*config_.output.builtImageURL);
    if (!output)
        return std::nullopt; // a file that does not exist yet is none of the inputs
    if (const auto reason =
            BuildActivityState::shared().imageOpenInWindowReason(*config_.output.builtImageURL))
        return BuildIssue::make(IssueSeverity::error, localized("Output is open in another window"), *reason);
    const auto& m = config_.media;
    const auto& p = config_.packages;
    const std::vector<std::pair<std::string, FileURL>> inputs{
        {localized("the Kickstart ROM"), m.kickstartURL},
        {localized("the install media"), m.installMediaURL},
        {localized("Boing Bag 1"), m.boingBag1URL},
        {localized("Boing Bag 2"), m.boingBag2URL},
        {localized("the Roadshow archive"), config_.network.roadshowFullURL},
        {localized("the Roadshow demo archive"), config_.network.roadshowDemoURL},
        {localized("the Picasso96 archive"), p.p96IcompArchiveURL},
        {localized("the IBrowse key file"), p.ibrowseKeyFileURL},
        {localized("the GoVD key file"), p.govdKeyFileURL},
        {localized("the IMP3 key file"), p.imp3RegFileURL},
        {localized("the WHDLoad Kickstarts"), p.whdloadKickstartsURL},
        {localized("the USB driver archive"), config_.hardware.usbDriverArchiveURL},
        {localized("the RGB2RTG archive"), config_.emu68.rgb2rtgArchiveURL},
    };
    for (const auto& [what, url] : inputs)
        if (url && DiskKit::HostFileIdentity::ofPath(*url) == output)
            return BuildIssue::make(
                IssueSeverity::error, localized("Output is an input"),
                localized("The output image is the same file as %@: %@", {what, url->string()}));
    for (const auto& partition : config_.partitions.amigaPartitions)
        if (partition.imageSource &&
            DiskKit::HostFileIdentity::ofPath(partition.imageSource->imagePath) == output)
            return BuildIssue::make(
                IssueSeverity::error, localized("Output is an input"),
                localized("The output image is the same file as the image %@ is copied from: %@",
                          {partition.name, partition.imageSource->imagePath}));
    // The window asks before it replaces a file; an unattended build cannot ask, so it replaces
    // only what is plainly an earlier image. (A folder or device is refused by the build itself.)
    // A symbolic link stays and the file it names is replaced, so that file is what is at stake.
    if (isHeadless_ && fs::status(*config_.output.builtImageURL, ec).type() == fs::file_type::regular &&
        !isEmptyOrDiskImage(*config_.output.builtImageURL))
        return BuildIssue::make(IssueSeverity::error, localized("Output is not a disk image"),
                                localized("%@ exists and is not a disk image; it is left as it is. Choose "
                                          "another output, or move that file away first.",
                                          {config_.output.builtImageURL->string()}));
    return std::nullopt;
}

std::vector<BuildIssue> MainViewModel::keychainProblems() {
    std::vector<BuildIssue> found;
    if (config_.build.mode == BuildMode::buildBlank)
        return found;
    const std::vector<std::string> ids = packageResolver().resolvedBuildPlan().packageIDs();
    const auto selected = [&ids](const char* id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    const auto& o = config_.options;
    struct Need {
        const char* account;
        const char* name;
        bool needed;
        const std::string& token;
    };
    // The steps that write a token into the image: rovik's start at boot, diz2ur's configuration.
    const Need needs[] = {
        {SecretStore::rovikTokenAccount, "rovik", o.rovikAutostart && selected("rovik"), o.rovikToken},
        {SecretStore::diz2urTokenAccount, "Home Assistant (diz2ur)",
         selected("diz2ur") && !trimmed(o.diz2urHost, TrimSet::spacesAndNewlines).empty(), o.diz2urToken},
    };
    for (const Need& need : needs) {
        if (!need.needed || !need.token.empty())
            continue; // a token typed, or read, is the one the build uses
        const auto read = tokenReads_.find(need.account);
        if (read == tokenReads_.end())
            continue;
        if (read->second.pending > 0) {
            found.push_back(BuildIssue::make(
                IssueSeverity::error, localized("Waiting for the keychain"),
                localized("The saved %@ token is still being read from the keychain. If the desktop asks "
                          "to unlock a keyring, answer it, then build again.",
                          {need.name})));
            continue;
        }
        if (!read->second.failure)
            continue;
        const SecretRead failure = *read->second.failure;
        found.push_back(BuildIssue::make(
            IssueSeverity::error, localized("Token not read from the keychain"),
            localized("The saved %@ token was not read: %@. Orvane asks the keychain again now; build again "
                      "once it has answered, or type the token in Settings → Remote Access.",
                      {need.name, keychainTrouble(failure).toStdString()})));
        // The next use asks again.
        ConfigPersistence::reloadSecret(QString::fromUtf8(need.account), defaults_, secrets_, *this, this,
                                        tokenReads());
    }
    return found;
}

std::vector<BuildIssue> MainViewModel::preflightFindings() {
    // The checks read the inputs (the install disks, the package archives, the folders to copy) and
    // count around what they cannot read; a disk that fails under them meanwhile is a finding of
    // its own, not a smaller figure.
    DiskKit::DiskFaultWatch diskFaults;
    refreshROMValidation();
    std::vector<BuildIssue> findings = makeBuildValidator().validate();
    std::string faultPath;
    if (const auto fault = diskFaults.take(&faultPath)) {
        // A check that met the fault may have told it already, with what to do (an ADF folder that
        // cannot be listed): the file is not named twice.
        const bool told =
            !faultPath.empty() && std::any_of(findings.begin(), findings.end(), [&](const BuildIssue& f) {
                return f.severity == IssueSeverity::error && f.detail.find(faultPath) != std::string::npos;
            });
        try {
            std::rethrow_exception(fault);
        } catch (const std::exception& error) {
            if (!told)
                findings.push_back(BuildPreflightChecks::diskFailedWhileChecking(error));
        }
    }
    // The build replaces its output first: a missing folder fails late, and an output that is one
    // of the inputs would destroy that input.
    if (auto problem = outputProblem())
        findings.push_back(std::move(*problem));
    for (auto& problem : keychainProblems())
        findings.push_back(std::move(problem));
    for (auto& problem : BuildPreflightChecks::unknownProfileKeys(unknownProfileKeys_))
        findings.push_back(std::move(problem));
    return findings;
}

void MainViewModel::build(bool startImmediately) {
    setBuildError(std::nullopt);
    // A refusal of another folder chosen earlier is no word on this build's output.
    if (!isHeadless_)
        noteOutputFolder();
    adoptAutoOutputNameIfMatching();
    rememberWiFiPassword();
    if (isSimpleMode_ && !isHeadless_)
        applySimpleModeDefaults();
    try {
        checkBlankPartitionSources();
    } catch (const std::exception& error) {
        setBuildError(error.what());
        return;
    }
    if (!canStartBuild()) {
        BuildValidator::BlankBuildLacks lacks;
        lacks.outputImage = !config_.output.builtImageURL;
        lacks.assetsFolder = !config_.media.assetsRootURL;
        lacks.fileSystemMedia =
            needsOSMediaForFileSystems() && !config_.media.adfFolderOverrideURL && !installMediaIsISO();
        lacks.kickstart = needsKickstartROM() && !config_.media.kickstartURL;
        if (lacks.assetsFolder && assetsCopyFailure_) {
            // The Assets folder is missing because the copy of the shipped one failed: say so, not
            // that the user has to pick one.
            auto names = missingInputs();
            names.erase(std::remove(names.begin(), names.end(), localized("an Assets folder")), names.end());
            setBuildError((names.empty() ? std::string() : missingInputsMessage(names) + " ") +
                          BuildValidator::assetsCopyFailed(*assetsCopyFailure_));
        } else if (config_.build.mode == BuildMode::buildBlank && lacks.any()) {
            setBuildError(BuildValidator::blankPartitionIssues(lacks));
        } else {
            setBuildError(missingInputsMessage(missingInputs()));
        }
        return;
    }
    if (!config_.output.builtImageURL) {
        setBuildError(localized("Please select an output image path."));
        return;
    }
    if (needsKickstartROM() && !config_.media.kickstartURL) {
        setBuildError(localized("Please select a Kickstart ROM."));
        return;
    }
    if (needsKickstartROM()) {
        const fs::path rom = *config_.media.kickstartURL;
        if (const auto problem =
                BuildValidator::kickstartFileIssues(rom, *config_.output.builtImageURL, fileSize(rom))) {
            setBuildError(*problem);
            return;
        }
    }
    const bool blocking = resolvedPartitionLayout().hasBlockingIssues();
    assign(buildIssues_, preflightFindings(), &MainViewModel::buildIssuesChanged);
    const auto errors = std::count_if(buildIssues_.begin(), buildIssues_.end(),
                                      [](const BuildIssue& i) { return i.severity == IssueSeverity::error; });
    // Without a window there is no build summary: the findings are printed before this line.
    const auto countMessage = [this](int64_t count) {
        return isHeadless_ ? errorCountLine(count) : errorCountMessage(count);
    };
    if (blocking) {
        setBuildError(errors > 0 ? countMessage(errors)
                                 : localized("Fix partition layout errors before building."));
        setShowBuildSummary(true);
        return;
    }
    if (errors > 0) {
        setBuildError(countMessage(errors));
        setShowBuildSummary(true);
        return;
    }
    if (startImmediately)
        confirmBuild();
    else
        setShowBuildSummary(true);
}

std::optional<BuildIssue> MainViewModel::enginePreflightIssue() const {
    if (config_.build.mode == BuildMode::buildBlank || !config_.output.builtImageURL ||
        !config_.media.assetsRootURL)
        return std::nullopt;
    BuildEnvironment environment = makeEnvironment(
        *config_.output.builtImageURL, *config_.media.assetsRootURL, packageResolver().resolvedBuildPlan());
    environment.packagesStagingDir = fs::temp_directory_path();
    const BuildSettings settings = config_.makeBuildSettings(environment, detectedAmigaOSVersion_);
    const auto rejection = FullEmulatorBuildEngine::rejection(settings);
    if (!rejection)
        return std::nullopt;
    return BuildIssue::make(IssueSeverity::error, localized("This configuration can't be built"),
                            rejection->userFacingFix());
}

bool MainViewModel::updateADFAvailable() const {
    if (const auto& folder = config_.media.adfFolderOverrideURL) {
        std::error_code ec;
        for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (OrvaneCore::lowerCased(name).ends_with(".adf") &&
                BuildKit::InstallDiskRecognition::role(name) ==
                    BuildKit::InstallDiskRecognition::Role::update)
                return true;
        }
        return false;
    }
    if (media_->isEnumeratingADFs())
        return true;
    return std::any_of(media_->adfInfoList().begin(), media_->adfInfoList().end(),
                       [](const OrvaneCore::ADFInfo& info) {
                           return info.status != OrvaneCore::ADFStatus::missing &&
                                  OrvaneCore::lowerCased(info.id).rfind("update", 0) == 0;
                       });
}

} // namespace Orvane
