#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "buildkit/nativecore/NativeBuildEngine.hpp"

namespace BuildKit {

class BuildOutcome;
class FullBuildContext;

// Archives unpacked on the host for build steps, each telling what of it did not come out as the
// archive stores it: a member left out (its path or link leads outside the folder, it has no
// usable name) or written under another name (folded inside, too long, control characters), one
// reason each. Such a file is not on the image as its archive has it, so no caller may drop these.
namespace EngineUnpack {
// A ZIP file with folders, links kept inside `folder` and execute permissions. Throws as
// ZipCryptoArchive::extractArchive.
[[nodiscard]] std::vector<std::string> zip(const std::filesystem::path& archive,
                                           const std::filesystem::path& folder);
// An LHA archive into `folder` (made with its parents), a working folder thrown away after use.
// Throws as LHAArchive. The one way the build unpacks LHA, so that no step can lose its reasons.
[[nodiscard]] std::vector<std::string> lha(const std::filesystem::path& archive,
                                           const std::filesystem::path& folder);
// Each reason warned, and `item` told as not on the image for it: the build cannot end as
// complete without naming the member.
void warnNotUnpacked(const FullBuildContext& context, const std::string& item,
                     const std::vector<std::string>& reasons);
// The same where no build context is at hand (files made from the settings alone, as the boot
// menu's): each reason on `log`, and to `outcome` when the build keeps one.
void warnNotUnpacked(BuildOutcome* outcome, const BuildLog& log, const std::string& item,
                     const std::vector<std::string>& reasons);
} // namespace EngineUnpack

} // namespace BuildKit
