#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Orvane {

// The eight flags of an Amiga protection value. Read, write, execute and delete are stored
// negated (a set bit forbids); hidden, script, pure and archived are stored as they are. Only
// bits 0 to 7 are read or changed; the others pass through.
struct AmigaProtectionBits {
    enum class Flag { hidden, script, pure, archived, readable, writable, executable, deletable };
    static constexpr std::array<Flag, 8> allFlags = {Flag::hidden,     Flag::script,   Flag::pure,
                                                     Flag::archived,   Flag::readable, Flag::writable,
                                                     Flag::executable, Flag::deletable};

    uint32_t raw = 0;

    static uint32_t mask(Flag flag);
    static char letter(Flag flag);
    static bool isInverted(Flag flag);
    // "Hidden", "Script"... in the user's language.
    static std::string label(Flag flag);

    bool isEnabled(Flag flag) const;
    void setEnabled(Flag flag, bool enabled);
    // "hspa----" for 0xFF, "----rwed" for 0: a letter where the flag is enabled, "-" elsewhere.
    std::string displayString() const;

    bool operator==(const AmigaProtectionBits&) const = default;
};

} // namespace Orvane
