#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace BuildKit {

class FullBuildContext;
class StagedTree;

// The stock backdrop pictures of the staged system: stashed for the backdrop step after the
// copy, and the three presets made sure of in Prefs/Presets/Backdrops. Only a disk that fails
// fails the build here.
namespace BackdropPresets {

void stashStockBackdrops(FullBuildContext& context);
void installPresets(const StagedTree& sys, const std::filesystem::path& assetsRoot);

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
