#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BuildKit {

class FullBuildContext;

// "whdload": completes WHDLoad on a built system: the WHDLoadWrapper add-on when the WHDLoad
// package was staged, and the user's Kickstart ROMs that the assets' digest table recognises, in
// Devs/Kickstarts with their companion files. Never fails the build.
namespace WHDLoadStep {

// Whether the WHDLoad user package is in the staging folder (any case).
bool archiveStaged(const FullBuildContext& context);

// The assets' "KickStartRomHashes" (or "KickstartRomHashes"): MD5 in lower case to the ROM's name in
// Devs/Kickstarts. A line is "MD5;name[;...]"; a name that would leave that drawer ("/", ":", a
// control character, "." or "..") is no entry. The later line of a digest wins.
std::map<std::string, std::string> parseRomTable(std::string_view text);
std::optional<std::filesystem::path> locateRomHashTable(const FullBuildContext& context);

// Copies the ROMs of the folder (its own files only) that the table recognises, and their ".RTB"
// and ".PAT" companions, then the table as S/KickStartRomHashes.
void installKickstartROMs(const std::filesystem::path& folder, FullBuildContext& context);

// The release number a text names ("WHDLoadWrapper017.lha" gives 17); 0 for none.
int64_t wrapperVersion(std::string_view text);
// The newest wrapper archive the search page links on its own host, as an https address; else
// the fallback address; none when neither is set or the page names none and there is no fallback.
std::optional<std::string> latestWrapperURL(FullBuildContext& context);
// Downloads (or takes from the cache) the newest wrapper and copies its programs, start-up script
// and database onto the boot partition; every failure is a warning.
void installWrapper(FullBuildContext& context);

// The entries directly in a host folder that are folders (or regular files), by name.
std::vector<std::filesystem::path> sortedContents(const std::filesystem::path& folder, bool directories);
// A folder of that name (with a parent of that name, when given) at most `maxDepth` levels below
// `under`, nearer ones first; links are never entered.
std::optional<std::filesystem::path> findDirectory(const std::string& name,
                                                   const std::optional<std::string>& parent,
                                                   const std::filesystem::path& under, int maxDepth);

} // namespace WHDLoadStep

} // namespace BuildKit
