#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "buildkit/model/HardwareCatalogues.hpp"

namespace Orvane::DebugHDFExport {

// The environment asks for the export only with exactly "1".
bool requested(const char* environmentValue);

// The image's path with the extension "hdf".
std::filesystem::path targetFor(const std::filesystem::path& image);

// After a successful PiStorm or Classic-Amiga build in debug mode: writes the image's Amiga disk
// next to it as an .hdf file (MBR partition 2 of a PiStorm card; a classic image whole), holes
// kept. Other platforms do nothing. Never throws and never changes the build's result: every
// outcome is one log line, and a failed export leaves no partial file. An image that already is
// the .hdf (the same file, also through a link) is left alone. `setStatus` shows what runs.
void exportImage(const std::filesystem::path& image, BuildKit::TargetPlatform platform,
                 const std::function<void(const std::string&)>& log,
                 const std::function<void(const std::string&)>& setStatus);

// Copies MBR partition `partition` (from 1) of `from` into the new file `to`. Throws BuildError
// for an image without a partition table sector, an empty entry or a partition that does not
// fit in the image, and std::system_error for file errors; `to` is removed when it fails.
void extractMBRPartition(const std::filesystem::path& from, int partition, const std::filesystem::path& to);

// Copies `length` bytes of `in` from `offset` into the new file `to`; ranges that are holes or
// zeros in the source stay holes. The new file is made exclusively (never through a link) and
// flushed before it returns; on failure it is removed.
void copyRange(const std::filesystem::path& in, int64_t offset, int64_t length,
               const std::filesystem::path& to);

} // namespace Orvane::DebugHDFExport
