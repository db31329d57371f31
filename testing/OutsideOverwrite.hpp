#pragma once

#include <filesystem>

namespace OrvaneTesting {

// Writes `replacement`'s bytes over `target` in place, as `cp` does (the same inode, truncated and
// written again), once the file system's clock has moved past `target`'s last change: a person's
// copy never lands in the very tick of the program's last write, and one that did would keep the
// change time the program stamped.
void overwriteInPlaceLater(const std::filesystem::path& replacement, const std::filesystem::path& target);

} // namespace OrvaneTesting
