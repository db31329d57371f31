/*
 * Describes the configured build as titled sections of text lines, read from the view model
 * without changing it. buildSummarySections picks the sections and their order: a blank build gets
 * shorter ones and no screen mode, detected system or software. Values are worked out as the build
 * will use them, such as resolved partition sizes, real filesystems and the network stack in
 * effect, rather than copied from the stored settings. The result is a snapshot and must be built
 * again after a change.
 */
#include "Orvane/core/buildscreen/BuildSummary.hpp"

#include <algorithm>
#include <set>

#include "Orvane/core/buildscreen/LayoutTexts.hpp"
#include "Orvane/core/run/BuildStartSummary.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/RawEnum.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/nativecore/BuiltFileSystem.hpp"
#include "buildkit/nativecore/TextSplit.hpp"
#include "buildkit/packages/AminetArchiveNames.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using namespace BuildKit;

namespace {

// The last component of a file or folder, also for a folder given with a trailing slash.
std::string lastComponent(const fs::path& path) {
    // A trailing slash leaves filename() empty, so "/a/b/" first becomes "/a/b" and then yields
    // "b". The root path also has an empty filename and would keep the loop running forever, hence
    // the last test; for it the result is empty.
    fs::path p = path;
    while (!p.empty() && p.filename().empty() && p != p.root_path())
        p = p.parent_path();
    return p.filename().string();
}

// Only the placeholder is translated; a file name is shown as it is.
std::string nameOr(const FileURL& url, const char* absent) {
    return url ? lastComponent(*url) : localized(absent);
}

std::string enabledText(bool on) {
    return localized(on ? "Enabled" : "Disabled");
}

// The label is a translation key, but the value is taken as finished text, so callers translate it
// themselves where needed. Lines whose label is already composed, such as one with a partition
// name, are built directly instead.
SummaryLine line(const char* label, std::string value) {
    return {SummaryLine::Kind::value, localized(label), std::move(value), IssueSeverity::info};
}

// Both fields are tested because the emulator profile keeps a value even when another platform is
// the target.
bool isMiSTer(const BuildConfiguration::Hardware& h) {
    return h.targetPlatform == TargetPlatform::emulator && h.emulatorProfile == EmulatorProfile::mister;
}

// Why the package step will leave a package off this hardware, as the build's end will say it.
std::optional<std::string> hardwareShortfall(const MainViewModel& vm, const BuildOutcome::Package& package) {
    const auto& h = vm.sectionHardware();
    if (!package.archive)
        return std::nullopt;
    // Classic machines are judged by the chosen accelerator and machine. PiStorm is judged as a
    // 68060 with no machine name, and emulator targets report no shortfall here.
    if (h.targetPlatform == TargetPlatform::classic)
        return AminetArchiveNames::hardwareShortfall(*package.archive, rawString(h.classicAccelerator),
                                                     rawString(h.classicMachine));
    if (h.targetPlatform == TargetPlatform::pistorm)
        return AminetArchiveNames::hardwareShortfall(*package.archive, "68060", "");
    return std::nullopt;
}

SummarySection inputFiles(const MainViewModel& vm, bool blank) {
    const auto& media = vm.sectionMedia();
    SummarySection s{localized("Input Files"), {}};
    s.lines.push_back(line("Build Mode", displayName(vm.sectionBuild().mode)));
    // A blank build needs media only for filesystem handlers and may take content for each
    // partition, so it lists those. An installing build lists the two places AmigaOS can come from
    // instead.
    if (blank) {
        std::string source = localized(
            "Not required (%@)", {BuildStartSummary::handlerSource(vm.sectionPartitions().amigaPartitions)});
        // The ADF folder wins over the install media when both are set. Only when neither is set
        // does the line say "Not selected", and when no media is needed the text above stays.
        if (vm.needsOSMediaForFileSystems())
            source = media.adfFolderOverrideURL ? lastComponent(*media.adfFolderOverrideURL)
                                                : nameOr(media.installMediaURL, "Not selected");
        s.lines.push_back(line("Filesystem source media", std::move(source)));
        bool anySource = false;
        // An image source takes precedence over a source folder, and a partition with neither gets
        // no line. If that holds for all of them, one line says so after the loop, so the subject
        // is never silently absent.
        for (const auto& partition : vm.sectionPartitions().amigaPartitions) {
            std::string value;
            if (partition.imageSource)
                value = partition.imageSource->displayName();
            else if (const auto folder = partition.normalizedSourceDirectoryPath())
                value = lastComponent(*folder) + " (" +
                        localized(partition.autoSizeFromSource ? "auto" : "fixed") + ")";
            else
                continue;
            anySource = true;
            s.lines.push_back({SummaryLine::Kind::value, localized("%@ Content", {partition.name}), value,
                               IssueSeverity::info});
        }
        if (!anySource)
            s.lines.push_back(line("Partition Content", localized("No source directories assigned")));
        if (const auto plan = vm.configuration().bootMenuPlan()) {
            // The separator is added only once there is a title before it, giving "A, B" for two
            // entries.
            std::string titles;
            for (const auto& entry : plan->entries)
                titles += (titles.empty() ? "" : ", ") + entry.title;
            s.lines.push_back(line("Boot Menu", titles));
        }
    } else {
        s.lines.push_back(
            line("Install ISO (fallback, optional)", nameOr(media.installMediaURL, "Not selected")));
        s.lines.push_back(
            line("ADF Source Folder (preferred)", nameOr(media.adfFolderOverrideURL, "Not set")));
    }
    // A chosen ROM is named even when the build does not need one. The need only decides between
    // "Not selected" and "Not required" when none is chosen.
    s.lines.push_back(
        line("Kickstart ROM", media.kickstartURL
                                  ? lastComponent(*media.kickstartURL)
                                  : localized(vm.needsKickstartROM() ? "Not selected" : "Not required")));
    s.lines.push_back(line("Assets Folder", nameOr(media.assetsRootURL, "Not selected")));
    s.lines.push_back(line("Output Image", nameOr(vm.sectionOutput().builtImageURL, "Not selected")));
    return s;
}

SummarySection platformAndLayout(const MainViewModel& vm) {
    const auto& h = vm.sectionHardware();
    const auto& parts = vm.sectionPartitions();
    SummarySection s{localized("Platform & Layout"), {}};
    s.lines.push_back(line("Platform", displayName(h.targetPlatform)));
    if (h.targetPlatform == TargetPlatform::classic) {
        s.lines.push_back(line("Accelerator", displayName(h.classicAccelerator)));
        s.lines.push_back(line("RTG Card", displayName(h.classicRTGCard)));
        s.lines.push_back(line("Network Card", displayName(h.classicNetworkCard)));
    }
    if (h.targetPlatform == TargetPlatform::emulator) {
        s.lines.push_back(line("Emulator", displayName(h.emulatorProfile)));
        std::string rtg = localized("Disabled");
        // BigMig gets its own wording only on a MiSTer target, since the core setting keeps a
        // value for other emulators too.
        if (h.emulatorEnableRTG)
            rtg =
                localized(isMiSTer(h) && h.misterCore == MiSTerCore::bigmig ? "ZZ9000 (BigMig)" : "Enabled");
        s.lines.push_back(line("RTG", rtg));
    }
    if (isMiSTer(h)) {
        s.lines.push_back(line("MiSTer SHARE", enabledText(h.misterSharedFolderEnabled)));
        s.lines.push_back(line("MiSTer Mouse Wheel", enabledText(h.misterMouseWheelEnabled)));
        s.lines.push_back(line("MiSTer Core", h.misterCore == MiSTerCore::bigmig ? "BigMig" : "Minimig"));
    }
    s.lines.push_back(line("Total Size", totalSizeText(parts.totalImageGB, parts.sizeReductionMB)));
    // The layout is resolved once, so the boot partition, the usable space, the remainder and the
    // partition lines all come from the same calculation.
    const ResolvedPartitionLayout layout = vm.resolvedPartitionLayout();
    if (h.targetPlatform == TargetPlatform::pistorm)
        s.lines.push_back(line("FAT32 (EMU68BOOT)", std::to_string(layout.effectiveFatMiB) + " MiB"));
    s.lines.push_back(line("Usable RDB", std::to_string(layout.usableRdbMiB) + " MiB"));
    // The label of the leftover space depends on who gets it: a partition that takes the remaining
    // space, nobody when no partitions are planned, or else the last one.
    const bool remaining = std::any_of(layout.partitions.begin(), layout.partitions.end(),
                                       [](const auto& p) { return p.usesRemainingSpace; });
    // Without a remaining-space partition the build extends the last one over what is left.
    const std::string remainder = remaining ? localized("Remaining Budget")
                                  : parts.amigaPartitions.empty()
                                      ? localized("Unallocated")
                                      : addedToLastPartitionTitle(parts.amigaPartitions.back()).toStdString();
    // The label is already translated, so it does not go through line(), which would look it up
    // again.
    s.lines.push_back({SummaryLine::Kind::value, remainder, std::to_string(layout.unallocatedMiB) + " MiB",
                       IssueSeverity::info});
    // What the build writes, not what the editor stored: FFS is formatted as DOS\3, large or
    // long-named FFS partitions as DOS\7, and the block size follows the filesystem.
    const auto built = BuiltFileSystem::forPartitions(vm.configuration());
    // built[i] is taken to describe layout.partitions[i], so both lists must keep the same order.
    // Where built is shorter, the layout's own block size is shown without a filesystem name.
    for (size_t i = 0; i < layout.partitions.size(); ++i) {
        const auto& p = layout.partitions[i];
        std::string size;
        if (p.usesRemainingSpace) {
            size = localized("%lld MiB (remaining)", {p.resolvedSizeMiB});
        } else {
            const auto& planned = parts.amigaPartitions;
            // The resolved partition is matched by name to the planned one to learn whether its
            // size was derived from a source folder. The first partition of that name decides, and
            // without a match the size is shown plain.
            const auto match = std::find_if(planned.begin(), planned.end(),
                                            [&p](const AmigaPartition& a) { return a.name == p.name; });
            size = match != planned.end() && match->autoSizeFromSource
                       ? localized("%lld MiB (auto)", {p.resolvedSizeMiB})
                       : std::to_string(p.resolvedSizeMiB) + " MiB";
        }
        s.lines.push_back({SummaryLine::Kind::value, p.name + " (" + p.label + ")",
                           size + " [" +
                               (i < built.size() ? BuiltFileSystem::title(built[i]) + ", " +
                                                       std::to_string(built[i].blockBytes)
                                                 : std::to_string(p.blockSize)) +
                               " B]",
                           IssueSeverity::info});
    }
    return s;
}

SummarySection screenMode(const MainViewModel& vm) {
    const auto& screen = vm.sectionScreen();
    const auto& h = vm.sectionHardware();
    SummarySection s{localized("Screen Mode"), {}};
    // A custom mode is written out from its numbers: 1280, 720 and 50 without interlace read
    // "1280x720@50p".
    if (screen.useCustomScreenMode) {
        s.lines.push_back(line("Mode", std::to_string(screen.customScreenWidth) + "x" +
                                           std::to_string(screen.customScreenHeight) + "@" +
                                           std::to_string(screen.customScreenFramerate) +
                                           (screen.customScreenInterlace ? "i" : "p")));
    } else {
        std::vector<ScreenMode> table;
        if (isMiSTer(h)) {
            // A MiSTer can show both its RTG modes and the native ones, so the selected ID is
            // looked up in the two tables joined; elsewhere the predefined table is enough.
            table = ScreenModeConfig::misterRTGModes();
            const auto& native = ScreenModeConfig::allNativeModes();
            table.insert(table.end(), native.begin(), native.end());
        } else {
            table = ScreenModeConfig::predefinedModes();
        }
        const auto mode = std::find_if(table.begin(), table.end(), [&screen](const ScreenMode& m) {
            return m.id == screen.selectedScreenModeID;
        });
        // An ID that is not in the table for this hardware leaves the Mode line out, and the
        // colour depth still follows.
        if (mode != table.end())
            s.lines.push_back(line("Mode", mode->displayName()));
    }
    s.lines.push_back(line("WB Depth", std::to_string(screen.wbColorDepth) + "-bit"));
    return s;
}

std::string capitalised(std::string_view word) {
    std::string text(word);
    // Only the ASCII letters a to z are changed, independent of the locale; an empty word or one
    // starting with anything else comes back as it was.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = char(text[0] - 'a' + 'A');
    return text;
}

SummarySection settings(const MainViewModel& vm, bool blank) {
    const auto& h = vm.sectionHardware();
    const auto& media = vm.sectionMedia();
    const auto& net = vm.sectionNetwork();
    const auto& packages = vm.sectionPackages();
    const auto& system = vm.sectionSystem();
    const auto& transfer = vm.sectionTransfer();
    const bool pistorm = h.targetPlatform == TargetPlatform::pistorm;
    const bool classic = h.targetPlatform == TargetPlatform::classic;
    SummarySection s{localized("Settings"), {}};
    // A blank build installs no system, so the steps it leaves out are named as skipped and the
    // function returns before the settings that would have no effect. The boot files are the
    // exception, since a PiStorm card needs them either way.
    if (blank) {
        s.lines.push_back(line("AmigaOS", localized("Skipped")));
        s.lines.push_back(line("Optional Software", localized("Skipped")));
        s.lines.push_back(line("Transfer Folder", localized("Skipped")));
        if (pistorm)
            s.lines.push_back(line("PiStorm Boot Files", localized("Prepared")));
        return s;
    }
    s.lines.push_back(line("AmigaOS", media.installMediaVersionChoice == InstallMediaVersionChoice::auto_
                                          ? localized("Auto (%@)", {displayName(vm.detectedAmigaOSVersion())})
                                          : title(media.installMediaVersionChoice)));
    if (pistorm)
        s.lines.push_back(line("Boot Mode", capitalised(rawValue(vm.sectionEmu68().emu68BootMode))));
    s.lines.push_back(line("Icon Set", system.iconSet == IconSet::glowicons ? "GlowIcons" : "Standard"));
    // UAE and Amiberry give the Amiga the host's network themselves: the build installs no stack,
    // whatever the network section holds.
    const bool hostNetwork = h.targetPlatform == TargetPlatform::emulator && isUAEFamily(h.emulatorProfile);
    // The lines below that name a Roadshow archive test this value instead of the stored choice,
    // so an archive left over from another target is not listed for an emulator that supplies the
    // network itself.
    const NetworkStack stack = hostNetwork ? NetworkStack::none : net.networkStack;
    s.lines.push_back(line("Network Stack", hostNetwork ? localized("None (the emulator's bsdsocket.library)")
                                                        : displayName(stack)));
    s.lines.push_back(line("Software Location",
                           packages.exposeAminetPackagesInSysRoot ? "SYS:Programs + SYS:" : "SYS:Programs"));
    if (pistorm)
        s.lines.push_back(line("Floppy (DF0)", enabledText(system.hasFloppy)));
    // The archive is named only when its own variant is chosen, so having both archives stored
    // still gives one line at most.
    if (stack == NetworkStack::roadshowFull && net.roadshowFullURL)
        s.lines.push_back(line("Roadshow Full", lastComponent(*net.roadshowFullURL)));
    if (stack == NetworkStack::roadshowDemo && net.roadshowDemoURL)
        s.lines.push_back(line("Roadshow Demo", lastComponent(*net.roadshowDemoURL)));
    if (vm.effectiveAmigaOSVersion() == AmigaOSVersion::v39) {
        if (media.boingBag1URL)
            s.lines.push_back(line("Boing Bag 1", lastComponent(*media.boingBag1URL)));
        if (media.boingBag2URL)
            s.lines.push_back(line("Boing Bag 2", lastComponent(*media.boingBag2URL)));
    }
    if (transfer.transferFolderURL) {
        s.lines.push_back(line("Transfer Folder", lastComponent(*transfer.transferFolderURL)));
        // The stored name is the fallback: if no partition bears it, it is shown alone. A match
        // adds the label, as in "DH1 (Work)".
        std::string target = transfer.transferTargetPartitionName;
        for (const auto& p : vm.sectionPartitions().amigaPartitions) {
            if (p.name == transfer.transferTargetPartitionName) {
                target = p.name + " (" + p.label + ")";
                break;
            }
        }
        s.lines.push_back(line("Transfer Target", target));
    }
    // An SSID of nothing but spaces counts as unset. Trimming is only for this test; the line
    // shows the stored text, since spaces can be part of a network's name.
    if (pistorm && !trimmed(net.wifiConfig.ssid, TrimSet::spaces).empty())
        s.lines.push_back(line("Wi-Fi", net.wifiConfig.ssid));
    if (classic && h.classicNetworkCard == ClassicNetworkCard::a314) {
        // The stored stack can be tested directly here, because on a classic target hostNetwork is
        // false and both values are the same.
        if (isRoadshow(net.networkStack))
            s.lines.push_back(line("A314 Network", localized("192.168.2.2 via 192.168.2.1, DNS 8.8.8.8")));
        s.lines.push_back(
            line("A314 Services",
                 localized(vm.configuration().options.a314PiDriveAutoMount
                               ? "PI0:/PiDisk auto-mount after 15s, Pi shell command, PD0:-PD3: mount entries"
                               : "PI0: manual mount, Pi shell command, PD0:-PD3: mount entries")));
        if (const auto summary = vm.a314Summary())
            s.lines.push_back(line("A314 Config", *summary));
    }
    if (isMiSTer(h) && net.networkStack != NetworkStack::none) {
        const bool bigmig = h.misterCore == MiSTerCore::bigmig;
        s.lines.push_back(line("MiSTer Network", bigmig ? localized("ZZ9000 Ethernet (BigMig)")
                                                        : displayName(h.misterNetwork)));
        // The core is tested before the network choice: BigMig uses the ZZ9000 Ethernet whatever
        // misterNetwork holds. The note names the setting the user must make on the MiSTer, which
        // the image cannot do.
        const char* note = bigmig ? "Set BigMig OSD: Zorro Boards → ZZ9000 Network = ON"
                           : h.misterNetwork == MiSTerNetwork::ppp
                               ? "Set MiSTer OSD: UART Mode = PPP, Baud = 115200"
                               : "Set MiSTer OSD: System → Ethernet, then Save configuration";
        s.lines.push_back({SummaryLine::Kind::note, "", localized(note), IssueSeverity::info});
    }
    if (isMiSTer(h) && h.misterCore == MiSTerCore::minimig && h.emulatorEnableRTG)
        s.lines.push_back({SummaryLine::Kind::warning, "",
                           localized("MiSTer RTG requires MiSTer OSD CPU = 68020 or better"),
                           IssueSeverity::warning});
    std::vector<std::string> locales(system.selectedLocales.begin(), system.selectedLocales.end());
    std::string joined;
    for (const auto& locale : locales) // a std::set is already in ascending byte order
        joined += (joined.empty() ? "" : ", ") + locale;
    // The line is added even when no locale is chosen, with an empty value.
    s.lines.push_back(line("Locales", joined));
    if (pistorm)
        s.lines.push_back(
            line("PiStorm P96 Runtime",
                 localized(packages.p96IcompArchiveURL ? "Modern iComp core" : "Conservative v40 core")));
    if (packages.p96IcompArchiveURL)
        s.lines.push_back(line("P96 iComp Archive", lastComponent(*packages.p96IcompArchiveURL)));
    return s;
}

} // namespace

