#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace BuildKit {

class FullBuildContext;

// The archives the package steps install: found in the package staging folder, unpacked into
// scratch folders of the build's staging folder that go when the step is done with them.

// The package archive staged for a step that owns it: the first regular file of the package
// staging folder, in name order, whose lower-cased name begins with `prefix` and ends ".lha".
std::optional<std::filesystem::path> stagedArchiveNamed(const FullBuildContext& context,
                                                        const std::string& prefix);

// A folder "<stageDir>/<prefix><UUID>", made at once (a failure is thrown) and removed with
// everything in it when the object goes, however the step ends.
class ScratchFolder {
public:
    ScratchFolder(const FullBuildContext& context, const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Unpacks an LHA archive into `destination` (made with its parents); the error's text when it
// cannot, for the caller's warning. A disk that fails meanwhile is thrown (DiskKit::isDiskFault).
// A member that does not come out as stored is warned, and leaves `item` not on the image.
std::optional<std::string> unpackLHA(const FullBuildContext& context, const std::string& item,
                                     const std::filesystem::path& archive,
                                     const std::filesystem::path& destination);

// Gives an icon the type (2 drawer, 3 tool) and no fixed position, so that Workbench places it.
// Throws when the file is no icon.
void retypeIcon(const std::filesystem::path& icon, uint8_t type);

} // namespace BuildKit
