/*
 * Reduces an FFS volume to a value that can be compared, and words the first difference between
 * two of them. The volume walk supplies the entries, while extension blocks and the bitmap are
 * read raw from the device. Entries are sorted by path when the fingerprint is built, and the
 * comparison depends on that order. It goes from the name through the entries and the bitmap's
 * position to the single bits, so a difference in the map is reported only when everything before
 * it is equal. The GoogleTest wrapper passes that one line on as its failure message.
 */
#include "testing/FfsFingerprint.hpp"

#include <algorithm>
#include <bit>
#include <sstream>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

namespace {

using DiskKit::Bytes;
using DiskKit::FFSEntry;
using DiskKit::readBE32;

// The words are stored in the fingerprint and compared as text, so they also appear in the
// difference messages. A value outside the enumeration gives "?".
std::string kindName(FFSEntry::Kind kind) {
    switch (kind) {
    case FFSEntry::Kind::directory:
        return "drawer";
    case FFSEntry::Kind::file:
        return "file";
    case FFSEntry::Kind::softLink:
        return "soft link";
    case FFSEntry::Kind::hardLinkFile:
        return "hard link to a file";
    case FFSEntry::Kind::hardLinkDirectory:
        return "hard link to a drawer";
    }
    return "?";
}

// "812-830 901": consecutive blocks as one run, so a file written contiguously reads as one.
void appendRuns(std::string& out, const std::vector<uint32_t>& blocks, const std::string& mark) {
    // Blocks 812, 813, 814, 901 give "812-814 901": j stops at the last block that follows its
    // predecessor by one, and i resumes behind it. Descending or repeated numbers start a new run.
    for (size_t i = 0; i < blocks.size();) {
        size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1)
            ++j;
        // `out` may already hold the runs of an earlier call, so the separator depends on the text
        // and not on i.
        if (!out.empty())
            out += ' ';
        out += mark + std::to_string(blocks[i]);
        if (j > i)
            out += '-' + std::to_string(blocks[j]);
        i = j + 1;
    }
}

// The file's data blocks in file order, then its extension blocks, read from the headers as
// they lie on the disk: the kit's own reading would hide a block list it got wrong.
std::string blockRuns(DiskKit::FFSFileSystem& volume, const FFSEntry& entry) {
    const int64_t blockSize = volume.layout().fsBlockSize;
    const auto s = static_cast<size_t>(blockSize);
    // The list starts with the entry's own pointers; each extension block then appends its
    // pointers behind them, which keeps file order.
    std::vector<uint32_t> data = entry.dataPtrs, extensions;
    // The limit ends a chain of extension blocks that loops on a damaged volume.
    for (uint32_t x = entry.extension_; x != 0 && extensions.size() < 1'000'000;) {
        extensions.push_back(x);
        const Bytes block =
            volume.device()->read(volume.partitionStartByte() + int64_t{x} * blockSize, blockSize);
        // The count comes from the disk. Capped at the number of pointer slots, 72 for 512-byte
        // blocks, it keeps the lowest offset read at 308 - 4 * 71 = 24, inside the block.
        const uint32_t count = std::min<uint32_t>(readBE32(block, 8), uint32_t(s / 4 - 56));
        for (uint32_t i = 0; i < count; ++i)
            data.push_back(readBE32(block, s - 204 - 4 * i));
        x = readBE32(block, s - 8);
    }
    std::string out;
    appendRuns(out, data, "");
    appendRuns(out, extensions, "x");
    return out;
}

// Every field of the two entries of one path that differs, as "name a / b".
std::string fieldsDiffering(const FingerprintEntry& a, const FingerprintEntry& b) {
    // An empty stream means no field has been written yet, so the comma goes only between fields.
    std::ostringstream out;
    auto field = [&](const char* name, const auto& x, const auto& y) {
        if (x != y)
            out << (out.tellp() > 0 ? ", " : "") << name << " " << x << " / " << y;
    };
    field("kind", a.kind, b.kind);
    field("header block", a.headerBlock, b.headerBlock);
    field("next on hash chain", a.nextInChain, b.nextInChain);
    // Written apart from `field` because it is shown in hexadecimal; the stream goes back to
    // decimal for the sizes and block numbers that follow.
    if (a.protection != b.protection)
        out << (out.tellp() > 0 ? ", " : "") << "protection 0x" << std::hex << a.protection << " / 0x"
            << b.protection << std::dec;
    field("comment", "\"" + a.comment + "\"", "\"" + b.comment + "\"");
    field("size", a.size, b.size);
    field("content", a.content, b.content);
    field("blocks", "[" + a.blocks + "]", "[" + b.blocks + "]");
    return out.str();
}

