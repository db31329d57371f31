/*
 * Builds a blank RDB image in steps that share one layout from planLayout: create the disk, copy
 * the mapped content, then install the boot menu. declineReason tells beforehand whether the
 * settings suit this engine, and plannedWrites uses it before recording the same steps without
 * doing them. build does not call declineReason, so it relies on its own checks and on errors
 * thrown by the planning.
 */
#include "buildkit/nativecore/BlankImageNativeBuildEngine.hpp"

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BootMenuInstaller.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/ContentMap.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

// A returned text is the reason to refuse, and an empty optional means the engine accepts. The
// cheap settings checks run before the layout is planned.
std::optional<std::string> BlankImageNativeBuildEngine::declineReason(const BuildSettings& settings) const {
    if (settings.targetPlatform == TargetPlatform::pistorm)
        return "target is PiStorm";
    if (!settings.blankAmigaPartitions)
        return "not a blank-partitions build";
    if (settings.totalBytes <= 0)
        return "image size is 0";
    std::vector<NativeBuildCore::Partition> partitions;
    try {
        partitions = NativeBuildCore::planLayout(settings);
    } catch (const NativeBuildEngineError& error) {
        // A layout that cannot be planned becomes a reason to decline; exceptions of other types
        // still reach the caller.
        return error.what();
    }
    return NativeBuildCore::fileSystemSourceProblem(settings, partitions, false);
}

bool BlankImageNativeBuildEngine::plannedWrites(const BuildSettings& settings, BuildWrites& writes) const {
    // Refusing first leaves writes untouched and keeps planLayout from throwing below for a layout
    // already known to fail.
    if (declineReason(settings))
        return false;
    NativeBuildCore::plannedDisk(NativeBuildCore::planLayout(settings), settings, std::nullopt, writes);
    NativeBuildCore::plannedContentMappings(settings.partitionContentMappings, BuildOwnFiles::of(settings),
                                            writes);
    // Without a registered installer the menu is left out of the plan, whereas build throws for
    // the same settings.
    if (settings.bootMenu)
        if (const auto bootMenu = registeredBootMenuInstaller())
            bootMenu->plannedWrites(*settings.bootMenu, settings, writes);
    return true;
}

fs::path BlankImageNativeBuildEngine::build(const BuildSettings& settings, const BuildLog& log,
                                            std::stop_token stop) {
    const auto partitions = NativeBuildCore::planLayout(settings);
    // Disk work and the return value use this path, while the final log line names
    // settings.imagePath; keep the two apart.
    const fs::path imageURL(settings.writtenImagePath());
    NativeBuildCore::checkOutputAndInputs(settings);
    // The installer is looked up and questioned before buildDisk, so a menu that cannot be
    // installed ends the build before the image is created.
    std::shared_ptr<BootMenuInstaller> bootMenu;
    if (settings.bootMenu) {
        bootMenu = registeredBootMenuInstaller();
        if (!bootMenu)
            throw NativeBuildEngineError::toolMissing(localized("boot menu installer"));
        if (const auto problem = bootMenu->installProblem(*settings.bootMenu, settings.assetsRootPath))
            throw NativeBuildEngineError::layoutError(*problem);
    }

    const std::string target =
        settings.targetPlatform == TargetPlatform::classic ? "Classic" : localized("emulator");
    log(localized("==> [native-engine] Blank %@ HDF (%lld bytes, %@, in-process VadozIrezEve)",
                  {target, static_cast<long long>(settings.totalBytes),
                   localizedCount(int64_t(partitions.size()), "partition")}));
    for (const auto& partition : partitions)
        log(NativeBuildCore::partitionLogLine(partition));
    throwIfStopped(stop);

    NativeBuildCore::buildDisk(partitions, settings, imageURL, log);
    throwIfStopped(stop);

    const BuildOwnFiles own = BuildOwnFiles::of(settings);
    // The callback only answers whether a stop was requested; the throwIfStopped after the call is
    // what ends the build here.
    NativeBuildCore::applyContentMappings(settings.partitionContentMappings, partitions, imageURL, log,
                                          "==> [native-engine] Copying ", settings.outcome.get(), &own,
                                          [&stop] { return stop.stop_requested(); });
    throwIfStopped(stop);

    // The menu goes onto the finished, filled partitions, so it comes last. bootMenu cannot be
    // null here, because the check above throws when no installer is registered.
    if (settings.bootMenu) {
        BootMenuInstaller::InstallRequest request;
        request.assetsRoot = settings.assetsRootPath;
        request.isPiStormCard = false;
        request.adfDirPath = settings.adfDirPath;
        bootMenu->installBootMenu(*settings.bootMenu, imageURL, request, log);
    }
    log(localized("==> [native-engine] Build complete: %@", {settings.imagePath}));
    return imageURL;
}

} // namespace BuildKit
