/*
 * Derives from a BuildConfiguration the values a build is run with: partition arguments, transfer
 * targets, colour depth, locales and screen mode. partitionArgs combines the user's partitions
 * with the boot menu plan, when there is one, and takes changed volume labels from
 * sharedVolumeLabels. The transfer methods accept just partitions without an image source. The
 * stored configuration is never changed; every method works out its answer anew from the current
 * settings.
 */
#include <algorithm>
#include <cstdio>
#include <set>

#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/TextTrim.hpp"

namespace BuildKit {

namespace {

// Volume labels are compared as AmigaDOS does, without regard to case.
std::string upperCaseLabel(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string engineWord(const AmigaPartition& p) {
    std::string word = PartitionFSConfig::engineFSArg(p.fileSystem());
    // A plain FFS partition filled from an image switches to the long-name variant when the image
    // holds names that need it. Other file system words pass through unchanged.
    if ((word == "Ffs" || word == "FfsIntl") && p.imageSource && p.imageSource->needsLongNames())
        word = "FfsLong";
    return word;
}

} // namespace

std::vector<std::string> BuildConfiguration::partitionArgs() const {
    std::vector<std::string> args;
    const auto plan = bootMenuPlan();
    // Stays empty without a boot menu, so the lookup in the loop finds nothing and the labels
    // remain as typed.
    std::map<std::string, std::string> sharedLabels;
    if (plan) {
        // The menu's partition goes ahead of the user's, in the same field order: device, label,
        // size, file system, block size, bootable flag, boot priority.
        args.push_back("--partition");
        args.push_back(std::string(BootMenuPlan::partitionName) + ":" + BootMenuPlan::volumeName + ":" +
                       std::to_string(BootMenuPlan::sizeMiB) +
                       ":Ffs:2048:1:" + std::to_string(plan->menuPriority));
        sharedLabels = sharedVolumeLabels(*plan);
    }
    for (const AmigaPartition& p : partitions.amigaPartitions) {
        bool bootable = p.bootable;
        int64_t priority = p.bootPriority;
        bool inMenu = false;
        std::string deviceName = p.name;
        if (plan) {
            for (const BootMenuPlan::Entry& entry : plan->entries) {
                const bool member =
                    std::any_of(entry.members.begin(), entry.members.end(),
                                [&](const BootMenuPlan::Member& m) { return m.editorName == p.name; });
                if (!member)
                    continue;
                inMenu = true;
                // The partition the entry starts from becomes bootable with the entry's priority,
                // whatever the user set. The other members keep their own flag and priority.
                if (entry.partitionName == p.name) {
                    bootable = true;
                    priority = entry.priority;
                }
                // The first entry that has the partition as a member decides; later ones are not
                // looked at.
                break;
            }
            deviceName = plan->cardName(p.name);
        }
        // The map is keyed by the name in the editor, so the lookup needs p.name and not the card
        // name in deviceName.
        const auto shared = sharedLabels.find(p.name);
        const std::string& label = shared != sharedLabels.end() ? shared->second : p.label;
        // For example "DH1:Work:512:FfsLong:1024:0:-5", or "remaining" in place of 512. Colons
        // separate the fields, so a name or label holding one would shift those after it.
        std::string spec = deviceName + ":" + label + ":" +
                           (p.usesRemainingSpace ? std::string("remaining") : std::to_string(p.sizeMiB)) +
                           ":" + engineWord(p) + ":" + std::to_string(p.blockSize) + ":" +
                           (bootable ? "1" : "0") + ":" + std::to_string(priority);
        // An unset noMount counts as false. Members of a menu entry get the flag regardless, even
        // the one just made bootable.
        if ((p.noMount && *p.noMount) || inMenu)
            spec += ":nomount";
        args.push_back("--partition");
        args.push_back(std::move(spec));
    }
    return args;
}

std::map<std::string, std::string> BuildConfiguration::sharedVolumeLabels(const BootMenuPlan& menu) const {
    std::set<std::string> memberNames;
    for (const auto& entry : menu.entries)
        for (const auto& member : entry.members)
            memberNames.insert(member.editorName);
    // Labels are claimed in two passes: the reserved names and those of all menu members first,
    // then the other partitions. A member thus keeps its label even if it comes later in the list.
    std::set<std::string> taken{"BOOTMENU", "EMU68BOOT"};
    for (const AmigaPartition& p : partitions.amigaPartitions)
        if (memberNames.count(p.name))
            taken.insert(upperCaseLabel(p.label));
    std::map<std::string, std::string> labels;
    for (const AmigaPartition& p : partitions.amigaPartitions) {
        if (memberNames.count(p.name))
            continue;
        std::string candidate = p.label;
        // The number is added to the original label, not to the last try. With "Work" taken by a
        // member, others labelled "work" and "Work" become "work2" and "Work3", since the second
        // finds WORK2 taken.
        for (int64_t n = 2; taken.count(upperCaseLabel(candidate)); ++n)
            candidate = p.label + std::to_string(n);
        taken.insert(upperCaseLabel(candidate));
        // Every partition outside the menu gets an entry, also when its label did not change;
        // members get none.
        labels[p.name] = candidate;
    }
    return labels;
}

std::vector<AmigaPartition> BuildConfiguration::ownPartitions() const {
    std::vector<AmigaPartition> own;
    for (const AmigaPartition& p : partitions.amigaPartitions)
        if (!p.imageSource)
            own.push_back(p);
    return own;
}

std::optional<std::string> BuildConfiguration::preferredTransferTargetPartitionName() const {
    std::optional<std::string> first;
    for (const AmigaPartition& p : partitions.amigaPartitions) {
        if (p.imageSource)
            continue;
        // The first own partition that is not bootable wins, which keeps transferred files off the
        // system partition where possible. The first bootable one is remembered and used if there
        // is no other.
        if (!p.bootable)
            return p.name;
        if (!first)
            first = p.name;
    }
    return first;
}

namespace {
bool namesOwnPartition(const std::vector<AmigaPartition>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const AmigaPartition& p) { return !p.imageSource && p.name == name; });
}
} // namespace

