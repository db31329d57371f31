#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "buildkit/engine/FullBuildStep.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace BuildKit {

// "screenmode-prefs": the Workbench screen in the build's mode and depth. The ScreenMode
// preferences template of the assets gets the mode identifier and depth and goes to the places
// AmigaOS and the start-up scripts read; "Prefs/Env-Archive/ScreenModeChipset" says whether the
// mode is a chipset ("OCS") or an RTG mode. Picasso96 settings already installed on the image
// correct the identifier's resolution prefix; a Vampire SAGA takes its measured mode; a BigMig
// at more than 16 bits takes the ZZ9000's pixel format.
class ScreenModePrefsStep : public GatedBuildStep {
public:
    ScreenModePrefsStep();
    void run(FullBuildContext& context) override;
    // The four screen-mode preferences and the chipset marker.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // The mode identifier of the first resolution record ("RSHD") of that size in a Picasso96
    // settings file; nothing when there is none.
    static std::optional<uint32_t> picasso96ModeID(int64_t width, int64_t height,
                                                   std::span<const uint8_t> settings);
    // The template with the identifier at bytes 50-53 and the depth at byte 59; nothing for a
    // template under 60 bytes, an identifier that is not eight hexadecimal digits or a depth that
    // is not two.
    static std::optional<DiskKit::Bytes> patchScreenModePrefs(std::span<const uint8_t> prefsTemplate,
                                                              const std::string& modeIDHex,
                                                              const std::string& depthHex);
};

} // namespace BuildKit
