#pragma once

#include <optional>
#include <string>

#include "buildkit/model/Uuid.hpp"

namespace Orvane {

class MainViewModel;

// Where an Amiga partition's content comes from, changed through the view model: a host folder,
// the partition's own size in its source image, or no image source. A partition is found by its
// id at the moment of the call; an id that names none changes nothing. Main thread only.
// The partition editor and the import model both go through these.
namespace PartitionSourceEdits {

// A folder (trimmed; blank means none) replaces any image source; automatic sizing is scheduled
// when the partition sizes itself from its source.
void setPartitionSourceFolder(MainViewModel& vm, const BuildKit::Uuid& id,
                              const std::optional<std::string>& path);
// Gives a partition imported from an image the size it has there (at least what its content
// needs) and raises the image size when that no longer holds the partitions. Whether the size
// changed.
bool applyImportedPartitionSize(MainViewModel& vm, const BuildKit::Uuid& id);
// Drops the image source, and with it automatic sizing from it.
void clearPartitionImageSource(MainViewModel& vm, const BuildKit::Uuid& id);

} // namespace PartitionSourceEdits

} // namespace Orvane
