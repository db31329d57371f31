#include "diskkit/volume/AmigaVolumeTypes.hpp"

#include <functional>

namespace DiskKit {

AmigaTimePoint amigaEpoch() {
    return AmigaTimePoint{} + std::chrono::seconds(252460800);
}

size_t AmigaEntryMetadataHash::operator()(const AmigaEntryMetadata& metadata) const noexcept {
    size_t seed = std::hash<uint32_t>{}(metadata.protection);
    auto combine = [&seed](size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<std::string>{}(metadata.comment));
    combine(metadata.modified ? 1 : 0);
    if (metadata.modified) {
        combine(std::hash<int64_t>{}(metadata.modified->time_since_epoch().count()));
    }
    return seed;
}

AmigaEntryMetadata AmigaVolumeEntry::metadata() const {
    return AmigaEntryMetadata{protection, comment, modified ? *modified : amigaEpoch()};
}

} // namespace DiskKit