std::string describe(const FingerprintEntry& entry) {
    return entry.kind + " of " + std::to_string(entry.size) + " bytes at block " +
           std::to_string(entry.headerBlock);
}

} // namespace

// The pointer leads into `entries`, so a test can change the entry through it, but adding or
// removing entries can leave it dangling.
FingerprintEntry* ImageFingerprint::entry(const std::string& path) {
    for (auto& candidate : entries)
        if (candidate.path == path)
            return &candidate;
    ADD_FAILURE() << path << " is not on the volume";
    return nullptr;
}

ImageFingerprint imageFingerprint(DiskKit::FFSFileSystem& volume) {
    ImageFingerprint fingerprint;
    fingerprint.volumeName = volume.volumeName();
    volume.walkEntries("", [&](const std::string& path, const FFSEntry& entry) {
        FingerprintEntry e;
        e.path = path;
        e.kind = kindName(entry.kind);
        e.headerBlock = entry.fsBlock;
        e.nextInChain = entry.hashChain;
        e.protection = entry.protect;
        e.comment = entry.comment;
        e.size = entry.byteSize;
        // What `content` means depends on the kind. An entry that is neither a file nor a link
        // keeps it empty, and `blocks` is filled for files alone.
        if (entry.isFile()) {
            e.content = sha256Hex(volume.readFileData(entry));
            e.blocks = blockRuns(volume, entry);
        } else if (entry.kind == FFSEntry::Kind::softLink) {
            e.content = entry.softLinkPath;
        } else if (entry.kind != FFSEntry::Kind::directory) {
            e.content = "block " + std::to_string(entry.realEntry);
        }
        fingerprint.entries.push_back(std::move(e));
    });
    // firstDifference walks two of these lists side by side and would report wrong paths if either
    // were in another order.
    std::sort(fingerprint.entries.begin(), fingerprint.entries.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });

    // The bitmap as the root points at it, read from the disk rather than from the kit's
    // allocator, which may know better than what it wrote.
    const auto& layout = volume.layout();
    const int64_t blockSize = layout.fsBlockSize;
    const auto s = static_cast<size_t>(blockSize);
    auto block = [&](int64_t n) {
        return volume.device()->read(volume.partitionStartByte() + n * blockSize, blockSize);
    };
    fingerprint.reserved = layout.reserved;
    const Bytes root = block(volume.rootBlock());
    // Unused slots are skipped, so bitmapBlocks holds real block numbers in the order in which
    // they cover the volume.
    for (size_t i = 0; i < 25; ++i)
        if (const uint32_t p = readBE32(root, s - 196 + 4 * i); p != 0)
            fingerprint.bitmapBlocks.push_back(p);
    // Bounded, so that a chain that loops on a damaged volume ends.
    for (uint32_t ext = readBE32(root, s - 96), hops = 0; ext != 0 && hops < 100'000; ++hops) {
        const Bytes e = block(ext);
        for (size_t i = 0; i < s / 4 - 1; ++i)
            if (const uint32_t p = readBE32(e, 4 * i); p != 0)
                fingerprint.bitmapBlocks.push_back(p);
        ext = readBE32(e, s - 4);
    }
    // The order of bitmapBlocks decides which blocks a word stands for. Reading starts at byte 4,
    // behind the checksum, so each 512-byte map adds 127 words.
    for (const int64_t b : fingerprint.bitmapBlocks) {
        const Bytes map = block(b);
        for (size_t at = 4; at < s; at += 4)
            fingerprint.freeMap.push_back(readBE32(map, at));
    }
    return fingerprint;
}

