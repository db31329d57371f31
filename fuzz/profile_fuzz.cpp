// Build profiles from other people: reading (size and depth caps, merge over the defaults, strict
// decoding), applying over a configuration, resolving the layout, deriving the build settings and
// writing the profile again, which must read back to the same profile.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/ImageNaming.hpp"

using namespace BuildKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<BuildProfileFile> profile;
    try {
        profile = BuildProfileFile::decodeV2(bytes, "fuzz");
    } catch (const JsonDecodeError&) {
        return 0;
    }
    if (!profile)
        return 0;

    const BuildConfiguration inUse;
    BuildConfiguration applied = profile->configuration.applyingProfile(inUse);
    const ResolvedPartitionLayout layout = applied.resolvePartitionLayout();
    (void)layout.hasBlockingIssues();
    BuildEnvironment environment;
    environment.builtImageURL = "/tmp/fuzz.img";
    environment.assetsRootURL = "/tmp/assets";
    const BuildSettings settings = applied.makeBuildSettings(environment, AmigaOSVersion::unknown);
    (void)settings.rdbImageBytes();
    (void)ImageNaming::baseName(applied, AmigaOSVersion::v32, std::chrono::system_clock::time_point{});
    applied.fitPartitionsToImageSize();
    applied.normalizeScreenModeSelection();

    // Writing and reading again gives the same profile, with version 2 and no secrets. The members
    // the reader did not know are ignored and never written, so the written file has none left.
    const std::string written = profile->encoded();
    const auto reread = BuildProfileFile::decodeV2(written, "other");
    BuildProfileFile expected = *profile;
    expected.formatVersion = BuildProfileFile::currentFormatVersion;
    expected.configuration.copyLocalOnlyFields(BuildConfiguration());
    expected.unknownKeys.clear();
    if (!reread || !(*reread == expected) || profile->encoded() != written)
        std::abort();
    return 0;
}
