#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/model/AmigaPartition.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/SystemFacts.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace BuildKit::PartitionImageImport {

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
    std::optional<KickstartCompatibility::SystemFacts> system;

    std::string id() const {
        return sliceStartLBA ? std::to_string(*sliceStartLBA) + ":" + partitionName : partitionName;
    }
    bool isImportable() const { return !unsupportedReason; }
    std::string dosTypeName() const;
    AmigaFileSystem fileSystem() const;
    bool operator==(const Candidate&) const = default;
};

class ImportError : public std::exception {
public:
    explicit ImportError(std::string path);
    const std::string& path() const { return path_; }
    const char* what() const noexcept override { return message_.c_str(); }
    bool operator==(const ImportError& other) const { return path_ == other.path_; }

private:
    std::string path_;
    std::string message_;
};

// A walk through a volume stops here: far beyond real volumes, and a directory that holds its
// own ancestor (a damaged or crafted volume) would otherwise never end.
inline constexpr int64_t maxTreeDepth = 256;
inline constexpr int64_t maxTreeEntries = 2'000'000;

struct Measurement {
    int64_t contentBytes = 0;
    int64_t entryCount = 0;
    int64_t longNameCount = 0;
    bool operator==(const Measurement&) const = default;
};
// Files, directories and hard links to files of the tree; throws when a listing fails or the
// tree goes past the caps.
Measurement measure(DiskKit::AmigaVolumeOperations& volume);

// "DOS\3", "PFS\3"; bytes outside printable ASCII show as "?".
std::string dosTypeName(uint32_t dosType);

std::vector<Candidate> candidates(const std::filesystem::path& image);
std::vector<Candidate> candidates(DiskKit::BlockDevice& device, const std::string& sourceName,
                                  bool measuring);
AmigaPartition row(const Candidate& candidate, const std::string& imagePath);

// Device name for a platform and a position.
using Naming = std::function<std::string(TargetPlatform, int64_t)>;

void importPartitions(BuildConfiguration& configuration, const std::vector<Candidate>& candidates,
                      const std::string& imagePath, const Naming& naming);
void setPartitionImageSource(BuildConfiguration& configuration, int64_t index, const Candidate& candidate,
                             const std::string& imagePath);
void setPartitionSourceFolder(BuildConfiguration& configuration, int64_t index,
                              std::optional<std::string> path);
bool setPartitionSizeToSource(BuildConfiguration& configuration, int64_t index);
std::vector<std::pair<std::string, std::vector<AmigaPartition>>>
importedSystems(const BuildConfiguration& configuration);
void removeImportedSystem(BuildConfiguration& configuration, const std::string& imagePath,
                          const Naming& naming);
void clearPartitionImageSource(BuildConfiguration& configuration, int64_t index);

} // namespace BuildKit::PartitionImageImport
