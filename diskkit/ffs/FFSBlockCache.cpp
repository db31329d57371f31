#include "diskkit/ffs/FFSBlockCache.hpp"

#include <algorithm>
#include <iterator>
#include <memory>

namespace VadozIrezEve {

namespace {

// Pending writes beyond this go out at once, so copying a large tree holds no more than this
// in memory; the order rules hold at any moment, so any point is a safe one.
constexpr int64_t kPendingLimit = int64_t{2} << 20;
// A write-back at least this large is sent on to the disk at once, so the copy goes on while
// the disk writes and the closing sync has little left to wait for.
constexpr int64_t kEarlyWriteBack = int64_t{1} << 20;
// Clean copies kept for reading; past this they are all let go (the next reads refill them).
constexpr int64_t kCleanLimit = int64_t{16} << 20;
// The longest single device write of neighbouring new blocks.
constexpr size_t kMaxRunBlocks = 2048;

} // namespace

FFSBlockCache::FFSBlockCache(BlockDevice& device, int64_t partAbsByte, int64_t blockSize, bool keepClean)
    : device_(device), partAbsByte_(partAbsByte), blockSize_(blockSize), keepClean_(keepClean) {}

Bytes FFSBlockCache::read(uint32_t block) {
    if (const auto found = entries_.find(block); found != entries_.end()) {
        return found->second.bytes;
    }
    if (auto piece = data_.upper_bound(block); piece != data_.begin()) {
        --piece;
        const auto at = static_cast<size_t>(block - piece->first) * static_cast<size_t>(blockSize_);
        if (at < piece->second.size()) {
            const auto from = piece->second.begin() + static_cast<std::ptrdiff_t>(at);
            return Bytes(from, from + blockSize_);
        }
    }
    Bytes bytes = device_.read(partAbsByte_ + int64_t{block} * blockSize_, blockSize_);
    if (keepClean_) {
        trimClean();
        entries_.emplace(block, Entry{bytes, false, 0});
    }
    return bytes;
}

void FFSBlockCache::write(uint32_t block, ByteView bytes) {
    // A block given up and taken again within one write-back may still wait as data.
    dropData(block, 1);
    Entry& entry = entries_[block];
    if (!entry.dirty) {
        entry.dirty = true;
        entry.firstChange = ++changes_;
        pendingBytes_ += blockSize_;
    }
    entry.bytes.assign(bytes.begin(), bytes.end());
    if (pendingBytes_ > kPendingLimit) {
        writeBack();
    }
}

void FFSBlockCache::writeData(uint32_t first, Bytes blocks) {
    const size_t count = blocks.size() / static_cast<size_t>(blockSize_);
    forget(first, count);
    pendingBytes_ += static_cast<int64_t>(blocks.size());
    data_.emplace(first, std::move(blocks));
    if (pendingBytes_ > kPendingLimit) {
        writeBack();
    }
}

void FFSBlockCache::forget(uint32_t first, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const auto block = static_cast<uint32_t>(first + k);
        fresh_.erase(block);
        if (const auto found = entries_.find(block); found != entries_.end()) {
            if (found->second.dirty) {
                pendingBytes_ -= blockSize_;
            }
            entries_.erase(found);
        }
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
        const uint64_t pieceEnd = uint64_t{pieceFirst} + piece->second.size() / size;
        if (pieceEnd <= first) {
            ++piece;
            continue;
        }
        // Keep what lies before and after the dropped blocks.
        Bytes bytes = std::move(piece->second);
        piece = data_.erase(piece);
        pendingBytes_ -= static_cast<int64_t>(bytes.size());
        if (pieceFirst < first) {
            Bytes head(bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>((first - pieceFirst) * size));
            pendingBytes_ += static_cast<int64_t>(head.size());
            data_.emplace(pieceFirst, std::move(head));
        }
        if (pieceEnd > end) {
            Bytes tail(bytes.begin() + static_cast<std::ptrdiff_t>((end - pieceFirst) * size), bytes.end());
            pendingBytes_ += static_cast<int64_t>(tail.size());
            data_.emplace(static_cast<uint32_t>(end), std::move(tail));
        }
    }
}

void FFSBlockCache::markWritten(uint32_t block) {
    const auto found = entries_.find(block);
    found->second.dirty = false;
    pendingBytes_ -= blockSize_;
    fresh_.erase(block);
    if (!keepClean_) {
        entries_.erase(found);
    }
}

