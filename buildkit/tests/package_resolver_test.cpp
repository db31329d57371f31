/*
 * Checks how a build configuration, the asset packages at hand and a detected system version turn
 * into an ordered package list, a set of Aminet ids and the inputs of a build plan. Each resolver
 * test adjusts a small base configuration, constructs a PackageResolver from it and compares the
 * answers. The install catalogue is set through static functions and so shared by the whole
 * process: the fixture installs its own entries before a test and restores the built-in ones after
 * it. Plans pass through a recording builder, whose stored calls can be inspected once
 * resolvedBuildPlan() has run.
 */
#include <gtest/gtest.h>

#include <functional>

#include "buildkit/packages/PackageResolver.hpp"

using namespace BuildKit;

namespace {

using IDs = std::vector<std::string>;
using IDSet = std::set<std::string>;
using Asset = PackageResolver::AssetPackage;

// Records what the resolver hands over and answers with a plan of its own making, so a test can
// see both the ten inputs and that the answer comes back unchanged.
struct RecordingBuilder : ResolvedBuildPlanBuilder {
    // Mutable because build() is const in the interface and still has to append here. Calls are
    // kept in order, so back() is the latest plan and an empty vector proves the builder was not
    // asked.
    mutable std::vector<ResolvedBuildPlanInputs> calls;
    ResolvedBuildPlan build(const ResolvedBuildPlanInputs& inputs) const override {
        calls.push_back(inputs);
        ResolvedBuildPlan plan;
        // One package per effective id, in the given order. The prefixed name marks the answer as
        // this builder's own: AssetA comes back as "built AssetA".
        for (const auto& id : inputs.effectiveSelectedPackageIDs) {
            ResolvedPackage p;
            p.id = id;
            p.name = "built " + id;
            plan.packages.push_back(p);
        }
        return plan;
    }
};

// Makes a catalogue entry with an Aminet source. Such an entry can put its id into the Aminet set,
// which an entry from direct() does not: needs31 reaches the effective list and leaves that set
// empty. An absent requirement means the entry is not filtered on that ground.
PackageInstall aminet(const std::string& id, std::optional<std::string> os = std::nullopt,
                      std::optional<NetworkStack> stack = std::nullopt) {
    PackageInstall entry;
    entry.id = id;
    entry.source = {PackageInstallSource::Aminet{"util/" + id, "https://x/" + id, {}}};
    entry.networkStackRequirement = stack;
    entry.osVersionRequirement = std::move(os);
    return entry;
}

// The non-Aminet counterpart, used for the version filter rows so that their expected Aminet set
// stays empty.
PackageInstall direct(const std::string& id, std::optional<std::string> os = std::nullopt) {
    PackageInstall entry;
    entry.id = id;
    entry.source = {PackageInstallSource::Direct{"https://x/" + id, {}}};
    entry.osVersionRequirement = std::move(os);
    return entry;
}

// A build on a PiStorm with a chipset screen, nothing chosen.
BuildConfiguration baseConfig() {
    BuildConfiguration c;
    c.hardware.targetPlatform = TargetPlatform::pistorm;
    // A chipset mode keeps the RTG rules quiet, so a row that expects a Picasso96 package has to
    // switch RTG on itself.
    c.screen.selectedScreenModeID = "pal-hires";
    c.network.networkStack = NetworkStack::none;
    return c;
}

class PackageResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        PackageInstallCatalog::setPackages({aminet("picasso96"), aminet("hippoplayer"), aminet("igame"),
                                            direct("needs32", "3.2"), direct("needs31", "3.1"),
                                            aminet("diz2ur"), direct("needs32", "3.9")});
    }
    // Without this the reduced catalogue would leak into whichever test runs next in the same
    // process.
    void TearDown() override { PackageInstallCatalog::restoreBuiltInPackages(); }

    // Builds a resolver with no custom packages and the fixture's recording builder. The default
    // of an unknown detected version leaves the version filter off while the media choice is
    // automatic.
    PackageResolver resolver(const BuildConfiguration& c, std::vector<Asset> assets = {},
                             AmigaOSVersion detected = AmigaOSVersion::unknown) {
        return PackageResolver(c, std::move(assets), {}, detected, builder);
    }

    // GoogleTest creates a new fixture object for each test, so the recorded calls start empty
    // every time.
    std::shared_ptr<RecordingBuilder> builder = std::make_shared<RecordingBuilder>();
};

