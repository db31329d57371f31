/*
 * Replaces the VideoCore.card on the system partition with the one from the Emu68 release that the
 * boot partition uses. Planning and running both depend on the release tag in the build context,
 * which the FAT boot step sets in its own planning and running, so that step has to come first.
 * Without a tag both do nothing.
 */
#include "buildkit/steps/emu68/ReleaseVideoCoreCardStep.hpp"

#include "buildkit/emu68/Emu68VideoCoreCard.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/emu68/Emu68StepFiles.hpp"

namespace BuildKit {

ReleaseVideoCoreCardStep::ReleaseVideoCoreCardStep()
    : GatedBuildStep("emu68-release-videocore-card", StepGates::releaseVideoCoreCard) {}

std::filesystem::path ReleaseVideoCoreCardStep::obtainCard(const std::string& tag,
                                                           const BuildDownloadPolicy& policy,
                                                           const BuildLog& log) {
    return Emu68Boot::obtainVideoCoreCard(tag, policy, log);
}

void ReleaseVideoCoreCardStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    if (!context.emu68ReleaseTag)
        return;
    // Only a card already in the cache can be measured; otherwise the plan counts nothing for it.
    if (const auto card = cachedDownload("VideoCore-" + *context.emu68ReleaseTag + ".card")) {
        std::error_code ec;
        writes.image.addFile(int64_t(std::filesystem::file_size(*card, ec)));
    }
}

void ReleaseVideoCoreCardStep::run(FullBuildContext& context) {
    if (!context.emu68ReleaseTag)
        return;
    const std::string tag = *context.emu68ReleaseTag;
    context.log(localized("==> Emu68 v1.1.x: downloading VideoCore.card from release %@", {tag}));
    // No exception is caught here, so a card that cannot be had ends the step, unlike the genet
    // driver, which is merely left out.
    const auto card = obtainCard(tag, context.settings.downloadPolicy, context.log);
    std::error_code ec;
    // The size serves the log line alone. On error file_size returns the largest value of its
    // type, so 0 is logged instead.
    const auto size = std::filesystem::file_size(card, ec);
    context.log(
        localized("==> Installing VideoCore.card from Emu68 %@ (%lld bytes) -> LIBS:Picasso96/ (replaces "
                  "the Emu68-tools copy)",
                  {tag, static_cast<long long>(ec ? 0 : size)}));
    // This has to follow the overlay of the Emu68-tools release, whose Libs folder would otherwise
    // put its own card back over this one.
    Emu68StepFiles::install(context, card, "Libs/Picasso96/VideoCore.card");
}

FullBuildStepPtr FullBuildSteps::makeReleaseVideoCoreCardStep() {
    return std::make_unique<ReleaseVideoCoreCardStep>();
}

} // namespace BuildKit
