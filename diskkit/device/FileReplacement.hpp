#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "diskkit/device/FileDescriptor.hpp"

namespace DiskKit {

// The pieces of writing a file under a hidden name beside its target and putting it in place
// only once it is complete.

// A fresh hidden name in the folder of `target`: ".NAME.TAG-PID-COUNT-RANDOM".
std::filesystem::path hiddenSibling(const std::filesystem::path& target, std::string_view tag);

// The file the user knows for a path: the target of a hidden sibling (a file written under such a
// name is that target to the user, who never sees the hidden one), the path itself otherwise. For
// messages, so that a disk failing while an image is built names the image.
std::filesystem::path shownFile(const std::filesystem::path& path);

// The file that a write to `target` replaces: what its symbolic links lead to, as `cp` follows
// them, so that a link the user made stays a link and the file it names gets the new content;
// `target` itself when it is no link. A link that leads nowhere (to nothing, or round in a loop)
// throws std::system_error: "TARGET is a link to WHERE: REASON".
std::filesystem::path replacedFile(const std::filesystem::path& target);

// Creates `temporary`, which must not exist yet, to be moved over `target` once complete: with the
// permission bits of the file at `target` when there is one (an image can hold key files, so it
// never lies open under its new content, not even before its first byte), and its owner and group
// where this process may give them; else with the bits the user's umask gives a new file. Returns
// it open for writing; throws std::system_error.
FileDescriptor createReplacementFile(const std::filesystem::path& temporary,
                                     const std::filesystem::path& target);

// Makes the renames and creations in the folder holding `file` last through a power cut. A
// folder this process may not open, or that cannot be flushed at all (EINVAL, EROFS), is left as
// it is, and so is a scratch file's (ScratchPaths.hpp). An open or a flush the disk fails throws
// std::system_error with its error (DiskKit::isDiskFault): the file is in place, but a power cut
// may lose its name, and the message says so.
void syncFolderOf(const std::filesystem::path& file);
// The same for the folder open as `folder` (a folder opened only as a path, O_PATH, cannot be
// flushed and is left as it is); `file` names what was put there, for the message.
void syncFolder(int folder, const std::filesystem::path& file);

// Renames the file named `from` in the open folder `folder` to `to` there, only when nothing is at
// `to` (not even a dangling link), through the host calls. Answers false when something is there;
// throws std::system_error for any other failure. File systems without the system's refusing
// rename (FUSE folders such as sshfs, older kernels) get a second name made and the first removed,
// or, without hard links (FAT, folders), a look before a plain rename.
bool renameWithoutReplacing(int folder, const std::string& from, const std::string& to);
// The same between two folders (AT_FDCWD and paths: from anywhere to anywhere). A move to another
// file system fails with EXDEV.
bool renameWithoutReplacing(int fromFolder, const std::string& from, int toFolder, const std::string& to);

} // namespace DiskKit