void FFSBlockCache::writePieces(const std::vector<Piece>& pieces) {
    const auto size = static_cast<size_t>(blockSize_);
    const int64_t offset = partAbsByte_ + int64_t{pieces.front().first} * blockSize_;
    if (pieces.size() == 1) {
        device_.write(ByteView(pieces.front().bytes, pieces.front().count * size), offset);
    } else {
        size_t total = 0;
        for (const Piece& piece : pieces) {
            total += piece.count;
        }
        // Every byte is copied over: no need to clear it first.
        const auto run = std::make_unique_for_overwrite<uint8_t[]>(total * size);
        uint8_t* to = run.get();
        for (const Piece& piece : pieces) {
            to = std::copy_n(piece.bytes, piece.count * size, to);
        }
        device_.write(ByteView(run.get(), total * size), offset);
    }
    for (const Piece& piece : pieces) {
        if (piece.data) {
            pendingBytes_ -= static_cast<int64_t>(piece.count * size);
            data_.erase(piece.first);
        } else {
            markWritten(piece.first);
        }
    }
}

void FFSBlockCache::writeNewBlocks() {
    // New header and directory blocks and the data pieces between them, in block order;
    // neighbours are joined into one device write.
    std::vector<uint32_t> headers;
    for (const uint32_t block : fresh_) {
        if (const auto found = entries_.find(block); found != entries_.end() && found->second.dirty) {
            headers.push_back(block);
        }
    }
    std::sort(headers.begin(), headers.end());
    const auto size = static_cast<size_t>(blockSize_);
    std::vector<Piece> ordered;
    ordered.reserve(headers.size() + data_.size());
    auto header = headers.begin();
    for (auto data = data_.begin(); data != data_.end() || header != headers.end();) {
        if (data == data_.end() || (header != headers.end() && *header < data->first)) {
            ordered.push_back({*header, 1, entries_.at(*header).bytes.data(), false});
            ++header;
        } else {
            ordered.push_back({data->first, data->second.size() / size, data->second.data(), true});
            ++data;
        }
    }
    std::vector<Piece> run;
    size_t runBlocks = 0;
    for (const Piece& piece : ordered) {
        if (!run.empty() &&
            (run.back().first + run.back().count != piece.first || runBlocks + piece.count > kMaxRunBlocks)) {
            writePieces(run);
            run.clear();
            runBlocks = 0;
        }
        run.push_back(piece);
        runBlocks += piece.count;
    }
    if (!run.empty()) {
        writePieces(run);
    }
}

void FFSBlockCache::writeBack() {
    if (pendingBytes_ == 0) {
        return;
    }
    const int64_t pending = pendingBytes_;
    // The span of blocks this write-back touches, to send on to the disk afterwards.
    uint64_t lowest = data_.empty() ? UINT64_MAX : data_.begin()->first;
    uint64_t highest = data_.empty() ? 0 : data_.rbegin()->first + data_.rbegin()->second.size() / blockSize_;
    for (const auto& [block, entry] : entries_) {
        if (entry.dirty) {
            lowest = std::min<uint64_t>(lowest, block);
            highest = std::max<uint64_t>(highest, uint64_t{block} + 1);
        }
    }
    writeNewBlocks();
    std::vector<std::pair<uint64_t, uint32_t>> linking;
    for (const auto& [block, entry] : entries_) {
        if (entry.dirty) {
            linking.emplace_back(entry.firstChange, block);
        }
    }
    std::sort(linking.begin(), linking.end());
    for (const auto& change : linking) {
        device_.write(entries_.at(change.second).bytes, partAbsByte_ + int64_t{change.second} * blockSize_);
        markWritten(change.second);
    }
    trimClean();
    if (pending >= kEarlyWriteBack) {
        device_.startWriteBack(partAbsByte_ + static_cast<int64_t>(lowest) * blockSize_,
                               static_cast<int64_t>(highest - lowest) * blockSize_);
    }
}

void FFSBlockCache::trimClean() {
    if (static_cast<int64_t>(entries_.size()) * blockSize_ <= kCleanLimit) {
        return;
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
        it = it->second.dirty ? std::next(it) : entries_.erase(it);
    }
}

} // namespace VadozIrezEve
