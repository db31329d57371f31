/*
 * Turns build settings into what the display and network cards show: which cards stand, their
 * wording and the whole numbers behind sliders. Each function works from its arguments alone, so
 * they can be called in any order; the one stored object is a constant list of scaling factors.
 * Sentences pass through screenText, while depths, scaling factors and file names are joined as
 * they are. An empty optional means that a note or row is left out.
 */
#include "Orvane/core/buildscreen/DisplayNetworkRules.hpp"

#include <cmath>

#include "Orvane/core/buildscreen/ScreenText.hpp"

namespace Orvane::DisplayNetworkRules {

using namespace BuildKit;

// The braces fill Cards by position, and all its fields are bool, so reordering them in the struct
// would swap cards without an error. Simple mode on PiStorm gives false, false, true, true, false:
// the board and USB cards stay, while frameThrower needs both conditions.
Cards cards(UIMode uiMode, TargetPlatform platform) {
    const bool advanced = uiMode == UIMode::advanced;
    const bool pistorm = platform == TargetPlatform::pistorm;
    return {advanced, advanced && pistorm, pistorm, pistorm, advanced};
}

std::string depthText(int64_t depth) {
    return std::to_string(depth) + "-bit";
}

std::string iconSetText(IconSet set) {
    return screenText(title(set));
}

std::string picasso96PanelMessage() {
    return screenText(
        "Optional: your paid Picasso96 from iComp — either the Picasso96 .lha or the iComp Picasso96 "
        ".adf that contains it. On PiStorm, choosing it enables the modern PiStorm P96 core. If "
        "omitted, Picasso96 (Shareware) will be auto-downloaded when RTG is active.");
}

const std::vector<int64_t>& scalingChoices() {
    // Static, because callers get a reference that must outlive the call.
    static const std::vector<int64_t> choices{1, 2, 3, 4};
    return choices;
}

std::string scalingText(int64_t scaling) {
    return std::to_string(scaling) + "x";
}

std::string frameThrowerNote() {
    return screenText("Needs Emu68 1.1: the build uses the prerelease automatically.");
}

int64_t sliderValue(double position) {
    // Written as a negation because every comparison with NaN is false; `position <= 0` would let
    // NaN reach the integer cast, which is undefined for it.
    if (!(position > 0)) // NaN and everything at or below the left end
        return 0;
    if (position >= 100)
        return 100;
    // Both ends are handled by now, so the cast cannot overflow: 99.9 gives 99 and 0.7 gives 0.
    return int64_t(std::trunc(position));
}

std::string pistormBoardNote(PiStormBoard board) {
    switch (board) {
    case PiStormBoard::pistorm32lite:
        return screenText(
            "Default. A1200 PiStorm32 / PiStorm32-lite — Emu68 defaults, no bus-timing cmdline.");
    case PiStormBoard::pistorm16:
        return screenText(
            "A600 PiStorm16 only — adds the bus-timing cmdline + buptest the 16-bit bus needs. Needs "
            "Emu68 1.1: the build uses the prerelease automatically. For a 40-pin A500/A2000 board "
            "choose PiStorm Classic instead (FrameThrower is selected separately, not by board).");
    case PiStormBoard::classic:
        return screenText("A500/A2000 PiStorm Classic (40-pin) — boots the classic Emu68 kernel with a "
                          "buptest-free cmdline.");
    }
    // A value that matches no case gets an empty note.
    return {};
}

std::string pistormUSBNote() {
    return screenText(
        "Installs the Poseidon USB stack + the Pi 4/CM4 xHCI driver. Devices use the Pi's onboard "
        "USB. Needs Emu68 1.1: the build uses the prerelease automatically.");
}

std::string pistormUSBStartText(bool atBoot) {
    return atBoot
               ? screenText(
                     "USB devices are ready when Workbench appears. Tested on a CM4; a Pi 4B's USB-A ports "
                     "come up the same way.")
               : screenText("Start USB after boot with Trident → Online.");
}

std::optional<std::string> networkStackNote(NetworkStack stack) {
    switch (stack) {
    case NetworkStack::roadshowFull:
        return screenText(
            "Roadshow is commercial and not bundled. Provide Roadshow.lha manually or switch to "
            "Roadshow Demo.");
    case NetworkStack::roadshowDemo:
        return screenText(
            "Demo limited to 15-minute sessions. Bundled demo used automatically; provide your own to "
            "override.");
    case NetworkStack::none:
        break;
    }
    return std::nullopt;
}

// No stack means no row, whereas a chosen stack without an archive still gives a row, with an
// empty fileName.
std::optional<RoadshowRow> roadshowRow(const BuildConfiguration::Network& network) {
    const auto fileName = [](const FileURL& url) -> std::optional<std::string> {
        if (!url)
            return std::nullopt;
        return url->filename().string();
    };
    switch (network.networkStack) {
    case NetworkStack::roadshowFull:
        return RoadshowRow{fileName(network.roadshowFullURL), true};
    case NetworkStack::roadshowDemo:
        return RoadshowRow{fileName(network.roadshowDemoURL), false};
    case NetworkStack::none:
        break;
    }
    return std::nullopt;
}

} // namespace Orvane::DisplayNetworkRules
