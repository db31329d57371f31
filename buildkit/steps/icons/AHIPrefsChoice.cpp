// The AHI preferences program comes in an MUI and a BGUI build; the image gets the one its
// libraries can run, as Prefs/AHI and Prefs/AHI.MWB.

#include <functional>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/icons/DiskIconsStep.hpp"

namespace BuildKit {

namespace {

// Copies a file of the boot partition to other paths of it; false when it cannot be read. A
// failed write is thrown.
bool copyWithin(FullBuildContext& context, const std::string& from, const std::string& prefix,
                const std::function<void(const std::filesystem::path&)>& write) {
    const auto copy = StepFiles::workingFile(context, prefix);
    if (!context.fs().extractFile(context.bootPart, from, copy)) {
        EngineFS::removeHostItem(copy);
        return false;
    }
    try {
        write(copy);
    } catch (...) {
        EngineFS::removeHostItem(copy);
        throw;
    }
    EngineFS::removeHostItem(copy);
    return true;
}

} // namespace

void DiskIconsStep::selectAHIPrefs(FullBuildContext& context) {
    auto& fsys = context.fs();
    const std::string& boot = context.bootPart;
    std::string variant = "AHI_MUI";
    if (!fsys.exists(boot, "Libs/muimaster.library")) {
        variant = "AHI_BGUI";
        if (!fsys.exists(boot, "Libs/bgui.library") && fsys.exists(boot, "Programs/AHI/BGUI/bgui.library"))
            copyWithin(context, "Programs/AHI/BGUI/bgui.library", "bgui.library.", [&](const auto& copy) {
                StepFiles::writeBack(context, copy, boot, "Libs/bgui.library");
                context.log(localized("==> Installed bgui.library to LIBS: (for AHI_BGUI)"));
            });
    }
    const std::string program = "Prefs/" + variant;
    if (!fsys.exists(boot, program))
        return;
    copyWithin(context, program, "ahi-prefs-bin.", [&](const auto& copy) {
        for (const char* target : {"Prefs/AHI", "Prefs/AHI.MWB"}) {
            StepFiles::writeBack(context, copy, boot, target);
            context.log(localized("==> Copied %@ -> %@", {program, target}));
        }
    });
}

} // namespace BuildKit
