/*
 * Opens a partition's volume on first request, keeps it in a map for later requests, and flushes
 * the kept volumes in name order.
 */
#include "buildkit/nativecore/PartitionSessionPool.hpp"

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

namespace BuildKit {

using namespace DiskKit;

AmigaVolumeOperations& PartitionSessionPool::session(const std::string& name) {
    if (auto found = sessions_.find(name); found != sessions_.end())
        return *found->second;
    auto device = BlockDevice::open(imageURL_, 512, false);
    auto volume = openAmigaVolume(device, name, std::nullopt, false);
    // Map insertions do not move existing entries, so references handed out earlier survive later
    // opens.
    return *sessions_.emplace(name, std::move(volume)).first->second;
}

void PartitionSessionPool::flushAll() {
    for (auto& [name, volume] : sessions_)
        volume->flush();
}

} // namespace BuildKit
