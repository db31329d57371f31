#pragma once

#include <optional>
#include <string>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/steps/network/SagaDriverSteps.hpp"

namespace BuildKit {

// "vampiresaga-rtg": the Vampire's SAGA graphics under Picasso96. The MMU library payload goes
// (the Apollo 68080 is no standard MMU target), then the card driver, its own monitor with the
// icon and the Picasso96 settings of the board's generation come from Aminet's SAGADriver.lha.
class VampireSAGAStep : public SagaDriverStep {
public:
    VampireSAGAStep();
    void run(FullBuildContext& context) override;
    // The card driver, the monitor with its icon and the settings file.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // Which of the archive's settings files the board takes: the generation-neutral one, else the
    // one the network card or the machine names, else V2 (with a warning when V4 is there too),
    // else V4. Returns the chosen kind ("plain", "V2", "V4") and the line that explains it.
    struct SettingsChoice {
        std::string kind;
        std::string line;
        // The line is a warning, given without its prefix: the choice is a guess.
        bool warning = false;
    };
    static std::optional<SettingsChoice> chooseSettings(const BuildSettings& settings, bool plain, bool v2,
                                                        bool v4);

protected:
    void install(FullBuildContext& context, const std::filesystem::path& unpacked) override;
    std::string extractionFailedLine() const override;
};

} // namespace BuildKit