ImageFingerprint imageFingerprint(const std::filesystem::path& image, const std::string& partition) {
    // The fingerprint holds its own strings and numbers, so nothing in it refers to the device or
    // the volume once this returns.
    auto device = DiskKit::BlockDevice::open(image, 512, true);
    auto volume = DiskKit::FFSFileSystem::open(device, partition);
    return imageFingerprint(*volume);
}

// Each check relies on the ones before it: bit positions in the two maps name the same block only
// when the reserved count and the bitmap blocks are equal.
std::string firstDifference(const ImageFingerprint& first, const ImageFingerprint& second) {
    if (first.volumeName != second.volumeName)
        return "volume name \"" + first.volumeName + "\" / \"" + second.volumeName + "\"";
    // Both lists are sorted by path: a walk side by side finds the first path on one volume only,
    // or the first path whose entries differ.
    const auto& a = first.entries;
    const auto& b = second.entries;
    for (size_t i = 0, j = 0; i < a.size() || j < b.size();) {
        // With paths A, C on the first volume and B, C on the second, A sorts before B, so A is
        // reported as missing from the second. A list that has run out counts as sorting after
        // everything.
        if (j == b.size() || (i < a.size() && a[i].path < b[j].path))
            return a[i].path + ": only on the first volume (" + describe(a[i]) + ")";
        if (i == a.size() || b[j].path < a[i].path)
            return b[j].path + ": only on the second volume (" + describe(b[j]) + ")";
        // Both paths are equal here, since neither sorts before the other.
        if (a[i] != b[j])
            return a[i].path + ": " + fieldsDiffering(a[i], b[j]);
        ++i;
        ++j;
    }
    if (first.reserved != second.reserved)
        return "reserved blocks " + std::to_string(first.reserved) + " / " + std::to_string(second.reserved);
    if (first.bitmapBlocks != second.bitmapBlocks) {
        std::ostringstream out;
        out << "bitmap blocks";
        for (const auto* blocks : {&first.bitmapBlocks, &second.bitmapBlocks}) {
            out << (blocks == &first.bitmapBlocks ? " [" : "] / [");
            for (size_t k = 0; k < blocks->size(); ++k)
                out << (k ? " " : "") << (*blocks)[k];
        }
        return out.str() + "]";
    }
    // Same entries in the same blocks, yet another map: blocks taken by nothing (or in use and
    // free).
    const auto& x = first.freeMap;
    const auto& y = second.freeMap;
    int64_t differing = 0, firstBlock = -1;
    bool freeInFirst = false;
    // Only words present in both maps are compared; a difference in length is reported after this
    // loop, and only if the common part is equal.
    for (size_t w = 0; w < std::min(x.size(), y.size()); ++w) {
        // The exclusive or leaves a bit set for each block on which the two maps disagree.
        const uint32_t bits = x[w] ^ y[w];
        if (bits == 0)
            continue;
        differing += std::popcount(bits);
        if (firstBlock < 0) {
            // The lowest differing bit is the lowest block number. With 2 reserved blocks, w = 1
            // and bits = 8 give bit 3 and block 2 + 32 + 3 = 37.
            const int bit = std::countr_zero(bits);
            firstBlock = first.reserved + int64_t(w) * 32 + bit;
            freeInFirst = (x[w] >> bit) & 1;
        }
    }
    if (firstBlock >= 0)
        return "bitmap: block " + std::to_string(firstBlock) +
               (freeInFirst ? " free / in use" : " in use / free") + " (" + std::to_string(differing) +
               " blocks differ in all)";
    if (x.size() != y.size())
        return "bitmap of " + std::to_string(x.size()) + " / " + std::to_string(y.size()) + " words";
    return "";
}

::testing::AssertionResult sameFingerprint(const ImageFingerprint& first, const ImageFingerprint& second) {
    const std::string difference = firstDifference(first, second);
    if (difference.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the volumes differ: " << difference;
}

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ImageFingerprint.
void PrintTo(const ImageFingerprint& fingerprint, std::ostream* out) {
    *out << "volume \"" << fingerprint.volumeName << "\" of " << fingerprint.entries.size() << " entries and "
         << fingerprint.bitmapBlocks.size() << " bitmap blocks";
}

} // namespace OrvaneTesting
