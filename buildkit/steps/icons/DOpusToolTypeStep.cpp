// "dopus-tooltype": Directory Opus ships its icon with the tool type "(FORCEOPENXAD)" switched
// off; builds that install it switch it on.

#include "buildkit/steps/icons/DOpusToolTypeStep.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/ToolTypeText.hpp"

namespace BuildKit {

namespace {

const std::string iconPath = "Programs/DOpus/DirectoryOpus.info";

class DOpusToolTypeStep : public GatedBuildStep {
public:
    DOpusToolTypeStep() : GatedBuildStep("dopus-tooltype", StepGates::dopusToolType) {}

    // The program's icon written again.
    void plannedWrites(FullBuildContext&, BuildWrites& writes) const override { writes.smallFiles(1); }

    // The icon is edited as a host copy, and the image is written only after enableForceOpenXAD
    // reports a rewritten file. An image without the icon is logged and passed over, while a
    // failed extraction ends the step with no message of its own.
    void run(FullBuildContext& context) override {
        if (!context.fs().exists(context.bootPart, iconPath)) {
            context.log(
                localized("==> DOpus ToolType fix: DirectoryOpus.info not found in image (skipping)"));
            return;
        }
        const auto icon = StepFiles::workingFile(context, "DirectoryOpus-", ".info");
        // The destructor removes the working file on every way out, also when writeBack throws. It
        // is set up before the extraction, so whatever a failed extraction left behind goes too.
        struct Remove {
            std::filesystem::path path;
            ~Remove() { EngineFS::removeHostItem(path); }
        } remove{icon};
        if (!context.fs().extractFile(context.bootPart, iconPath, icon))
            return;
        if (!enableForceOpenXAD(icon, context.stageDir)) {
            context.log(localized("==> DOpus: FORCEOPENXAD not present (skipping)"));
            return;
        }
        StepFiles::writeBack(context, icon, context.bootPart, iconPath);
        context.log(localized("==> DOpus: enabled FORCEOPENXAD tooltype"));
    }
};

} // namespace

bool enableForceOpenXAD(const std::filesystem::path& infoURL, const std::filesystem::path& stageDir) {
    static const std::string disabled = "(FORCEOPENXAD)";
    const auto result =
        ToolTypeText::edit(infoURL, stageDir, "dopus-tt-", [](std::vector<std::string>& lines) {
            bool changed = false;
            for (auto& line : lines)
                for (size_t at = line.find(disabled); at != std::string::npos; at = line.find(disabled, at)) {
                    line.replace(at, disabled.size(), "FORCEOPENXAD");
                    changed = true;
                }
            return changed;
        });
    // Any other edit result counts as false, and run then leaves the image's icon as it is.
    return result == ToolTypeText::EditResult::rewritten;
}

FullBuildStepPtr FullBuildSteps::makeDOpusToolTypeStep() {
    return std::make_unique<DOpusToolTypeStep>();
}

} // namespace BuildKit
