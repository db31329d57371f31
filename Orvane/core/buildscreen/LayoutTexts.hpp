#pragma once

#include <QString>

#include "buildkit/model/AmigaPartition.hpp"

namespace Orvane {

// "Added to DH1": what the summary and the partition budget call the space the other partitions
// leave when none takes the remaining space, which the build gives the last partition.
QString addedToLastPartitionTitle(const BuildKit::AmigaPartition& last);

} // namespace Orvane
