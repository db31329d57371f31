#include "amigapkg/index/PackageID.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/RecipeRunner.hpp"
#include "buildkit/steps/packages/PackageSteps.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

PackageStagingStep::PackageStagingStep() : GatedBuildStep("package-staging", StepGates::always) {}

std::vector<std::string> PackageStagingStep::packageNames(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = list.find(',', start);
        std::string part = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::erase_if(part, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
        if (!part.empty())
            names.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return names;
}

std::optional<fs::path> PackageStagingStep::assetFolder(const fs::path& assetsRoot, const std::string& name) {
    // Profiles are shared and unknown ids pass the resolver: a name must be one folder of the
    // packages folder, reached without following a link.
    if (!AmigaPkg::isSafePackageID(name))
        return std::nullopt;
    const auto folder = RecipeRunner::confinedJoin(assetsRoot, "AmigaFiles/Packages/" + name);
    std::error_code ec;
    if (!folder || fs::symlink_status(*folder, ec).type() != fs::file_type::directory)
        return std::nullopt;
    return folder;
}

void PackageStagingStep::run(FullBuildContext& context) {
    context.log("==> Stage optional packages");
    const std::string& list = context.settings.packagesCSV;
    if (list.empty()) {
        context.log("==> No packages selected");
        return;
    }
    for (const auto& name : packageNames(list)) {
        if (!AmigaPkg::isSafePackageID(name)) {
            context.warnLeftOut(name, localized("it is not a usable package name"),
                                "skipping package \"" + name + "\": not a usable package name");
            continue;
        }
        const auto source = assetFolder(context.assetsRoot, name);
        if (!source)
            continue;
        context.log("  -> staging package: " + name);
        context.fs().stageOneTimeRunWBPayload(*source, context.bootPart, "S/OneTimeRunWB/" + name);
    }
    context.fs().writeText(list + "\n", context.bootPart, "Install/orvane-packages.txt");
}

void PackageStagingStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    for (const auto& name : packageNames(context.settings.packagesCSV))
        if (AmigaPkg::isSafePackageID(name))
            if (const auto source = assetFolder(context.assetsRoot, name)) {
                writes.image.addTree(*source);
                writes.image.folders += 1;
            }
    writes.smallFiles(1);
    writes.image.folders += 3;
}

FullBuildStepPtr FullBuildSteps::makePackageStagingStep() {
    return std::make_unique<PackageStagingStep>();
}

} // namespace BuildKit
