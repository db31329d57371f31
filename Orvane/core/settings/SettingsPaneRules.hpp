#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace Orvane {

// What the settings panes show beside their controls: warnings, notes and steps. Pure functions of
// the stored values, so the panes never refuse or rewrite what is stored.
namespace SettingsPaneRules {

// The time-server picker's "Custom…" entry: a NUL character and "custom", equal to no host name.
QString customTimeServerTag();
// The picker's selection: the tag while the user picked "Custom…", else the stored server when it
// is exactly one of the built-in hosts, else the tag.
QString timeServerSelection(const QString& storedServer, bool customChosen);
// What picking `tag` does: whether "Custom…" is now chosen, and the host to store (none for
// "Custom…", which keeps the stored server for editing).
struct TimeServerPick {
    bool customChosen = false;
    std::optional<QString> storeServer;
};
TimeServerPick pickTimeServer(const QString& tag);
// "Not a server name. The build uses pool.ntp.org instead." for a server the build replaces.
std::optional<QString> timeServerWarning(const QString& storedServer);

// The assets folder is read once when the program starts: a different stored folder is unused
// until then. `inUse` is what the program read at its start.
std::optional<QString> assetsFolderNote(const QString& stored, const QString& inUse);

// The builds read the controller values as 32-bit numbers (decimal, or hexadecimal after "0x")
// and fall back to their defaults for anything else; an empty field counts as not set. The
// tooltip of the marker for a value the build would replace, or nothing.
std::optional<QString> controllerValueWarning(const QString& text, const QString& fallback);

// True when the address field's text, trimmed of spaces and tabs, is not empty and is not a
// dotted IPv4 address.
bool marksIPv4Field(const QString& text);

// A stepper's range and step; a stored value outside the range is shown as it is, and a step
// from it lands inside the range.
struct StepperRange {
    int64_t minimum;
    int64_t maximum;
    int64_t step;
};
int64_t stepped(int64_t value, int direction, const StepperRange& range);
bool canStep(int64_t value, int direction, const StepperRange& range);

inline constexpr StepperRange revolutionsRange{1, 8, 1};
inline constexpr StepperRange trackRetriesRange{0, 10, 1};
inline constexpr StepperRange motorSpinUpRange{0, 3000, 50};
inline constexpr StepperRange settleRange{0, 100, 5};

// A whole number typed into a number field: digits with an optional leading minus, at most 18 of
// them (so it fits 64 bits), blanks around it allowed; nothing for letters, line breaks, an empty
// text or more digits.
std::optional<int64_t> parseNumberField(const QString& text);

} // namespace SettingsPaneRules

} // namespace Orvane
