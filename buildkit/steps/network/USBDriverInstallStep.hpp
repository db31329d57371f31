#pragma once

#include <optional>
#include <string>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "usb-driver-install": the Poseidon drivers of the user's own USB card on a classic Amiga, from
// the driver archive (LHA) or driver disk (ADF, with an LHA on it unpacked beside its files) the
// user chose. Every ".device" goes to Devs/USBHardware, every ".class" to Classes/USB, and every
// ".library" to Libs unless the system holds that library in the same or a newer version. An
// archive without a ".device" fails the build: it is not a USB card's driver.
class USBDriverInstallStep : public GatedBuildStep {
public:
    USBDriverInstallStep();
    void run(FullBuildContext& context) override;
    // The drivers, classes and libraries of the user's archive or floppy (unpacked for the while).
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // Whether a library of version `candidate` is to replace the system's of version `installed`
    // ("40.10" forms): only when both are known and the candidate's is higher, as an older or
    // unlabelled library would break the programs that need the system's.
    static bool replacesLibrary(const std::optional<std::string>& candidate,
                                const std::optional<std::string>& installed);
};

} // namespace BuildKit
