/*
 * Checks which Modules disk the classic step picks, what it puts on the image and what it reports
 * when something fails. The choice is tested on names alone, with chooseModulesADF given paths
 * that need no file behind them. The installation tests run ModulesStep::install on a fresh image
 * with disks written by makeAdf, then look at the log lines, the boot volume and the outcome
 * account, whose left-out entries keep a build from counting as complete. The last test covers
 * when the step runs at all.
 */
#include <gtest/gtest.h>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/steps/system/ModulesStep.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "buildkit/tests/OSStagingTestSupport.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/MakeAdf.hpp"

using namespace BuildKit;
using namespace DiskKit;
using namespace OrvaneTesting;
using namespace OSStagingTestSupport;
using NativeCoreTestSupport::ScopedTemporaryDirectory;

namespace {

std::vector<fs::path> urls(const std::vector<std::string>& names) {
    std::vector<fs::path> out;
    for (const auto& name : names)
        out.push_back(fs::path("/adfs") / name);
    return out;
}

// What the build's record names as left out.
std::vector<std::string> leftOutNames(FullBuildContext& context) {
    std::vector<std::string> names;
    for (const auto& item : context.outcome.account().leftOut)
        names.push_back(item.name);
    return names;
}

} // namespace

TEST(OSStagingModules, ChoosesTheModulesDiskForModelAndRelease) {
    struct Case {
        std::optional<std::string> machine;
        std::optional<std::string> detected;
        std::vector<std::string> folder;
        std::optional<std::string> chosen;
    };
    // The chosen name keeps the spelling it has in the folder, so modulesa1200_3.2.ADF is found
    // and given back as it stands. In the last row one file has a Modules name with another ending
    // and the other is a Workbench disk; neither counts, so nothing is chosen.
    const std::vector<Case> cases = {
        // The update disk raises the label 3.2 to 3.2.2, test (a).
        {"a1200",
         "3.2",
         {"ModulesA1200_3.2.adf", "ModulesA1200_3.2.2.adf", "Update3.2.2.adf"},
         "ModulesA1200_3.2.2.adf"},
        // A hotfix disk is an Update disk to the plan, and raises the label as one.
        {"a1200",
         "3.2",
         {"Hotfix3.2.2.adf", "ModulesA1200_3.2.adf", "ModulesA1200_3.2.2.adf"},
         "ModulesA1200_3.2.2.adf"},
        // UpdateDisk.adf leaves the label alone: (b) on "modulesa1200_3.2".
        {"A1200", std::nullopt, {"ModulesA1200_3.2.1.adf", "UpdateDisk.adf"}, "ModulesA1200_3.2.1.adf"},
        {"A4000", "3.2", {"ModulesA4000T_3.2.adf"}, "ModulesA4000T_3.2.adf"},                           // (d)
        {"A500", "3.2", {"ModulesA600_3.2.adf", "ModulesA4000T_3.2.adf"}, "ModulesA4000T_3.2.adf"},     // (e)
        {"Amiga 9000", "3.2", {"ModulesA1200_3.1.adf", "ModulesA500_3.2.adf"}, "ModulesA1200_3.1.adf"}, // (c)
        {std::nullopt, "3.2", {"modulesa1200_3.2.ADF"}, "modulesa1200_3.2.ADF"},
        {"CD32", "3.2", {"ModulesCD32_3.2.txt", "Workbench3.2.adf"}, std::nullopt},
    };
    for (const auto& c : cases) {
        ModulesStep::Inputs inputs;
        inputs.classicMachine = c.machine;
        inputs.detectedWBVersion = c.detected;
        const auto chosen = ModulesStep::chooseModulesADF(urls(c.folder), inputs);
        // Compared as optionals, so that no choice is a result of its own and not an empty name.
        EXPECT_EQ(chosen ? std::optional(chosen->filename().string()) : std::nullopt, c.chosen)
            << c.machine.value_or("<none>");
    }
    // The model is put in upper case, a4000t giving A4000T, and without a machine the name falls
    // back to the A1200.
    EXPECT_EQ(ModulesStep::modulesADFName("a4000t"), "ModulesA4000T");
    EXPECT_EQ(ModulesStep::modulesADFName(std::nullopt), "ModulesA1200");
    // The build's release narrows the folder first.
    ModulesStep::Inputs narrowed;
    // With 3.1 set, the 3.2 disk is out although it is listed first.
    narrowed.resolvedADFVersion = ADFVersionOrder::Version{3, 1};
    EXPECT_EQ(ModulesStep::chooseModulesADF(urls({"ModulesA1200_3.2.adf", "ModulesA1200_3.1.adf"}), narrowed)
                  ->filename(),
              "ModulesA1200_3.1.adf");
}

