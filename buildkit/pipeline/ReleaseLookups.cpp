#include "buildkit/pipeline/FullEmulatorBuildEngine.hpp"

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/steps/network/Emu68DriverStack.hpp"
#include "buildkit/steps/network/USBReleases.hpp"

namespace BuildKit {

// The release documents a card build's steps read, asked for while the build starts: the Emu68
// tools, the network driver and, for Poseidon, the USB driver stack once its project is named.
std::vector<std::string> FullEmulatorBuildEngine::releaseLookupURLs(const BuildSettings& settings) {
    if (settings.targetPlatform != TargetPlatform::pistorm || settings.blankAmigaPartitions ||
        settings.downloadPolicy.offline)
        return {};
    const auto endpoints = Emu68Endpoints::current();
    std::vector<std::string> urls{endpoints.latestReleaseURL(endpoints.emu68Owner, "Emu68-tools"),
                                  endpoints.latestReleaseURL(endpoints.genetOwner, "emu68-genet-driver")};
    if (packageListIncludesPoseidon(settings.packagesCSV))
        if (auto stack = USBReleases::latestReleaseURL(Emu68DriverStack::endpointKey))
            urls.push_back(*stack);
    return urls;
}

} // namespace BuildKit
