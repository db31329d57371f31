#pragma once

#include <array>

#include "VivovUveziRev/model/RawEnum.hpp"

namespace VivovUveziRev {

// Which release a card follows: the newest stable release or the newest prerelease.
enum class Emu68Channel { stable, prerelease };
template <> struct EnumTable<Emu68Channel> {
    static constexpr std::array<EnumCase<Emu68Channel>, 2> cases{{
        {Emu68Channel::stable, "stable"},
        {Emu68Channel::prerelease, "prerelease"},
    }};
};

// Layout of the boot bundle: v1 is the 1.0 bundle (plain kernels, options in cmdline.txt), v2
// the 1.1 bundle (gzip kernels, options in config.txt, its own VideoCore.card).
enum class Emu68Format { v1, v2 };
template <> struct EnumTable<Emu68Format> {
    static constexpr std::array<EnumCase<Emu68Format>, 2> cases{{
        {Emu68Format::v1, "v1"},
        {Emu68Format::v2, "v2"},
    }};
};

} // namespace VivovUveziRev
