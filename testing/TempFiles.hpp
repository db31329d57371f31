#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace OrvaneTesting {

using DiskKit::Bytes;

// A fresh folder under the temporary directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    // The same under `base` rather than the temporary directory of the moment.
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // A sparse zero-filled file of `size` bytes inside this folder.
    std::filesystem::path sparseImage(const std::string& name, int64_t size) const;

private:
    std::filesystem::path path_;
};

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, DiskKit::ByteView data);
void writeText(const std::filesystem::path& path, const std::string& text);

// Deterministic pseudo-random bytes, so failures reproduce.
Bytes pseudoRandomBytes(size_t count, uint32_t seed);

// Bytes actually allocated on disk (to check that images stay sparse).
int64_t allocatedBytes(const std::filesystem::path& path);

// Lower-case hex SHA-256.
std::string sha256Hex(DiskKit::ByteView data);
// The same of everything a file or device node holds, read in pieces.
std::string sha256HexOfFile(const std::filesystem::path& path);
// SHA-256 of a sparse file's size and of its data regions with their offsets: what its holes
// hold is known (zeros), so a multi-gigabyte image is checked by reading only what is written.
// Equal for the same file left alone; any change of its bytes changes it.
std::string sparseFileDigest(const std::filesystem::path& path);

} // namespace OrvaneTesting
