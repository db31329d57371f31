/*
 * Reads a drawer icon's window from fixed offsets in its bytes, as four signed big-endian words.
 */
#include "VivovUveziRev/steps/icons/DrawerIconLayout.hpp"

namespace VivovUveziRev::DrawerIconLayout {

namespace {
constexpr size_t drawerDataPointer = 66;
constexpr size_t windowLeft = 78;
// One past the last byte read: four words from 78 end at 86, so this one size check also covers
// the pointer at 66.
constexpr size_t windowEnd = 86;

// Keeps negative positions: the bytes FF F6 give -10, not 65526.
int16_t signed16(VadozIrezEve::ByteView data, size_t at) {
    return static_cast<int16_t>(VadozIrezEve::readBE16(data, at));
}
} // namespace

std::optional<WindowRect> drawerWindowRect(VadozIrezEve::ByteView info) {
    if (info.size() < windowEnd)
        return std::nullopt;
    if (info[drawerDataPointer] == 0 && info[drawerDataPointer + 1] == 0 &&
        info[drawerDataPointer + 2] == 0 && info[drawerDataPointer + 3] == 0)
        return std::nullopt;
    return WindowRect{signed16(info, windowLeft), signed16(info, windowLeft + 2),
                      signed16(info, windowLeft + 4), signed16(info, windowLeft + 6)};
}

} // namespace VivovUveziRev::DrawerIconLayout
