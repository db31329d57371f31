#include <algorithm>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"

namespace DiskKit {

FFSFileSystem::HeldHeaders FFSFileSystem::readChainHeaders(ByteView directory, int64_t slots) {
    HeldHeaders held;
    if (!cache_->readsAhead())
        return held;
    const auto s = static_cast<size_t>(fsBlockSize_);
    // The next header of each chain still to be read. Each batch reads them all in a few long
    // requests (the read-ahead joins neighbours), and every header held after it is taken at
    // once, along its chain as far as the batch's tail holds it: a copy lays a folder's headers
    // out in the order their files came, so a batch mostly takes in the next headers of many
    // chains, however long the chains are, and nothing waits in the read-ahead to be read over.
    std::vector<uint32_t> frontier;
    const auto isNew = [&](uint32_t block) {
        // Reached by another chain, or a loop: the walk along the chains judges it.
        return block >= layout_.reserved && block < layout_.totalFSBlocks &&
               held.byBlock.try_emplace(block).second;
    };
    // A folder often holds about as many entries as slots (capped: a walk down a deep tree holds
    // the entries of each folder above).
    held.entries.reserve(static_cast<size_t>(std::min<int64_t>(slots, 128)));
    held.byBlock.reserve(static_cast<size_t>(slots) * 2);
    for (int64_t slot = 0; slot < slots; ++slot) {
        if (const uint32_t block = readBE32(directory, static_cast<size_t>(24 + 4 * slot)); isNew(block))
            frontier.push_back(block);
    }
    while (!frontier.empty()) {
        cache_->readAhead(frontier);
        std::vector<uint32_t> next;
        for (uint32_t block : frontier) {
            // A block the device failed (not held after its batch) is read again on its own by
            // the walk, which reports its fault.
            const uint8_t* bytes = cache_->held(block);
            while (bytes) {
                const ByteView header(bytes, s);
                const uint32_t link = readBE32(header, s - 16);
                try {
                    held.entries.push_back(FFSEntry::parse(header, flags_.isLongNameFS));
                } catch (const AmigaDiskError&) {
                    break;
                }
                held.byBlock[block] = {static_cast<uint32_t>(held.entries.size() - 1), link};
                if (!isNew(link))
                    break;
                block = link;
                bytes = cache_->held(block);
                if (!bytes)
                    next.push_back(block);
            }
        }
        frontier = std::move(next);
    }
    return held;
}

} // namespace DiskKit
