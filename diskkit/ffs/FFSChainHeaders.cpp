#include <algorithm>
#include <map>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"

namespace DiskKit {

namespace {

// One straight read of a folder's stretch, at most.
constexpr uint64_t kSweepBytes = 4 << 20;
// Blocks read along before their share of headers is judged.
constexpr uint64_t kSample = 32;

} // namespace

FFSFileSystem::HeldHeaders FFSFileSystem::readChainHeaders(uint32_t directoryBlock, ByteView directory,
                                                           int64_t slots) {
    HeldHeaders held;
    if (!cache_->readsAhead())
        return held;
    const auto s = static_cast<size_t>(fsBlockSize_);
    // The next header of each chain still to be read. Each batch reads them in a few requests,
    // and every header held after it is taken at once, along its chain as far as what is held
    // goes.
    std::vector<uint32_t> frontier;
    const auto isNew = [&](uint32_t block) {
        // Reached by another chain, or a loop: the walk along the chains judges it.
        return block >= layout_.reserved && block < layout_.totalFSBlocks &&
               held.byBlock.try_emplace(block).second;
    };
    // Headers of this directory that a batch read along with the ones it asked for, parsed then,
    // so no later batch reads them again: a copy lays a folder's headers out in the order their
    // files came, and a chain's next headers lie among those of the other chains. Only the ones
    // a chain reaches are listed.
    std::unordered_map<uint32_t, HeldHeaders::Link> along;
    const auto parse = [&](ByteView header) -> std::optional<uint32_t> {
        try {
            held.entries.push_back(FFSEntry::parse(header, flags_.isLongNameFS));
        } catch (const AmigaDiskError&) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(held.entries.size() - 1);
    };
    // Walks each chain from its block as far as it is held; the blocks to read next.
    const auto follow = [&](const std::vector<uint32_t>& from) {
        std::vector<uint32_t> next;
        for (uint32_t block : from) {
            while (true) {
                HeldHeaders::Link link;
                if (const auto found = along.find(block); found != along.end()) {
                    link = found->second;
                } else if (const uint8_t* bytes = cache_->held(block)) {
                    const ByteView header(bytes, s);
                    const auto index = parse(header);
                    if (!index)
                        break;
                    link = {*index, readBE32(header, s - 16)};
                } else {
                    next.push_back(block);
                    break;
                }
                held.byBlock[block] = link;
                if (!isNew(link.next))
                    break;
                block = link.next;
            }
        }
        return next;
    };
    // A folder often holds about as many entries as slots (capped: a walk down a deep tree holds
    // the entries of each folder above).
    held.entries.reserve(static_cast<size_t>(std::min<int64_t>(slots, 128)));
    held.byBlock.reserve(static_cast<size_t>(slots) * 2);
    for (int64_t slot = 0; slot < slots; ++slot) {
        if (const uint32_t block = readBE32(directory, static_cast<size_t>(24 + 4 * slot)); isNew(block))
            frontier.push_back(block);
    }
    frontier = follow(frontier);
    // What the batches read besides the blocks asked for, and how many of those blocks were
    // headers of this folder. Where many are (a folder of small files, copied at once), the
    // folder's stretch of the disk is read straight through, a long request at a time; where few
    // are (each file's data between two headers), only the headers asked for are read.
    uint64_t readAlong = 0;
    uint64_t foundAlong = 0;
    // Stretches read already, by first block: a sweep never reads one again.
    std::map<uint32_t, uint32_t> readSoFar;
    const auto wasRead = [&](uint32_t block) {
        const auto at = readSoFar.upper_bound(block);
        return at != readSoFar.begin() && block < std::prev(at)->second;
    };
    while (!frontier.empty()) {
        // One block in four read along a header at least: a sweep reads no more than four times
        // the headers it finds (a folder of files of a block or two: about two and a half), and
        // a request per long stretch instead of one per header.
        const bool sweeping = walkReadsData_ || (readAlong >= kSample && foundAlong * 5 >= readAlong);
        std::vector<uint32_t> batch;
        if (sweeping) {
            const uint32_t from = *std::min_element(frontier.begin(), frontier.end());
            const uint64_t end = std::min<uint64_t>(uint64_t(from) + std::max<uint64_t>(1, kSweepBytes / s),
                                                    uint64_t(layout_.totalFSBlocks));
            for (uint64_t block = from; block < end; ++block)
                if (block == from || !wasRead(uint32_t(block)))
                    batch.push_back(uint32_t(block));
        } else {
            batch = frontier;
        }
        const FFSReadAhead::Runs runs = cache_->readAhead(batch);
        std::sort(frontier.begin(), frontier.end());
        for (const auto& [first, count] : runs) {
            readSoFar[first] = first + static_cast<uint32_t>(count);
            for (uint32_t block = first; block < first + count; ++block) {
                if (std::binary_search(frontier.begin(), frontier.end(), block))
                    continue;
                ++readAlong;
                if (held.byBlock.contains(block) || along.contains(block)) {
                    ++foundAlong;
                    continue;
                }
                const uint8_t* bytes = cache_->held(block);
                if (!bytes)
                    continue;
                const ByteView header(bytes, s);
                // A header (type 2) of an entry whose parent is this directory, at its own place.
                if (readBE32(header, 0) != 2 || readBE32(header, 4) != block ||
                    readBE32(header, s - 12) != directoryBlock)
                    continue;
                if (const auto index = parse(header)) {
                    along.emplace(block, HeldHeaders::Link{*index, readBE32(header, s - 16)});
                    ++foundAlong;
                }
            }
        }
        // A block the device failed (not held after its batch) is read again on its own by the
        // walk, which reports its fault; one a sweep did not reach waits for a later batch.
        std::vector<uint32_t> reached;
        std::vector<uint32_t> later;
        for (uint32_t block : frontier) {
            if (along.contains(block) || cache_->held(block))
                reached.push_back(block);
            else if (sweeping && (block < batch.front() || block > batch.back()))
                later.push_back(block);
        }
        frontier = follow(reached);
        frontier.insert(frontier.end(), later.begin(), later.end());
    }
    return held;
}

} // namespace DiskKit
