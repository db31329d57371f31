// The OS install staging step: which install disks take part, the staged system and what the
// step records for later steps, and refusals when the media give no system.

#include <gtest/gtest.h>

#include <algorithm>

#include "buildkit/inspect/FileDigest.hpp"
#include "buildkit/inspect/InstallMediaCatalog.hpp"
#include "buildkit/steps/system/ExtractionPlanBuilder.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "testing/MakeAdf.hpp"

using namespace BuildKit;
using namespace EngineTestSupport;
using namespace NativeCoreTestSupport;
using DiskKit::Bytes;
using OrvaneTesting::TempDir;

namespace {

// Puts the shared install-media catalogue back as it was once the test ends.
struct CatalogueRestored {
    std::shared_ptr<const InstallMediaCatalog> catalog = InstallMediaCatalog::shared();
    ~CatalogueRestored() { InstallMediaCatalog::setShared(*catalog); }
};

FullBuildStepPtr stepNamed(const std::string& name) {
    for (auto& step : FullEmulatorBuildEngine::pipeline())
        if (step->name() == name)
            return std::move(step);
    ADD_FAILURE() << "no step " << name;
    return nullptr;
}

std::vector<std::string> namesOfPaths(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& path : paths)
        out.push_back(path.filename().string());
    return out;
}

} // namespace

TEST(StepsOSStaging, ThePlanFollowsVersionTargetLocalesAndIconSet) {
    TempDir dir;
    for (const char* name :
         {"Workbench3.1.adf", "Extras3.1.adf", "Workbench3.2.adf", "Update3.2.2.adf", "Update3.2.3.adf",
          "Install.adf", "Locale-German3.2.adf", "Locale-French3.2.adf", "Locale-English3.2.adf",
          "4ColorIcons3.2.adf", "ModulesA1200_3.2.ADF", "notes.txt", "Mixed.Adf",
          // What a Mac leaves on a stick beside each file it touched, and other hidden files.
          "._Workbench3.2.adf", "._Locale-German3.2.adf", ".Install.adf"})
        OrvaneTesting::writeText(dir / "adf" / name, "");
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
    settings.localesCSV = " de ,";
    settings.installMediaVersion = "3.2.2";
    settings.iconSet = "glowicons";

    auto plan = ExtractionPlanBuilder::build(dir / "adf", settings, false);
    const auto otherRelease = [&](const char* name, const char* release, const char* built) {
        return OSInstallStaging::LeftOutADF{dir / "adf" / name, std::string("another release (") + release +
                                                                    ") than the one being built (" + built +
                                                                    ")"};
    };
    EXPECT_EQ(plan.otherReleases,
              (std::vector<OSInstallStaging::LeftOutADF>{otherRelease("Extras3.1.adf", "3.1", "3.2.2"),
                                                         otherRelease("Update3.2.3.adf", "3.2.3", "3.2.2"),
                                                         otherRelease("Workbench3.1.adf", "3.1", "3.2.2")}))
        << "two 3.1 disks and the newer update";
    EXPECT_EQ(plan.resolvedVersion, (ADFVersionOrder::Version{3, 2, 2}));
    EXPECT_TRUE(plan.resolvedVersionWasChosen);
    EXPECT_EQ(namesOfPaths(plan.locale),
              (std::vector<std::string>{"Locale-English3.2.adf", "Locale-German3.2.adf"}));
    EXPECT_EQ(plan.localeSkipped, 1);
    EXPECT_TRUE(plan.selectedIconSet.empty()) << "glow icons wanted, none there, no fallback off the card";
    ASSERT_TRUE(plan.workbenchADF);
    EXPECT_EQ(plan.workbenchADF->filename(), "Workbench3.2.adf");
    EXPECT_EQ(plan.all.size(), 8u) << "the Modules disk counts off the classic target";

    settings.targetPlatform = TargetPlatform::classic;
    settings.installMediaVersion.reset();
    plan = ExtractionPlanBuilder::build(dir / "adf", settings, false);
    EXPECT_EQ(plan.resolvedVersion, (ADFVersionOrder::Version{3, 2, 3}))
        << "the newest release in the folder";
    EXPECT_FALSE(plan.resolvedVersionWasChosen);
    EXPECT_EQ(plan.otherReleases,
              (std::vector<OSInstallStaging::LeftOutADF>{otherRelease("Extras3.1.adf", "3.1", "3.2.3"),
                                                         otherRelease("Workbench3.1.adf", "3.1", "3.2.3")}));
    EXPECT_EQ(namesOfPaths(plan.selectedIconSet), (std::vector<std::string>{"4ColorIcons3.2.adf"}));
    for (const auto& adf : plan.all)
        EXPECT_NE(adf.filename(), "ModulesA1200_3.2.ADF");
    EXPECT_EQ(plan.all.size(), 8u);

    EXPECT_EQ(ExtractionPlanBuilder::build(dir / "none", settings, true),
              OSInstallStaging::ExtractionPlan{.classicOrder = true});
}

