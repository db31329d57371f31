#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "fleetkit/sessions/ScreenSession.hpp"

namespace FleetKit {

// The size at which the VNC window shows a framebuffer of `screen` in `available`: as large as
// fits, aspect kept, enlarged too; 640 × 256 when a side is not above 0.
QSizeF fitSize(QSizeF available, ScreenSize screen);

// The framebuffer pixel under `point` of a picture drawn at `displayed`: at most the last pixel,
// never below 0 (NaN counts as 0); (0, 0) while either width is not above 0. Fractional.
QPointF framebufferPoint(QPointF point, QSizeF displayed, ScreenSize screen);

// The RFB button-mask bit of a mouse button: left 1, right 4, any other 2.
uint8_t rfbButtonBit(Qt::MouseButton button);

// One key event as the VNC screen sees it. `nativeKeysym` is the X11 keysym of the key when the
// program runs on X11 (0 elsewhere); `scanCode` names the physical key (0 when the platform
// gives none).
struct VncKeyStroke {
    int key = 0; // Qt::Key
    bool pressed = true;
    QString text;
    uint32_t nativeKeysym = 0;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
    uint32_t scanCode = 0;
};

// Turns key events into X11 keysyms for RFB and keeps the state of the four modifiers (Shift,
// Control, Alt, and Super in place of Command), so that every key sent down can be sent up again.
// RFB servers match a release to its press by keysym, so a key goes up with the keysym it went
// down with, whatever the modifiers are by then (Shift let go before the letter: 'H' down, 'H' up).
class VncKeyboard {
public:
    using KeyEvents = std::vector<std::pair<uint32_t, bool>>; // keysym, down

    static constexpr uint32_t shiftKeysym = 0xFFE1;
    static constexpr uint32_t controlKeysym = 0xFFE3;
    static constexpr uint32_t altKeysym = 0xFFE9;
    static constexpr uint32_t commandKeysym = 0xFFE7; // Meta_L

    // What to send for `stroke`, in order; the modifier flags follow it whether or not the events
    // can be sent.
    KeyEvents key(const VncKeyStroke& stroke);
    // Key-ups for every key and modifier sent down and not up yet; all are cleared.
    KeyEvents releaseAll();
    bool anyModifierDown() const { return shift_ || control_ || alt_ || command_; }

    // The keysym of the 24 keys sent by name (Return, keypad Enter, Tab, BackSpace, Escape,
    // Delete, arrows, Home, End, Page Up and Down, F1 to F10).
    static std::optional<uint32_t> specialKeysym(int key);

private:
    bool* modifierFlag(int key, uint32_t& keysym);
    std::optional<uint32_t> keysymOf(const VncKeyStroke& stroke) const;

    // The keys down on the server, by physical key: the keysym each went down with.
    std::map<uint64_t, uint32_t> held_;

    bool shift_ = false;
    bool control_ = false;
    bool alt_ = false;
    bool command_ = false;
};

} // namespace FleetKit
