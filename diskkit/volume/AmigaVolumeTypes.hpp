#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace DiskKit {

// Points in time on the volume interface. Amiga dates convert through AmigaDate.
using AmigaTimePoint = std::chrono::system_clock::time_point;

// 1 January 1978 00:00:00 UTC, the origin of Amiga dates.
AmigaTimePoint amigaEpoch();

enum class AmigaLinkKind { soft, hardFile, hardDirectory };

// What a write applies besides the data.
struct AmigaEntryMetadata {
    uint32_t protection = 0;
    std::string comment;
    std::optional<AmigaTimePoint> modified;

    bool operator==(const AmigaEntryMetadata&) const = default;
};

struct AmigaEntryMetadataHash {
    size_t operator()(const AmigaEntryMetadata& metadata) const noexcept;
};

// One directory entry as every Amiga filesystem of the kit reports it.
struct AmigaVolumeEntry {
    std::string name;
    bool isDirectory = false;
    int64_t byteSize = 0;
    // The AmigaDOS protection word exactly as stored: bits 0-3 set deny delete, execute, write,
    // read; bits 4-7 set apply archived, pure, script, hidden; the rest is carried unchanged.
    uint32_t protection = 0;
    std::optional<AmigaTimePoint> modified;
    std::string comment;
    std::optional<AmigaLinkKind> link;

    // Protection and comment of the entry, and its date or the Amiga epoch when it has none.
    AmigaEntryMetadata metadata() const;

    bool operator==(const AmigaVolumeEntry&) const = default;
};

struct AmigaVolumeInfo {
    std::string volumeName;
    int64_t totalBytes = 0;
    int64_t freeBytes = 0;

    bool operator==(const AmigaVolumeInfo&) const = default;
};

} // namespace DiskKit
