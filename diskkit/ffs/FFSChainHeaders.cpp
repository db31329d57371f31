#include <algorithm>
#include <map>
#include <optional>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"

namespace DiskKit {

namespace {

// One straight read of a folder's stretch, at most.
constexpr uint64_t kSweepBytes = 4 << 20;
// A first straight read, at most, whose share of headers says whether sweeping pays.
constexpr uint64_t kProbeBytes = 128 << 10;
// Chains still to be walked before a sweep is tried: a drawer's few chains are done in a batch
// or two of their own.
constexpr size_t kSweepFromChains = 32;
// Blocks read by batches of headers only, against a probe's, before the next probe: a folder
// dense in one part and sparse in another is swept where it is dense.
constexpr uint64_t kBatchesPerProbe = 8;
// Blocks of a stretch, at most, for each header asked for in it, for the stretch to be read whole.
constexpr uint64_t kSpanPerHeader = 8;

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
    // Whether to read the folder's stretch straight through, a long request at a time, and
    // parse every header of this folder in it, or only the headers asked for. A straight read is
    // judged by the share of this folder's headers among all the blocks it read: where one block
    // in five or more is one (a folder of small files copied at once: about two in five), the
    // sweeps go on, and read no more than five times the headers they find; where fewer are (each
    // file's data between two headers), only the headers asked for are read, and another short
    // sweep is tried once those batches have read much more than it would.
    const uint64_t probeBlocks = std::max<uint64_t>(1, kProbeBytes / s);
    std::optional<bool> sweepsPay;
    uint64_t batchesRead = 0;
    // Stretches read already, by first block: a sweep never reads one again.
    std::map<uint32_t, uint32_t> readSoFar;
    const auto wasRead = [&](uint32_t block) {
        const auto at = readSoFar.upper_bound(block);
        return at != readSoFar.begin() && block < std::prev(at)->second;
    };
    while (!frontier.empty()) {
        const auto [nearest, farthest] = std::minmax_element(frontier.begin(), frontier.end());
        const uint64_t span = uint64_t(*farthest) - *nearest + 1;
        // Headers asked for that lie close together (a drawer's, with its small files' data
        // between them) are read in one request across them all.
        const bool close = span <= kSpanPerHeader * frontier.size() && span * s <= kSweepBytes;
        bool sweeping = walkReadsData_ || close;
        if (!sweeping && frontier.size() >= kSweepFromChains)
            sweeping = sweepsPay.value_or(true) || batchesRead >= kBatchesPerProbe * probeBlocks;
        const bool probing = sweeping && !close && !walkReadsData_ && sweepsPay != true;
        std::vector<uint32_t> batch;
        if (sweeping) {
            const uint32_t from = *nearest;
            // A walk that reads the files' data too takes it all along. Otherwise as far as the
            // farthest header asked for (a probe's length at least): past it lie the folder's last
            // files' data and the free space after them.
            const uint64_t longest = std::max<uint64_t>(1, kSweepBytes / s);
            uint64_t length = std::min(longest, std::max(span, probeBlocks));
            if (walkReadsData_)
                length = longest;
            else if (close)
                length = span;
            else if (probing)
                length = probeBlocks;
            const uint64_t end = std::min<uint64_t>(uint64_t(from) + length, uint64_t(layout_.totalFSBlocks));
            for (uint64_t block = from; block < end; ++block)
                if (block == from || !wasRead(uint32_t(block)))
                    batch.push_back(uint32_t(block));
        } else {
            batch = frontier;
        }
        const FFSReadAhead::Runs runs = cache_->readAhead(batch);
        std::sort(frontier.begin(), frontier.end());
        // The blocks the batch read, and how many of them are headers of this folder (those asked
        // for and those found along).
        uint64_t blocksRead = 0;
        uint64_t headersRead = 0;
        for (const auto& [first, count] : runs) {
            readSoFar[first] = first + static_cast<uint32_t>(count);
            blocksRead += count;
            for (uint32_t block = first; block < first + count; ++block) {
                // Most blocks of a sweep are file data: judged by their own bytes first, before
                // any look-up in the tables of a big folder.
                const uint8_t* bytes = cache_->held(block);
                if (!bytes)
                    continue;
                const ByteView header(bytes, s);
                // A header (type 2) of an entry whose parent is this directory, at its own place.
                if (readBE32(header, 0) != 2 || readBE32(header, 4) != block ||
                    readBE32(header, s - 12) != directoryBlock)
                    continue;
                if (std::binary_search(frontier.begin(), frontier.end(), block) ||
                    held.byBlock.contains(block) || along.contains(block)) {
                    ++headersRead;
                    continue;
                }
                if (const auto index = parse(header)) {
                    along.emplace(block, HeldHeaders::Link{*index, readBE32(header, s - 16)});
                    ++headersRead;
                }
            }
        }
        if (sweeping && !close && !walkReadsData_ && blocksRead > 0) {
            sweepsPay = headersRead * 5 >= blocksRead;
            batchesRead = 0;
        } else {
            batchesRead += blocksRead;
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