// 3.1 and 3.1.4 each come as a whole set of disks: a folder holding both builds one of them and
// names every disk of the other, whether its file name or the catalogue tells its release.
TEST(StepsOSStaging, TheDisksOf31And314AreNeverUnpackedTogether) {
    TempDir dir;
    const fs::path adf = dir / "adf";
    fs::create_directories(adf);
    for (const char* name : {"Workbench3.1", "Install3.1", "Workbench3.1.4", "Install3.1.4", "Update3.1.4.1"})
        OrvaneTesting::makeAdf(adf / (std::string(name) + ".adf"), name, {{"C/Dir", Bytes(10, 1)}});
    // Renamed, a disk of 3.1 is told by its digest.
    OrvaneTesting::makeAdf(adf / "Disk7.adf", "Extras", {{"Tools/x", Bytes(10, 2)}});
    const CatalogueRestored restore;
    InstallMediaCatalog::Entry extras31;
    extras31.md5 = md5Hex(adf / "Disk7.adf");
    extras31.osVersion = AmigaOSVersion::v31;
    extras31.name = "Extras (3.1)";
    InstallMediaCatalog catalog;
    catalog.entries = {extras31};
    catalog.adfByMd5[extras31.md5] = extras31;
    InstallMediaCatalog::setShared(catalog);

    struct Case {
        std::optional<std::string> chosen;
        std::vector<std::string> unpacked, otherReleases;
    };
    for (const Case& c : {Case{std::nullopt,
                               {"Update3.1.4.1.adf", "Install3.1.4.adf", "Workbench3.1.4.adf"},
                               {"Install3.1.adf", "Workbench3.1.adf"}},
                          Case{"3.1.4",
                               {"Update3.1.4.1.adf", "Install3.1.4.adf", "Workbench3.1.4.adf"},
                               {"Install3.1.adf", "Workbench3.1.adf"}},
                          Case{"3.1",
                               {"Disk7.adf", "Install3.1.adf", "Workbench3.1.adf"},
                               {"Install3.1.4.adf", "Update3.1.4.1.adf", "Workbench3.1.4.adf"}}}) {
        BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
        settings.installMediaVersion = c.chosen;
        const auto plan = ExtractionPlanBuilder::build(adf, settings, false);
        const std::string label = c.chosen.value_or("auto");
        std::vector<std::string> unpacked = namesOfPaths(plan.all);
        std::sort(unpacked.begin(), unpacked.end());
        auto expected = c.unpacked;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(unpacked, expected) << label;
        std::vector<std::string> other;
        for (const auto& disk : plan.otherReleases)
            other.push_back(disk.adf.filename().string());
        EXPECT_EQ(other, c.otherReleases) << label;
        const bool disk7LeftOut =
            std::any_of(plan.notInstallDisks.begin(), plan.notInstallDisks.end(), [&](const auto& disk) {
                return disk.adf.filename() == "Disk7.adf" &&
                       disk.reason == "a disk of AmigaOS 3.1 (Extras (3.1))";
            });
        EXPECT_EQ(disk7LeftOut, label != "3.1") << label;
    }
}

