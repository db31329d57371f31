#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace BuildKit {

// Sense of a folder of install ADFs, from their file names alone: locale disks, dotted versions
// and the order in which the disks of one role are applied. What a disk is, and so where it
// unpacks, InstallDiskRecognition tells.
namespace ADFVersionOrder {

using Version = std::vector<int64_t>;

bool passesLocaleFilter(const std::string& adfName, const std::vector<std::string>& locales);

// The last dotted number in the name without its extension.
std::optional<Version> version(const std::string& adfName);
bool isLess(const Version& a, const Version& b);

// The release a version is of: its major and minor number ("3.2" of "3.2.2"), but 3.1.4 (and its
// updates) for 3.1.4, whose disks are a set of their own beside those of 3.1.
Version release(const Version& version);
// Whether a disk of `disk` (read from its file name, its volume name or the catalogue) belongs to
// a build of `built`: the same release and, when a point release is built, none later than it.
// The one rule by which disks of other releases are told from the build's own.
bool belongsTo(const Version& disk, const Version& built);

std::vector<std::filesystem::path> sorted(const std::vector<std::filesystem::path>& adfs);
// The disks whose names carry no version, and those that belong to a build of `version`.
std::vector<std::filesystem::path> matching(const std::vector<std::filesystem::path>& adfs,
                                            const Version& version);
// The newest release among the Workbench disks (by InstallDiskRecognition::role), raised to the
// newest point release of its disks.
std::optional<Version> newestReleaseVersion(const std::vector<std::filesystem::path>& adfs);
// The release a build installs from these ADFs: the version the user chose ("3.2.2"), else the
// newest release whose Workbench disk is among them; none when neither tells.
std::optional<Version> buildRelease(const std::vector<std::filesystem::path>& adfs,
                                    const std::optional<std::string>& chosen);

// A version the user typed ("3.2.2"); none for "auto", "3.x" or an empty text.
std::optional<Version> components(const std::optional<std::string>& text);

} // namespace ADFVersionOrder

} // namespace BuildKit
