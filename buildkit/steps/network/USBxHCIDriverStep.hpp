#pragma once

#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "usb-xhci-driver": the USB host-controller driver of a PiStorm card on a Raspberry Pi 4 or CM4
// (Devs/USBHardware/xhci.device) and the two libraries it needs (Libs/gic400.library and
// Libs/bcmpcie.library), for the Poseidon stack. The Emu68 driver stack's archive is tried first,
// as its three files are made to fit each other; when it gives nothing, each file comes from its
// own project's newest release. Files that cannot be had are warnings: the build goes on without
// USB. A failed write into the image fails the build.
class USBxHCIDriverStep : public GatedBuildStep {
public:
    struct SupportLibrary {
        std::string fileName;
        std::string logicalID;
        // The StepEndpoints row naming the library's project.
        std::string endpointKey;
    };
    // The libraries that go with the driver, in the order they are fetched.
    static const std::vector<SupportLibrary>& supportLibraries();
    static constexpr const char* xhciEndpointKey = "xhci-driver";

    USBxHCIDriverStep();
    void run(FullBuildContext& context) override;
    // The driver and its two libraries from the driver stack's archive (unpacked for the while),
    // or from their own releases.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;
    // Warnings before the build when the step would run and a file can be had from nowhere.
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override;

    // The route without the driver stack: the driver and each library from its own release.
    static void installSingleReleases(FullBuildContext& context);

private:
    static bool installDriverStack(FullBuildContext& context);
};

} // namespace BuildKit
