/*
 * Compares the boot partition size of the resolved layout with the size kept in the settings, and
 * words a note while the layout gives less.
 */
#include "Orvane/core/partitions/BootPartitionSize.hpp"

#include <algorithm>

#include "buildkit/model/Localization.hpp"

namespace Orvane::BootPartitionSize {

using BuildKit::localized;

int64_t shownMiB(const BuildKit::BuildConfiguration& configuration) {
    return configuration.resolvePartitionLayout().effectiveFatMiB;
}

std::optional<std::string> clampNote(const BuildKit::BuildConfiguration& configuration) {
    if (configuration.hardware.targetPlatform != BuildKit::TargetPlatform::pistorm)
        return std::nullopt;
    // The setting is brought into range before the comparison: 100 counts as 256, so a layout that
    // gives 256 calls for no note.
    const int64_t kept = std::clamp<int64_t>(configuration.partitions.fatPartitionMiB, 256, 8192);
    const int64_t shown = shownMiB(configuration);
    if (shown >= kept)
        return std::nullopt;
    return localized("This image leaves room for %lld MiB. The %lld MiB set in Settings → PiStorm come back "
                     "when the image is larger.",
                     {static_cast<long long>(shown), static_cast<long long>(kept)});
}

} // namespace Orvane::BootPartitionSize
