/*
 * Works out the smallest image size in whole GB that holds a configuration. The search tries sizes
 * against the real partition layout; a plain sum of the parts stands in when even the largest size
 * does not fit. The sums stop at the top of the 64-bit range, so huge sizes from a profile do not
 * wrap around.
 */
#include "buildkit/model/RequiredImageSize.hpp"

#include <algorithm>
#include <limits>

namespace BuildKit {

namespace {

constexpr int64_t mebibyte = 1048576;
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

int64_t add(int64_t a, int64_t b) {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? int64Max : sum;
}

int64_t mib(int64_t value) {
    int64_t bytes = 0;
    return __builtin_mul_overflow(value, mebibyte, &bytes) ? int64Max : bytes;
}

} // namespace

int64_t estimatedImageGB(const BuildConfiguration& configuration, bool bootMenuPlanned) {
    int64_t bytes = 0;
    // A remaining-space partition counts with the 256 MiB it needs at least, as its own size is
    // not used.
    for (const auto& p : configuration.partitions.amigaPartitions)
        bytes = add(bytes, mib(p.usesRemainingSpace ? 256 : p.sizeMiB));
    bytes = add(bytes, 35094528);
    if (bootMenuPlanned)
        bytes = add(bytes, 16777216);
    if (configuration.hardware.targetPlatform == TargetPlatform::pistorm) {
        bytes = add(bytes, mib(add(configuration.partitions.fatPartitionMiB, 1)));
        if (configuration.options.exchangePartitionEnabled)
            bytes = add(bytes, mib(std::max<int64_t>(configuration.options.exchangePartitionMiB, 64)));
    }
    // B × 103 ÷ 100 without overflowing the product.
    const int64_t scaled =
        bytes / 100 > int64Max / 103 - 1 ? int64Max : bytes / 100 * 103 + bytes % 100 * 103 / 100;
    int64_t reduction = 0;
    if (__builtin_mul_overflow(configuration.partitions.sizeReductionMB, int64_t(1000000), &reduction))
        reduction = int64Max;
    const int64_t total = std::max<int64_t>(add(scaled < 0 ? int64Max : scaled, reduction), 0);
    // Rounds up to whole GB, never below 2. A single 4096 MiB partition outside PiStorm, with no
    // menu or reduction, comes to 4459963678 bytes, so 5 GB.
    return std::max<int64_t>(2, total / 1000000000 + (total % 1000000000 ? 1 : 0));
}

namespace {

bool fitsAt(BuildConfiguration configuration, int64_t gb) {
    // An image that would shrink the boot partition below its kept size counts as too small, even
    // if the partitions fit.
    const int64_t keptFatMiB = std::clamp<int64_t>(configuration.partitions.fatPartitionMiB, 256, 8192);
    configuration.partitions.totalImageGB = gb;
    if (configuration.hardware.targetPlatform == TargetPlatform::pistorm &&
        configuration.layoutFatPartitionMiB() < keptFatMiB)
        return false;
    return configuration.resolvePartitionLayout().fitsImage();
}

} // namespace

int64_t requiredImageGB(const BuildConfiguration& configuration, bool bootMenuPlanned) {
    constexpr int64_t smallest = 2, largest = 1000;
    // Without a fit at the top the halving has no valid upper end. The estimate may exceed 1000.
    if (!fitsAt(configuration, largest))
        return estimatedImageGB(configuration, bootMenuPlanned);
    // A larger image never fits worse: the first size that fits is found by halving.
    int64_t tooSmall = smallest - 1, fits = largest;
    // `fits` has always passed the check; `tooSmall` has failed it or is still the untested 1. The
    // first size tried is 500.
    while (fits - tooSmall > 1) {
        const int64_t middle = tooSmall + (fits - tooSmall) / 2;
        (fitsAt(configuration, middle) ? fits : tooSmall) = middle;
    }
    return fits;
}

} // namespace BuildKit
