#pragma once

#include <string>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "poseidon-usb-config": the Poseidon USB stack the package steps installed, made to come up. A
// first-boot script registers the controller drivers (on a PiStorm card) and the USB classes and
// saves Poseidon's configuration; a "PoseidonUSB" block of S:User-Startup assigns MOSSYS: at every
// boot and, on a card whose user asked for USB at boot, starts the stack; Trident gets the
// assets' icon. Without poseidon.library on the image the build fails.
class PoseidonConfigStep : public GatedBuildStep {
public:
    PoseidonConfigStep();
    void run(FullBuildContext& context) override;
    // The first-boot installer, the scripts it edits and Trident's icon.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    static std::string firstBootScript(bool addHardware);
    static std::string userStartupBlock(bool startAtBoot);
    // The assets' Trident icon onto Prefs/Trident.info when Prefs/Trident is there. Never throws.
    static void installTridentIcon(FullBuildContext& context, const std::string& partition);
};

} // namespace BuildKit
