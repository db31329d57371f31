// The rule groups that decide whether the full build engine takes a configuration.

#include <gtest/gtest.h>

#include "buildkit/tests/EngineTestSupport.hpp"

using namespace BuildKit;
using namespace EngineTestSupport;
using OrvaneTesting::TempDir;

namespace {

// The change edits a freshly built, acceptable configuration, so a row states just the difference
// that matters. The diagnostic does two jobs: its text must match exactly, and its absence means
// canBuild has to say yes.
struct RuleCase {
    const char* label;
    TargetPlatform target;
    std::function<void(BuildSettings&)> change;
    std::optional<std::string> diagnostic; // nothing: accepted
};

// Fills in the fields these rules read. The archive name is derived from the id, so "whdload"
// gives "whdload.lha", but no such file is written here. A row that needs a package without an
// archive resets the field afterwards.
ResolvedPackage package(const std::string& id, InstallStrategy strategy) {
    ResolvedPackage resolved;
    resolved.id = id;
    resolved.strategy = strategy;
    resolved.archive = id + ".lha";
    return resolved;
}

} // namespace

// When a configuration breaks two rules, the expected text shows which is checked first, so
// reordering checks in the engine can fail a row even if the same configurations are still
// refused.
TEST(EngineRejection, EachTargetsRulesInOrder) {
    TempDir dir;
    // Three bytes are enough for the accepted rows, which shows that these rules do not judge the
    // ROM's contents.
    OrvaneTesting::writeText(dir / "kick.rom", "rom");
    const std::string kick = (dir / "kick.rom").string();
    // Nothing creates this path, so it stands for a file or folder that has gone since it was
    // chosen. The expected messages that quote a path are built from the same string.
    const std::string missing = (dir / "gone").string();
    // The lambdas capture kick, missing and dir by reference, which holds because the loop below
    // runs them before those locals go away.
    const std::vector<RuleCase> cases = {
        {"card accepted", TargetPlatform::pistorm, [&](BuildSettings& s) { s.kickstartPath = kick; },
         std::nullopt},
        {"card without Kickstart and OS source", TargetPlatform::pistorm,
         [](BuildSettings& s) { s.adfDirPath.reset(); }, "no kick ROM"},
        {"card with ADF folder never looks at the CD", TargetPlatform::pistorm,
         [&](BuildSettings& s) {
             // The ADF folder of the base configuration is still valid here. Acceptance therefore
             // shows that a usable folder settles the OS source and the dangling CD path is not
             // examined.
             s.kickstartPath = kick;
             s.isoPath = missing;
         },
         std::nullopt},
        {"card with a vanished ADF folder", TargetPlatform::pistorm,
         [&](BuildSettings& s) {
             // The ROM has to be set for the later rule to be reached: the row above that lacks
             // both ROM and OS source is answered with "no kick ROM".
             s.kickstartPath = kick;
             s.adfDirPath = missing;
         },
         "adfDir missing: " + missing},
        {"card with a vanished CD image", TargetPlatform::pistorm,
         [&](BuildSettings& s) {
             s.kickstartPath = kick;
             // Without this reset the ADF folder would take precedence and the missing image would
             // go unnoticed, as in the accepted row above.
             s.adfDirPath.reset();
             s.isoPath = missing;
         },
         "ISO missing: " + missing},
        {"card without OS source", TargetPlatform::pistorm,
         [&](BuildSettings& s) {
             s.kickstartPath = kick;
             // An empty string counts as no folder at all. It must give the "no OS source" answer,
             // not "adfDir missing: " with an empty path behind it.
             s.adfDirPath = "";
         },
         "no OS source (ADF folder or CD ISO)"},
        {"card with another stack", TargetPlatform::pistorm,
         [&](BuildSettings& s) {
             s.kickstartPath = kick;
             s.networkStackValue = "amitcp";
         },
         "network stack amitcp"},
        {"card whose downloads are gone", TargetPlatform::pistorm,
         [&](BuildSettings& s) {
             s.kickstartPath = kick;
             s.resolvedPackages = {package("whdload", InstallStrategy::archiveMap)};
             // The staging path is set but does not exist, and a package needs it. The same path
             // is accepted further down when the package list is empty.
             s.packagesStagingDirPath = missing;
         },
         "packages staging dir missing"},
        {"classic accepted with Roadshow and no card", TargetPlatform::classic,
         [](BuildSettings& s) { s.networkStackValue = "roadshow"; }, std::nullopt},
        {"classic machine in lower case", TargetPlatform::classic,
         [](BuildSettings& s) { s.classicMachine = "a1200"; }, "machine=a1200 (unknown)"},
        {"classic without machine", TargetPlatform::classic,
         [](BuildSettings& s) { s.classicMachine.reset(); }, "machine=nil (unknown)"},
        {"classic without OS source", TargetPlatform::classic, [](BuildSettings& s) { s.adfDirPath.reset(); },
         "no OS source (ADF folder or CD ISO)"},
        {"P-Vision on an A500", TargetPlatform::classic,
         [](BuildSettings& s) {
             // This row has no screen mode either, as the next one shows by being refused for it.
             // The machine's fit with the card is thus reported before the missing mode.
             s.classicMachine = "A500";
             s.classicRTGCard = "PVision";
         },
         "PVision needs A600/A1200"},
        {"P-Vision on an A1200 without a screen mode", TargetPlatform::classic,
         [](BuildSettings& s) { s.classicRTGCard = "PVision"; }, "RTG card needs a screen mode"},
        {"card names are case-sensitive", TargetPlatform::classic,
         [](BuildSettings& s) { s.classicRTGCard = "pvision"; }, "rtgCard=pvision (not yet ported)"},
        {"none in any case is no card", TargetPlatform::classic,
         [](BuildSettings& s) {
             // Mixed case is deliberate: "none" is matched in any case, while real card names such
             // as "pvision" are not. A card that counts as none also needs no screen mode.
             s.classicRTGCard = "NoNe";
             s.classicNetworkCard = "NONE";
         },
         std::nullopt},
        {"RTG card with a screen mode", TargetPlatform::classic,
         [](BuildSettings& s) {
             s.classicRTGCard = "CyberVision64/3D";
             s.screenModeIDHex = "50031000";
         },
         std::nullopt},
        {"unknown network card", TargetPlatform::classic,
         [](BuildSettings& s) { s.classicNetworkCard = "Foo"; }, "networkCard=Foo (not yet ported)"},
        {"network card with another stack", TargetPlatform::classic,
         [](BuildSettings& s) {
             // The card is a known one, so the answer is about the stack. Its wording differs from
             // the next row, where the same stack is refused without a card.
             s.classicNetworkCard = "X-Surf100";
             s.networkStackValue = "amitcp";
         },
         "stack=amitcp (only none/roadshow)"},
        {"another stack without a card", TargetPlatform::classic,
         [](BuildSettings& s) { s.networkStackValue = "amitcp"; },
         "networkStack=amitcp without a NIC (only none/roadshow)"},
        {"MapROM accelerator without Kickstart", TargetPlatform::classic,
         [](BuildSettings& s) { s.classicAccelerator = "ACA1233n"; }, "ACA ACA1233n needs a Kickstart ROM"},
        {"MapROM accelerator with Kickstart", TargetPlatform::classic,
         [&](BuildSettings& s) {
             // The same accelerator is refused in the row above for want of a ROM, so the ROM
             // alone makes the difference.
             s.classicAccelerator = "ACA1233n";
             s.kickstartPath = kick;
         },
         std::nullopt},
        {"unknown accelerator", TargetPlatform::classic,
         [](BuildSettings& s) { s.classicAccelerator = "Blizzard"; }, "accelerator=Blizzard"},
        {"CPU names in any case", TargetPlatform::classic,
         [](BuildSettings& s) { s.classicAccelerator = "NONE"; }, std::nullopt},
        {"a package without an archive", TargetPlatform::classic,
         [&](BuildSettings& s) {
             s.resolvedPackages = {package("user-thing", InstallStrategy::archiveMap)};
             // The staging folder exists, so the missing archive name is the one thing left to
             // refuse. It is reported as "nil", together with the package id.
             s.resolvedPackages[0].archive.reset();
             s.packagesStagingDirPath = dir.path().string();
         },
         "package not installable: user-thing (archive=nil)"},
        {"an ordinary archive package", TargetPlatform::emulator,
         [&](BuildSettings& s) {
             // The test writes no user-thing.lha into the folder, yet the row is accepted: the
             // rule asks for the staging folder, not for the archive inside it.
             s.resolvedPackages = {package("user-thing", InstallStrategy::archiveMap)};
             s.packagesStagingDirPath = dir.path().string();
         },
         std::nullopt},
        {"tree packages without their staging folder", TargetPlatform::classic,
         [&](BuildSettings& s) { s.resolvedPackages = {package("games", InstallStrategy::archiveTree)}; },
         "packages staging dir missing"},
        {"tree packages with their staging folder", TargetPlatform::classic,
         [&](BuildSettings& s) {
             s.resolvedPackages = {package("games", InstallStrategy::archiveTree)};
             s.packagesStagingDirPath = dir.path().string();
         },
         std::nullopt},
        {"no packages, no staging folder", TargetPlatform::emulator,
         [&](BuildSettings& s) { s.packagesStagingDirPath = missing; }, std::nullopt},
        {"emulator without profile", TargetPlatform::emulator,
         [](BuildSettings& s) { s.emulatorProfile.reset(); }, "emulator profile nil"},
        {"MiSTer over PPP needs no address", TargetPlatform::emulator,
         [](BuildSettings& s) {
             s.emulatorProfile = EmulatorProfile::mister;
             s.networkStackValue = "roadshow";
             // The last octet, 300, is beyond 255 and would not pass as an IPv4 address.
             // Acceptance shows that the address fields are left alone unless Ethernet is chosen.
             s.misterEthernet.address = "192.168.1.300";
         },
         std::nullopt},
        {"MiSTer Ethernet with a bad gateway", TargetPlatform::emulator,
         [](BuildSettings& s) {
             s.emulatorProfile = EmulatorProfile::mister;
             s.networkStackValue = "roadshow";
             s.misterNetwork = MiSTerNetwork::a2065;
             // The address and mask are valid, so the check gets as far as the third value, the
             // gateway, whose last part is not a number.
             s.misterEthernet = {"192.168.1.20", "255.255.255.0", "192.168.1.x", ""};
         },
         "MiSTer Ethernet gateway is not an IPv4 address"},
        {"MiSTer Ethernet without a stack is not checked", TargetPlatform::emulator,
         [](BuildSettings& s) {
             s.emulatorProfile = EmulatorProfile::mister;
             // Ethernet is chosen but the stack is left as the base configuration has it, so the
             // empty mask and gateway do not matter.
             s.misterNetwork = MiSTerNetwork::a2065;
             s.misterEthernet = {"192.168.1.20", "", "", ""};
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Settings are built anew for every row, so one row's change cannot leak into the next.
        BuildSettings settings = fullSettings(dir.path(), c.target);
        c.change(settings);
        const auto rejection = FullEmulatorBuildEngine::rejection(settings);
        // Two empty optionals compare equal, so accepted and refused rows share this one check.
        EXPECT_EQ(rejection ? std::optional(rejection->diagnostic()) : std::nullopt, c.diagnostic) << c.label;
        // canBuild is a second way to ask the same question. Checking it beside rejection keeps
        // the two from drifting apart.
        EXPECT_EQ(FullEmulatorBuildEngine().canBuild(settings), !c.diagnostic) << c.label;
    }
}

// Calls the rule groups directly, without the choice by target that rejection makes, to show which
// of them check the target themselves.
TEST(EngineRejection, GroupsAnswerForTheTargetTheyWereAskedAbout) {
    TempDir dir;
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
    EXPECT_EQ(FullEmulatorBuildEngine::pistormRejectReason(settings), "not pistorm");
    EXPECT_EQ(FullEmulatorBuildEngine::emulatorRejectReason(settings), std::nullopt);
    // The classic rules do not look at the target: an emulator configuration lacks a machine.
    EXPECT_EQ(FullEmulatorBuildEngine::classicRejectReason(settings), "machine=nil (unknown)");
    // Nothing but the target changes on settings the emulator group has just accepted, so the new
    // answer can come from the target alone.
    settings.targetPlatform = TargetPlatform::classic;
    EXPECT_EQ(FullEmulatorBuildEngine::emulatorRejectReason(settings), "not emulator");
}
