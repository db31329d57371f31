#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace OrvaneTesting {

// Renames an entry of the root directory of an FFS/OFS floppy image (512-byte blocks, root in
// the middle) by editing its header block in place and moving it to the hash chain of its new
// name. Makes volumes holding names the kit never writes, such as "..", as a hostile or
// damaged disk could. Throws when the entry is not found.
void renameAdfRootEntry(const std::filesystem::path& adf, const std::string& oldName,
                        const std::string& newName);

// Makes the root directory `name` of a floppy image list itself among its own entries, so that a
// walk of the tree loops, as on a damaged disk.
void loopAdfRootDirectory(const std::filesystem::path& adf, const std::string& name);

// Makes each root file of `sharers` name the data of the root file `source` (its data block
// table, extension chain and size), as on a damaged or hostile floppy whose files are
// cross-linked. Throws when a file is not found.
void shareAdfFileData(const std::filesystem::path& adf, const std::string& source,
                      const std::vector<std::string>& sharers);

} // namespace OrvaneTesting
