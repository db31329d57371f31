#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace BuildKit {

// Places in an archive unpacked on the host. Archives made on the Amiga do not keep letter case
// to be relied on ("DEVS" beside "Devs"), so a fixed relative path is found ignoring case.
namespace ArchiveTree {

// A folder or regular file of the unpacked tree by a relative path, letter case ignored;
// nothing when it is not there as a folder (or as a regular file).
std::optional<std::filesystem::path> folderIn(const std::filesystem::path& root, const std::string& relative);
std::optional<std::filesystem::path> fileIn(const std::filesystem::path& root, const std::string& relative);

// The directory named exactly `name` (letter case included) below a folder: of several, the one
// whose path sorts first; nothing when there is none.
std::optional<std::filesystem::path> findDirectory(const std::string& name,
                                                   const std::filesystem::path& under);

} // namespace ArchiveTree

} // namespace BuildKit
