#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace Orvane {

// Temporary files of this user, never in the shared temporary directory where another user could
// plant a link under a predictable name. Everything lives below one root, the user's cache
// folder + "tmp" (QStandardPaths::CacheLocation), kept at mode 0700; each use makes its own
// folder with mkdtemp.

// The root, made when missing. Throws std::filesystem::filesystem_error when it (or its parent
// chain's last step) is a symbolic link or not a folder, or belongs to another user; a root that
// others may enter is closed to them first.
std::filesystem::path privateTemporaryRoot();

// A folder of the root under a fixed name ("Orvane-DragExports"), made 0700 when missing, with
// the root's checks.
std::filesystem::path privateTemporarySubfolder(const std::string& name);

// A new folder named `prefix` + six random characters (mkdtemp, mode 0700) inside `parent`, the
// root when empty. Throws std::filesystem::filesystem_error when it cannot be made.
std::filesystem::path makePrivateTemporaryFolder(const std::string& prefix,
                                                 const std::filesystem::path& parent = {});

// A new private temporary folder (makePrivateTemporaryFolder) removed with everything in it when
// the scope ends, however it ends.
class ScopedTemporaryFolder {
public:
    explicit ScopedTemporaryFolder(const std::string& prefix);
    ~ScopedTemporaryFolder();
    ScopedTemporaryFolder(const ScopedTemporaryFolder&) = delete;
    ScopedTemporaryFolder& operator=(const ScopedTemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Removes a file, link or folder tree. Follows no symbolic link: a link is removed itself, never
// what it points at, also when one replaces a folder while the removal runs. Failures are ignored.
void removeTemporaryItem(const std::filesystem::path& path) noexcept;

// Removes each entry directly inside `folder` born (else last modified) more than `age` before
// `now`; entries whose time cannot be read stay. A folder that cannot be listed is nothing to do;
// nothing is thrown.
void removeStaleTemporaryItems(
    const std::filesystem::path& folder, std::chrono::seconds age,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) noexcept;

} // namespace Orvane
