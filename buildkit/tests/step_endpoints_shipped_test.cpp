// The endpoint table as shipped, against the default build of every target: each row such a build
// cannot go without must work as it is, with its pin or, for a row with an address and no pin,
// under the rule for files no digest pins (the download checked, its digest recorded). A row that
// has neither stops the build before it starts for every user, online too.

#include <gtest/gtest.h>

#include <set>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/ResourceFolder.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/pipeline/FullEmulatorBuildEngine.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
namespace fs = std::filesystem;

namespace {

struct DefaultBuild {
    std::string target;
    TargetPlatform platform;
    EmulatorProfile profile;
};

std::string shippedText() {
    const auto bytes = OrvaneTesting::readFile(resourcesDirectory() / "StepEndpoints.tsv");
    return std::string(bytes.begin(), bytes.end());
}

// What the build's own check before its first step stops on, row by row: "step: what — where".
std::set<std::string> blockingInputs(const BuildSettings& settings) {
    std::set<std::string> found;
    FullBuildContext context(settings, [](const std::string&) {}, {});
    for (const auto& step : FullEmulatorBuildEngine::pipeline()) {
        const auto inputs = step->missingInputs(context);
        if (inputs.empty() || !step->shouldRun(context))
            continue;
        for (const auto& input : inputs)
            if (!input.warnOnly)
                found.insert(step->name() + ": " + input.what + " \u2014 " + input.where);
    }
    context.removeStage();
    return found;
}

} // namespace

TEST(StepEndpointsShipped, EveryRowADefaultBuildNeedsWorksAsShipped) {
    const OrvaneTesting::TempDir home;
    overrideApplicationSupportDirectory(home.path() / "data");
    StepEndpoints::override(std::nullopt);
    const StepEndpoints shipped = StepEndpoints::parse(shippedText());
    ASSERT_FALSE(shipped.entries.empty()) << resourcesDirectory() / "StepEndpoints.tsv";
    ASSERT_EQ(StepEndpoints::current(), shipped) << "the test reads the table the build reads";

    const DefaultBuild builds[] = {
        {"PiStorm", TargetPlatform::pistorm, EmulatorProfile::mister},
        {"Classic", TargetPlatform::classic, EmulatorProfile::mister},
        {"Emulators (MiSTer)", TargetPlatform::emulator, EmulatorProfile::mister},
        {"Emulators (UAE)", TargetPlatform::emulator, EmulatorProfile::uae},
        {"Emulators (Amiberry)", TargetPlatform::emulator, EmulatorProfile::amiberry},
    };
    std::set<std::string> neededSomewhere;
    for (const DefaultBuild& build : builds) {
        BuildConfiguration c;
        c.build.mode = BuildMode::buildBootable;
        c.hardware.targetPlatform = build.platform;
        c.hardware.emulatorProfile = build.profile;
        BuildEnvironment environment;
        environment.builtImageURL = home.path() / "out" / "default.img";
        environment.assetsRootURL = home.path() / "assets";
        environment.packagesStagingDir = home.path() / "staging";
        const BuildSettings settings = c.makeBuildSettings(environment, AmigaOSVersion::v32);

        StepEndpoints::override(shipped);
        const auto asShipped = blockingInputs(settings);
        for (const auto& input : asShipped)
            ADD_FAILURE() << "the default " << build.target << " build stops before it starts: " << input;

        // A row the build needs is one without which it stops.
        for (const auto& [key, row] : shipped.entries) {
            StepEndpoints without = shipped;
            without.entries[key] = StepEndpoint{key, "", std::nullopt, std::nullopt, row.source};
            StepEndpoints::override(without);
            if (blockingInputs(settings) == asShipped)
                continue;
            neededSomewhere.insert(key);
            EXPECT_TRUE(row.hasPin() || row.hasUsableAddress())
                << "the default " << build.target << " build needs the row \"" << key
                << "\", which has neither a pin nor an address to take under the first-download rule";
        }
    }
    StepEndpoints::override(std::nullopt);
    overrideApplicationSupportDirectory(std::nullopt);
    // The table as shipped has rows that default builds need (the MiSTer's A2065 driver): the
    // check above is not passed over.
    EXPECT_TRUE(neededSomewhere.contains("a2065"));
}
