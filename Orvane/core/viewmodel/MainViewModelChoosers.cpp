// The input choosers of the build screen: each opens a file panel, and a confirmed choice is
// stored in the configuration, checked, and logged. The completions hold the view model weakly:
// a panel that outlives it applies nothing.

#include <QCoreApplication>
#include <QPointer>

#include <thread>

#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/ImageNaming.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/pipeline/ImageStaging.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;
using BuildKit::TargetPlatform;

namespace {

// A panel for one file, opening in the folder of the file chosen now (when there is one), so a
// second look starts where the first ended.
OpenPanelRequest fileOf(const std::string& nameFilter, const char* title, const BuildKit::FileURL& current) {
    OpenPanelRequest request;
    request.nameFilter = nameFilter;
    request.title = localized(title);
    if (current && current->has_parent_path())
        request.startFolder = current->parent_path();
    return request;
}

// `chosen` with the expected extension: an extension that differs from it in more than letter
// case is replaced, a missing one added.
fs::path withExtension(const fs::path& chosen, const std::string& expected) {
    std::string extension = chosen.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    const QString lower = QString::fromStdString(extension).toLower();
    if (lower == QString::fromStdString(expected))
        return chosen;
    fs::path forced = chosen;
    forced.replace_extension(expected);
    return forced;
}

using Apply = std::function<void(MainViewModel&, const fs::path&)>;

// Stores the chosen path in one field of a configuration section, then runs `then`.
template <class Section>
Apply storing(Section MainViewModel::Configuration::*section, BuildKit::FileURL Section::*field,
              Apply then = {}) {
    return [section, field, then](MainViewModel& m, const fs::path& url) {
        MainViewModel::Configuration c = m.configuration();
        (c.*section).*field = url;
        m.setConfiguration(c);
        if (then)
            then(m, url);
    };
}

void refreshBoingBags(MainViewModel& m, const fs::path&) {
    m.refreshBoingBagStatus();
}

} // namespace

void MainViewModel::showChooser(const OpenPanelRequest& request, ChoiceAction apply, std::string logPrefix) {
    if (!fileDialogs_)
        return;
    QPointer<MainViewModel> self(this);
    fileDialogs_->showOpenPanel(request, [self, apply = std::move(apply), logPrefix = std::move(logPrefix)](
                                             const std::optional<fs::path>& chosen) {
        if (!self || !chosen)
            return;
        apply(*self, *chosen);
        if (self)
            self->appendLog(localized(logPrefix) + chosen->string());
    });
}

void MainViewModel::chooseImageToFlash() {
    setLastError(std::nullopt);
    showChooser(
        fileOf("", "Choose an Image to Write", imageURL_ ? imageURL_ : config_.output.builtImageURL),
        [](MainViewModel& m, const fs::path& url) { m.setImageURL(url); }, "Selected image: ");
}

void MainViewModel::chooseInstallMedia() {
    setBuildError(std::nullopt);
    showChooser(fileOf("*.iso", "Choose the AmigaOS Install CD Image", config_.media.installMediaURL),
                storing(&Configuration::media, &Configuration::Media::installMediaURL,
                        [](MainViewModel& m, const fs::path& url) { m.validateInstallMedia(url); }),
                "Selected install ISO/media: ");
}

void MainViewModel::chooseKickstartROM() {
    setBuildError(std::nullopt);
    showChooser(fileOf("*.rom *.bin", "Choose a Kickstart ROM", config_.media.kickstartURL),
                storing(&Configuration::media, &Configuration::Media::kickstartURL,
                        [](MainViewModel& m, const fs::path& url) { m.validateKickstartROM(url); }),
                "Selected Kickstart ROM: ");
}

void MainViewModel::chooseBoingBag1() {
    setBuildError(std::nullopt);
    showChooser(fileOf("*.lha", "Choose the Boing Bag 1 Archive", config_.media.boingBag1URL),
                storing(&Configuration::media, &Configuration::Media::boingBag1URL, refreshBoingBags),
                "Selected Boing Bag 1 update: ");
}

void MainViewModel::chooseBoingBag2() {
    setBuildError(std::nullopt);
    showChooser(fileOf("*.lha", "Choose the Boing Bag 2 Archive", config_.media.boingBag2URL),
                storing(&Configuration::media, &Configuration::Media::boingBag2URL, refreshBoingBags),
                "Selected Boing Bag 2 update: ");
}

void MainViewModel::chooseRoadshowFull() {
    setBuildError(std::nullopt);
    showChooser(
        fileOf("*.lha", "Choose the Roadshow Archive", config_.network.roadshowFullURL),
        [](MainViewModel& m, const fs::path& url) {
            m.noteUserChoice(MainViewModel::UserChoice::networkStack);
            m.selectRoadshowFullArchive(url);
        },
        "Selected Roadshow (Full): ");
}

void MainViewModel::chooseRoadshowDemo() {
    setBuildError(std::nullopt);
    showChooser(fileOf("*.lha", "Choose the Roadshow Demo Archive", config_.network.roadshowDemoURL),
                storing(&Configuration::network, &Configuration::Network::roadshowDemoURL),
                "Selected Roadshow (Demo): ");
}

