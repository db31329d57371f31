#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace Orvane {

class UserDefaults;

// Which USB floppy controller the floppy operations drive.
enum class FloppyDeviceKind { autoDetect, greaseweazle, drawbridge };

inline constexpr std::array<FloppyDeviceKind, 3> allFloppyDeviceKinds{
    FloppyDeviceKind::autoDetect, FloppyDeviceKind::greaseweazle, FloppyDeviceKind::drawbridge};

// "auto", "greaseweazle" or "drawbridge", as the settings store them.
QString rawValue(FloppyDeviceKind kind);
// The kind stored as `raw`; none for any other text (also another case).
std::optional<FloppyDeviceKind> floppyDeviceKind(const QString& raw);

// How a Greaseweazle is driven.
struct GreaseweazleConfig {
    enum class BusType { invalid, ibmPC, shugart };

    BusType busType = BusType::shugart;
    int64_t driveUnit = 0;
    int64_t revolutions = 3;  // at least 1
    int64_t trackRetries = 2; // at least 0
    int64_t motorSpinUpMs = 750;
    int64_t settleMs = 15;
    bool verifyWrites = true;

    bool operator==(const GreaseweazleConfig&) const = default;
};

// How a DrawBridge is driven: one drive, a fixed number of revolutions, a fixed motor spin-up.
struct DrawBridgeConfig {
    int64_t trackRetries = 2;
    int64_t settleMs = 15;
    bool verifyWrites = true;
    int64_t motorSpinUpMs = 100;

    bool operator==(const DrawBridgeConfig&) const = default;
};

// Everything a floppy operation reads of the settings, once, when it starts: a change made while
// it runs takes effect with the next one.
struct FloppyDriveSettings {
    FloppyDeviceKind deviceKind = FloppyDeviceKind::autoDetect;
    GreaseweazleConfig greaseweazle;
    DrawBridgeConfig drawBridge;
    bool readsHighDensity = false;

    bool operator==(const FloppyDriveSettings&) const = default;
};

// The nine floppy settings: their defaults and how the floppy operations read them. The file
// manager's floppy menu and the Floppy settings pane both edit deviceKindKey.
namespace FloppyOptions {

inline constexpr const char* deviceKindKey = "emu68.floppy.deviceKind";

// Registered before anything reads them; a stored value wins.
void registerDefaults(UserDefaults& defaults);

// "greaseweazle" and "drawbridge" pick that controller; any other text, or none, auto-detects.
FloppyDeviceKind deviceKind(const UserDefaults& defaults);
// Bus type 1 is IBM/PC, 0 or below the invalid bus type, anything else Shugart; revolutions at
// least 1; re-reads, spin-up and settle at least 0; no upper bounds.
GreaseweazleConfig greaseweazleConfig(const UserDefaults& defaults);
// The re-reads, head settle and verification of the settings, and a 100 ms motor spin-up whatever
// the settings say.
DrawBridgeConfig drawBridgeConfig(const UserDefaults& defaults);
// True only for the text "hd": the density of a read to ADF that names none.
bool readsHighDensity(const UserDefaults& defaults);
FloppyDriveSettings driveSettings(const UserDefaults& defaults);

} // namespace FloppyOptions

} // namespace Orvane
