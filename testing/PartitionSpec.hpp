#pragma once

#include <cstdint>
#include <string>

#include "diskkit/partitions/DiskBuilder.hpp"

namespace OrvaneTesting {

// A partition for DiskBuilder layouts: name, DOS type and size in cylinders (0: to the end of the
// disk), everything else at the builder's defaults.
inline DiskKit::PartitionSpec partitionSpec(const std::string& name, uint32_t dosType, uint32_t cylinders) {
    DiskKit::PartitionSpec spec;
    spec.name = name;
    spec.dosType = dosType;
    spec.sizeCylinders = cylinders;
    return spec;
}

} // namespace OrvaneTesting
