#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace OrvaneTesting {

// Renames a directory entry of a PFS3 volume in place, in every directory block of the byte
// range that holds it (older copies of a block included), without any of the volume's own
// checks. Makes volumes holding names the kit never writes, such as ".." or "a/b", as a hostile
// or damaged disk could. The new name must have as many bytes as the old one, so no entry
// moves. Returns how many entries were renamed; throws when none was found.
int renamePfs3Entry(const std::filesystem::path& image, int64_t partitionStartByte, int64_t partitionBytes,
                    const std::string& oldName, const std::string& newName);

} // namespace OrvaneTesting