// Works in decimal units, 1000 MB to the GB. 32 GB less 1550 MB is 30450 MB, or 304 whole tenths,
// shown as "30.4 GB".
std::string totalSizeText(int64_t totalImageGB, int64_t sizeReductionMB) {
    // With no reduction the size is a whole number and gets no decimal: "32 GB".
    if (sizeReductionMB <= 0)
        return std::to_string(totalImageGB) + " GB";
    // A loaded profile may hold any size; a product that does not fit is shown as unknown.
    int64_t total = 0, megabytes = 0;
    // The checks run in order, each using the result of the one before. The last product, the size
    // in bytes, is not displayed; it is computed only to reject sizes whose byte count does not
    // fit in 64 bits.
    if (__builtin_mul_overflow(totalImageGB, int64_t(1000), &total) ||
        __builtin_sub_overflow(total, sizeReductionMB, &megabytes) ||
        __builtin_mul_overflow(megabytes, int64_t(1'000'000), &total))
        return "—";
    // One decimal always ("6.0 GB" for 7 GB less 1000 MB), cut, not rounded: 2 GB less a 40 MB
    // margin is below the 2 GB the layout needs and must not read as 2.0 GB.
    const int64_t tenths = megabytes / 100;
    // The sign is written separately because integer division loses it for small values: 1 GB less
    // 1550 MB is -550 MB, so -5 tenths, and -5 / 10 is 0. With absolute values this reads "-0.5
    // GB".
    return (megabytes < 0 ? "-" : "") + std::to_string(std::abs(tenths) / 10) + "." +
           std::to_string(std::abs(tenths) % 10) + " GB";
}

