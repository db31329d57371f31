#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace BuildKit::Emu68Update {

// What a card may hand us before we stop reading: kernels (and what a gzip kernel inflates to)
// up to 64 MiB, texts up to 1 MiB. Anything larger is unreadable, never a reason to allocate.
inline constexpr int64_t maxKernelBytes = 64ll * 1024 * 1024;
inline constexpr int64_t maxTextBytes = 1024 * 1024;
// Folder trees on the boot partition are shallow; a deeper one is damage or a loop.
inline constexpr int maxTreeDepth = 16;

// A file of the FAT boot partition read whole; throws AmigaDiskError::fileTooLarge above `limit`.
DiskKit::Bytes readFATBytes(DiskKit::FAT32Volume& volume, const std::string& path, int64_t limit);
// The same for a file whose entry the caller has listed already: folders of hundreds of files
// are then not searched again for every one of them.
DiskKit::Bytes readFATEntry(DiskKit::FAT32Volume& volume, const DiskKit::FAT32Entry& entry,
                            const std::string& path, int64_t limit);
// A file of an Amiga volume read whole through a temporary host file; same limit rule.
DiskKit::Bytes readAmigaBytes(DiskKit::AmigaVolumeOperations& volume, const std::string& path, int64_t limit);

// Texts up to 1 MiB, invalid UTF-8 replaced.
std::string readFATText(DiskKit::FAT32Volume& volume, const std::string& path);
std::string readAmigaText(DiskKit::AmigaVolumeOperations& volume, const std::string& path);

// Writes the text's UTF-8 bytes at `path`, making the missing parent folders; the temporary host
// file lives in `workDir` and is removed on every path.
void writeAmigaText(DiskKit::AmigaVolumeOperations& volume, const std::string& path, const std::string& text,
                    const std::filesystem::path& workDir);

// Removes a folder tree of the boot partition with one commit; a missing folder is nothing to do.
void deleteFATTree(DiskKit::FAT32Volume& volume, const std::string& path);
// Copies a folder tree of the boot partition into a host folder, made as needed.
void copyFATTreeToHost(DiskKit::FAT32Volume& volume, const std::string& from,
                       const std::filesystem::path& to);
// Copies a folder tree of the boot partition to another place on it.
void copyFATTree(DiskKit::FAT32Volume& volume, const std::string& from, const std::string& to);
// Writes a file of the boot partition, replacing what is there. The old copy stays whole until
// the entry points at the new one, so both are on the card for a moment: a free-space check
// must not count the old copy as freed.
void replaceFATFile(DiskKit::FAT32Volume& volume, const std::string& path, DiskKit::ByteView bytes);
// Copies one file of the boot partition to another path on it, replacing what is there.
void copyFATFileWithin(DiskKit::FAT32Volume& volume, const std::string& from, const std::string& to);

// A host file read whole; throws when it cannot be read or is larger than `limit`.
DiskKit::Bytes readHostFile(const std::filesystem::path& path, int64_t limit);
// Creates or replaces a host file with exactly `mode` (0600 for secrets); throws on failure.
void writeHostFile(const std::filesystem::path& path, DiskKit::ByteView bytes, unsigned mode = 0644);

// Removes a host file or folder; errors are ignored.
void discardTemporary(const std::filesystem::path& path);

// Lines split at "\n" (empty ones kept), every "\r" removed.
std::vector<std::string> configLines(const std::string& text);

// The content of a gzip member (any header flags), or nothing when it is not one, is damaged or
// would inflate beyond 64 MiB.
std::optional<DiskKit::Bytes> gunzip(DiskKit::ByteView data);
// Raw DEFLATE with the same limit; `expectedSize`, when known, sizes the output buffer at once.
std::optional<DiskKit::Bytes> inflateRaw(DiskKit::ByteView data, int64_t limit = maxKernelBytes,
                                         int64_t expectedSize = 0);

} // namespace BuildKit::Emu68Update
