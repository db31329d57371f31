#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace BuildKit {

// Reading the archives that carry Amiga drivers (Picasso96 and the drivers packed the same way):
// telling an ADF floppy image from other files, finding the LHA archive inside an unpacked tree,
// and finding files of an unpacked tree whatever the letter case its packer gave them.

// Whether the file is to be read as an ADF floppy image: its extension is "adf" in any case
// (without opening it), or its first four bytes are "DOS" and a filesystem flag byte below 8.
// A file that cannot be opened or read is not an ADF.
bool looksLikeADF(const std::filesystem::path& file);

// An LHA or LZH archive anywhere below the folder (extension in any case), preferring the first
// whose name mentions Picasso96 in any case, else the first met, in the host's walk order;
// nothing when there is none or the folder cannot be walked.
std::optional<std::filesystem::path> findPicasso96Archive(const std::filesystem::path& folder);

// The regular file directly in `folder` under the first of the spellings that exists, else one
// whose name matches a spelling in any case (the first in name order); nothing otherwise.
std::optional<std::filesystem::path> findArchiveNamed(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& spellings);

// The entries directly in a host folder (hidden ones included), by name in plain text order;
// none when it cannot be listed.
std::vector<std::filesystem::directory_entry> entriesInNameOrder(const std::filesystem::path& folder);

// The existing item that matches `path` component by component without regard to case (an
// exact match of a component first); where a component matches nothing, the path as far as it
// matched followed by the rest as given. An item that exists as given comes back unchanged.
std::filesystem::path resolveCaseInsensitive(const std::filesystem::path& path);

} // namespace BuildKit
