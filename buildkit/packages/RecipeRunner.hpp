#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "amigapkg/index/Recipe.hpp"

namespace BuildKit {

// Carries out a package recipe on the host: from an unpacked archive into a staging folder laid out
// like the system volume's root, which the package manager then copies onto the volume in one go.
//
// Recipes come from an index (signed, but written by other people), so every path is confined:
// reads only below the unpack folder, writes and permission changes only below the staging folder.
// A path is refused unless it is relative, has no ".." component and no control character, and
// holds ":" only as a known placement prefix; no component is followed through a link. Refused
// operations are listed in `refusedOps`, copies that failed on the host in `failedOps`; with either,
// the caller must not use the staging folder.
namespace RecipeRunner {

struct ScriptInject {
    std::string target;
    std::string overlay;
    std::string marker;
    std::string mode;
    bool operator==(const ScriptInject&) const = default;
};

struct Result {
    int64_t filesStaged = 0;
    std::vector<ScriptInject> scriptInjects;
    std::vector<std::string> deferredOps; // ops the host does not carry out
    std::vector<std::string> refusedOps;  // ops refused as unsafe, e.g. "copyGlob(../x)"
    std::vector<std::string> failedOps;   // copies the host could not make, e.g. "placeFile(a -> S)"
    bool operator==(const Result&) const = default;
};

// Never throws: a file-system error makes an operation copy less or nothing.
Result run(const AmigaPkg::PackageRecipe& recipe, const std::filesystem::path& extractDir,
           const std::filesystem::path& stagingDir);

// The capability names of the ops the host would only defer (tooltype edits, assigns, CPU-chosen
// files, script lists, placements to an unknown volume), in recipe order without repeats: an entry
// needing any of them cannot be installed from the host.
std::vector<std::string> deferredCapabilities(const AmigaPkg::PackageRecipe& recipe);

// Relative, no "." or ".." component, no control character, no ":"; empty is allowed (the root).
bool isConfinedPath(std::string_view path);
// A startup-block marker: one printable line of 1 to 64 characters.
bool isSafeMarker(std::string_view marker);
// `root` + `relative` when no existing component of it below `root` is a link; none otherwise.
std::optional<std::filesystem::path> confinedJoin(const std::filesystem::path& root,
                                                  std::string_view relative);

} // namespace RecipeRunner

} // namespace BuildKit
