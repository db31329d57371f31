#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace BuildKit {

class FullBuildContext;

// The stock backdrop pictures of the staged system: stashed for the backdrop step after the
// copy, and the three presets made sure of in Prefs/Presets/Backdrops. Host folders only; nothing
// here fails the build.
namespace BackdropPresets {

void stashStockBackdrops(FullBuildContext& context);
void installPresets(const std::filesystem::path& sysHost, const std::filesystem::path& assetsRoot);
void stash(const std::filesystem::path& source, const std::string& name, const std::filesystem::path& folder);
// Copies the first existing candidate (and its icon) to `destination` unless that exists.
void installFirstExisting(const std::filesystem::path& destination,
                          const std::vector<std::filesystem::path>& candidates);

} // namespace BackdropPresets

// For 3.2 builds with an RTG screen mode: the backdrop picture of the install media's Backdrops
// disk that best fits the screen, installed as Prefs/Presets/Backdrops/backdrop.png.
namespace ResolutionBackdrop {

void install(FullBuildContext& context);
std::optional<std::filesystem::path> findBackdropsADF(const std::filesystem::path& folder);
// The "background_W_H.png" name whose area is nearest to the screen's; ties keep the name that
// sorts first.
std::optional<std::string> nearestBackgroundName(std::vector<std::string> names, int64_t width,
                                                 int64_t height);

} // namespace ResolutionBackdrop

} // namespace BuildKit