// One table row. The effective ids are a vector because their order is part of the contract, while
// the Aminet ids are a set and carry none. The last two members have defaults, but initialisation
// is positional, so a row that sets the detected version must spell out the shareware flag before
// it.
struct Case {
    std::string name;
    std::function<void(BuildConfiguration&)> change;
    std::vector<Asset> assets;
    IDs effective;
    IDSet aminet;
    bool shareware = false;
    AmigaOSVersion detected = AmigaOSVersion::unknown;
};

} // namespace

TEST_F(PackageResolverTest, EffectiveListAminetSetAndSharewareDecision) {
    const auto select = [](IDSet ids) {
        // Replaces the whole selection instead of adding to it, so combining two of these keeps
        // the second one's ids.
        return [ids](BuildConfiguration& c) { c.packages.selectedPackageIDs = ids; };
    };
    const auto rtg = [](BuildConfiguration& c) { c.screen.selectedScreenModeID = "1280x720"; };
    const auto classic = [](ClassicMachine m, ClassicAccelerator a, ClassicUSBCard usb) {
        // Captures by value because the returned function runs long after classic() has returned
        // and its parameters are gone.
        return [=](BuildConfiguration& c) {
            c.hardware.targetPlatform = TargetPlatform::classic;
            c.hardware.classicMachine = m;
            c.hardware.classicAccelerator = a;
            c.hardware.classicUSBCard = usb;
        };
    };
    const auto both = [](auto f, auto g) {
        // Applies f before g, so g wins where both write the same field. Nesting the calls chains
        // three changes, as the Picasso96 rows do.
        return [=](BuildConfiguration& c) {
            f(c);
            g(c);
        };
    };
    const auto media = [](InstallMediaVersionChoice v) {
        return [v](BuildConfiguration& c) { c.media.installMediaVersionChoice = v; };
    };

    // In a row's asset list the flag says whether the asset is selected. The second row shows the
    // ordering: the selected assets hippoplayer and Assets2 come first in asset order, Assets1 is
    // left out, and the remaining chosen ids follow as alpha, zeta. hippoplayer is both asset and
    // choice but appears once. It alone is in the Aminet set, since the test catalogue has no
    // entry for the others.
    const std::vector<Case> cases = {
        {"blank inputs", [](BuildConfiguration&) {}, {}, {}, {}},
        {"asset first, then the rest in ascending order",
         select({"zeta", "hippoplayer", "alpha"}),
         {{"hippoplayer", true}, {"Assets1", false}, {"Assets2", true}},
         {"hippoplayer", "Assets2", "alpha", "zeta"},
         {"hippoplayer"}},
        {"auto, unknown media: no version filter",
         select({"needs32", "needs31"}),
         {},
         {"needs31", "needs32"},
         {}},
        {"3.1 drops a 3.2 package",
         both(select({"needs32", "needs31"}), media(InstallMediaVersionChoice::v31)),
         {},
         {"needs31"},
         {}},
        {"detected 3.1.4 keeps a 3.1 package",
         select({"needs32", "needs31"}),
         {},
         {"needs31"},
         {},
         false,
         AmigaOSVersion::v314},
        {"detected 3.2.2.1 keeps a 3.2 package (first catalog entry)",
         select({"needs32"}),
         {},
         {"needs32"},
         {},
         false,
         AmigaOSVersion::v3221},
        {"own iComp archive removes every Picasso96",
         both(both(select({"P96", "MyPicasso96Pack", "picasso96", "other"}), rtg),
              [](BuildConfiguration& c) { c.packages.p96IcompArchiveURL = "/home/u/p96.lha"; }),
         {{"picasso96-asset", false}},
         {"other"},
         {"picasso96"},
         false},
        {"P-Vision card on classic: no Picasso96",
         both(both(rtg, classic(ClassicMachine::a1200, ClassicAccelerator::none, ClassicUSBCard::none)),
              [](BuildConfiguration& c) { c.hardware.classicRTGCard = ClassicRTGCard::pVision; }),
         {{"Picasso96-Asset", false}},
         {},
         {}},
        {"RTG adds the first Picasso96-like asset before later additions",
         both(both(rtg, select({"amigaamp"})),
              [](BuildConfiguration& c) {
                  // The games folder brings whdload and igame, and the USB flag brings poseidon.
                  // These follow the Picasso96 asset, with amigaamp's asyncio and mpega in
                  // between. The second look-alike, p96, stays out because one match is enough.
                  c.transfer.whdGamesFolderURL = "/games";
                  c.hardware.pistormUSBEnabled = true;
              }),
         {{"hippo", true}, {"Picasso96-Asset", false}, {"p96", false}},
         {"hippo", "amigaamp", "Picasso96-Asset", "whdload", "igame", "asyncio", "mpega", "poseidon"},
         {}},
        {"RTG without a Picasso96 asset: the shareware from Aminet", rtg, {}, {}, {"picasso96"}, true},
        {"shareware needs Roadshow for a Roadshow-only entry", rtg, {}, {}, {}, false},
        {"custom screen mode counts as RTG",
         [](BuildConfiguration& c) { c.screen.useCustomScreenMode = true; },
         {},
         {},
         {"picasso96"},
         true},
        {"emulator RTG flag counts as RTG whatever the mode",
         [](BuildConfiguration& c) {
             c.hardware.targetPlatform = TargetPlatform::emulator;
             c.hardware.emulatorProfile = EmulatorProfile::uae;
             // The screen mode is still pal-hires from the base configuration, so this flag alone
             // has to trigger the RTG rules.
             c.hardware.emulatorEnableRTG = true;
         },
         {},
         {},
         {"picasso96"},
         true},
        {"a mode id no table knows is not RTG",
         [](BuildConfiguration& c) { c.screen.selectedScreenModeID = "no-such-mode"; },
         {},
         {},
         {}},
        {"blank build with a games folder adds nothing",
         [](BuildConfiguration& c) {
             // The same folder adds whdload and igame in an ordinary build. The blank mode has to
             // win over that rule.
             c.build.mode = BuildMode::buildBlank;
             c.transfer.whdGamesFolderURL = "/games";
         },
         {},
         {},
         {}},
        {"riva alone adds mpega", select({"riva"}), {}, {"riva", "mpega"}, {}},
        {"amigaamp and riva: asyncio and mpega once each",
         select({"amigaamp", "riva"}),
         {},
         {"amigaamp", "riva", "asyncio", "mpega"},
         {}},
        {"amelinium brings amissl", select({"amelinium"}), {}, {"amelinium", "amissl"}, {}},
        {"classic without USB card drops a chosen poseidon",
         both(select({"Poseidon", "x"}),
              classic(ClassicMachine::a1200, ClassicAccelerator::none, ClassicUSBCard::none)),
         {},
         {"x"},
         {}},
        {"classic highway: poseidon then its drivers",
         classic(ClassicMachine::a1200, ClassicAccelerator::none, ClassicUSBCard::highway),
         {},
         {"poseidon", "poseidondrivers"},
         {}},
        {"classic freeway: poseidon alone",
         both(select({"poseidondrivers"}),
              classic(ClassicMachine::a1200, ClassicAccelerator::none, ClassicUSBCard::freewayCP)),
         {},
         {"poseidon"},
         {}},
        {"PiStorm USB with Unicam: no poseidon",
         [](BuildConfiguration& c) {
             c.hardware.pistormUSBEnabled = true;
             c.screen.unicamSettings.enabled = true;
             // Both ids were chosen by hand and USB is on, yet Unicam removes them. The mixed case
             // of the second shows that ids are matched without regard to case.
             c.packages.selectedPackageIDs = {"poseidon", "PoseidonDrivers"};
         },
         {},
         {},
         {}},
        {"MiSTer drops ScummVM",
         [](BuildConfiguration& c) {
             c.hardware.targetPlatform = TargetPlatform::emulator;
             c.hardware.emulatorProfile = EmulatorProfile::mister;
             c.packages.selectedPackageIDs = {"scummvm", "ryswheel", "x"};
         },
         {},
         {"x"},
         {}},
        {"UAE keeps ScummVM",
         [](BuildConfiguration& c) {
             c.hardware.targetPlatform = TargetPlatform::emulator;
             c.hardware.emulatorProfile = EmulatorProfile::uae;
             // Shows two rules at once: this profile keeps scummvm, which the MiSTer profile
             // drops, and still loses the chosen poseidon.
             c.packages.selectedPackageIDs = {"scummvm", "poseidon"};
         },
         {},
         {"scummvm"},
         {}},
        {"68030 drops ScummVM",
         both(select({"scummvm"}),
              classic(ClassicMachine::a4000, ClassicAccelerator::mc68030, ClassicUSBCard::none)),
         {},
         {},
         {}},
        {"68060 keeps ScummVM",
         both(select({"scummvm"}),
              classic(ClassicMachine::a4000, ClassicAccelerator::mc68060, ClassicUSBCard::none)),
         {},
         {"scummvm"},
         {}},
        {"iGame on a plain A500: 68000 classes",
         both(select({"igame"}),
              classic(ClassicMachine::a500, ClassicAccelerator::none, ClassicUSBCard::none)),
         {},
         {"igame"},
         {"igame", "mui38", "texteditormcc68k", "nlistmcc68k", "betterstringmcc68k"}},
        {"iGame on an A1200: 68020 classes",
         both(select({"igame"}),
              classic(ClassicMachine::a1200, ClassicAccelerator::none, ClassicUSBCard::none)),
         {},
         {"igame"},
         {"igame", "mui38", "texteditormcc", "nlistmcc", "betterstringmcc"}},
        {"iGame from the games folder alone brings no classes",
         [](BuildConfiguration& c) { c.transfer.whdGamesFolderURL = "/games"; },
         {},
         {"whdload", "igame"},
         {}},
        {"diz2ur brings MUI", select({"diz2ur"}), {}, {"diz2ur"}, {"diz2ur", "mui38"}},
        {"unsafe ids are left out everywhere",
         select({"../etc", "a/b", ".hidden", "ok"}),
         {{"..", true}, {"x|y", true}, {"fine", true}},
         {"fine", "ok"},
         {}},
    };
    for (const auto& c : cases) {
        // Matched by the row's name, so renaming the row means renaming it here too. With the
        // usual catalogue picasso96 has no network requirement and would be included, and the
        // row's empty expectation would fail.
        if (c.name == "shareware needs Roadshow for a Roadshow-only entry")
            PackageInstallCatalog::setPackages(
                {aminet("picasso96", std::nullopt, NetworkStack::roadshowFull)});
        // A fresh configuration per row keeps one row's change from reaching the next.
        BuildConfiguration config = baseConfig();
        c.change(config);
        const auto r = resolver(config, c.assets, c.detected);
        EXPECT_EQ(r.effectiveSelectedPackages(), c.effective) << c.name;
        EXPECT_EQ(r.effectiveSelectedAminetPackages(), c.aminet) << c.name;
        // Both questions must give the same answer in every row, so they share one expected value.
        EXPECT_EQ(r.shouldAutoInstallSharewarePicasso96FromAminet(), c.shareware) << c.name;
        EXPECT_EQ(r.willAutoIncludeAminetPicasso96Shareware(), c.shareware) << c.name;
        // Puts the fixture's catalogue back after the row that replaced it. It runs for every row,
        // which is harmless because it sets the full list.
        SetUp();
    }
}

