#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "classic-nic-driver": the SANA-II driver of a classic Amiga's network card into Devs/Networks,
// the extra files some drivers need beside it and the libraries the driver archive carries. Every
// card of the configuration but the A314 has a row: where its archive comes from and which file
// in it is the device. An archive that cannot be had fails the build; one that does not unpack,
// or lacks the device, is a warning.
class NICDriverStep : public GatedBuildStep {
public:
    struct Driver {
        // An Aminet path ("/driver/net/...") or, for archives hosted elsewhere, the StepEndpoints
        // row that holds the address.
        std::string aminetPath;
        std::string endpointKey;
        std::string lha;
        std::string deviceInLha;
        // Further files of the archive: name in the archive, then path on the boot partition.
        std::vector<std::pair<std::string, std::string>> extras;
    };

    NICDriverStep();
    void run(FullBuildContext& context) override;
    // The card's driver, its extras and the libraries of its archive (unpacked for the while).
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override;

    // The row of a card as the configuration names it (exact case); none for "none", the A314
    // and anything unknown.
    static std::optional<Driver> driver(const std::string& card);

    // Every ".library" directly in a "Libs" folder of the unpacked archive (any case, any depth)
    // or one level below it goes to Libs/ of the boot partition, unless the image holds that
    // library already in the same or a newer version. Never throws.
    static void installLibraries(const std::filesystem::path& unpacked, FullBuildContext& context);
};

} // namespace BuildKit
