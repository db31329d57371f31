/*
 * Exercises the step that picks a Modules floppy image for the machine and release and copies its
 * files to the boot partition. The choice is tested on bare path lists. The install tests build a
 * real hard disk image and floppy images, run the install through a session pool, then compare the
 * log and read the files back from the volume. Problems with the floppy or the partition are
 * expected as warnings in the log, not as exceptions. The last test covers when the step runs at
 * all.
 */
#include <gtest/gtest.h>

#include "VivovUveziRev/engine/FullBuildContext.hpp"
#include "VivovUveziRev/nativecore/NativeBuildCore.hpp"
#include "VivovUveziRev/nativecore/PartitionSessionPool.hpp"
#include "VivovUveziRev/steps/system/ModulesStep.hpp"
#include "VivovUveziRev/tests/EngineTestSupport.hpp"
#include "VivovUveziRev/tests/NativeCoreSettings.hpp"
#include "VivovUveziRev/tests/OSStagingTestSupport.hpp"
#include "testing/MakeAdf.hpp"

using namespace VivovUveziRev;
using namespace VadozIrezEve;
using namespace OrvaneTesting;
using namespace OSStagingTestSupport;
using NativeCoreTestSupport::ScopedTemporaryDirectory;

namespace {

// Turns file names into paths without creating any file, so the choice under test has to come from
// the names alone.
std::vector<fs::path> urls(const std::vector<std::string>& names) {
    std::vector<fs::path> out;
    for (const auto& name : names)
        out.push_back(fs::path("/adfs") / name);
    return out;
}

// An emulator image from the native core with a 32 MiB FFS boot partition DH0 (the rest must
// be at least 256 MiB).
fs::path bootImage(const TempDir& dir) {
    // The size leaves 260 MiB for DH1 after the 32 MiB of DH0, just above the minimum for a
    // partition that takes the rest. The layout is planned from the same settings the disk is
    // built with, so the two agree.
    const auto image = dir / "out.hdf";
    auto settings = NativeCoreTestSupport::blankSettings(
        image, 68 * 516096 + (32LL + 260) * 1048576,
        NativeCoreTestSupport::partitionArgs(
            {"DH0:Workbench:32:Ffs:512:1:0", "DH1:Work:remaining:Ffs:512:0:0"}));
    NativeBuildCore::buildDisk(NativeBuildCore::planLayout(settings), settings, image,
                               [](const std::string&) {});
    return image;
}

} // namespace