std::optional<std::string> BuildConfiguration::resolvedTransferTargetPartitionName() const {
    // A stored choice may name a partition since removed or now filled from an image; the
    // preferred partition then takes its place.
    if (namesOwnPartition(partitions.amigaPartitions, transfer.transferTargetPartitionName))
        return transfer.transferTargetPartitionName;
    return preferredTransferTargetPartitionName();
}

std::optional<std::string> BuildConfiguration::resolvedWHDGamesPartitionName() const {
    const std::string& name = transfer.whdGamesTargetPartitionName;
    // Unlike the transfer target this has no substitute: an unusable choice gives nothing. The
    // empty test keeps "not chosen" from matching a partition whose name is still blank.
    if (!name.empty() && namesOwnPartition(partitions.amigaPartitions, name))
        return name;
    return std::nullopt;
}

int64_t BuildConfiguration::effectiveWbColorDepth() const {
    // UAE profiles are held to 16 bits per pixel; a lower depth stays as it is.
    if (hardware.targetPlatform == TargetPlatform::emulator && isUAEFamily(hardware.emulatorProfile))
        return std::min<int64_t>(screen.wbColorDepth, 16);
    return screen.wbColorDepth;
}

std::string BuildConfiguration::localesCSV() const {
    // std::set is already in ascending byte order, so "DE" comes before "en".
    std::string csv;
    for (const std::string& locale : system.selectedLocales) {
        if (!csv.empty())
            csv.push_back(',');
        csv += locale;
    }
    // Lower-casing comes after the join, so the order still follows the original bytes: "US" and
    // "en" give "us,en".
    for (char& c : csv)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return csv;
}

std::string BuildConfiguration::iconPass2ModeForBuild() const {
    std::string mode = trimmed(options.iconPass2Mode, TrimSet::spacesAndNewlines);
    for (char& c : mode)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // Anything but "global", an empty or misspelt value included, means "scoped".
    return mode == "global" ? "global" : "scoped";
}

std::string BuildConfiguration::resolvedRTGModeIDHex(int64_t width, int64_t height) const {
    uint32_t id = 0;
    // The UAE branch must come before the general emulator one, which would match too. It passes
    // the capped depth, so the mode agrees with effectiveWbColorDepth; MiSTer and classic cards
    // get the depth as set. A classic Amiga without an RTG card falls to the last branch.
    if (hardware.targetPlatform == TargetPlatform::emulator && isUAEFamily(hardware.emulatorProfile))
        id = ScreenModeConfig::uaeModeIDForResolution(width, height, effectiveWbColorDepth());
    else if (hardware.targetPlatform == TargetPlatform::emulator)
        id = ScreenModeConfig::misterModeIDForResolution(width, height, screen.wbColorDepth);
    else if (hardware.targetPlatform == TargetPlatform::classic &&
             hardware.classicRTGCard != ClassicRTGCard::none)
        id = ScreenModeConfig::classicModeIDForResolution(width, height, screen.wbColorDepth);
    else
        id = ScreenModeConfig::modeIDForResolution(width, height);
    char buffer[16];
    // A 32-bit id takes exactly eight digits, leading zeros included, so the buffer has room to
    // spare.
    std::snprintf(buffer, sizeof buffer, "%08X", id);
    return buffer;
}

AmigaOSVersion BuildConfiguration::effectiveInstallMediaVersion(AmigaOSVersion detected) const {
    return amigaOSVersion(media.installMediaVersionChoice).value_or(detected);
}

} // namespace BuildKit
