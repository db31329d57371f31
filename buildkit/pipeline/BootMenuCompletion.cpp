/*
 * Ends a build whose settings hold a boot menu plan: partition contents are copied in first, then
 * the menu is installed on the same image. Copy and install both address the image by
 * context.imageURL and report through context.log. Whether the image has a FAT root decides if the
 * Emu68 boot files take part in the install.
 */
#include "buildkit/pipeline/BootMenuCompletion.hpp"

#include <algorithm>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BootMenuInstaller.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"

namespace BuildKit::NativeBuildCore {

namespace {

// Gives nothing when neither folder is set; the staged folder wins over the one in the settings.
std::optional<std::string> adfFolderOf(const FullBuildContext& context) {
    // The folder the build read its OS from: the ADFs of a staged 3.2 CD when there were any.
    if (context.effectiveADFDir)
        return context.effectiveADFDir->string();
    return context.settings.adfDirPath;
}

void copyImportedSystems(FullBuildContext& context) {
    // A mapping without a source partition name is left out here, and the count logged below can
    // be zero.
    std::vector<PartitionContentMapping> imported;
    for (const auto& mapping : context.settings.partitionContentMappings)
        if (mapping.sourcePartitionName)
            imported.push_back(mapping);
    context.log(localized("==> [native-engine] Other systems on this image: %@ to copy",
                          {localizedCount(int64_t(imported.size()), "partition")}));
    for (const auto& mapping : imported) {
        // Each name is checked just before its own copy, so mappings earlier in the list are
        // already copied when an unknown one throws.
        const bool known = std::any_of(context.partitions.begin(), context.partitions.end(),
                                       [&](const Partition& p) { return p.name == mapping.partitionName; });
        if (!known)
            throw NativeBuildEngineError::layoutError(
                localized("content mapping targets unknown partition %@", {mapping.partitionName}));
        context.throwIfCancelled();
        // The callback passes the stop request into the copy itself; throwIfCancelled covers the
        // gaps between partitions.
        copyPartitionContent(mapping, context.imageURL, context.log,
                             [&context] { return context.stop.stop_requested(); });
    }
}

} // namespace

void finishBootMenuCard(FullBuildContext& context) {
    if (!context.settings.bootMenu)
        return;
    const BootMenuPlan& plan = *context.settings.bootMenu;
    const auto installer = registeredBootMenuInstaller();
    copyImportedSystems(context);
    context.throwIfCancelled();
    if (!context.hasFatRoot) {
        BootMenuInstaller::InstallRequest request;
        request.assetsRoot = context.assetsRoot;
        request.adfDirPath = adfFolderOf(context);
        installer->installBootMenu(plan, context.imageURL, request, context.log);
        return;
    }
    const auto emu68 = registeredEmu68BootFiles();
    installBootMenuOnCard(
        *installer, *emu68, context.settings, plan, context.imageURL,
        {context.emu68ReleaseTag, context.emu68BundleIsV2, context.stageDir, adfFolderOf(context)},
        context.log);
}

} // namespace BuildKit::NativeBuildCore
