#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "diskkit/device/BlockDevice.hpp"

namespace OrvaneTesting {

// Lets the first `allowed` writes of `device` through and silently drops every later one, as
// a power cut right after write `allowed` would. The returned counter sees every write
// attempted, so a first run with no limit tells how many writes an operation makes.
std::shared_ptr<int64_t> cutPowerAfter(DiskKit::BlockDevice& device, int64_t allowed);

// Copies an image keeping its holes, so per-write sweeps over sparse images stay cheap.
void copySparseImage(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace OrvaneTesting
