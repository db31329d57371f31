#pragma once

namespace FleetKit {

// The identifiers of the fleet windows: the board (one window) and the per-machine window
// groups, whose windows are keyed by a machine's id.
struct FleetWindowID {
    static constexpr const char* board = "varnel";
    static constexpr const char* detail = "varnel-detail";
    static constexpr const char* screen = "varnel-screen";
    static constexpr const char* vnc = "varnel-vnc";
};

// The identifier the application gives the fleet board for the window that saves a networked
// Amiga's disk as an image.
inline constexpr const char* fleetSaveDiskWindowID = "save-card-as-image";

} // namespace FleetKit
