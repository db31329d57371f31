/*
 * Answers what the detail editor shows about a partition's place in the boot menu, from the
 * configuration and the partition handed in, without changing either. One function decides which
 * rows appear, two fill the pickers with pairs of a label and the tag to store, and the rest
 * supply wording. Labels are translated, tags are not, so a stored choice does not depend on the
 * language.
 */
#include "Orvane/core/partitions/PartitionBootMenuOptions.hpp"

#include <QCoreApplication>

#include "Orvane/core/partitions/PartitionEditor.hpp"
#include "buildkit/model/BootMenuPlan.hpp"

namespace Orvane::PartitionBootMenuOptions {

using BuildKit::AmigaPartition;
using BuildKit::BuildConfiguration;
using BuildKit::Emu68Line;
using BuildKit::SystemAdjustment;

namespace {

// The whole English text is the lookup key, so rewording a caption drops its translation until the
// translation files follow.
QString bootMenuText(const char* text) {
    return QCoreApplication::translate("PartitionBootMenuOptions", text);
}

} // namespace

// The first flag is set before the early return, so a partition that is no menu entry of its own
// can still be offered systems to join. The flags after the return stay false for it.
Rows rows(const BuildConfiguration& configuration, const AmigaPartition& partition) {
    Rows r;
    r.belongsTo = !configuration.systemsToJoin(partition).empty();
    r.systemGroup = partition.isBootMenuEntry();
    if (!r.systemGroup)
        return r;
    r.kickstartAndEmu68 = configuration.hardware.targetPlatform == BuildKit::TargetPlatform::pistorm;
    if (r.kickstartAndEmu68) {
        r.kickstartCaption = partition.kickstartPath.has_value();
        // This asks the configuration which line applies to the partition, whereas the RGB2RTG
        // caption looks at the choice stored in the partition itself.
        r.v10Caption = configuration.emu68Line(partition) == Emu68Line::v10;
        r.rgb2rtgCaption = partition.emu68 == Emu68Line::rgb2rtg;
    }
    // Outside the PiStorm block on purpose of the rule: adjustments depend on what the
    // configuration offers for this partition, not on the platform test above.
    r.adjustments = !configuration.availableAdjustments(partition).empty();
    return r;
}

// A partition with a system of its own gets that system first, and the shared entry then carries
// the sharedWithEverySystem tag. Without one, the shared entry moves up to first place and takes
// the tag the own system would have had. The systems to join follow, tagged with their image path,
// since two of them may share a title.
std::vector<Choice> belongsToChoices(const BuildConfiguration& configuration,
                                     const AmigaPartition& partition) {
    std::vector<Choice> choices;
    const QString shared = bootMenuText("Every system (shared)");
    if (const auto own = configuration.ownSystemTitle(partition)) {
        choices.push_back({QString::fromStdString(*own), ""});
        choices.push_back({shared, BuildConfiguration::sharedWithEverySystem});
    } else {
        choices.push_back({shared, ""});
    }
    for (const auto& [imagePath, title] : configuration.systemsToJoin(partition))
        choices.push_back({QString::fromStdString(title), imagePath});
    return choices;
}

// The detected line stays empty when there is no image source or no system was recognised in it;
// the label of the automatic entry is made from that.
std::vector<Choice> emu68Choices(const BuildConfiguration& configuration, const AmigaPartition& partition) {
    std::optional<Emu68Line> detected;
    if (partition.imageSource && partition.imageSource->system)
        detected = partition.imageSource->system->emu68;
    std::vector<Choice> choices{{PartitionEditor::automaticEmu68Label(detected), ""},
                                {bootMenuText("Emu68 1.0"), "1.0"},
                                {bootMenuText("Emu68 1.1"), "1.1"}};
    // The second condition keeps a choice already stored in the list even when no archive is set,
    // so the picker still has an entry for the current value.
    if (configuration.emu68.rgb2rtgArchiveURL || partition.emu68 == Emu68Line::rgb2rtg)
        choices.push_back({"RGB2RTG", "RGB2RTG"});
    return choices;
}

// Clears the title on a copy, so that menuTitle falls back to what it gives an untitled partition
// while the caller's partition keeps its title. The result goes through buttonTitle, so the
// placeholder matches the button in the menu.
QString menuTitlePlaceholder(const AmigaPartition& partition) {
    AmigaPartition untitled = partition;
    untitled.menuTitle.reset();
    return QString::fromStdString(
        BuildKit::BootMenuPlan::buttonTitle(BuildConfiguration::menuTitle(untitled)));
}

// The Roadshow case leaves the switch and is answered by the return after it, which gives the
// function a value on every path. A new adjustment needs its own case with a return; otherwise it
// would show the Roadshow text.
AdjustmentText adjustmentText(SystemAdjustment adjustment) {
    switch (adjustment) {
    case SystemAdjustment::pistormGraphics:
        return {bootMenuText("Set up its graphics for the PiStorm"),
                bootMenuText(
                    "Its own setup takes the PiStorm for a Vampire, misses the PiStorm under Emu68 1.1 and "
                    "brings "
                    "a VideoCore driver that crashes there, so it stays on PAL. Orvane corrects these on the "
                    "card; the originals stay as .orig and .old.")};
    case SystemAdjustment::roadshowFull:
        break;
    }
    return {
        bootMenuText("Use your full Roadshow"),
        bootMenuText(
            "It runs the Roadshow demo, which stops the network after a few minutes. Orvane puts the full "
            "bsdsocket.library from your Roadshow archive beside it; the demo stays.")};
}

// The apostrophe in the text is not ASCII. Qt reads the source text as UTF-8, so this file has to
// stay in that encoding.
QString powerOnCaption() {
    return bootMenuText(
        "At power-on, the boot menu asks which system to start. This partition is not mounted while "
        "another system runs, so systems with the same volume name don’t collide.");
}

// Goes with Rows::kickstartCaption, which is set for a PiStorm menu system that has a Kickstart
// path.
QString kickstartCaption() {
    return bootMenuText(
        "Emu68 loads a Kickstart only when the Pi starts. When this system needs another ROM than the one "
        "running, the menu asks you to press Ctrl-Amiga-Amiga once.");
}

// Goes with Rows::v10Caption. The picker entry says 1.0, while this text names the exact release
// that is started, so a change of that release has to be made here too.
QString v10Caption() {
    return bootMenuText(
        "When another system on the card needs Emu68 1.1, this one starts with Emu68 1.0.7 from its own "
        "folder. Switching between them works like a Kickstart switch: the menu asks for "
        "Ctrl-Amiga-Amiga once.");
}

// Shown for a stored RGB2RTG choice, whether or not an archive is set at the moment.
QString rgb2rtgCaption() {
    return bootMenuText(
        "This system starts with your RGB2RTG build and its own VideoCore driver, so its native screens "
        "appear on HDMI too. Its author calls it experimental: some demos and games come out in the "
        "wrong colours or do not run. Switching to it works like a Kickstart switch — the menu asks for "
        "Ctrl-Amiga-Amiga once.");
}

} // namespace Orvane::PartitionBootMenuOptions
