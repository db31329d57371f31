#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "buildkit/model/HardwareCatalogues.hpp"
#include "buildkit/model/RawEnum.hpp"

namespace BuildKit {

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

// One release staged on the host, ready to go onto a card.
struct Emu68Release {
    std::string tag;
    Emu68Format format = Emu68Format::v1;
    std::filesystem::path bundleDir;
    // The release's own VideoCore.card; v2 releases have one.
    std::optional<std::filesystem::path> videoCoreCard;
};

// What an inspection found on a card.
struct Emu68Installation {
    std::optional<std::string> tag;
    std::optional<PiStormBoard> board;
    std::optional<Emu68Channel> channel;
    Emu68Format format = Emu68Format::v1;
    std::optional<std::string> videoCore;
    bool fromRecord = false;
    std::string bootPartition;
    std::optional<std::string> backupTag;
    // An update stopped half-way (its marker is still in the backup folder): only a restore
    // may touch the boot files now.
    bool interruptedUpdate = false;

    bool operator==(const Emu68Installation&) const = default;
};

// What an update of a card would do.
struct Emu68UpdatePlan {
    struct UpToDate {
        std::string tag;
        bool operator==(const UpToDate&) const = default;
    };
    struct Update {
        std::optional<std::string> from;
        std::string to;
        bool formatChange = false;
        bool operator==(const Update&) const = default;
    };
    struct Refused {
        std::string reason;
        bool operator==(const Refused&) const = default;
    };
    std::variant<UpToDate, Update, Refused> value;

    bool operator==(const Emu68UpdatePlan&) const = default;
};

} // namespace BuildKit
