/*
 * Copies the package manager's programs, guide and icons from the assets into its drawer on the
 * boot partition, then builds a launcher in Tools. The command-line program decides everything:
 * without it nothing is installed, whereas the front ends, the guide and the icon template may
 * each be missing. The launcher comes last because it picks its target by looking at what already
 * lies on the image. The size estimate and the check for missing inputs look the files up in the
 * same asset folders, so a file added to the install has to be added to the estimate too.
 */
#include "buildkit/steps/packages/BundraInstallStep.hpp"

#include "amigapkg/receipts/ReceiptDB.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

std::optional<fs::path> pkgManagerFile(const FullBuildContext& context, const std::string& name) {
    return userSuppliedAsset(context.assetsRoot, "AmigaFiles/PkgManager/" + name);
}

} // namespace

BundraInstallStep::BundraInstallStep() : GatedBuildStep("bundra-install", StepGates::bundraInstall) {}

const std::string& BundraInstallStep::drawer() {
    static const std::string drawer(AmigaPkg::ReceiptDBLayout::drawer);
    return drawer;
}

// The classic icon is used when the icon set is not "glowicons" and such a file exists; otherwise
// the general one is. The final fallback is a path that may not exist, so callers check for a
// regular file before using it.
fs::path BundraInstallStep::iconTemplateURL(const FullBuildContext& context) {
    if (context.settings.iconSet != "glowicons")
        if (auto classic = userSuppliedAsset(context.assetsRoot, "IconTemplates/bundra-gui-classic.info"))
            return *classic;
    return userSuppliedAsset(context.assetsRoot, "IconTemplates/bundra-gui.info")
        .value_or(context.assetsRoot / "IconTemplates" / "bundra-gui.info");
}

// Reads the image and not the assets, so it gives the right answer only after the front ends have
// been written. MUI counts as part of the build when it was selected or is among the resolved
// packages, whose ids are compared ignoring case.
std::optional<std::string> BundraInstallStep::guiProgramPath(FullBuildContext& context) {
    bool mui = context.isPackageSelected("mui38");
    for (const auto& package : context.settings.resolvedPackages)
        mui = mui || lowercasedText(package.id) == "mui38";
    auto& fsys = context.fs();
    if (mui && fsys.exists(context.bootPart, drawer() + "/bundra-mui"))
        return "SYS:" + drawer() + "/bundra-mui";
    // Also reached when MUI is in the build but its front end is not on the image.
    if (fsys.exists(context.bootPart, drawer() + "/bundra-gui"))
        return "SYS:" + drawer() + "/bundra-gui";
    return std::nullopt;
}

void BundraInstallStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    std::error_code ec;
    for (const char* name : {"bundra", "bundra-gui", "bundra-mui", "bundra.guide"})
        if (const auto file = pkgManagerFile(context, name))
            writes.image.addFile(int64_t(fs::file_size(*file, ec)));
    const fs::path icon = iconTemplateURL(context);
    const int64_t iconBytes = fs::is_regular_file(icon, ec) ? int64_t(fs::file_size(icon, ec)) : 0;
    // Three copies of one icon: for the plain front end, the MUI front end and the launcher. They
    // are counted even if a front end is missing, so the estimate may be higher than what is
    // written.
    for (int i = 0; i < 3; ++i)
        writes.image.addFile(iconBytes);
    // The small file is the launcher's text, and the folder is the package manager's drawer.
    writes.smallFiles(1);
    writes.image.folders += 1;
}

void BundraInstallStep::run(FullBuildContext& context) {
    const std::string& d = drawer();
    const auto cli = pkgManagerFile(context, "bundra");
    if (!cli)
        return; // the gate saw it a moment ago; a file that went since is not installed
    StepFiles::writeBack(context, *cli, context.bootPart, d + "/bundra");
    context.log(localized("==> Installed bundra package manager -> SYS:%@/bundra (the BUNDRA: drawer)", {d}));
    const fs::path icon = iconTemplateURL(context);
    std::error_code ec;
    const bool haveIcon = fs::is_regular_file(icon, ec);
    if (const auto gui = pkgManagerFile(context, "bundra-gui")) {
        StepFiles::writeBack(context, *gui, context.bootPart, d + "/bundra-gui");
        if (haveIcon)
            StepFiles::writeBack(context, icon, context.bootPart, d + "/bundra-gui.info");
        context.log(localized("==> Installed bundra GUI -> SYS:%@/bundra-gui", {d}));
    }
    if (const auto mui = pkgManagerFile(context, "bundra-mui")) {
        StepFiles::writeBack(context, *mui, context.bootPart, d + "/bundra-mui");
        if (haveIcon)
            StepFiles::writeBack(context, icon, context.bootPart, d + "/bundra-mui.info");
        context.log(localized("==> Installed bundra MUI GUI -> SYS:%@/bundra-mui", {d}));
    }
    if (const auto guide = pkgManagerFile(context, "bundra.guide")) {
        StepFiles::writeBack(context, *guide, context.bootPart, d + "/bundra.guide");
        context.log(localized("==> Installed bundra.guide -> SYS:%@/bundra.guide", {d}));
    }
    installLauncher(context);
}

// Needs both an icon template and a front end on the image; if either is missing it logs the
// reason and writes nothing.
void BundraInstallStep::installLauncher(FullBuildContext& context) {
    const fs::path icon = iconTemplateURL(context);
    std::error_code ec;
    if (!fs::is_regular_file(icon, ec)) {
        context.log(localized("==> bundra launcher skipped (no icon template)"));
        return;
    }
    const auto front = guiProgramPath(context);
    if (!front) {
        context.log(localized("==> bundra launcher skipped (no front-end installed)"));
        return;
    }
    // The icon is edited in place, so this works on a copy in the staging folder and the template
    // in the assets stays as it is. A copy left there earlier is removed first.
    const fs::path staged = context.stageDir / "bundra-launcher.info";
    removeItemIgnoringErrors(staged);
    DiskKit::copyHostFile(icon, staged);
    DiskKit::IconPatcher::update(staged.string(), {4, {}, {}, {}, {}, {}, {}});
    DiskKit::IconPatcher::setDefaultTool(staged.string(), *front);
    // The file under the icon is only text. What opens on a double click is the icon's default
    // tool set above, for example the "bundra-mui" path.
    context.fs().writeText(
        "bundra - the Bundra package manager.\nDouble-click this icon (or its dock button) to open it.\n",
        context.bootPart, "Tools/bundra");
    StepFiles::writeBack(context, staged, context.bootPart, "Tools/bundra.info");
    context.log(localized("==> Installed bundra launcher -> SYS:Tools/bundra (opens %@)", {*front}));
}

// Only the command-line program is asked for, since the install does without the other files. The
// path reported lies under "UserFiles", where a user can put their own copy.
std::vector<MissingInput> BundraInstallStep::missingInputs(const FullBuildContext& context) const {
    if (!context.settings.installBundra ||
        userSuppliedAsset(context.assetsRoot, "AmigaFiles/PkgManager/bundra"))
        return {};
    return {{localized("the package manager program \"bundra\", so the image gets no package manager"),
             (context.assetsRoot / "UserFiles" / "AmigaFiles" / "PkgManager" / "bundra").string(), true,
             localized("the bundra package manager")}};
}

FullBuildStepPtr FullBuildSteps::makeBundraInstallStep() {
    return std::make_unique<BundraInstallStep>();
}

} // namespace BuildKit
