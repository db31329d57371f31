#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "buildkit/model/BuildConfiguration.hpp"

namespace Orvane {

// What the display and network section shows: which of its cards stand, and the texts of the
// display, capture, PiStorm board, USB and network cards.
namespace DisplayNetworkRules {

struct Cards {
    bool display = false;
    bool frameThrower = false;
    bool pistormBoard = false;
    bool usb = false;
    bool network = false;
    bool operator==(const Cards&) const = default;
};
Cards cards(UIMode uiMode, BuildKit::TargetPlatform platform);

// "8-bit"
std::string depthText(int64_t depth);
std::string iconSetText(BuildKit::IconSet set);
std::string picasso96PanelMessage();

// The capture card: scaling 1 to 4 shown as "1x" to "4x".
const std::vector<int64_t>& scalingChoices();
std::string scalingText(int64_t scaling);
std::string frameThrowerNote();
// A slider's position stored as a whole number, its fraction dropped; kept within 0 to 100.
int64_t sliderValue(double position);

std::string pistormBoardNote(BuildKit::PiStormBoard board);
std::string pistormUSBNote();
std::string pistormUSBStartText(bool atBoot);

// The note under the stack picker; none without a stack.
std::optional<std::string> networkStackNote(BuildKit::NetworkStack stack);
// The Roadshow archive row of the chosen stack: what it shows (the file name only).
struct RoadshowRow {
    std::optional<std::string> fileName;
    bool forFullStack = false;
    bool operator==(const RoadshowRow&) const = default;
};
std::optional<RoadshowRow> roadshowRow(const BuildKit::BuildConfiguration::Network& network);

} // namespace DisplayNetworkRules

} // namespace Orvane
