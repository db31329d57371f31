#include "Orvane/core/commandline/CommandLineBuild.hpp"

#include "Orvane/core/commandline/CommandLineCard.hpp"
#include "Orvane/core/commandline/CommandLineProgress.hpp"
#include "Orvane/core/commandline/StopSignals.hpp"
#include "Orvane/core/devices/WriteTargetCheck.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/run/BuildController.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/pipeline/ImageStaging.hpp"

#include <optional>
#include <utility>

namespace Orvane {

using namespace BuildKit;

namespace {

// Whether this build takes a secret from the secret store: the Wi-Fi password of the network it
// sets up (profiles never carry it), or the token of the remote agent or of the dashboard.
bool usesSavedSecrets(const BuildConfiguration& c) {
    const auto selected = [&c](const char* id) { return c.packages.selectedPackageIDs.count(id) > 0; };
    return !trimmed(c.network.wifiConfig.ssid, TrimSet::spacesAndNewlines).empty() ||
           c.options.rovikAutostart || selected("rovik") || selected("diz2ur") ||
           !trimmed(c.options.diz2urHost, TrimSet::spacesAndNewlines).empty();
}

} // namespace

int runCommandLineBuild(const CLIBuildInvocation& invocation, UserDefaults& defaults, SecretStore& secrets,
                        std::ostream& out, std::ostream& err, bool outIsTerminal) {
    // A secret store that cannot be read (no Secret Service on a headless machine) is kept quiet
    // until the build turns out to need a saved secret, and then said once, never once per secret;
    // the build goes on without the saved secrets.
    struct ReadFailure {
        SecretStore& secrets;
        SecretStore::ReadFailureReport previous;
        std::optional<std::string> reason;
        ~ReadFailure() { secrets.setReadFailureReport(std::move(previous)); }
    } readFailure{secrets, {}, std::nullopt};
    readFailure.previous =
        secrets.setReadFailureReport([&readFailure](const QString&, const QString& reason) {
            if (!readFailure.reason)
                readFailure.reason = reason.toStdString();
        });
    MainViewModel model(true, defaults, secrets);
    // A script reading the log sees each line as it happens, not when the build ends.
    CommandLineProgress shown(out, outIsTerminal);
    model.setLiveLogHandler([&shown](const std::string& line) { shown.line(line); });
    // A signal stops the build at its next safe point and takes what it wrote with it; the image
    // that was at the output before stays as it was.
    const StopSignals stopSignals([&model, &err](int signal) {
        if (signal != StopSignals::received())
            return;
        err << localized("Stopping the build (%@): its unfinished image, working files and staging folder "
                         "are removed…",
                         {StopSignals::nameOf(signal)})
            << std::endl;
        model.buildController().setRemovesCancelledImage(true);
        model.cancel();
    });
    const auto stoppedStatus = [&err] {
        err << localized("Build stopped by %@.", {StopSignals::nameOf(StopSignals::received())}) << std::endl;
        return 128 + StopSignals::received();
    };

    try {
        model.loadProfileForCommandLine(invocation.profileURL);
    } catch (const std::exception& error) {
        err << "Build failed: " << error.what() << std::endl;
        return 1;
    }

    if (invocation.outputURL) {
        model.setOutputNameIsAuto(false);
        auto c = model.configuration();
        c.output.builtImageURL = *invocation.outputURL;
        model.setConfiguration(c);
        BuildActivityState::shared().setLastBuiltImageURL(model.sectionOutput().builtImageURL);
    }
    if (invocation.assetsRootURL) {
        auto c = model.configuration();
        c.media.assetsRootURL = *invocation.assetsRootURL;
        model.setConfiguration(c);
        model.refreshAssetPackages();
    }
    if (invocation.installMediaURL) {
        auto c = model.configuration();
        c.media.installMediaURL = *invocation.installMediaURL;
        model.setConfiguration(c);
    }
    if (invocation.kickstartURL) {
        auto c = model.configuration();
        c.media.kickstartURL = *invocation.kickstartURL;
        model.setConfiguration(c);
    }
    if (invocation.adfFolderURL)
        model.setAdfFolderOverrideURL(*invocation.adfFolderURL);

    if (model.sectionBuild().mode == BuildMode::flashExisting) {
        model.handOnLoggedLines();
        err << "Flash-existing profiles are not supported in command-line build mode." << std::endl;
        return 2;
    }
    out << "Using profile: " << invocation.profileURL.string() << std::endl;

    // The card is checked before anything is built: a refusal after an hour's build helps nobody.
    const bool toCard = invocation.cardDevice || model.buildsToCard();
    if (toCard) {
        if (!invocation.cardDevice) {
            err << localized("The build destination is the card: name it with --card DEVICE (such as --card "
                             "/dev/sdb).")
                << std::endl;
            return 2;
        }
        if (model.targetPlatform() == TargetPlatform::emulator) {
            err << localized(
                       "--card cannot be used with the emulator target: its images are not written to cards.")
                << std::endl;
            return 2;
        }
        try {
            // The whole image the card takes: the partitions, and the boot menu's reserve and the
            // exchange partition that the layout leaves out.
            const Disk card = commandLineCard(*invocation.cardDevice, model.configuration().totalImageBytes(),
                                              *model.diskService(), model.deviceAccessEnvironment().policy);
            checkCardOpensForWriting(card, model.deviceAccessEnvironment());
            model.setCommandLineCard(card);
            model.setSelectedDiskID(card.id);
        } catch (const WriteTargetRefusal& refusal) {
            err << localized("Card write refused: %@", {refusal.what()}) << std::endl;
            return 2;
        }
    }

    // Nobody types a Wi-Fi password into an unattended build: take the one saved for the network.
    const auto missingWiFiPassword = model.fillWiFiPasswordFromSecrets();
    if (readFailure.reason && usesSavedSecrets(model.configuration()))
        err << localized("⚠️ The secret store cannot be read (%@); saved tokens and Wi-Fi passwords are "
                         "not used.",
                         {*readFailure.reason})
            << std::endl;
    if (missingWiFiPassword)
        err << localized("⚠️ No Wi-Fi password is saved for “%@”; the image gets no password for it.",
                         {*missingWiFiPassword})
            << std::endl;

    // The window's check runs once the user has seen what the scans found; this one waits for them.
    model.awaitInputScans();
    model.build(false);
    // A refused build does not start, so its log would never be handed on.
    if (model.buildError())
        model.handOnLoggedLines();
    for (const BuildIssue& issue : model.buildIssues()) {
        std::ostream& stream = issue.severity == IssueSeverity::error ? err : out;
        stream << "[" << rawValue(issue.severity) << "] " << issue.title << ": " << issue.detail << std::endl;
    }
    if (model.buildError()) {
        err << "Build validation failed: " << *model.buildError() << std::endl;
        return 2;
    }

    // Held to the end, the companion files included: a second build to the same output is refused
    // here, rather than both writing it and both reporting a complete build.
    std::shared_ptr<ImageStaging::OutputHold> outputHold;
    if (const auto& output = model.sectionOutput().builtImageURL) {
        try {
            outputHold = ImageStaging::holdOutput(*output);
            if (const auto note = ImageStaging::takeTookOverNote(*outputHold))
                out << "⚠️ " << *note << std::endl;
        } catch (const std::exception& refusal) {
            err << "Build refused: " << refusal.what() << std::endl;
            return 2;
        }
    }

    // One that came while the inputs were checked: nothing has been written yet.
    if (StopSignals::received())
        return stoppedStatus();
    bool delivered = false;
    try {
        delivered = model.runBuildToCompletion();
    } catch (const std::exception& error) {
        if (StopSignals::received())
            return stoppedStatus();
        // Refused for what it lacks before it wrote anything, as its check refuses: the log's
        // closing line, just printed, says why, and once is enough for a block of lines.
        if (BuildController::isRefusal(std::current_exception())) {
            model.handOnLoggedLines();
            err << localized("Build refused: nothing was written (the reason is above).") << std::endl;
            return 2;
        }
        err << "Build failed: " << error.what() << std::endl;
        return 1;
    }
    // A build that got past its last safe point before the signal has put its image in place.
    if (StopSignals::received() && model.buildController().lastEnding() != BuildController::Ending::succeeded)
        return stoppedStatus();
    if (toCard && !delivered) {
        err << "Build failed: "
            << model.buildError().value_or(localized("the image was not written to the card.")) << std::endl;
        return 1;
    }
    // A script can tell an image without some of what was chosen from a complete one.
    return model.buildController().outcome()->account().complete() ? 0 : 3;
}

} // namespace Orvane
