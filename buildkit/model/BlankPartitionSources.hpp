#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "buildkit/model/AmigaPartition.hpp"
#include "buildkit/model/BuildEnvironment.hpp"

namespace BuildKit::BlankPartitionSources {

// Where one partition's content comes from: a host folder, or a partition of another image.
struct Assignment {
    int64_t index = 0; // position in the list given to assignments()
    std::string partitionName;
    std::filesystem::path sourceURL;
    std::optional<std::string> sourcePartitionName;
    std::optional<int64_t> sourceSliceLBA;

    bool operator==(const Assignment&) const = default;
};

// A source that cannot be used; what() is the description for the user.
class SourceError : public std::runtime_error {
public:
    enum class Kind {
        missingAutoSizeSource,
        missingSourceDirectory,
        sourceIsNotDirectory,
        missingSourceImage,
        partitionTooSmallForSource
    };

    static SourceError missingAutoSizeSource(const std::string& partitionName);
    static SourceError missingSourceDirectory(const std::string& partitionName, const std::string& path);
    static SourceError sourceIsNotDirectory(const std::string& partitionName, const std::string& path);
    static SourceError missingSourceImage(const std::string& partitionName, const std::string& path);
    static SourceError partitionTooSmallForSource(const std::string& partitionName, int64_t neededMiB);

    Kind kind() const { return kind_; }
    const std::string& partitionName() const { return partitionName_; }
    const std::string& path() const { return path_; }
    int64_t neededMiB() const { return neededMiB_; }
    bool operator==(const SourceError& other) const {
        return kind_ == other.kind_ && partitionName_ == other.partitionName_ && path_ == other.path_ &&
               neededMiB_ == other.neededMiB_;
    }

private:
    SourceError(Kind kind, std::string name, std::string path, int64_t needed, const std::string& message);
    Kind kind_;
    std::string partitionName_;
    std::string path_;
    int64_t neededMiB_ = 0;
};

// The sources of the partitions that have one, in partition order. Strict mode throws the first
// unusable source or too small partition; lenient mode leaves such partitions out.
std::vector<Assignment> assignments(const std::vector<AmigaPartition>& partitions, bool strict);

// The list with every auto-sized partition sized from its source; reads whole folders.
std::vector<AmigaPartition> autoSized(const std::vector<AmigaPartition>& partitions, bool strict);

// The strict assignments as the content mappings a build carries, in order.
std::vector<PartitionContentMapping> contentMappings(const std::vector<AmigaPartition>& partitions);

// The smallest partition in MiB that holds an image source's content (at least 256).
int64_t minimumMiB(const PartitionImageSource& source, AmigaFileSystem fileSystem);

// A partition size in MiB for `bytes` of content with room to spare (at least 256).
int64_t estimatedAutoSizeMiB(AmigaFileSystem fileSystem, int64_t bytes);

// The bytes the visible regular files below `folder` occupy (allocated size, else file size).
int64_t directoryContentBytes(const std::filesystem::path& folder);

} // namespace BuildKit::BlankPartitionSources

namespace BuildKit::CardMargin {

// The margin in MB left free at the end of a card of `totalGB`.
int64_t defaultMB(int64_t totalGB);

} // namespace BuildKit::CardMargin
