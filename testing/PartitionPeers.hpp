#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace OrvaneTesting {

// What `sfdisk --json` reports for one MBR entry.
struct SfdiskEntry {
    int64_t start = 0;
    int64_t size = 0;
    std::string type; // as sfdisk prints it, e.g. "c", "76"
    bool bootable = false;
};

struct SfdiskTable {
    std::string label; // "dos" for an MBR
    std::vector<SfdiskEntry> partitions;
};

// Runs `sfdisk --json` on an image (read only) and parses its answer; throws with sfdisk's
// output when it fails.
SfdiskTable sfdiskTable(const std::filesystem::path& image);

// Runs an sfdisk script against an image (`sfdisk --no-reread --no-tell-kernel IMG`).
void sfdiskWrite(const std::filesystem::path& image, const std::string& script);

// One partition line of `parted -m -s IMG unit s print`.
struct PartedEntry {
    int number = 0;
    int64_t start = 0; // sectors, inclusive
    int64_t end = 0;   // sectors, inclusive
    std::string fileSystem;
    std::string name;
    std::string flags;
};

struct PartedTable {
    std::string label; // "amiga" for a Rigid Disk Block
    std::vector<PartedEntry> partitions;
};

PartedTable partedTable(const std::filesystem::path& image);

// Copies `count` 512-byte sectors from `firstSector` of `image` into a new sparse file with dd.
void ddExtract(const std::filesystem::path& image, int64_t firstSector, int64_t count,
               const std::filesystem::path& out);

} // namespace OrvaneTesting
