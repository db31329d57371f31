#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace VivovUveziRev {

// Sense of a folder of install ADFs, from their file names alone: kinds, locale disks, dotted
// versions and the order in which a release's disks are applied.
namespace ADFVersionOrder {

using Version = std::vector<int64_t>;

// Kinds: 0 base disk, 1 patch, 2 locale, 3 four-colour icons, 4 glow icons.
// First rule set: every disk but the Workbench disk is a patch.
int category(const std::string& adfName);
// Second rule set: only update, hotfix and patch disks are patches.
int releaseKind(const std::string& adfName);

bool passesLocaleFilter(const std::string& adfName, const std::vector<std::string>& locales);

// The last dotted number in the name without its extension.
std::optional<Version> version(const std::string& adfName);
bool isLess(const Version& a, const Version& b);

std::vector<std::filesystem::path> sorted(const std::vector<std::filesystem::path>& adfs);
// The disks of `version`'s release, and those whose names carry no version. A release chosen by
// its major and minor number takes its point releases' disks too; a point release none later.
std::vector<std::filesystem::path> matching(const std::vector<std::filesystem::path>& adfs,
                                            const Version& version);
std::optional<Version> newestReleaseVersion(const std::vector<std::filesystem::path>& adfs);
// The release a build installs from these ADFs: the version the user chose ("3.2.2"), else the
// newest release whose Workbench disk is among them; none when neither tells.
std::optional<Version> buildRelease(const std::vector<std::filesystem::path>& adfs,
                                    const std::optional<std::string>& chosen);

// A version the user typed ("3.2.2"); none for "auto", "3.x" or an empty text.
std::optional<Version> components(const std::optional<std::string>& text);

} // namespace ADFVersionOrder

} // namespace VivovUveziRev
