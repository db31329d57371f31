#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "diskkit/volume/AmigaVolumeOperations.hpp"
#include "diskkit/volume/AmigaVolumeTypes.hpp"

namespace Orvane {

// The file manager's vocabulary beside BrowserSourceDescriptor. Paths inside a partition are
// drawer names joined with "/", without a leading "/"; the root is the empty path
// (DiskKit::joinAmigaPath joins a drawer and a name).

// One volume an opened source offers; identified by `id`, unique within its source.
struct BrowserPartition {
    struct Ffs {
        bool operator==(const Ffs&) const = default;
    };
    struct Pfs3 {
        bool operator==(const Pfs3&) const = default;
    };
    struct Fat32 {
        int mbrIndex = 0;
        bool operator==(const Fat32&) const = default;
    };
    struct Adf {
        bool operator==(const Adf&) const = default;
    };
    struct HostFolder {
        bool operator==(const HostFolder&) const = default;
    };
    struct Lha {
        bool operator==(const Lha&) const = default;
    };
    struct Unsupported {
        uint32_t dosType = 0;
        bool operator==(const Unsupported&) const = default;
    };
    using Kind = std::variant<Ffs, Pfs3, Fat32, Adf, HostFolder, Lha, Unsupported>;

    std::string id;
    std::string displayName;
    Kind kind;
    int64_t sizeBytes = 0;

    bool isSupported() const { return !std::holds_alternative<Unsupported>(kind); }
    bool operator==(const BrowserPartition&) const = default;
};

// One entry of a directory as the panes show it; identified by its name within its directory.
struct BrowserEntry {
    std::string name;
    bool isDirectory = false;
    int64_t size = 0;
    std::optional<uint32_t> protection; // Amiga protection bits; none on FAT32, host folders, LHA
    std::optional<DiskKit::AmigaTimePoint> modified;
    std::optional<std::string> comment; // none when the volume keeps none or it is empty
    std::optional<DiskKit::AmigaLinkKind> link;

    bool operator==(const BrowserEntry&) const = default;
};

// The figures of a pane's status bar; a field is absent when the back-end cannot tell.
struct BrowserVolumeStatus {
    std::optional<std::string> volumeName;
    std::optional<int64_t> totalBytes;
    std::optional<int64_t> freeBytes;

    bool operator==(const BrowserVolumeStatus&) const = default;
};

// What the sidebar has selected: one partition of one open source.
struct SidebarTarget {
    std::string sourceKey;
    std::string partitionID;

    bool operator==(const SidebarTarget&) const = default;
};

} // namespace Orvane
