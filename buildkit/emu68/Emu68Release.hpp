#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"

namespace BuildKit::Emu68Boot {

// Which Emu68 release a build uses and where its boot-bundle zips are. Look-ups never fail: any
// network, HTTP or JSON problem, or a tag that is not a plain release word, gives no answer.

bool tagIsV11(const std::string& tag);
// "PiStorm16", "FrameThrower" or both joined by " + ", for PiStorm builds only.
std::optional<std::string> v11HardwareReasons(const BuildSettings& settings);
// Everything in the build that needs Emu68 1.1, joined by " + ".
std::optional<std::string> needsV11Reason(const BuildSettings& settings);
// The boot-bundle zip addresses of a release, in the order they are tried.
std::vector<std::string> releaseAssetURL(const std::string& tag);

std::optional<std::string> latestPrereleaseTag();
std::optional<std::string> latestStableTag();
std::optional<std::string> selectTag(bool prerelease, const BuildLog& log);
// The candidate zips of the build (an explicit address, or the resolved release's assets).
// Throws NativeBuildEngineError::buildFailed when the build needs 1.1 and only 1.0 exists.
std::vector<std::string> releaseCandidates(const BuildSettings& settings, const BuildLog& log);
// Why an offline build cannot have the release zips it would download (`fromRelease`: no complete
// boot bundle in the assets): no address of the user's and no release in the download cache, or a
// cached release older than the 1.1 the build needs. Nothing when the build is not offline or can
// have them. The text is the whole sentence the build fails with.
std::optional<std::string> offlineReleaseProblem(const BuildSettings& settings);
// Fetches and stages the release zips into `stageDir`; the tag of the first candidate that was
// actually staged, or nothing for an explicit address without one.
std::optional<std::string> obtainReleaseBundle(const BuildSettings& settings,
                                               const std::filesystem::path& stageDir,
                                               const std::filesystem::path& workDir, const BuildLog& log);
// What obtainReleaseBundle unpacks, for the room check before a build: the members of the zips of
// the release the download cache last kept, as far as the cache holds them (a release still to be
// looked up and downloaded is not known before the build).
WrittenFiles plannedReleaseBundle(const BuildSettings& settings, PlannedBundle& facts);
// The non-empty components of an address's path (query and fragment left out).
std::vector<std::string> urlPathComponents(const std::string& url);
// The path component after "download" in a release address, when it is a valid tag.
std::optional<std::string> tagFromDownloadURL(const std::string& url);
// The address of the newest Emu68-tools release's "emu68-tools.zip".
std::optional<std::string> latestEmuToolsZipURL();

} // namespace BuildKit::Emu68Boot