// Uses one configuration that triggers several rules together, then checks that each id lands in
// the input that explains it. The unsafe ids "../dock" and "../bad" are planted to show that the
// dock and custom lists are filtered as well.
TEST_F(PackageResolverTest, PlanInputsSortOutWhyEachPackageIsThere) {
    BuildConfiguration config = baseConfig();
    config.screen.selectedScreenModeID = "1280x720";
    config.packages.selectedPackageIDs = {"igame", "amigaamp", "hippoplayer"};
    config.packages.dockExcludedPackageIDs = {"igame", "../dock"};
    config.transfer.whdGamesFolderURL = "/games";
    const std::vector<Asset> assets = {{"AssetA", true}, {"MUI-asset", false}, {"amigaamp", true}};
    PackageResolver r(config, assets,
                      {{"mine", "My tool", "https://x/mine.lha"}, {"../bad", "Bad", "https://x"}},
                      AmigaOSVersion::v32, builder);
    const auto plan = r.resolvedBuildPlan();
    // Must stop the test on failure, because front() on an empty vector is undefined behaviour.
    ASSERT_EQ(builder->calls.size(), 1u);
    // A reference into the vector, which a later build() call may reallocate. That is why the
    // second half of the test reads calls.back() instead.
    const auto& in = builder->calls.front();
    EXPECT_EQ(in.explicitAssetPackageIDs, (IDs{"AssetA", "amigaamp"}));
    EXPECT_EQ(in.knownAssetPackageIDs, (IDSet{"AssetA", "MUI-asset", "amigaamp"}));
    EXPECT_EQ(in.explicitSelectedPackageIDs, (IDSet{"amigaamp", "hippoplayer", "igame"}));
    // Selected assets first, then the other choices in ascending order, then what the rules add:
    // whdload for the games folder, asyncio and mpega for amigaamp. igame is not repeated although
    // the folder asks for it too.
    EXPECT_EQ(in.effectiveSelectedPackageIDs,
              (IDs{"AssetA", "amigaamp", "hippoplayer", "igame", "whdload", "asyncio", "mpega"}));
    // igame brings mui38 and the three classes in their 68020 form on this platform. picasso96 is
    // here because RTG is on and no asset looks like Picasso96. amigaamp is absent, having no
    // entry in the test catalogue.
    EXPECT_EQ(in.effectiveSelectedAminetPackageIDs, (IDSet{"hippoplayer", "igame", "mui38", "texteditormcc",
                                                           "nlistmcc", "betterstringmcc", "picasso96"}));
    // Merges the additions to both lists above. picasso96 is kept apart from them, because the
    // screen mode asks for it and not another package.
    EXPECT_EQ(in.dependencyAutoIncludedIDs, (IDSet{"whdload", "asyncio", "mpega", "mui38", "texteditormcc",
                                                   "nlistmcc", "betterstringmcc"}));
    EXPECT_EQ(in.platformFallbackPackageIDs, (IDSet{"picasso96"}));
    EXPECT_TRUE(in.assetAutoIncludedPackageIDs.empty());
    EXPECT_EQ(in.dockExcludedPackageIDs, (IDSet{"igame"}));
    EXPECT_EQ(in.customPackages,
              (std::vector<CustomPackageDefinition>{{"mine", "My tool", "https://x/mine.lha"}}));
    // The builder's answer is the plan.
    ASSERT_EQ(plan.packages.size(), in.effectiveSelectedPackageIDs.size());
    EXPECT_EQ(plan.packages.front().name, "built AssetA");

    // An asset package the rules add is an asset auto-include; a chosen shareware is no fallback.
    config.packages.selectedPackageIDs = {"picasso96"};
    config.transfer.whdGamesFolderURL.reset();
    // RTG is still on, but the user's own choice of picasso96 satisfies it, so neither the asset
    // nor the shareware counts as added by a rule.
    PackageResolver(config, {{"Picasso96-Asset", false}}, {}, AmigaOSVersion::v32, builder)
        .resolvedBuildPlan();
    EXPECT_TRUE(builder->calls.back().platformFallbackPackageIDs.empty());
    EXPECT_TRUE(builder->calls.back().assetAutoIncludedPackageIDs.empty());
    config.packages.selectedPackageIDs = {};
    PackageResolver(config, {{"Picasso96-Asset", false}}, {}, AmigaOSVersion::v32, builder)
        .resolvedBuildPlan();
    // With nothing chosen the same asset now has to be pulled in by the RTG rule, and it is
    // reported as such.
    EXPECT_EQ(builder->calls.back().assetAutoIncludedPackageIDs, (IDSet{"Picasso96-Asset"}));
}

// Even a chosen package and a selected asset must not reach the plan of a blank build. Checking
// the recorded calls tells a skipped builder from one that was asked with empty inputs.
TEST_F(PackageResolverTest, BlankBuildHasAnEmptyPlanWithoutAskingTheBuilder) {
    BuildConfiguration config = baseConfig();
    config.build.mode = BuildMode::buildBlank;
    config.packages.selectedPackageIDs = {"hippoplayer"};
    EXPECT_TRUE(resolver(config, {{"a", true}}).resolvedBuildPlan().packages.empty());
    EXPECT_TRUE(builder->calls.empty());
}

// The samples separate two matches, both ignoring case: p96 has to be the whole id, so p96x fails,
// while picasso96 may stand anywhere in it, as in MyPicasso96Pack.
TEST_F(PackageResolverTest, Picasso96LookAlikes) {
    for (const std::string yes : {"p96", "P96", "picasso96", "MyPicasso96Pack", "PICASSO96-aga"})
        EXPECT_TRUE(PackageResolver::looksLikePicasso96(yes)) << yes;
    for (const std::string no : {"p96x", "picasso", "rtg", "pic96"})
        EXPECT_FALSE(PackageResolver::looksLikePicasso96(no)) << no;
}
