#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace BuildKit::NativeBuildCore {

// The non-folder entries below `folder`, hidden ones skipped, each folder sorted by file name and
// its sub-folders expanded in place, at most `depth` levels deep; nothing for a depth below 1 or
// a folder that cannot be listed.
std::vector<std::filesystem::path> filesRecursively(const std::filesystem::path& folder, int depth);

// The Amiga programs of an unpacked RGB2RTG download and where they go in a system.
namespace RGB2RTGFiles {

using Tools = std::vector<std::pair<std::string, DiskKit::Bytes>>;

// A program or file of the download larger than this is read as missing.
inline constexpr int64_t maxFileBytes = 16 * 1024 * 1024;

// "C/rgb2rtg" first, then the programs of "Utilities" ("Utilities/<name>") and the files of "AHI"
// (programs to "Devs/AHI/", the rest to "Devs/AudioModes/"); empty when the download has no
// usable C/rgb2rtg. Never throws.
Tools tools(const std::filesystem::path& download);
// The files (not folders, not hidden) of `subfolder` in `folder`, sorted by name.
std::vector<std::filesystem::path> files(const std::string& subfolder, const std::filesystem::path& folder);
// An AmigaDOS load file: the hunk header and more than 64 bytes.
bool isAmigaExecutable(DiskKit::ByteView data);

} // namespace RGB2RTGFiles

} // namespace BuildKit::NativeBuildCore

namespace BuildKit::SystemAdjustments {

// The path of the folder `names` with the names the volume stores; missing ones are made when
// `create` (a failure is thrown), else the answer is none.
std::optional<std::string> resolveFolder(const std::vector<std::string>& names, bool create,
                                         DiskKit::AmigaVolumeOperations& volume);
// The text with the RGB2RTG start-up block appended, or none when it holds it already.
std::optional<std::string> appendingRGB2RTGBlock(const std::string& userStartup);

} // namespace BuildKit::SystemAdjustments