// A folder of ADFs is unpacked over one tree: only the install disks of the release take part. A
// game floppy and a disk the catalogue knows as another release's are left out, each with why; a
// disk whose volume name says what it is, or that holds a Workbench disk's drawers, takes part;
// a file that is no floppy at all is left out too, unless its name is an install disk's (then its
// extraction says it is damaged).
TEST(StepsOSStaging, DisksThatAreNoInstallDisksOfTheReleaseAreLeftOut) {
    TempDir dir;
    const fs::path adf = dir / "adf";
    fs::create_directories(adf);
    OrvaneTesting::makeAdf(adf / "Workbench3.2.adf", "Workbench3.2", {{"C/Dir", Bytes(10, 1)}});
    OrvaneTesting::makeAdf(adf / "Lemmings.adf", "Lemmings",
                           {{"C/Dir", Bytes(10, 2)}, {"S/Startup-Sequence", Bytes(10, 3)}});
    OrvaneTesting::makeAdf(adf / "Disk2.adf", "Empty",
                           {{"System/Format", Bytes(10, 4)}, {"Prefs/Font", Bytes(10, 5)}});
    OrvaneTesting::makeAdf(adf / "Fonts.adf", "Fonts", {{"Fonts/topaz.font", Bytes(10, 6)}});
    OrvaneTesting::makeAdf(adf / "Mine.adf", "Locale", {{"Catalogs/x", Bytes(10, 7)}});
    OrvaneTesting::writeText(adf / "Broken.adf", "not a floppy");
    OrvaneTesting::writeText(adf / "Extras3.2.adf", "cut short");

    const CatalogueRestored restore;
    InstallMediaCatalog::Entry fonts31;
    fonts31.md5 = md5Hex(adf / "Fonts.adf");
    fonts31.osVersion = AmigaOSVersion::v31;
    fonts31.name = "Fonts (3.1)";
    InstallMediaCatalog catalog;
    catalog.entries = {fonts31};
    catalog.adfByMd5[fonts31.md5] = fonts31;
    InstallMediaCatalog::setShared(catalog);

    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
    settings.installMediaVersion = "3.2";
    auto plan = ExtractionPlanBuilder::build(adf, settings, false);
    EXPECT_EQ(namesOfPaths(plan.all),
              (std::vector<std::string>{"Disk2.adf", "Extras3.2.adf", "Mine.adf", "Workbench3.2.adf"}));
    ASSERT_EQ(plan.notInstallDisks.size(), 3u);
    EXPECT_EQ(plan.notInstallDisks[0].adf, adf / "Broken.adf");
    EXPECT_TRUE(plan.notInstallDisks[0].reason.starts_with("it cannot be read as a floppy (cannot open "))
        << plan.notInstallDisks[0].reason;
    EXPECT_TRUE(plan.notInstallDisks[0].reason.ends_with("), and its name is no install disk's"))
        << plan.notInstallDisks[0].reason;
    EXPECT_EQ(std::vector(plan.notInstallDisks.begin() + 1, plan.notInstallDisks.end()),
              (std::vector<OSInstallStaging::LeftOutADF>{
                  {adf / "Fonts.adf", "a disk of AmigaOS 3.1 (Fonts (3.1))"},
                  {adf / "Lemmings.adf", "not an AmigaOS install disk (volume “Lemmings”)"}}));
    for (const auto& kept : plan.extractionOrder())
        EXPECT_NE(kept.filename(), "Lemmings.adf");

    // Unknown to the catalogue, the Fonts disk is one by its volume name.
    InstallMediaCatalog::setShared(InstallMediaCatalog{});
    plan = ExtractionPlanBuilder::build(adf, settings, false);
    EXPECT_EQ(plan.notInstallDisks.size(), 2u);
    EXPECT_EQ(plan.all.size(), 5u);
}

