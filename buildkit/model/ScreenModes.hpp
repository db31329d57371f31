#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/model/HardwareCatalogues.hpp"

namespace BuildKit {

// One Amiga screen mode. RTG identifiers carry a resolution prefix (0x50NN) in the upper half;
// chipset modes carry the monitor (0x0001 NTSC, 0x0002 PAL, 0x0003 productivity).
struct ScreenMode {
    std::string id;
    std::string name;
    int64_t width = 0;
    int64_t height = 0;
    int64_t framerate = 0;
    bool interlace = false;
    uint32_t amigaModeID = 0;

    bool isRTG() const;
    std::string modeIDHex() const;   // "%08X"
    std::string displayName() const; // "PAL High Res Interlaced (640x512@50i)"
    std::vector<std::string> configLines(std::optional<int64_t> wbDepth = std::nullopt) const;

    bool operator==(const ScreenMode&) const = default;
};

// The screen-mode tables and the arithmetic between resolutions, depths and mode identifiers.
namespace ScreenModeConfig {

const std::vector<ScreenMode>& ocsModes();
const std::vector<ScreenMode>& ecsModes();
const std::vector<ScreenMode>& agaModes();
const std::vector<ScreenMode>& rtgModes();
const std::vector<ScreenMode>& misterRTGModes();
const std::vector<ScreenMode>& allNativeModes();
const std::vector<ScreenMode>& predefinedModes();
const std::vector<ScreenMode>& uaeRTGModes();

const std::vector<int64_t>& wbDepths();
const std::vector<int64_t>& uaeWbDepths();
std::vector<int64_t> classicDepths(ClassicMachine machine, bool hasRTG);
std::vector<ScreenMode> classicModes(ClassicMachine machine, bool hasRTG);

inline constexpr const char* defaultModeID = "1280x720";
inline constexpr const char* defaultVampireModeID = "1280x720";
inline constexpr const char* defaultNativeModeID = "pal-hires-lace";
inline constexpr int64_t defaultRTGDepth = 8;
inline constexpr int64_t defaultNativeDepth = 4;

std::optional<uint16_t> p96Prefix(int64_t width, int64_t height);
std::optional<uint16_t> misterP96Prefix(int64_t width, int64_t height);
std::optional<uint8_t> displayModeIndex(int64_t width, int64_t height);

uint32_t modeIDForResolution(int64_t width, int64_t height);
uint32_t classicModeIDForResolution(int64_t width, int64_t height, int64_t depth);
uint32_t misterModeIDForResolution(int64_t width, int64_t height, int64_t depth);
uint32_t uaeModeIDForResolution(int64_t width, int64_t height, int64_t depth);

std::optional<std::pair<int64_t, int64_t>> resolution(std::string_view modeIDHex);

// A negative depth counts as 0; above 255 is limited to 255.
uint8_t wbDepthHexByte(int64_t depth);
std::string wbDepthHexString(int64_t depth);

std::vector<std::string> customConfigLines(int64_t width, int64_t height, int64_t framerate, bool interlace,
                                           std::optional<int64_t> wbDepth);

} // namespace ScreenModeConfig

} // namespace BuildKit
