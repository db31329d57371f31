#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diskkit/device/Uuid.hpp"

namespace FleetKit {

using DiskKit::Uuid;

struct FleetUIGadget {
    Uuid id; // made afresh by the parser
    int64_t gadgetID = 0;
    int64_t x = 0, y = 0, w = 0, h = 0;
    std::string kind;
    std::string state; // "-": no state
    std::string label;
    std::string value;

    // The name by which a click names the gadget: the label, else the number of a plain
    // "gadget", else the kind.
    std::string selector() const;
    // The label (or "(kind)"), then " = value" when there is a value.
    std::string display() const;
    bool operator==(const FleetUIGadget&) const = default;
};

struct FleetUIWindow {
    Uuid id; // made afresh by the parser
    int64_t index = 0;
    int64_t x = 0, y = 0, w = 0, h = 0;
    bool active = false;
    std::string title;
    std::vector<FleetUIGadget> gadgets;

    // The title, or "(untitled window N)".
    std::string displayTitle() const;
    bool operator==(const FleetUIWindow&) const = default;
};

// The object tree of the Amiga's frontmost screen, from the agent's UI text:
//   S "Workbench Screen"
//   W 1 0 11 640x245 active "Work  12% full"
//   G 3 4 2 20x10 button - "Cancel" ""
// Never fails: lines it cannot use are skipped, numbers it cannot read count as 0.
struct FleetUITree {
    std::string screen;
    std::vector<FleetUIWindow> windows;

    static FleetUITree parse(std::string_view text);
    bool operator==(const FleetUITree&) const = default;
};

} // namespace FleetKit