// A game's installer floppy named "Install", and an Install disk of another release, bear no
// release of the build's own: they are left out by name, while the release's Install disk and one
// named as "AmigaOS 3.2 Extras" take part.
TEST(StepsOSStaging, InstallDisksOfAnotherReleaseOrOfNoneAreLeftOut) {
    TempDir dir;
    const fs::path adf = dir / "adf";
    fs::create_directories(adf);
    OrvaneTesting::makeAdf(adf / "Workbench3.2.adf", "Workbench3.2", {{"C/Dir", Bytes(10, 1)}});
    OrvaneTesting::makeAdf(adf / "Install3.2.adf", "Install3.2", {{"Libs/x.library", Bytes(10, 2)}});
    OrvaneTesting::makeAdf(adf / "GameInstall-Disk0.adf", "Install", {{"C/Dir", Bytes(10, 3)}});
    OrvaneTesting::makeAdf(adf / "Old3.2.adf", "Install3.1", {{"C/Dir", Bytes(10, 4)}});
    OrvaneTesting::makeAdf(adf / "Extras3.2.adf", "AmigaOS 3.2 Extras", {{"Tools/x", Bytes(10, 5)}});
    const CatalogueRestored restore;
    InstallMediaCatalog::setShared(InstallMediaCatalog{});

    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
    settings.installMediaVersion = "3.2";
    const auto plan = ExtractionPlanBuilder::build(adf, settings, false);
    EXPECT_EQ(namesOfPaths(plan.all),
              (std::vector<std::string>{"Extras3.2.adf", "Install3.2.adf", "Workbench3.2.adf"}));
    EXPECT_EQ(plan.notInstallDisks,
              (std::vector<OSInstallStaging::LeftOutADF>{
                  {adf / "GameInstall-Disk0.adf", "not an AmigaOS install disk (volume “Install”)"},
                  {adf / "Old3.2.adf", "not an AmigaOS install disk (volume “Install3.1”)"}}));
}

TEST(StepsOSStaging, StagesTheStandInSystemAndRecordsItsFacts) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    auto set = OrvaneTesting::standIn32Set();
    // Names an FFS volume takes only in ASCII: each gets its ASCII form, a taken one a number, and
    // a drawer its new name after what it holds.
    const auto extras = std::find_if(set.begin(), set.end(), [](const auto& disk) {
        return disk.fileName.find("Extras") != std::string::npos;
    });
    ASSERT_NE(extras, set.end());
    extras->files.push_back({"Tools/Resume", Bytes(3, 1)});
    extras->files.push_back({"Tools/R\xC3\xA9sum\xC3\xA9", Bytes(3, 2)});
    extras->files.push_back({"Gr\xC3\xBC\xC3\x9F"
                             "e/Notiz",
                             Bytes(3, 3)});
    OrvaneTesting::writeStandInSet(dir / "adf", set);
    OrvaneTesting::writeText(dir / "adf" / "Caf\xC3\xA9.adf", "not an ADF");
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::classic);
    Logged logged;
    FullBuildContext context(settings, logged.log());
    context.effectiveADFDir = dir / "adf";
    stepNamed("os-install-staging")->run(context);

    EXPECT_EQ(context.detectedWBVersion, "3.2.2");
    ASSERT_TRUE(context.workbenchADF);
    EXPECT_EQ(context.workbenchADF->filename(), "Workbench3.2.adf");
    EXPECT_EQ(context.resolvedADFVersion, (std::vector<int>{3, 2, 2}));
    for (const char* path : {"C/Dir", "Libs/workbench.library", "S/Startup-Sequence", "System/Workbench",
                             "Prefs/Presets/Backdrops"})
        EXPECT_TRUE(context.systemTree->exists(path)) << path << "\n" << logged.text();
    EXPECT_TRUE(context.stockDrawerIcons.count("prefs"));
    EXPECT_TRUE(logged.has("==> Sanitizing non-ASCII filenames in SYS_HOST for FFS compatibility"));
    EXPECT_EQ(context.systemTree->readFile("Tools/Resume"), Bytes(3, 1));
    EXPECT_EQ(context.systemTree->readFile("Tools/Resume_1"), Bytes(3, 2));
    EXPECT_EQ(context.systemTree->readFile("Grue/Notiz"), Bytes(3, 3));
    EXPECT_TRUE(logged.has("==> Filename sanitize: 2 renamed, 0 removed")) << logged.text();
    context.removeStage();
}