// Warnings and information do not count, and an empty list has no errors.
bool summaryHasErrors(const std::vector<BuildIssue>& issues) {
    return std::any_of(issues.begin(), issues.end(),
                       [](const BuildIssue& issue) { return issue.severity == IssueSeverity::error; });
}

// Why the build installs a package nobody ticked, when no chosen package needs it: the platform or
// the assets folder brings it in.
static std::optional<std::string> whyNotTicked(const ResolvedBuildPlan& plan, const std::string& id) {
    // The first package with this ID decides. The texts start with a space and a dash because they
    // are appended directly to the package name, and any other inclusion reason adds nothing.
    for (const auto& package : plan.packages) {
        if (package.id != id)
            continue;
        if (package.inclusionReason == PackageInclusionReason::platformFallback)
            return localized(" — the RTG screen mode needs it; choose your own Picasso96 to replace it");
        if (package.inclusionReason == PackageInclusionReason::assetAutoInclude)
            return localized(" — from your assets folder");
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<SummarySection> buildSummarySections(const MainViewModel& vm) {
    const bool blank = vm.sectionBuild().mode == BuildMode::buildBlank;
    std::vector<SummarySection> sections;
    sections.push_back(inputFiles(vm, blank));
    // Both conditions matter: a result may still be held for a ROM that this configuration does
    // not use, and a needed ROM may not have been validated yet.
    if (vm.needsKickstartROM() && vm.romValidationResult())
        sections.push_back(
            {localized("ROM Validation"), {line("Status", vm.romValidationResult()->summary())}});
    // An unknown version gets no section, so the summary does not claim a detection that gave no
    // answer.
    if (!blank && vm.detectedAmigaOSVersion() != AmigaOSVersion::unknown)
        sections.push_back(
            {localized("Detected OS"), {line("Version", displayName(vm.detectedAmigaOSVersion()))}});
    sections.push_back(platformAndLayout(vm));
    if (!blank)
        sections.push_back(screenMode(vm));
    sections.push_back(settings(vm, blank));
    if (!blank) {
        // Named as the build's end names them, with what the hardware already rules out.
        const auto plan = vm.packageResolver().resolvedBuildPlan();
        // One plan serves both the package names and the reasons looked up by whyNotTicked, so the
        // IDs compared there come from the same resolution.
        auto packages = vm.outcomePackages(plan);
        // Sorting gives a steady alphabetical list and also puts equal names side by side, which
        // std::unique needs because it drops only neighbouring duplicates.
        std::sort(
            packages.begin(), packages.end(),
            [](const BuildOutcome::Package& a, const BuildOutcome::Package& b) { return a.name < b.name; });
        packages.erase(std::unique(packages.begin(), packages.end(),
                                   [](const BuildOutcome::Package& a, const BuildOutcome::Package& b) {
                                       return a.name == b.name;
                                   }),
                       packages.end());
        if (!packages.empty()) {
            SummarySection software{localized("Optional Software"), {}};
            // Packages that need this one are named first, as in "(needed by A, B)". Only when
            // there are none is the platform or assets folder considered as the reason, so a line
            // carries one explanation at most.
            for (const auto& package : packages) {
                std::string text = "  - " + package.name;
                if (!package.neededBy.empty())
                    text += localized(" (needed by %@)", {joinedText(package.neededBy, ", ")});
                else if (const auto why = whyNotTicked(plan, package.id))
                    text += *why;
                software.lines.push_back({SummaryLine::Kind::package, "", text, IssueSeverity::info});
                // The warning is added right after its package so the two are read together. The
                // package stays listed because it is part of the plan, even though this hardware
                // will not get it.
                if (const auto shortfall = hardwareShortfall(vm, package))
                    software.lines.push_back(
                        {SummaryLine::Kind::warning, "",
                         localized("%@ will be left out: %@", {package.name, *shortfall}),
                         IssueSeverity::warning});
            }
            sections.push_back(std::move(software));
        }
    }
    // Findings keep the order and severity the view model gives them, so errors and warnings stay
    // distinguishable in the list. With no findings the section is left out instead of being shown
    // empty.
    if (!vm.buildIssues().empty()) {
        SummarySection checks{localized("Pre-flight Checks"), {}};
        for (const auto& issue : vm.buildIssues())
            checks.lines.push_back({SummaryLine::Kind::finding, issue.title, issue.detail, issue.severity});
        sections.push_back(std::move(checks));
    }
    return sections;
}

} // namespace Orvane
