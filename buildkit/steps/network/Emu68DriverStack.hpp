#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"

namespace BuildKit {

// The release archive of the Emu68 USB driver stack for PiStorm cards on a Raspberry Pi 4 or CM4:
// its newest release, its archive through the download cache, and the three files of an unpacked
// archive that the Poseidon 4.x stack can use. Every failure reads as nothing: the caller then
// takes the single driver releases.
namespace Emu68DriverStack {

// The StepEndpoints row naming the project, and the archive's logical id in the download cache.
inline constexpr const char* endpointKey = "emu68-driver-stack";
inline constexpr const char* logicalID = "emu68-driver-stack";

struct USBParts {
    std::filesystem::path xhci;
    std::string xhciVersion;
    std::filesystem::path gic400;
    std::filesystem::path bcmpcie;
    bool operator==(const USBParts&) const = default;
};

// Whether a release file is the stack's archive: "emu68-drivers-" + a digit, then digits and dots,
// then ".lha", in any letter case.
bool isArchiveName(const std::string& fileName);

// The newest release's archive: version = its tag, cache key "emu68-driver-stack-" + tag + ".lha",
// and the release's digest and size as its pin. Nothing when it cannot be had.
std::optional<EngineDownloadCache::ResolvedAsset> latestRelease();

// The archive in the download cache (looked up, downloaded or an earlier copy as the policy allows;
// the cache logs its own lines); nothing when it cannot be had.
std::optional<std::filesystem::path> fetchArchive(const BuildDownloadPolicy& policy,
                                                  const EngineDownloadCache::Log& log,
                                                  std::stop_token stop = {});

// In an unpacked archive: the first "xhci.device" in path order whose version's major number is 5,
// with the first "gic400.library" and "bcmpcie.library" in path order (names in any letter case,
// regular files only). Nothing when one of them is missing.
std::optional<USBParts> parts(const std::filesystem::path& folder);

// The text after the file's first "$VER: ": at most 80 bytes, cut before NUL, line feed or "(",
// invalid UTF-8 replaced, spaces and tabs trimmed. Nothing when the file cannot be read, has no
// marker or the text is empty.
std::optional<std::string> versionString(const std::filesystem::path& file);

// The major version of a version text: the last word that begins with a digit, read up to its
// first "."; nothing when there is no such word or it does not read as a number.
std::optional<int> majorVersion(const std::string& versionText);

} // namespace Emu68DriverStack

} // namespace BuildKit
