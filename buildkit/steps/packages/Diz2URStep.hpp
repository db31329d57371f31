#pragma once

#include <cstdint>
#include <string>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

struct BuildSettings;

// "diz2ur": installs the diz2ur Home Assistant client from its staged archive, the build for the
// target's CPU as Programs/diz2ur/diz2ur, and, with a server host and access token set, its
// configuration and token files. The token reaches the image only because the program reads it
// there; the log says so and never shows it.
class Diz2URStep : public GatedBuildStep {
public:
    Diz2URStep();
    void run(FullBuildContext& context) override;
    // The program's drawer from the staged archive with the chosen build copied as diz2ur (unpacked
    // and gathered in the staging folder), its configuration and icons.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // "diz2ur.020" for a 68020 or better, "diz2ur.000" for a 68000 (and MiSTer's Minimig).
    static std::string diz2urVariant(const BuildSettings& settings);
    // diz2ur.cfg: host, port (unless 8123), the token file, label (unless blank); keys in an
    // 11-character column, LF line ends.
    static std::string diz2urConfigText(const std::string& host, int64_t port, const std::string& label);
};

} // namespace BuildKit
