#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"
#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"

namespace BuildKit {

// Lays the Emu68-tools release (RTG cards, Emu68Info, the Wi-Fi driver and its firmware, tools)
// over the system partition of a PiStorm card.
class EmuToolsStep : public GatedBuildStep {
public:
    static constexpr std::array<const char*, 14> overlayFolders{
        "C",       "Devs",      "Libs", "Prefs",  "PiStorm", "Tools", "Utilities",
        "Storage", "Resources", "L",    "Locale", "Classes", "S",     "Rexxc"};

    EmuToolsStep();
    void run(FullBuildContext& context) override;
    // At most the whole release archive, its overlay folders' text files once more, unpacked
    // in the staging folder for the while.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // The name the build's record gives the release.
    static inline const std::string outcomeName = "Emu68-tools";

    // Why the release could not be had: for the build's record, and the warning's line.
    struct Unavailable {
        std::string reason;
        std::string line;
    };
    // The unzipped release's root folder in `destination`, or nothing (said in `whyNot` when
    // given) when the archive cannot be had or unzipped. The members of the archive not unpacked
    // as it stores them go to `notUnpacked` when given, a reason each. The caller warns.
    static std::optional<std::filesystem::path>
    obtainRelease(const std::filesystem::path& destination, const BuildDownloadPolicy& policy,
                  const BuildLog& log, Unavailable* whyNot = nullptr,
                  std::vector<std::string>* notUnpacked = nullptr);
    static std::optional<EngineDownloadCache::ResolvedAsset> resolveLatestRelease();
    // The first regular file of a deep walk whose lower-cased name is `name`.
    static std::optional<std::filesystem::path> findRegularFile(const std::string& name,
                                                                const std::filesystem::path& folder);
    // The first folder named `name` whose parent is named `parentName` (both lower-cased).
    static std::optional<std::filesystem::path> findDirectory(const std::string& name,
                                                              const std::string& parentName,
                                                              const std::filesystem::path& folder);
};

} // namespace BuildKit