TEST(StepsOSStaging, MediaThatGiveNoSystemFailTheStep) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    OrvaneTesting::writeText(dir / "junk" / "Workbench3.2.adf", "not an ADF");
    struct Case {
        const char* label;
        std::optional<fs::path> adfDir;
        bool is39ISO;
        NativeBuildEngineError::Kind kind;
    };
    for (const Case& c :
         {Case{"empty folder", dir / "adf", false, NativeBuildEngineError::Kind::buildFailed},
          Case{"no such folder", dir / "gone", false, NativeBuildEngineError::Kind::buildFailed},
          Case{"no ADF that opens", dir / "junk", false, NativeBuildEngineError::Kind::buildFailed},
          Case{"no source", std::nullopt, false, NativeBuildEngineError::Kind::layoutError},
          Case{"3.9 without a CD path", dir / "adf", true, NativeBuildEngineError::Kind::layoutError}}) {
        Logged logged;
        FullBuildContext context(fullSettings(dir.path(), TargetPlatform::emulator), logged.log());
        context.effectiveADFDir = c.adfDir;
        context.is39ISO = c.is39ISO;
        const auto error = nativeErrorOf([&] { stepNamed("os-install-staging")->run(context); });
        EXPECT_EQ(error.kind(), c.kind) << c.label << ": " << error.what();
        if (c.kind == NativeBuildEngineError::Kind::layoutError)
            EXPECT_STREQ(error.what(),
                         "Native build engine: layout error: OS install requires an ADF directory or a "
                         "CD ISO");
        context.removeStage();
    }
}

// A disk is what the one classifier takes it for: a Workbench, Update or Locale disk the user
// renamed is known by its volume name, and the plan unpacks it in that role and takes the system
// from the Workbench disk. Known by its label alone, none of them replaces a file.
TEST(StepsOSStaging, RenamedInstallDisksKeepTheRoleTheirVolumeGives) {
    TempDir dir;
    const fs::path adf = dir / "adf";
    fs::create_directories(adf);
    OrvaneTesting::makeAdf(adf / "Disk1.adf", "Workbench3.2", {{"C/Dir", Bytes(10, 1)}});
    OrvaneTesting::makeAdf(adf / "Disk2.adf", "Update3.2.2", {{"C/Dir", Bytes(10, 2)}});
    OrvaneTesting::makeAdf(adf / "Mine.adf", "Locale", {{"Catalogs/x", Bytes(10, 3)}});
    OrvaneTesting::makeAdf(adf / "Install3.2.adf", "Install3.2", {{"Libs/x.library", Bytes(10, 4)}});
    const CatalogueRestored restore;
    InstallMediaCatalog::setShared(InstallMediaCatalog{});

    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::classic);
    settings.installMediaVersion = "3.2";
    const auto plan = ExtractionPlanBuilder::build(adf, settings, false);
    EXPECT_EQ(namesOfPaths(plan.base), (std::vector<std::string>{"Disk1.adf", "Install3.2.adf"}));
    EXPECT_EQ(namesOfPaths(plan.patch), (std::vector<std::string>{"Disk2.adf"}));
    EXPECT_EQ(namesOfPaths(plan.locale), (std::vector<std::string>{"Mine.adf"}));
    EXPECT_TRUE(plan.replacing.empty());
    EXPECT_EQ(namesOfPaths(plan.addingOnly),
              (std::vector<std::string>{"Disk1.adf", "Disk2.adf", "Mine.adf"}));
    EXPECT_EQ(plan.workbenchADF, adf / "Disk1.adf");
    EXPECT_EQ(namesOfPaths(plan.extractionOrder()),
              (std::vector<std::string>{"Disk1.adf", "Install3.2.adf", "Mine.adf", "Disk2.adf"}));
}
