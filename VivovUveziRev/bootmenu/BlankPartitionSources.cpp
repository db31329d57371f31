#include "VivovUveziRev/bootmenu/BlankPartitionSources.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace VivovUveziRev::BlankPartitionSources {

namespace {

constexpr double mebibyte = 1048576.0;

// Whole MiB rounded up, clamped to what an Int64 holds (sizes near 2^63 come only from
// damaged sources).
int64_t roundedUp(double mib) {
    const double up = std::ceil(mib);
    return up >= 9.2e18 ? std::numeric_limits<int64_t>::max() : std::max<int64_t>(256, int64_t(up));
}

} // namespace

int64_t minimumMiB(const PartitionImageSource& source, AmigaFileSystem fileSystem) {
    const int64_t total = source.footprintBytes(fileSystem == AmigaFileSystem::pfs3 ? 512 : 2048);
    return roundedUp(double(total) / mebibyte * 1.03 + 16);
}

int64_t estimatedAutoSizeMiB(AmigaFileSystem fileSystem, int64_t bytes) {
    const bool pfs3 = fileSystem == AmigaFileSystem::pfs3;
    return roundedUp(double(bytes) / mebibyte * (pfs3 ? 1.1 : 1.15) + (pfs3 ? 64 : 96));
}

} // namespace VivovUveziRev::BlankPartitionSources
