#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"

namespace BuildKit::Emu68Boot {

using BundleFormat = Emu68Format;

// Assembles the Raspberry Pi boot files of a build in `workDir`/boot-bundle-clean, from the
// Assets template or the release zips, and prepares config.txt. Throws
// NativeBuildEngineError::buildFailed when the result could not boot (no kernel, no start*.elf,
// a 1.1 kernel that is not gzip, a file name with control characters).
StageResult stageBundle(const BuildSettings& settings, const std::filesystem::path& workDir,
                        const BuildLog& log);

// What stageBundle puts into the boot payload, for the room check before a build: the Assets
// template, or the release's zips as far as the download cache holds them, with room for the
// kernel copies a 1.0 bundle gets under the other boards' names.
WrittenFiles plannedBundle(const BuildSettings& settings, PlannedBundle& facts);

bool templateLooksComplete(const std::filesystem::path& folder);
// Whether stageBundle takes the Assets template rather than the release zips.
bool usesAssetsTemplate(const BuildSettings& settings);
// Why an offline build of these settings cannot have its boot bundle (see offlineReleaseProblem);
// nothing when it takes the Assets template or can have the release.
std::optional<std::string> offlineBundleProblem(const BuildSettings& settings);

// Downloads (through the cache) and stages every candidate in order; the candidates that were
// staged, in order.
std::vector<std::string> downloadAndStage(const std::vector<std::string>& candidates,
                                          const std::string& logicalID, const BuildDownloadPolicy& policy,
                                          const std::filesystem::path& stageDir,
                                          const std::filesystem::path& workDir, const BuildLog& log);

// The download of one candidate: a file: address is copied, an http(s) one fetched with one GET.
bool fetch(const std::string& url, const std::filesystem::path& destination, std::stop_token stop = {});

// Copies the folder's entries (files and folders; links are never followed) into `into`,
// replacing entries of the same name.
void copyContents(const std::filesystem::path& of, const std::filesystem::path& into, bool includeHidden);

void addKernelAliases(const std::filesystem::path& stageDir, const BuildLog& log);
std::optional<std::filesystem::path> findEntry(const std::string& lowerName,
                                               const std::filesystem::path& folder);
void createAlias(const std::filesystem::path& from, const std::string& name,
                 const std::filesystem::path& folder, const BuildLog& log);

// Throws buildFailed "Emu68 boot bundle incomplete" unless the folder could boot a Pi.
void checkBundleComplete(const std::filesystem::path& stageDir, Emu68Format format);

} // namespace BuildKit::Emu68Boot
