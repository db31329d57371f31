/*
 * Turns the configuration into the label and value rows of the review page. Rows come out in a
 * fixed order; some depend on the target, others appear only when something was chosen, and the
 * rest are always there, with a dash for a file not yet picked. Labels shared with the pages come
 * from GuidedPages, so both show the same wording.
 */
#include "Orvane/core/wizard/GuidedReview.hpp"

#include "Orvane/core/buildscreen/ScreenText.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/core/wizard/GuidedPages.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/NetworkModel.hpp"
#include "buildkit/model/TextTrim.hpp"

namespace Orvane::GuidedReview {

using namespace BuildKit;

namespace {

const std::string missingValue = "—";

// Only the last part of the path is shown, without its folders.
std::string nameOf(const FileURL& url) {
    return url ? url->filename().string() : missingValue;
}

} // namespace

std::optional<std::string> licensedFilesSummary(const BuildConfiguration& configuration) {
    std::vector<std::string> items;
    if (configuration.packages.p96IcompArchiveURL)
        items.push_back("Picasso96");
    if (configuration.network.roadshowFullURL)
        items.push_back("Roadshow");
    if (configuration.packages.ibrowseKeyFileURL)
        items.push_back(screenText("IBrowse key"));
    // A registration file or a code is enough, and both together still give one entry. A code of
    // spaces alone trims to nothing and does not count.
    if (configuration.packages.imp3RegFileURL ||
        !trimmed(configuration.packages.imp3RegCode, TrimSet::spaces).empty())
        items.push_back("IMP3");
    // No value, rather than an empty string, lets reviewRows drop the whole row.
    if (items.empty())
        return std::nullopt;
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i)
        joined += (i ? ", " : "") + items[i];
    return joined;
}

std::vector<SummaryRow> reviewRows(const MainViewModel& vm, SizePreset sizePreset) {
    // A local copy, so the references taken into it below stay valid and all rows that use it
    // describe the same state.
    const BuildConfiguration configuration = vm.configuration();
    const auto& hardware = configuration.hardware;
    std::vector<SummaryRow> rows;
    std::string target = displayName(hardware.targetPlatform);
    if (hardware.targetPlatform == TargetPlatform::emulator)
        target += " · " + GuidedPages::emulatorSegmentLabel(hardware.emulatorProfile);
    rows.push_back({screenText("Target"), target});
    if (hardware.targetPlatform == TargetPlatform::classic) {
        rows.push_back({screenText("Machine"), GuidedPages::machineLabel(hardware.classicMachine)});
        rows.push_back({screenText("Accelerator"), displayName(hardware.classicAccelerator)});
        rows.push_back({screenText("RTG"), displayName(hardware.classicRTGCard)});
        rows.push_back({screenText("Network card"), displayName(hardware.classicNetworkCard)});
    }
    // The version comes from the view model's effective value, the same one installDiskCheck goes
    // by.
    rows.push_back({screenText("AmigaOS"), displayName(vm.effectiveAmigaOSVersion())});
    if (hardware.targetPlatform != TargetPlatform::emulator)
        rows.push_back({screenText("Kickstart"), nameOf(configuration.media.kickstartURL)});
    // The ADF folder wins when both are set; with neither, the row shows the dash.
    rows.push_back({screenText("Install media"), configuration.media.adfFolderOverrideURL
                                                     ? nameOf(configuration.media.adfFolderOverrideURL)
                                                     : nameOf(configuration.media.installMediaURL)});
    if (GuidedPages::showsNetworkStack(hardware))
        rows.push_back({screenText("Network"), displayName(configuration.network.networkStack)});
    if (const auto licensed = licensedFilesSummary(configuration))
        rows.push_back({screenText("Licensed files"), *licensed});
    // The games folder decides whether there is a row: a Kickstarts folder alone adds none. A
    // folder "Games" with Kickstarts reads "Games + Kickstarts".
    if (const auto& games = configuration.transfer.whdGamesFolderURL) {
        const std::string name = nameOf(games);
        rows.push_back({screenText("WHDLoad games"), configuration.packages.whdloadKickstartsURL
                                                         ? localized("%@ + Kickstarts", {name})
                                                         : name});
    }
    if (configuration.transfer.transferFolderURL)
        rows.push_back({screenText("Your files"), nameOf(configuration.transfer.transferFolderURL)});
    // A custom preset has no size of its own, so the figure is taken from the partition settings;
    // 48 there gives "Custom · 48 GB".
    rows.push_back({screenText("Image size"),
                    sizePreset == SizePreset::custom
                        ? localized("Custom · %lld GB", {(long long)configuration.partitions.totalImageGB})
                        : sizePresetLabel(sizePreset).toStdString()});
    rows.push_back({screenText("Output"), nameOf(configuration.output.builtImageURL)});
    return rows;
}

} // namespace Orvane::GuidedReview