TEST(OSStagingModules, InstallsTheModulesOnTheBootPartitionWithTheirProtection) {
    StepHarness::StepImage image(TargetPlatform::classic);
    const fs::path dir = image.dir.path();
    fs::create_directories(dir / "adfs");
    // The update disk is written along with the Modules disks because it raises the label from 3.2
    // to 3.2.2, and that decides which of them is taken.
    for (const auto& disk : standIn32Set())
        if (disk.fileName.starts_with("Modules") || disk.fileName == "Update3.2.2.adf")
            makeAdf(dir / "adfs" / disk.fileName, disk.volumeName, disk.files);
    ModulesStep::Inputs inputs{dir / "adfs", std::nullopt, "3.2", dir / "stage", "DH0", "A1200"};
    ModulesStep::install(inputs, image.context());
    // The whole log is compared, so an added or reordered line fails too. Eight files are counted,
    // but just two have a line of their own.
    EXPECT_EQ(image.logged.lines,
              (std::vector<std::string>{"==> Classic: Extracting Modules ADF: ModulesA1200_3.2.2.adf",
                                        "==> Classic: Installed exec.library from Modules ADF",
                                        "==> Classic: Installed scsi.device from Modules ADF",
                                        "==> Classic: Installed 8 module files from Modules ADF"}));
    EXPECT_TRUE(image.context().outcome.account().complete());
    image.context().sessions.flushAll();
    auto& volume = image.boot();
    const auto exec = volume.readFile("Libs/exec.library");
    // Looks for the version text in the bytes, since the presence of a file with this name would
    // not tell which build of the library arrived.
    EXPECT_NE(std::string(exec.begin(), exec.end()).find("exec.library 47.3"), std::string::npos);
    for (const auto& entry : volume.listEntries("C"))
        if (entry.name == "LoadModule")
            EXPECT_EQ(entry.protection, 0x20u);
    EXPECT_EQ(volume.listEntries("C").size(), 1u);
    // The extraction folder is gone; nothing else was left in the stage.
    EXPECT_TRUE(fs::is_empty(dir / "stage"));
}

