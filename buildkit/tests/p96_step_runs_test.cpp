// Whether Picasso96 has a step of its own in a build, asked of the settings before the build starts
// (the package preparation asks it, the package rows ask the same of the running build): a PiStorm
// card always, an emulator with a screen mode, a classic machine with an RTG card named.

#include <gtest/gtest.h>

#include "buildkit/steps/graphics/P96StepRuns.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;

TEST(P96StepRuns, AskedOfTheSettingsAsTheStepsGatesAnswer) {
    const OrvaneTesting::TempDir dir;
    struct Case {
        const char* what;
        TargetPlatform target;
        std::string screenMode;
        std::optional<std::string> card;
        bool runs;
    };
    const std::vector<Case> cases{
        {"a PiStorm card", TargetPlatform::pistorm, "", std::nullopt, true},
        {"an emulator with a screen mode", TargetPlatform::emulator, "0x508E1000", std::nullopt, true},
        {"an emulator without one", TargetPlatform::emulator, "", std::nullopt, false},
        {"a classic machine with an RTG card", TargetPlatform::classic, "0x508E1000", "ZZ9000", true},
        {"a classic machine whose card is \"none\"", TargetPlatform::classic, "0x508E1000", "None", false},
        {"a classic machine without a card", TargetPlatform::classic, "0x508E1000", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BuildSettings settings = EngineTestSupport::fullSettings(dir.path(), c.target);
        settings.screenModeIDHex = c.screenMode;
        settings.classicRTGCard = c.card;
        EXPECT_EQ(P96StepRuns::forSettings(settings), c.runs);
    }
}

TEST(P96StepRuns, OwnsThePicasso96ArchiveInAnyCaseAndNoOther) {
    for (const char* name : {"Picasso96.lha", "picasso96.LHA"})
        EXPECT_TRUE(P96StepRuns::ownsArchive(name)) << name;
    for (const char* name : {"Picasso96-shareware.lha", "Picasso96.zip", "mecho.lha", ""})
        EXPECT_FALSE(P96StepRuns::ownsArchive(name)) << name;
}
