#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace VivovUveziRev::PartitionImageImport {

// One partition that an image or card offers for import.
struct Candidate {
    std::string partitionName;
    std::optional<int64_t> sliceStartLBA; // only on sources with two or more slices
    std::optional<int64_t> sliceNumber;
    std::string volumeName;
    uint32_t dosType = 0;
    int64_t sizeBytes = 0;
    bool bootable = false;
    int64_t bootPriority = 0;
    bool noMount = false;
    int64_t contentBytes = 0;
    int64_t entryCount = 0;
    int64_t longNameCount = 0;
    std::optional<std::string> unsupportedReason;
    bool isUnlinked = false;

    std::string id() const {
        return sliceStartLBA ? std::to_string(*sliceStartLBA) + ":" + partitionName : partitionName;
    }
    bool isImportable() const { return !unsupportedReason; }
    bool operator==(const Candidate&) const = default;
};

} // namespace VivovUveziRev::PartitionImageImport