// A Modules disk that cannot be opened, or a module that does not reach the image, leaves the
// system without what a sub-V47 ROM boots from: it is named as left out, so the build cannot end
// as complete. A set without a Modules disk (releases before 3.2 have none) is information.
TEST(OSStagingModules, LowerCaseFoldersOnTheDiskAndWhatFailsIsNamedAsLeftOut) {
    OrvaneTesting::TempDir dir;
    fs::create_directories(dir / "adfs");
    makeAdf(dir / "adfs/ModulesA1200_3.2.adf", "Modules",
            {{"libs/a1200/exec.library", Bytes{'e'}},
             {"l/system-startup", Bytes{'s'}},
             {"devs/a1200/keyboard.device", Bytes{'k'}}});
    {
        // Each block has an image of its own, so log lines and left-out entries do not add up from
        // one run to the next.
        StepHarness::StepImage image(TargetPlatform::classic);
        ModulesStep::install({dir / "adfs", std::nullopt, std::nullopt, dir / "stage", "DH0", "A1200"},
                             image.context());
        // Rows 1 and 2 name the same file on a host that ignores case; it is copied (and counted) twice.
        EXPECT_EQ(image.logged.lines.back(), "==> Classic: Installed 3 module files from Modules ADF")
            << image.logged.text();
        EXPECT_EQ(image.boot().readFile("Libs/exec.library"), Bytes{'e'});
        EXPECT_TRUE(image.context().outcome.account().complete());
    }
    {
        StepHarness::StepImage noPartition(TargetPlatform::classic);
        ModulesStep::install({dir / "adfs", std::nullopt, std::nullopt, dir / "stage", "DH9", "A1200"},
                             noPartition.context());
        // The disk opens and unpacks, but there is no DH9 to copy to. install does not stop at the
        // first failed copy: it goes on to its closing line, with a count of 0.
        EXPECT_TRUE(noPartition.logged.has("  -> WARN: module copy failed: Libs/exec.library"));
        EXPECT_EQ(noPartition.logged.lines.back(), "==> Classic: Installed 0 module files from Modules ADF");
        // The record folds names that differ only in case into one.
        EXPECT_EQ(leftOutNames(noPartition.context()),
                  (std::vector<std::string>{"L/System-startup", "Libs/exec.library"}));
    }
    {
        // The name is right and the content is not, so the file passes the choice by name and
        // fails on opening. What is recorded as left out is then the disk itself and not its
        // modules.
        writeText(dir / "broken/ModulesA1200_3.2.adf", "not a floppy");
        StepHarness::StepImage broken(TargetPlatform::classic);
        ModulesStep::install({dir / "broken", std::nullopt, std::nullopt, dir / "stage", "DH0", "A1200"},
                             broken.context());
        EXPECT_EQ(broken.logged.lines.back(), "==> WARN: Classic: failed to open Modules ADF");
        EXPECT_EQ(leftOutNames(broken.context()), std::vector<std::string>{"ModulesA1200_3.2.adf"});
    }
    {
        StepHarness::StepImage none(TargetPlatform::classic);
        // A folder that does not exist is treated like one without a Modules disk: a single
        // warning, no left-out entry, and the build stays complete. The machine A500 comes back in
        // the warning as ModulesA500.
        ModulesStep::install({dir / "missing", std::nullopt, std::nullopt, dir / "stage", "DH0", "A500"},
                             none.context());
        EXPECT_EQ(none.logged.lines,
                  (std::vector<std::string>{
                      "==> WARN: Classic: no Modules ADF found for ModulesA500 — sub-V47 boot may fail"}));
        EXPECT_TRUE(none.context().outcome.account().complete());
    }
    // All four runs shared this stage, those that failed included, and none may leave its
    // extraction folder behind.
    EXPECT_TRUE(fs::is_empty(dir / "stage"));
}

TEST(OSStagingModules, RunsOnlyForClassicBuildsWithAnADFFolder) {
    TempDir dir;
    ScopedTemporaryDirectory temporary(dir / "tmp");
    const ModulesStep step;
    EXPECT_EQ(step.name(), "classic-modules");
    for (const auto target : {TargetPlatform::classic, TargetPlatform::pistorm, TargetPlatform::emulator}) {
        FullBuildContext context(EngineTestSupport::fullSettings(dir.path(), target),
                                 [](const std::string&) {});
        context.effectiveADFDir = dir / "adf";
        // Platform and folder are both needed: with the folder set just the classic target passes,
        // and once it is reset below the classic target is refused as well.
        EXPECT_EQ(step.shouldRun(context), target == TargetPlatform::classic);
        EXPECT_EQ(step.isApplicable(context), target == TargetPlatform::classic);
        context.effectiveADFDir.reset();
        EXPECT_FALSE(step.shouldRun(context));
        context.removeStage();
    }
}
