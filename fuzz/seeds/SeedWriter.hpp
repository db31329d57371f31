#pragma once

// The pieces of fuzz_seed_writer: each writes the seeds of a few targets into OUT/<target>/.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace OrvaneFuzzSeeds {

using DiskKit::Bytes;
using DiskKit::ByteView;

// Replaces `path` (and makes its folder) with `data`.
void save(const std::filesystem::path& path, ByteView data);
void save(const std::filesystem::path& path, const std::string& text);
// `count` bytes of letters from `first` on, a new line every 61 bytes.
Bytes textBytes(size_t count, char first);

// FFS/OFS, PFS3 and RDB layouts, icons (`work`: a scratch folder).
void writeDiskSeeds(const std::filesystem::path& out, const std::filesystem::path& work);
// Agent frames and replies from the test agent, and RFB streams as Xvnc sends them.
void writeFleetSeeds(const std::filesystem::path& out, const std::filesystem::path& work);
// The user-defaults file, current build profiles and partition argument lists. `profiles`: flat
// and current profile files made elsewhere, read and written again the way the application does.
void writeSettingsSeeds(const std::filesystem::path& out, const std::filesystem::path& work,
                        const std::vector<std::filesystem::path>& profiles);
// The disk helper's requests and replies, bare and framed.
void writeHelperSeeds(const std::filesystem::path& out);
// Preference files and a library to patch; a Picasso96 installation's settings, driver and icon.
void writeBuildSeeds(const std::filesystem::path& out);
// PiStorm cards as a build leaves them, as the non-zero blocks of a sparse card (fuzz/SparseCard.hpp).
void writeCardSeeds(const std::filesystem::path& out, const std::filesystem::path& work);
// Copies FOLDER into a FAT32 volume image (mtools refuses FAT32 volumes as small as the seeds).
void fillFat32(const std::filesystem::path& image, const std::filesystem::path& folder);

} // namespace OrvaneFuzzSeeds
