#include "fleetkit/ui/vnc/VncInput.hpp"

#include <QList>

#include <algorithm>
#include <cmath>

namespace FleetKit {

QSizeF fitSize(QSizeF available, ScreenSize screen) {
    if (available.width() <= 0 || available.height() <= 0 || screen.width <= 0 || screen.height <= 0)
        return QSizeF(640, 256);
    const double scale = std::min(available.width() / screen.width, available.height() / screen.height);
    return QSizeF(screen.width * scale, screen.height * scale);
}

QPointF framebufferPoint(QPointF point, QSizeF displayed, ScreenSize screen) {
    if (displayed.width() <= 0 || screen.width <= 0)
        return QPointF(0, 0);
    const auto clamp = [](double value, double last) {
        return std::isnan(value) || value < 0 ? 0.0 : std::min(last, value);
    };
    return QPointF(clamp(point.x() / displayed.width() * screen.width, screen.width - 1),
                   clamp(point.y() / displayed.height() * screen.height, screen.height - 1));
}

uint8_t rfbButtonBit(Qt::MouseButton button) {
    if (button == Qt::LeftButton)
        return 1;
    if (button == Qt::RightButton)
        return 4;
    return 2;
}

std::optional<uint32_t> VncKeyboard::specialKeysym(int key) {
    static const std::map<int, uint32_t> table{
        {Qt::Key_Return, 0xFF0D},  {Qt::Key_Enter, 0xFF8D},     {Qt::Key_Tab, 0xFF09},
        {Qt::Key_Backtab, 0xFF09}, {Qt::Key_Backspace, 0xFF08}, {Qt::Key_Escape, 0xFF1B},
        {Qt::Key_Delete, 0xFFFF},  {Qt::Key_Left, 0xFF51},      {Qt::Key_Right, 0xFF53},
        {Qt::Key_Down, 0xFF54},    {Qt::Key_Up, 0xFF52},        {Qt::Key_Home, 0xFF50},
        {Qt::Key_End, 0xFF57},     {Qt::Key_PageUp, 0xFF55},    {Qt::Key_PageDown, 0xFF56},
        {Qt::Key_F1, 0xFFBE},      {Qt::Key_F2, 0xFFBF},        {Qt::Key_F3, 0xFFC0},
        {Qt::Key_F4, 0xFFC1},      {Qt::Key_F5, 0xFFC2},        {Qt::Key_F6, 0xFFC3},
        {Qt::Key_F7, 0xFFC4},      {Qt::Key_F8, 0xFFC5},        {Qt::Key_F9, 0xFFC6},
        {Qt::Key_F10, 0xFFC7},
    };
    const auto found = table.find(key);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

bool* VncKeyboard::modifierFlag(int key, uint32_t& keysym) {
    switch (key) {
    case Qt::Key_Shift:
        keysym = shiftKeysym;
        return &shift_;
    case Qt::Key_Control:
        keysym = controlKeysym;
        return &control_;
    case Qt::Key_Alt:
        keysym = altKeysym;
        return &alt_;
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Meta:
        keysym = commandKeysym;
        return &command_;
    default:
        return nullptr;
    }
}

std::optional<uint32_t> VncKeyboard::keysymOf(const VncKeyStroke& stroke) const {
    if (const auto special = specialKeysym(stroke.key))
        return *special;
    if (stroke.text.isEmpty())
        return std::nullopt; // Caps Lock, F11, F12 and the other keys without a character
    uint32_t keysym = 0;
    if (stroke.nativeKeysym != 0) {
        keysym = stroke.nativeKeysym; // Control leaves the X11 keysym as it is
    } else if (stroke.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        // The text is a control character or the layout's Alt character: send the key's own.
        int own = stroke.key;
        if (own >= Qt::Key_A && own <= Qt::Key_Z && !(stroke.modifiers & Qt::ShiftModifier))
            own += 'a' - 'A';
        if (own > 0x10FFFF)
            return std::nullopt;
        keysym = uint32_t(own);
    } else {
        keysym = stroke.text.toUcs4().value(0);
    }
    if (keysym < 0x20)
        return std::nullopt;
    return keysym;
}

VncKeyboard::KeyEvents VncKeyboard::key(const VncKeyStroke& stroke) {
    uint32_t keysym = 0;
    if (bool* flag = modifierFlag(stroke.key, keysym)) {
        if (*flag == stroke.pressed)
            return {};
        *flag = stroke.pressed;
        return {{keysym, stroke.pressed}};
    }
    // The physical key: its scan code, or the Qt key where the platform gives no scan code.
    const uint64_t physical =
        stroke.scanCode != 0 ? stroke.scanCode : (uint64_t(1) << 32) | uint32_t(stroke.key);
    const auto held = held_.find(physical);
    if (!stroke.pressed) {
        // A held key repeats as further key-downs, as on the Amiga; only the last release counts.
        if (stroke.autoRepeat || held == held_.end())
            return {}; // a key never sent down here has nothing to release
        const uint32_t pressed = held->second;
        held_.erase(held);
        return {{pressed, false}};
    }
    if (held != held_.end())
        return {{held->second, true}};
    const auto found = keysymOf(stroke);
    if (!found)
        return {};
    held_[physical] = *found;
    return {{*found, true}};
}

VncKeyboard::KeyEvents VncKeyboard::releaseAll() {
    KeyEvents out;
    for (const auto& [physical, keysym] : held_)
        out.emplace_back(keysym, false);
    held_.clear();
    for (const auto& [flag, keysym] : {std::pair{&shift_, shiftKeysym}, std::pair{&control_, controlKeysym},
                                       std::pair{&alt_, altKeysym}, std::pair{&command_, commandKeysym}}) {
        if (*flag)
            out.emplace_back(keysym, false);
        *flag = false;
    }
    return out;
}

} // namespace FleetKit
