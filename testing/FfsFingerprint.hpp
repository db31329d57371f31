#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace DiskKit {
class FFSFileSystem;
}

namespace OrvaneTesting {

// One entry of an FFS volume as the fingerprint records it: where its header lies and what it
// holds, without the dates (stamped at write time) and the checksums that cover them.
struct FingerprintEntry {
    std::string path; // "/"-joined below the root
    std::string kind; // "drawer", "file", "soft link", "hard link to a file", "hard link to a drawer"
    uint32_t headerBlock = 0;
    // The next header on the same hash chain: with the header blocks it fixes every chain, and so
    // the hash tables of the folders.
    uint32_t nextInChain = 0;
    uint32_t protection = 0;
    std::string comment;
    uint32_t size = 0;
    // Files: the SHA-256 of their bytes; soft links: their target; hard links: the header of what
    // they name.
    std::string content;
    // Files: their data blocks in file order as runs ("812-830 901"), then their extension blocks
    // ("x831").
    std::string blocks;

    bool operator==(const FingerprintEntry&) const = default;
};

// What a built FFS partition holds and where: every entry by path, and the free/used map of its
// bitmap blocks. Two volumes whose fingerprints are equal hold the same tree in the same blocks.
struct ImageFingerprint {
    std::string volumeName;
    std::vector<FingerprintEntry> entries; // sorted by path
    int64_t reserved = 0;
    std::vector<int64_t> bitmapBlocks;
    // The bitmap blocks' long words after their checksums, one after the other: bit n (counted
    // from the low bit of each word) set when block `reserved + n` is free.
    std::vector<uint32_t> freeMap;

    bool operator==(const ImageFingerprint&) const = default;
    // The entry at `path`; a test failure and nullptr when there is none.
    FingerprintEntry* entry(const std::string& path);
};

ImageFingerprint imageFingerprint(DiskKit::FFSFileSystem& volume);
// The partition of that drive name ("DH0") in the image's Rigid Disk Block, opened read-only.
ImageFingerprint imageFingerprint(const std::filesystem::path& image, const std::string& partition);

// The first difference as a line a reader can act on ("S/Startup-Sequence: size 812 / 815, content
// ..."); empty when the fingerprints are equal.
std::string firstDifference(const ImageFingerprint& first, const ImageFingerprint& second);

// For EXPECT_TRUE: fails with the first difference.
::testing::AssertionResult sameFingerprint(const ImageFingerprint& first, const ImageFingerprint& second);

// A summary, so that GoogleTest never prints a whole bitmap.
void PrintTo(const ImageFingerprint& fingerprint, std::ostream* out);

} // namespace OrvaneTesting
