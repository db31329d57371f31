#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/LockFile.hpp"
#include "diskkit/device/ScratchPaths.hpp"

namespace BuildKit {

// How the name of every folder a build keeps in the system's temporary directory begins: the
// next build sweeps what ended builds left under it.
inline constexpr const char* kBuildFolderPrefix = "orvane-";

// A build's private folder in the system's temporary directory ("orvane-native-stage-…", which can
// hold a copy of the whole transfer folder, "orvane-pistorm-blank-…" and the others a build
// works in). Beside it a lock file ("….lock") is held for as long as the build runs: the lock is
// taken before the folder exists and let go only after it is removed, so a folder whose lock file
// nobody holds was left by a build that died (killed, crashed, a power cut), and the next build
// removes it.
class StageFolder {
public:
    // Creates `temporary`/`prefix`UUID (mode 0700) and its held lock file. Throws
    // std::filesystem::filesystem_error when either cannot be made.
    StageFolder(const std::filesystem::path& temporary, const std::string& prefix);
    // The same in the system's temporary directory, named kBuildFolderPrefix + `purpose` + UUID.
    explicit StageFolder(const std::string& purpose);
    // Removes what remove() has not.
    ~StageFolder();
    StageFolder(const StageFolder&) = delete;
    StageFolder& operator=(const StageFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Removes the folder with what it holds, then the name of its lock file (the lock itself is
    // let go when this goes); errors are ignored. A folder that could not be removed whole keeps
    // its lock file, so that a later build sweeps it once this one has let go.
    void remove() const;

private:
    std::filesystem::path path_;
    std::optional<DiskKit::LockFile> lock_;
    // Removed when the build ends and swept when it dies: nothing in it needs flushing.
    std::optional<DiskKit::ScratchPath> scratch_;
};

// Removes the stage folders named `prefix`… in `temporary` that belong to this user and whose
// lock file no process holds, with their lock files; returns the folders removed. A folder of
// another user, one whose build still runs, and one without a lock file are left as they are.
std::vector<std::filesystem::path> sweepEndedStageFolders(const std::filesystem::path& temporary,
                                                          const std::string& prefix);
// Every build, before it makes a folder of its own: removes the build folders (kBuildFolderPrefix…)
// in the system's temporary directory and in the memory folder that builds of this user which died
// left, each said on `log`.
void sweepEndedBuildFolders(const std::function<void(const std::string&)>& log);

} // namespace BuildKit
