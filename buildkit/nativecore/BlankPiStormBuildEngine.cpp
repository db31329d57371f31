/*
 * Builds a blank PiStorm card: cardPlan divides the card into FAT, Amiga and exchange areas, and
 * its Amiga budget limits the partitions planned by planLayout. The disk is then created with that
 * geometry, the FAT partition filled with the Emu68 boot files, the mapped content copied and the
 * boot menu installed. declineReason, plannedWrites and build all go through cardPlan, so they
 * agree on where the parts lie.
 */
#include "buildkit/nativecore/BlankPiStormBuildEngine.hpp"

#include <algorithm>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BootMenuInstaller.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/ContentMap.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/StageFolder.hpp"

namespace BuildKit {

using namespace DiskKit;
namespace fs = std::filesystem;

BlankPiStormBuildEngine::CardPlan BlankPiStormBuildEngine::cardPlan(const BuildSettings& settings) {
    CardPlan plan;
    // Zero or a negative size selects 1024 MiB, and smaller positive sizes are raised to 256: 100
    // becomes 256, while 2000 stays as it is. Later code must take the size from the plan, not
    // from the settings.
    plan.fatMiB = settings.fatMiB <= 0 ? 1024 : std::max<int64_t>(settings.fatMiB, 256);
    if (plan.fatMiB > DiskPlacement::largestFatMiB)
        throw NativeBuildEngineError::layoutError(
            localized("FAT boot partition of %lld MiB is larger than a card can hold",
                      {static_cast<long long>(plan.fatMiB)}));
    // Called only for the exception it can throw; the result is dropped and the placement below
    // computes the real positions.
    if (settings.exchangeMiB > 0)
        NativeBuildCore::exchangeArea(settings.totalBytes, settings.exchangeMiB); // refuses impossible areas
    const auto card = DiskPlacement::card(settings.totalBytes, plan.fatMiB, settings.exchangeMiB);
    if (!card)
        throw NativeBuildEngineError::layoutError(
            localized("exchange partition of %lld MiB does not fit the card",
                      {static_cast<long long>(settings.exchangeMiB)}));
    // The Amiga area's end is kept as the card size in the plan, so an exchange area behind it is
    // not counted. The slice size, not the total image size, is the budget for the partitions.
    plan.cardBytes = card->amigaEndBytes;
    plan.rdbBudget = card->sliceBytes;
    plan.geometry.fatLBA = card->fatLBA;
    plan.geometry.fatSectors = card->fatSectors;
    plan.geometry.rdbLBA = card->rdbLBA;
    plan.geometry.fatVolumeLabel = "EMU68BOOT";
    return plan;
}

std::optional<std::string> BlankPiStormBuildEngine::exchangeDevice(const BuildSettings& settings) {
    // A negative size counts as no exchange partition, just like zero.
    if (settings.exchangeMiB <= 0)
        return std::nullopt;
    return settings.pistormBoard == "pistorm32lite" ? "brcm-emmc.device" : "brcm-sdhc.device";
}

std::optional<std::string> BlankPiStormBuildEngine::declineReason(const BuildSettings& settings) const {
    if (settings.targetPlatform != TargetPlatform::pistorm)
        return "target is not PiStorm";
    if (!settings.blankAmigaPartitions)
        return "not a blank-partitions build";
    if (settings.totalBytes <= 0)
        return "image size is 0";
    // The error_code overload reports an unreadable path as not a regular file instead of
    // throwing, so it becomes a decline reason. The path "-" is refused even if a file of that
    // name exists.
    std::error_code ec;
    if (settings.kickstartPath == "-" || !fs::is_regular_file(settings.kickstartPath, ec))
        return "Kickstart ROM file missing: " + settings.kickstartPath;
    if (settings.unicamEnabled)
        return "Unicam is enabled";
    std::vector<NativeBuildCore::Partition> partitions;
    // cardPlan stays inside the try because it throws layout errors of its own, which become
    // decline reasons along with those of planLayout.
    try {
        partitions = NativeBuildCore::planLayout(settings, cardPlan(settings).rdbBudget);
    } catch (const NativeBuildEngineError& error) {
        return error.what();
    }
    return NativeBuildCore::fileSystemSourceProblem(settings, partitions, true);
}

bool BlankPiStormBuildEngine::plannedWrites(const BuildSettings& settings, BuildWrites& writes) const {
    // The boot files provider is a separate condition, since declineReason does not look for it.
    // Without one nothing is recorded and the caller gets false.
    const auto emu68 = registeredEmu68BootFiles();
    if (declineReason(settings) || !emu68)
        return false;
    const CardPlan plan = cardPlan(settings);
    NativeBuildCore::plannedDisk(NativeBuildCore::planLayout(settings, plan.rdbBudget), settings,
                                 plan.geometry, writes);
    NativeBuildCore::plannedFatBootPartition(settings, *emu68, writes);
    NativeBuildCore::plannedContentMappings(settings.partitionContentMappings, BuildOwnFiles::of(settings),
                                            writes);
    if (settings.bootMenu)
        if (const auto bootMenu = registeredBootMenuInstaller())
            bootMenu->plannedWrites(*settings.bootMenu, settings, writes);
    return true;
}

fs::path BlankPiStormBuildEngine::build(const BuildSettings& givenSettings, const BuildLog& log,
                                        std::stop_token stop) {
    // Everything below uses the settings returned by this check; reading givenSettings further
    // down would bypass its result.
    const BuildSettings settings = NativeBuildCore::checkImportedEmu68(givenSettings, log);
    const fs::path imageURL(settings.writtenImagePath());
    const CardPlan plan = cardPlan(settings);
    const auto partitions = NativeBuildCore::planLayout(settings, plan.rdbBudget);
    NativeBuildCore::checkOutputAndInputs(settings);
    const auto emu68 = registeredEmu68BootFiles();
    if (!emu68)
        throw NativeBuildEngineError::toolMissing(localized("Emu68 boot files"));
    // These checks stand before buildDisk so that a missing installer or a reported menu problem
    // stops the build before the card image is created.
    std::shared_ptr<BootMenuInstaller> bootMenu;
    if (settings.bootMenu) {
        bootMenu = registeredBootMenuInstaller();
        if (!bootMenu)
            throw NativeBuildEngineError::toolMissing(localized("boot menu installer"));
        if (const auto problem = bootMenu->installProblem(*settings.bootMenu, settings.assetsRootPath))
            throw NativeBuildEngineError::layoutError(*problem);
    }

    log(localized("==> [native-engine] Blank PiStorm image (%lld bytes, MBR+FAT32+RDB, %lld RDB partitions, "
                  "in-process VadozIrezEve)",
                  {static_cast<long long>(settings.totalBytes), static_cast<long long>(partitions.size())}));
    for (const auto& partition : partitions)
        log(NativeBuildCore::partitionLogLine(partition));
    throwIfStopped(stop);

    // The boot partition step and the menu installer both receive this folder's path, so the
    // object has to live until the menu is installed.
    const StageFolder work("pistorm-blank-");

    // Has to come first: the steps after it write into the partitions created here.
    NativeBuildCore::buildDisk(partitions, settings, imageURL, log, plan.geometry);
    throwIfStopped(stop);

    // The result carries the release tag and format that the boot menu step needs, so this must
    // run before it. The stop callback here throws, whereas the one for the content map returns a
    // bool and is followed by its own check.
    const auto stage = NativeBuildCore::populateFatBootPartition(settings, imageURL, work.path(), "", *emu68,
                                                                 log, [&stop] { throwIfStopped(stop); });
    throwIfStopped(stop);

    NativeBuildCore::applyPartitionContentMap(settings, partitions, imageURL, log,
                                              [&stop] { return stop.stop_requested(); });
    throwIfStopped(stop);

    // Runs only after the boot partition is filled and the content copied. The second value tells
    // the installer whether the staged boot files have the v2 format.
    if (settings.bootMenu)
        installBootMenuOnCard(
            *bootMenu, *emu68, settings, *settings.bootMenu, imageURL,
            {stage.releaseTag, stage.format == Emu68Format::v2, work.path(), settings.adfDirPath}, log);

    log(localized("==> [native-engine] Blank partitions mode: FAT boot prepared; skipping AmigaOS setup"));
    log(localized("==> [native-engine] Build complete: %@", {settings.imagePath}));
    return imageURL;
}

} // namespace BuildKit
