/*
 * Translates between flags and the bits of a raw protection value, with the enum's order deciding
 * each flag's bit, letter and label.
 */
#include "Orvane/core/browser/AmigaProtectionBits.hpp"

#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace {
// hidden (0) is bit 7, mask 0x80; deletable (7) is bit 0, mask 0x01.
constexpr int bitOf(AmigaProtectionBits::Flag flag) {
    return 7 - static_cast<int>(flag);
}
} // namespace

uint32_t AmigaProtectionBits::mask(Flag flag) {
    return 1u << bitOf(flag);
}

char AmigaProtectionBits::letter(Flag flag) {
    return "hsparwed"[static_cast<int>(flag)];
}

bool AmigaProtectionBits::isInverted(Flag flag) {
    return bitOf(flag) <= 3;
}

std::string AmigaProtectionBits::label(Flag flag) {
    static constexpr const char* labels[] = {"Hidden",   "Script",   "Pure",       "Archived",
                                             "Readable", "Writable", "Executable", "Deletable"};
    return BuildKit::localized(labels[static_cast<int>(flag)]);
}

bool AmigaProtectionBits::isEnabled(Flag flag) const {
    // The != works as exclusive or: with raw 0, deletable gives false != true, so it is enabled.
    return ((raw & mask(flag)) != 0) != isInverted(flag);
}

void AmigaProtectionBits::setEnabled(Flag flag, bool enabled) {
    // Enabling script sets 0x40, while enabling writable clears 0x04.
    if (enabled != isInverted(flag))
        raw |= mask(flag);
    else
        raw &= ~mask(flag);
}

std::string AmigaProtectionBits::displayString() const {
    std::string out;
    for (Flag flag : allFlags)
        out += isEnabled(flag) ? letter(flag) : '-';
    return out;
}

} // namespace Orvane