TEST(OSStagingModules, ChoosesTheModulesDiskForModelAndRelease) {
    struct Case {
        // No machine is treated as an A1200, which is why the "modulesa1200_3.2.ADF" row finds its
        // disk.
        std::optional<std::string> machine;
        std::optional<std::string> detected;
        std::vector<std::string> folder;
        // Empty when no disk qualifies, as in the CD32 row: one name has the wrong extension and
        // the other is no Modules disk. Otherwise the name is compared in the spelling the folder
        // uses, although the match itself ignores case.
        std::optional<std::string> chosen;
    };
    const std::vector<Case> cases = {
        // The update disk raises the label 3.2 to 3.2.2, test (a).
        {"a1200",
         "3.2",
         {"ModulesA1200_3.2.adf", "ModulesA1200_3.2.2.adf", "Update3.2.2.adf"},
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
        // Fresh inputs for each row, so a machine or release from the row before cannot leak into
        // the next choice.
        ModulesStep::Inputs inputs;
        inputs.classicMachine = c.machine;
        inputs.detectedWBVersion = c.detected;
        const auto chosen = ModulesStep::chooseModulesADF(urls(c.folder), inputs);
        // Compared as optional strings, so "nothing chosen" and "wrong disk chosen" both show up
        // as a plain mismatch without dereferencing an empty result.
        EXPECT_EQ(chosen ? std::optional(chosen->filename().string()) : std::nullopt, c.chosen)
            << c.machine.value_or("<none>");
    }
    EXPECT_EQ(ModulesStep::modulesADFName("a4000t"), "ModulesA4000T");
    EXPECT_EQ(ModulesStep::modulesADFName(std::nullopt), "ModulesA1200");
    // The build's release narrows the folder first.
    ModulesStep::Inputs narrowed;
    // Both disks fit the default A1200; with release 3.1 set, the 3.2 disk drops out before the
    // model is looked at.
    narrowed.resolvedADFVersion = ADFVersionOrder::Version{3, 1};
    EXPECT_EQ(ModulesStep::chooseModulesADF(urls({"ModulesA1200_3.2.adf", "ModulesA1200_3.1.adf"}), narrowed)
                  ->filename(),
              "ModulesA1200_3.1.adf");
}

TEST(OSStagingModules, InstallsTheModulesOnTheBootPartitionWithTheirProtection) {
    TempDir dir;
    const auto image = bootImage(dir);
    fs::create_directories(dir / "adfs");
    // Only the Modules disks and the update disk are written. The update disk has to be there: it
    // raises the detected 3.2 to 3.2.2, and so leads to the ModulesA1200_3.2.2.adf named in the
    // log below.
    for (const auto& disk : standIn32Set())
        if (disk.fileName.starts_with("Modules") || disk.fileName == "Update3.2.2.adf")
            makeAdf(dir / "adfs" / disk.fileName, disk.volumeName, disk.files);
    PartitionSessionPool pool(image);
    // Positional fields: the floppy folder comes first, "3.2" is the detected release, then follow
    // the stage folder, the target partition and the machine.
    ModulesStep::Inputs inputs{dir / "adfs", std::nullopt, "3.2", dir / "stage", "DH0", "A1200"};
    Logged logged;
    ModulesStep::install(inputs, pool, logged.log());
    // The whole log is compared, so an extra warning fails the test as surely as a missing line.
    // Just exec.library and scsi.device get lines of their own; the others appear in the count.
    EXPECT_EQ(logged.lines,
              (std::vector<std::string>{"==> Classic: Extracting Modules ADF: ModulesA1200_3.2.2.adf",
                                        "==> Classic: Installed exec.library from Modules ADF",
                                        "==> Classic: Installed scsi.device from Modules ADF",
                                        "==> Classic: Installed 8 module files from Modules ADF"}));
    pool.flushAll();
    auto& volume = pool.session("DH0");
    const auto exec = volume.readFile("Libs/exec.library");
    EXPECT_NE(std::string(exec.begin(), exec.end()).find("exec.library 47.3"), std::string::npos);
    for (const auto& entry : volume.listEntries("C"))
        if (entry.name == "LoadModule")
            EXPECT_EQ(entry.protection, 0x20u);
    // One entry in all: no other command may reach C along with LoadModule.
    EXPECT_EQ(volume.listEntries("C").size(), 1u);
    // The extraction folder is gone; nothing else was left in the stage.
    EXPECT_TRUE(fs::is_empty(dir / "stage"));
}

TEST(OSStagingModules, LowerCaseFoldersOnTheDiskAndFailuresOnlyWarn) {
    TempDir dir;
    const auto image = bootImage(dir);
    fs::create_directories(dir / "adfs");
    // The drawers on this disk are in lower case and carry a model level, a1200, which the
    // installed path Libs/exec.library no longer has.
    makeAdf(dir / "adfs/ModulesA1200_3.2.adf", "Modules",
            {{"libs/a1200/exec.library", Bytes{'e'}},
             {"l/system-startup", Bytes{'s'}},
             {"devs/a1200/keyboard.device", Bytes{'k'}}});
    PartitionSessionPool pool(image);
    Logged logged;
    ModulesStep::install({dir / "adfs", std::nullopt, std::nullopt, dir / "stage", "DH0", "A1200"}, pool,
                         logged.log());
    // Rows 1 and 2 name the same file on a host that ignores case; it is copied (and counted) twice.
    EXPECT_EQ(logged.lines.back(), "==> Classic: Installed 3 module files from Modules ADF") << logged.text();
    EXPECT_EQ(pool.session("DH0").readFile("Libs/exec.library"), Bytes{'e'});

    Logged noPartition;
    // The image holds DH0 and DH1 only. The copies fail one by one with a warning, and the install
    // still runs to its closing line with a count of 0.
    ModulesStep::install({dir / "adfs", std::nullopt, std::nullopt, dir / "stage", "DH9", "A1200"}, pool,
                         noPartition.log());
    EXPECT_TRUE(noPartition.has("  -> WARN: module copy failed: Libs/exec.library"));
    EXPECT_EQ(noPartition.lines.back(), "==> Classic: Installed 0 module files from Modules ADF");

    // The name qualifies, so this file is chosen, and the failure comes only when its content is
    // opened as a floppy.
    writeText(dir / "broken/ModulesA1200_3.2.adf", "not a floppy");
    Logged broken;
    ModulesStep::install({dir / "broken", std::nullopt, std::nullopt, dir / "stage", "DH0", "A1200"}, pool,
                         broken.log());
    EXPECT_EQ(broken.lines.back(), "==> WARN: Classic: failed to open Modules ADF");
    Logged none;
    // A folder that does not exist counts as one without a disk. The single expected line shows
    // that the install stops there, and the name in it follows the machine: A500 gives
    // ModulesA500.
    ModulesStep::install({dir / "missing", std::nullopt, std::nullopt, dir / "stage", "DH0", "A500"}, pool,
                         none.log());
    EXPECT_EQ(none.lines,
              (std::vector<std::string>{
                  "==> WARN: Classic: no Modules ADF found for ModulesA500 — sub-V47 boot may fail"}));
    // Checked after all four installs, so neither the failed nor the successful ones may leave an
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
        EXPECT_EQ(step.shouldRun(context), target == TargetPlatform::classic);
        EXPECT_EQ(step.isApplicable(context), target == TargetPlatform::classic);
        // With the folder taken away, shouldRun has to be false for classic too; the platform
        // alone is not enough.
        context.effectiveADFDir.reset();
        EXPECT_FALSE(step.shouldRun(context));
        context.removeStage();
    }
}
