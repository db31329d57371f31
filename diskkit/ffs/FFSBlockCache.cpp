#include "diskkit/ffs/FFSBlockCache.hpp"

#include <algorithm>
#include <cstring>

namespace DiskKit {

namespace {

// Pending writes beyond this go out at once, so copying a large tree holds no more than this
// in memory; the order rules hold at any moment, so any point is a safe one. Kept small: the
// closing sync waits for the last of these to reach the disk, and a smaller working set stays
// in the processor's caches (2 MiB measured slower on a 5,000-file copy).
constexpr int64_t kPendingLimit = int64_t{1} << 20;
// A write-back at least this large is sent on to the disk at once, so the copy goes on while
// the disk writes and the closing sync has little left to wait for.
constexpr int64_t kEarlyWriteBack = kPendingLimit / 2;
// Clean copies kept for reading; past this they are all let go (the next reads refill them).
constexpr int64_t kCleanLimit = int64_t{16} << 20;
// The longest single device write of neighbouring new blocks.
constexpr size_t kMaxRunBlocks = 2048;
// Zeros at hand for the unwritten end of a file's last block.
constexpr size_t kZeroBlocks = 16;

} // namespace

FFSBlockCache::FFSBlockCache(BlockDevice& device, int64_t partAbsByte, int64_t blockSize, bool keepClean,
                             uint64_t blocks)
    : device_(device), partAbsByte_(partAbsByte), blockSize_(blockSize), keepClean_(keepClean),
      zeros_(kZeroBlocks * static_cast<size_t>(blockSize), 0),
      readAhead_(device, partAbsByte, blockSize, blocks), writer_(device) {}

FFSBlockCache::Slot* FFSBlockCache::find(uint32_t block) {
    const size_t page = block >> kPageBits;
    if (page >= pages_.size() || !pages_[page]) {
        return nullptr;
    }
    const uint32_t index = pages_[page][block & ((1u << kPageBits) - 1)];
    return index == 0 ? nullptr : &slots_[index - 1];
}

FFSBlockCache::Slot& FFSBlockCache::slotFor(uint32_t block) {
    if (Slot* existing = find(block)) {
        return *existing;
    }
    const size_t page = block >> kPageBits;
    if (page >= pages_.size()) {
        pages_.resize(page + 1);
    }
    if (!pages_[page]) {
        pages_[page].reset(new uint32_t[size_t{1} << kPageBits]());
    }
    uint32_t index = 0;
    if (!freeSlots_.empty()) {
        index = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
        if (slots_.size() > chunks_.size() * kSlotsPerChunk) {
            chunks_.emplace_back(new uint8_t[kSlotsPerChunk * static_cast<size_t>(blockSize_)]);
        }
    }
    pages_[page][block & ((1u << kPageBits) - 1)] = index + 1;
    Slot& slot = slots_[index];
    slot = Slot{};
    slot.block = block;
    slot.used = true;
    ++slotsUsed_;
    return slot;
}

uint8_t* FFSBlockCache::bytesOf(const Slot& slot) {
    const auto index = static_cast<size_t>(&slot - slots_.data());
    return chunks_[index / kSlotsPerChunk].get() + (index % kSlotsPerChunk) * static_cast<size_t>(blockSize_);
}

void FFSBlockCache::drop(Slot& slot) {
    if (slot.dirty) {
        pendingBytes_ -= blockSize_;
    }
    pages_[slot.block >> kPageBits][slot.block & ((1u << kPageBits) - 1)] = 0;
    slot.used = false;
    slot.dirty = false;
    freeSlots_.push_back(static_cast<uint32_t>(&slot - slots_.data()));
    --slotsUsed_;
}

ByteView FFSBlockCache::view(uint32_t block) {
    if (const Slot* slot = find(block); slot && slot->hasBytes) {
        return ByteView(bytesOf(*slot), static_cast<size_t>(blockSize_));
    }
    if (const uint8_t* held = readAhead_.find(block); held && !mayHoldData(block)) {
        return ByteView(held, static_cast<size_t>(blockSize_));
    }
    Bytes bytes = read(block);
    if (const Slot* slot = find(block); slot && slot->hasBytes) {
        return ByteView(bytesOf(*slot), static_cast<size_t>(blockSize_));
    }
    // Not kept (a read-only volume, or a data block): held until the next view.
    viewed_ = std::move(bytes);
    return viewed_;
}

Bytes FFSBlockCache::read(uint32_t block) {
    const auto size = static_cast<size_t>(blockSize_);
    if (const Slot* slot = find(block); slot && slot->hasBytes) {
        const uint8_t* bytes = bytesOf(*slot);
        return Bytes(bytes, bytes + size);
    }
    if (auto piece = data_.upper_bound(block); piece != data_.begin()) {
        --piece;
        if (block < piece->first + piece->second.count) {
            const ByteView held = piece->second.bytes;
            const size_t at = static_cast<size_t>(block - piece->first) * size;
            Bytes bytes(size, 0);
            if (at < held.size()) {
                std::memcpy(bytes.data(), held.data() + at, std::min(size, held.size() - at));
            }
            return bytes;
        }
    }
    if (const uint8_t* held = readAhead_.find(block)) {
        return Bytes(held, held + size);
    }
    // It may be on its way to the device still.
    writer_.wait();
    Bytes bytes = device_.read(partAbsByte_ + int64_t{block} * blockSize_, blockSize_);
    if (keepClean_) {
        trimClean();
        Slot& slot = slotFor(block);
        slot.hasBytes = true;
        std::memcpy(bytesOf(slot), bytes.data(), size);
    }
    return bytes;
}

bool FFSBlockCache::mayHoldData(uint32_t block) const {
    return !data_.empty() && block >= data_.begin()->first && block < dataEnd_;
}

void FFSBlockCache::markDirty(Slot& slot) {
    readAhead_.clear();
    if (!slot.dirty) {
        slot.dirty = true;
        slot.firstChange = ++changes_;
        dirtied_.emplace_back(slot.firstChange, slot.block);
        pendingBytes_ += blockSize_;
    }
    slot.hasBytes = true;
}

void FFSBlockCache::write(uint32_t block, ByteView bytes) {
    // A block given up and taken again within one write-back may still wait as data.
    if (mayHoldData(block)) {
        dropData(block, 1);
    }
    Slot& slot = slotFor(block);
    std::memmove(bytesOf(slot), bytes.data(), std::min(bytes.size(), static_cast<size_t>(blockSize_)));
    markDirty(slot);
    edited();
}

MutableByteView FFSBlockCache::editable(uint32_t block, bool fromZero) {
    const auto size = static_cast<size_t>(blockSize_);
    if (fromZero) {
        if (mayHoldData(block)) {
            dropData(block, 1);
        }
        Slot& slot = slotFor(block);
        std::memset(bytesOf(slot), 0, size);
        markDirty(slot);
        return {bytesOf(slot), size};
    }
    Slot* slot = find(block);
    if (!slot || !slot->hasBytes) {
        // Not cached (or held as data): in through a plain write, which puts it in a slot.
        const Bytes bytes = read(block);
        if (mayHoldData(block)) {
            dropData(block, 1);
        }
        slot = &slotFor(block);
        std::memcpy(bytesOf(*slot), bytes.data(), size);
    }
    markDirty(*slot);
    return {bytesOf(*slot), size};
}

void FFSBlockCache::edited() {
    if (pendingBytes_ > kPendingLimit) {
        // A large change: from now on its writes are done beside it.
        writer_.startThread();
        writeBack();
    }
}

void FFSBlockCache::writeData(uint32_t first, Bytes blocks) {
    DataPiece piece;
    piece.own = std::move(blocks);
    piece.bytes = piece.own;
    addData(first, std::move(piece));
}

void FFSBlockCache::writeData(uint32_t first, ByteView blocks, std::shared_ptr<const void> owner) {
    DataPiece piece;
    piece.owner = std::move(owner);
    piece.bytes = blocks;
    addData(first, std::move(piece));
}

void FFSBlockCache::addData(uint32_t first, DataPiece piece) {
    const auto size = static_cast<size_t>(blockSize_);
    piece.count = (piece.bytes.size() + size - 1) / size;
    if (piece.count == 0) {
        return;
    }
    forget(first, piece.count);
    pendingBytes_ += static_cast<int64_t>(piece.count * size);
    dataEnd_ = std::max<uint64_t>(dataEnd_, uint64_t{first} + piece.count);
    data_.emplace(first, std::move(piece));
    if (pendingBytes_ > kPendingLimit) {
        writer_.startThread();
        writeBack();
    }
}

void FFSBlockCache::noteAllocated(uint32_t block) {
    readAhead_.clear();
    slotFor(block).fresh = true;
}

void FFSBlockCache::forget(uint32_t first, size_t count) {
    readAhead_.clear();
    const uint64_t end = uint64_t{first} + count;
    for (uint64_t block = first; block < end;) {
        const size_t page = static_cast<size_t>(block >> kPageBits);
        if (page >= pages_.size()) {
            break;
        }
        const uint64_t pageEnd = std::min<uint64_t>(end, uint64_t{page + 1} << kPageBits);
        if (pages_[page]) {
            for (; block < pageEnd; ++block) {
                if (Slot* slot = find(static_cast<uint32_t>(block))) {
                    drop(*slot);
                }
            }
        }
        block = pageEnd;
    }
    dropData(first, count);
}

void FFSBlockCache::dropData(uint32_t first, size_t count) {
    if (data_.empty()) {
        return;
    }
    const uint64_t end = uint64_t{first} + count;
    auto piece = data_.upper_bound(first);
    if (piece != data_.begin()) {
        --piece;
    }
    const auto size = static_cast<size_t>(blockSize_);
    while (piece != data_.end() && piece->first < end) {
        const uint32_t pieceFirst = piece->first;
        const uint64_t pieceEnd = uint64_t{pieceFirst} + piece->second.count;
        if (pieceEnd <= first) {
            ++piece;
            continue;
        }
        // Keep what lies before and after the dropped blocks, as views of the same bytes.
        DataPiece old = std::move(piece->second);
        piece = data_.erase(piece);
        pendingBytes_ -= static_cast<int64_t>(old.count * size);
        if (!old.own.empty()) {
            old.owner = std::make_shared<const Bytes>(std::move(old.own));
        }
        if (pieceFirst < first) {
            DataPiece before;
            before.owner = old.owner;
            before.count = first - pieceFirst;
            before.bytes = old.bytes.first(std::min(old.bytes.size(), before.count * size));
            pendingBytes_ += static_cast<int64_t>(before.count * size);
            data_.emplace(pieceFirst, std::move(before));
        }
        if (pieceEnd > end) {
            DataPiece after;
            after.owner = old.owner;
            after.count = static_cast<size_t>(pieceEnd - end);
            const size_t from = static_cast<size_t>(end - pieceFirst) * size;
            after.bytes = from < old.bytes.size() ? old.bytes.subspan(from) : ByteView();
            pendingBytes_ += static_cast<int64_t>(after.count * size);
            data_.emplace(static_cast<uint32_t>(end), std::move(after));
        }
    }
}

void FFSBlockCache::markWritten(Slot& slot) {
    slot.dirty = false;
    slot.fresh = false;
    pendingBytes_ -= blockSize_;
    if (!keepClean_) {
        drop(slot);
    }
}

void FFSBlockCache::writeNewBlocks(const std::vector<uint32_t>& headers) {
    // New header and directory blocks and the data pieces between them, in block order;
    // neighbours go to the device in one write. Data pieces are handed over as they are; header
    // blocks are copied, as their slots stay in use.
    const auto size = static_cast<size_t>(blockSize_);
    struct Item {
        uint32_t first;
        bool data;
    };
    std::vector<Item> items;
    uint32_t runFirst = 0;
    size_t runBlocks = 0;
    auto flush = [&] {
        if (runBlocks == 0) {
            return;
        }
        FFSDeviceWriter::Write run;
        run.offset = partAbsByte_ + int64_t{runFirst} * blockSize_;
        run.buffers.reserve(items.size() + 1);
        Bytes& headerBytes = run.buffers.emplace_back();
        headerBytes.reserve(size *
                            static_cast<size_t>(std::count_if(items.begin(), items.end(),
                                                              [](const Item& item) { return !item.data; })));
        for (const Item& item : items) {
            if (!item.data) {
                const uint8_t* bytes = bytesOf(*find(item.first));
                headerBytes.insert(headerBytes.end(), bytes, bytes + size);
            }
        }
        const uint8_t* nextHeader = headerBytes.data();
        for (const Item& item : items) {
            if (!item.data) {
                run.parts.emplace_back(nextHeader, size);
                nextHeader += size;
                markWritten(*find(item.first));
                continue;
            }
            const auto piece = data_.find(item.first);
            const size_t count = piece->second.count;
            const ByteView bytes = piece->second.bytes;
            if (!piece->second.own.empty()) {
                run.buffers.push_back(std::move(piece->second.own));
            } else if (run.owners.empty() || run.owners.back() != piece->second.owner) {
                run.owners.push_back(std::move(piece->second.owner));
            }
            run.parts.push_back(bytes);
            for (size_t padding = count * size - bytes.size(); padding > 0;) {
                const size_t part = std::min(padding, zeros_.size());
                run.parts.emplace_back(zeros_.data(), part);
                padding -= part;
            }
            pendingBytes_ -= static_cast<int64_t>(count * size);
            data_.erase(piece);
        }
        writer_.hand(std::move(run));
        items.clear();
        runBlocks = 0;
    };
    auto add = [&](uint32_t first, size_t count, bool data) {
        if (runBlocks > 0 && (runFirst + runBlocks != first || runBlocks + count > kMaxRunBlocks)) {
            flush();
        }
        if (runBlocks == 0) {
            runFirst = first;
        }
        runBlocks += count;
        items.push_back({first, data});
    };
    auto header = headers.begin();
    for (auto data = data_.begin(); data != data_.end() || header != headers.end();) {
        if (data == data_.end() || (header != headers.end() && *header < data->first)) {
            add(*header, 1, false);
            ++header;
        } else {
            // flush() takes the pieces of the run before this one out of the map; step on first.
            const uint32_t first = data->first;
            const size_t count = data->second.count;
            ++data;
            add(first, count, true);
        }
    }
    flush();
}

void FFSBlockCache::writeBack() {
    if (pendingBytes_ == 0) {
        dirtied_.clear();
        return;
    }
    const int64_t pending = pendingBytes_;
    // The span of blocks this write-back touches, to send on to the disk afterwards.
    uint64_t lowest = data_.empty() ? UINT64_MAX : data_.begin()->first;
    uint64_t highest = data_.empty() ? 0 : data_.rbegin()->first + data_.rbegin()->second.count;
    std::vector<uint32_t> headers;
    std::vector<uint32_t> linking;
    for (const auto& [change, block] : dirtied_) {
        const Slot* slot = find(block);
        if (!slot || !slot->dirty || slot->firstChange != change) {
            continue;
        }
        lowest = std::min<uint64_t>(lowest, block);
        highest = std::max<uint64_t>(highest, uint64_t{block} + 1);
        (slot->fresh ? headers : linking).push_back(block);
    }
    std::sort(headers.begin(), headers.end());
    writeNewBlocks(headers);
    // Already in the order they were first changed.
    for (const uint32_t block : linking) {
        Slot& slot = *find(block);
        FFSDeviceWriter::Write link;
        link.offset = partAbsByte_ + int64_t{block} * blockSize_;
        const uint8_t* bytes = bytesOf(slot);
        link.parts.emplace_back(link.buffers.emplace_back(bytes, bytes + blockSize_));
        writer_.hand(std::move(link));
        markWritten(slot);
    }
    dirtied_.clear();
    trimClean();
    if (pending >= kEarlyWriteBack) {
        FFSDeviceWriter::Write onward;
        onward.offset = partAbsByte_ + static_cast<int64_t>(lowest) * blockSize_;
        onward.writeBackLength = static_cast<int64_t>(highest - lowest) * blockSize_;
        writer_.hand(std::move(onward));
    }
    if (!writer_.threaded()) {
        writer_.wait();
    }
}

void FFSBlockCache::settle() {
    writer_.wait();
}

void FFSBlockCache::endOfChange() {
    try {
        writer_.wait();
    } catch (...) {
        writer_.stopThread();
        throw;
    }
    writer_.stopThread();
}

void FFSBlockCache::writeNow(uint32_t first, Bytes blocks) {
    const auto size = static_cast<size_t>(blockSize_);
    forget(first, (blocks.size() + size - 1) / size);
    FFSDeviceWriter::Write write;
    write.offset = partAbsByte_ + int64_t{first} * blockSize_;
    write.parts.emplace_back(write.buffers.emplace_back(std::move(blocks)));
    writer_.hand(std::move(write));
    if (!writer_.threaded()) {
        writer_.wait();
    }
}

void FFSBlockCache::beginReadAhead() {
    ++readAheadScopes_;
}

void FFSBlockCache::endReadAhead() {
    if (--readAheadScopes_ == 0)
        readAhead_.release();
}

FFSReadAhead::Runs FFSBlockCache::readAhead(std::vector<uint32_t> blocks) {
    // Blocks waiting to be written are newer than the device's: nothing is read ahead until
    // they are out, and every change drops what was.
    if (readAheadScopes_ == 0 || pendingBytes_ > 0 || blocks.empty())
        return {};
    writer_.wait();
    if (slotsUsed_ == 0)
        return readAhead_.fetch(std::move(blocks), {});
    return readAhead_.fetch(std::move(blocks), [this](uint32_t block) {
        const Slot* slot = find(block);
        return slot && slot->hasBytes;
    });
}

const uint8_t* FFSBlockCache::readAheadRun(uint32_t first, size_t count) const {
    return pendingBytes_ > 0 ? nullptr : readAhead_.find(first, count);
}

const uint8_t* FFSBlockCache::held(uint32_t block) {
    if (const Slot* slot = find(block); slot && slot->hasBytes)
        return bytesOf(*slot);
    if (const uint8_t* ahead = readAhead_.find(block); ahead && !mayHoldData(block))
        return ahead;
    return nullptr;
}

void FFSBlockCache::trimClean() {
    const bool overLimit = static_cast<int64_t>(slotsUsed_) * blockSize_ > kCleanLimit;
    if (!overLimit && keepClean_) {
        return;
    }
    // Blocks taken from the free space keep their slot: it says nothing on the disk points at them.
    for (Slot& slot : slots_) {
        if (slot.used && !slot.dirty && !slot.fresh) {
            drop(slot);
        }
    }
}

} // namespace DiskKit