void MainViewModel::chooseWHDLoadKickstartsFolder() {
    setBuildError(std::nullopt);
    OpenPanelRequest request;
    request.choosesFolder = true;
    request.title = localized("Select WHDLoad Kickstart ROMs Folder");
    request.message = localized("Choose a folder containing Amiga Kickstart ROM files for WHDLoad.");
    request.startFolder = config_.packages.whdloadKickstartsURL;
    showChooser(request, storing(&Configuration::packages, &Configuration::Packages::whdloadKickstartsURL),
                "Selected WHDLoad Kickstarts folder: ");
}

void MainViewModel::chooseOutputImage() {
    setBuildError(std::nullopt);
    const std::string extension = config_.hardware.targetPlatform == TargetPlatform::emulator ? "hdf" : "img";
    const std::string suggested = BuildKit::ImageNaming::baseName(config_, effectiveAmigaOSVersion(),
                                                                  std::chrono::system_clock::now()) +
                                  "." + extension;
    const FileURL& current = config_.output.builtImageURL;
    SavePanelRequest request;
    request.nameFilter = "*." + extension;
    // A name of the user's own is proposed as it is, so saving without retyping keeps it.
    request.proposedName = !outputNameIsAuto_ && current && current->has_filename()
                               ? withExtension(*current, extension).filename().string()
                               : suggested;
    request.title = localized("Save the Image As");
    if (current && current->has_parent_path())
        request.startFolder = current->parent_path();
    showOutputPanel(request, extension, suggested);
}

void MainViewModel::showOutputPanel(const SavePanelRequest& request, const std::string& extension,
                                    const std::string& suggestedName) {
    if (!fileDialogs_)
        return;
    QPointer<MainViewModel> self(this);
    fileDialogs_->showSavePanel(
        request, [self, extension, suggestedName](const std::optional<fs::path>& chosen) {
            if (!self)
                return;
            if (!chosen) {
                self->outputPanelDismissed();
                return;
            }
            const fs::path image = withExtension(*chosen, extension);
            SavePanelRequest again;
            again.nameFilter = "*." + extension;
            again.proposedName = image.filename().string();
            again.startFolder = image.parent_path();
            again.title = localized("Save the Image As");
            std::error_code ec;
            // The panel asked about replacing the name it showed, not about the one the extension
            // made of it: a build would overwrite that file unasked. Show the panel again on the
            // forced name, so the user confirms it there or picks another.
            if (image != *chosen && fs::exists(fs::symlink_status(image, ec))) {
                self->showOutputPanel(again, extension, suggestedName);
                return;
            }
            // A folder that takes no new file: the panel comes back in it, saying why, so the
            // user picks another folder where the choice was made.
            if (const auto refusal = self->applyChosenOutputImage(image, suggestedName)) {
                again.warning = *refusal;
                self->showOutputPanel(again, extension, suggestedName);
            }
        });
}

void MainViewModel::outputPanelDismissed() {
    // A refusal the panel came back with spoke of a folder that was not taken; the output is the
    // one it was, and the notes say what holds for it.
    if (!outputFolderNote_)
        return;
    if (buildError_ && buildError_ == outputFolderNote_)
        setBuildError(std::nullopt);
    noteOutputFolder();
}

void MainViewModel::noteOutputFolder() {
    const auto& image = config_.output.builtImageURL;
    const auto reason = image ? BuildKit::ImageStaging::folderProblem(*image) : std::nullopt;
    setOutputFolderNote(reason ? std::optional(outputFolderRefusal(*image, *reason)) : std::nullopt);
}

std::optional<std::string> MainViewModel::applyChosenOutputImage(const fs::path& image,
                                                                 const std::string& suggestedName) {
    // A folder that takes no new file is refused now, not when a build reaches it.
    if (const auto reason = BuildKit::ImageStaging::folderProblem(image)) {
        const std::string refusal = outputFolderRefusal(image, *reason);
        setBuildError(refusal);
        setOutputFolderNote(refusal);
        return refusal;
    }
    // The refusal said in this panel before is answered by this choice, also when it is the path
    // the output had already.
    if (buildError_ && buildError_ == outputFolderNote_)
        setBuildError(std::nullopt);
    setOutputFolderNote(std::nullopt);
    setOutputNameIsAuto(image.filename().string() == suggestedName);
    setBuiltImageURL(image);
    appendLog(localized("Selected output image: ") + image.string());
    return std::nullopt;
}

void MainViewModel::validateKickstartROM(const fs::path& rom) {
    QPointer<MainViewModel> self(this);
    std::thread([self, rom] {
        ROMValidationResult result = OrvaneCore::ROMValidator::validate(rom);
        QMetaObject::invokeMethod(
            qApp,
            [self, result] {
                if (self)
                    self->applyROMValidation(result);
            },
            Qt::QueuedConnection);
    }).detach();
}

void MainViewModel::applyROMValidation(const ROMValidationResult& result) {
    setRomValidationResult(result);
    appendLog(localized("ROM: ") + result.summary());
}

} // namespace Orvane
