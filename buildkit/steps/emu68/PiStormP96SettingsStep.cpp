/*
 * Does two independent jobs on the system partition: it installs the assets' Picasso96 settings,
 * then gives the Emu68 drawer an icon copied from one already on the image. Missing settings bring
 * a warning but do not stop the icon part. The icon travels through a file in the staging folder,
 * because it is read from the image and written back under another name.
 */
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/emu68/Emu68StepFiles.hpp"

namespace BuildKit {

namespace {

// The prepared Picasso96 settings with the VideoCore board and its modes, and a visible Emu68
// drawer on the Workbench.
class PiStormP96SettingsStep : public GatedBuildStep {
public:
    PiStormP96SettingsStep() : GatedBuildStep("pistorm-p96-settings", StepGates::hasFatRoot) {}

    // The assets' settings file, and the Emu68 drawer's icon.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        const auto source = context.assetsRoot / "AmigaFiles" / "System" / "Devs" / "Picasso96Settings";
        std::error_code ec;
        if (std::filesystem::is_regular_file(source, ec))
            writes.image.addFile(int64_t(std::filesystem::file_size(source, ec)));
        // The icon is counted even if run() later finds no drawer or an icon already in place.
        // Taking the larger of the two sizes keeps a tiny or unknown icon size from lowering the
        // forecast.
        writes.image.addFile(
            std::max(BuildWrites::smallFileBytes, writes.systemFileBytes("def_drawer.info")));
    }

    void run(FullBuildContext& context) override {
        const auto source = context.assetsRoot / "AmigaFiles" / "System" / "Devs" / "Picasso96Settings";
        std::error_code ec;
        if (!std::filesystem::exists(source, ec)) {
            // The assets this program ships hold none; Picasso96 then keeps the settings it has.
            context.warnInfo(localized("Assets Devs/Picasso96Settings not found"));
        } else {
            context.log(localized("==> P96: installing Assets Picasso96Settings with VideoCore board+modes"));
            Emu68StepFiles::install(context, source, "Devs/Picasso96Settings");
        }
        auto& fs = context.fs();
        const std::string& part = context.bootPart;
        // Workbench normally shows a drawer only if it has an .info file. The drawer must already
        // be on the image when this runs, and an icon that is there is left as it is.
        if (!fs.exists(part, "Emu68") || fs.exists(part, "Emu68.info"))
            return;
        const auto icon = context.stageDir / "emu68-icon.info";
        // The default drawer icon is preferred; Tools.info is tried only when that cannot be
        // extracted. With neither, the drawer simply stays without an icon.
        if (!fs.extractFile(part, "Prefs/Env-Archive/Sys/def_drawer.info", icon) &&
            !fs.extractFile(part, "Tools.info", icon))
            return;
        try {
            context.sessions.session(part).copyFromHost(icon, "Emu68.info", false);
        } catch (...) {
            // The staged icon is removed on failure as well as on success, and the error still
            // reaches the caller.
            EngineFS::removeHostItem(icon);
            throw;
        }
        EngineFS::removeHostItem(icon);
        context.log(localized("==> Emu68: folder made visible with drawer icon"));
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makePiStormP96SettingsStep() {
    return std::make_unique<PiStormP96SettingsStep>();
}

} // namespace BuildKit
