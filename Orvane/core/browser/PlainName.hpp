#pragma once

#include <filesystem>
#include <string>

namespace Orvane {

// Names that come from disks, archives, drags and typing are used as single path components on
// the host. One that names no entry or another folder ("", ".", "..", or holding "/" or NUL)
// would write or delete outside its target, so each use checks it first.
bool isPlainName(const std::string& name);
// Throws BrowserError::invalidName unless `name` is plain.
void requirePlainName(const std::string& name);
// Throws BrowserError::invalidName unless every "/"-separated component of the relative path is
// plain; the empty path (the root) passes.
void requirePlainPath(const std::string& relativePath);

// `root` extended by a relative "/"-separated path, each component checked. With `forWriting`,
// no existing folder on the way below the root may be a symbolic link: the file manager writes
// and deletes through none (std::filesystem::filesystem_error otherwise). The last component
// may be one; what is done to it is the caller's (removing a link removes the link). Every write
// of the file manager into a folder of this computer resolves its target here, so this is also
// where one that would delete, move or replace a file a window holds open or a running build is
// to replace (or a folder holding one), or put a file where a build is to put its image, is
// refused, with BrowserError::sourceOpenElsewhere (HeldHostFiles.hpp). The root itself is not
// checked.
std::filesystem::path hostPathBelow(const std::filesystem::path& root, const std::string& relativePath,
                                    bool forWriting);

} // namespace Orvane
