/*
 * Runs the whole staging sequence over small made-up disk images and checks the system tree that
 * comes out. standInPlan sorts a folder of ADFs into an ExtractionPlan; runStagingSequence then
 * takes that plan with either a FullBuildContext, whose systemTree is laid out on the host for
 * inspection, or hand-filled StagingInputs over a host folder. Each test works in a TempDir of its
 * own, so no files pass between tests. The context runs end with removeStage, and the temporary
 * folder has to be empty after it.
 */
#include <gtest/gtest.h>

#include <stop_token>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/InstallDiskRecognition.hpp"
#include "buildkit/steps/system/OSInstallStagingContext.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "buildkit/tests/OSStagingTestSupport.hpp"
#include "testing/HandMadeAdf.hpp"
#include "testing/MakeAdf.hpp"

using namespace BuildKit;
using namespace BuildKit::OSInstallStaging;
using namespace OrvaneTesting;
using namespace OSStagingTestSupport;
using NativeCoreTestSupport::ScopedTemporaryDirectory;

namespace {

// The plan the os-install-staging step makes of the stand-in 3.2 set: on the classic target the
// Modules disks are left out and only update disks are patches.
ExtractionPlan standInPlan(const fs::path& adfs, bool classic) {
    ExtractionPlan plan;
    plan.classicOrder = classic;
    for (const auto& adf : files(".adf", {fs::directory_iterator(adfs), fs::directory_iterator()})) {
        const std::string name = adf.filename().string();
        const auto role = InstallDiskRecognition::role(name);
        // Skipped before plan.all is touched, so on the classic target a Modules disk lands in no
        // list at all, replacing included.
        if (classic && role == InstallDiskRecognition::Role::modules)
            continue;
        plan.all.push_back(adf);
        // The array order has to match the numbers unpackGroup returns: 0 is base, 1 patch, 2
        // locale, 3 icon4 and 4 iconGlow. It holds pointers, so the push lands in the plan's own
        // lists and not in copies.
        std::vector<fs::path>* lists[] = {&plan.base, &plan.patch, &plan.locale, &plan.icon4, &plan.iconGlow};
        lists[InstallDiskRecognition::unpackGroup(role, classic)]->push_back(adf);
        // The Update disk and the A1200's Modules disks replace what the disks before them put.
        if (role == InstallDiskRecognition::Role::update || lowercased(name).starts_with("modulesa1200_"))
            plan.replacing.push_back(adf);
    }
    // Assigned after the loop, since any earlier iconGlow would still be incomplete.
    plan.selectedIconSet = plan.iconGlow;
    // There is no break, so the last matching disk in extraction order is the one kept.
    for (const auto& adf : plan.extractionOrder())
        if (lowercased(adf.filename().string()).starts_with("workbench"))
            plan.workbenchADF = adf;
    return plan;
}

std::map<std::string, std::string> outsideSnapshot(const fs::path& root) {
    return treeListing(root);
}

} // namespace

TEST(OSStagingSequence, StandIn32SetOnClassicAndPiStormEndToEnd) {
    TempDir dir;
    writeStandInSet(dir / "adfs", standIn32Set());
    writeTree(dir / "assets", {{"AmigaFiles/L/fat95", "fat95"}});
    for (const auto target : {TargetPlatform::classic, TargetPlatform::pistorm}) {
        const bool classic = target == TargetPlatform::classic;
        SCOPED_TRACE(classic ? "classic" : "PiStorm");
        // Declared before the context and therefore destroyed after it. Each target has its own
        // folder, so the emptiness check at the end of one pass cannot be upset by the other.
        ScopedTemporaryDirectory temporary(dir / (classic ? "tmp-classic" : "tmp-pistorm"));
        auto settings = EngineTestSupport::fullSettings(dir.path(), target);
        settings.assetsRootPath = (dir / "assets").string();
        settings.hasFloppy = classic;
        Logged logged;
        FullBuildContext context(settings, logged.log());
        context.effectiveADFDir = dir / "adfs";
        context.refreshOS32Media();
        runStagingSequence(context, standInPlan(dir / "adfs", classic));
        const auto sys = onHost(*context.systemTree, dir / (classic ? "staged-classic" : "staged-pistorm"));

        // The version comes from the Update disk, while Workbench3.2.adf stays the disk recorded
        // as workbenchADF; the log line has to name both.
        EXPECT_EQ(context.detectedWBVersion, "3.2.2");
        EXPECT_EQ(context.workbenchADF, dir / "adfs/Workbench3.2.adf");
        EXPECT_TRUE(logged.has("==> Workbench version detected: 3.2.2 (from Workbench3.2.adf, updated by "
                               "Update3.2.2.adf)"))
            << logged.text();
        for (const char* path :
             {"System/CLI", "System/Shell", "System/Format", "Prefs/Font", "L/FastFileSystem",
              "Tools/HDToolBox", "Fonts/topaz.font", "Fonts/topaz/8", "Devs/Keymaps/d", "Devs/Keymaps/gb",
              "Prefs/Env-Archive/Sys/def_text.info", "Prefs/Env-Archive/deficons.prefs", "System/Installer",
              "L/fat95", "Libs/asl.library", "Locale/Catalogs/deutsch/Sys/workbench.catalog"})
            EXPECT_TRUE(fs::is_regular_file(sys / path)) << path;
        // The restore puts the Workbench disk's program back over the update's.
        EXPECT_NE(readText(sys / "System/Workbench").find("47.1"), std::string::npos);
        EXPECT_NE(readText(sys / "Libs/workbench.library").find("47.33"), std::string::npos);
        EXPECT_EQ(readText(sys / "Prefs/Env-Archive/HAS_FLOPPY"), classic ? "TRUE\n" : "FALSE\n");
        EXPECT_EQ(fs::exists(sys / "Devs/Keymaps/f"), classic); // Storage/Keymaps only without FAT
        EXPECT_EQ(fs::exists(sys / "WBStartup/Disabled/ClickToFront"), true);
        // symlink_status does not follow links, so a dangling link left under one of these names
        // still counts as present and fails the test. Asking exists of the path itself would
        // report it as gone.
        for (const char* gone :
             {"Install", "HDTools", "ReadMe", "CLI", "Keymaps", "DefIcons", "Env-Archive", "IconUpdate",
              "Tools/IconUpdate", "background_PAL.png", "lha_68k", "topaz.font"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(sys / gone))) << gone;
        EXPECT_EQ(fs::exists(sys / "Monitors"), !classic);
        // The context and the ScopedTemporaryDirectory are both still alive at the next check, so
        // the folder has to be emptied by removeStage and not by a destructor.
        context.removeStage();
        EXPECT_TRUE(fs::is_empty(dir / (classic ? "tmp-classic" : "tmp-pistorm")));
    }
}

TEST(OSStagingSequence, FailedAndCancelledRunsLeaveNothingAfterRemoveStage) {
    TempDir dir;
    // Plain text is no disk image. The patch disk below is well formed, so the exception has to
    // come from this base disk.
    writeText(dir / "adfs/Workbench3.2.adf", "damaged");
    makeAdf(dir / "adfs/Update3.2.2.adf", "Update", {{"C/Version", Bytes{'v'}}});
    ScopedTemporaryDirectory temporary(dir / "tmp");
    {
        FullBuildContext context(EngineTestSupport::fullSettings(dir.path(), TargetPlatform::pistorm),
                                 [](const std::string&) {});
        context.effectiveADFDir = dir / "adfs";
        ExtractionPlan plan;
        plan.base = {dir / "adfs/Workbench3.2.adf"};
        plan.patch = {dir / "adfs/Update3.2.2.adf"};
        EXPECT_THROW(runStagingSequence(context, plan), NativeBuildEngineError);
        context.removeStage();
    }
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    {
        std::stop_source stop;
        // The token shares its state with stop, so a request made after construction still reaches
        // this context.
        FullBuildContext context(
            EngineTestSupport::fullSettings(dir.path(), TargetPlatform::classic), [](const std::string&) {},
            stop.get_token());
        ExtractionPlan plan;
        plan.patch = {dir / "adfs/Update3.2.2.adf"};
        // This run has to pass with the same plan and context, which ties the later BuildCancelled
        // to the stop request and not to the disk.
        runStagingSequence(context, plan);
        EXPECT_TRUE(context.systemTree->isFile("C/Version"));
        stop.request_stop();
        EXPECT_THROW(runStagingSequence(context, plan), BuildCancelled);
        context.removeStage();
    }
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST(OSStagingSequence, HostileDisksAndPlantedLinksChangeNothingOutside) {
    TempDir dir;
    writeStandInSet(dir / "adfs", standIn32Set());
    // A hostile Install disk: root entries named ".." and "a/b".
    makeAdf(dir / "adfs/Install3.2.adf", "Install3.2",
            {{"dotdot/canary", Bytes{'x'}}, {"slash", Bytes{'y'}}, {"HDTools", Bytes{'h'}}});
    // A slash in a makeAdf path separates drawers, so the entry a/b is first made under a plain
    // name and renamed in the finished image.
    renameAdfRootEntry(dir / "adfs/Install3.2.adf", "dotdot", "..");
    renameAdfRootEntry(dir / "adfs/Install3.2.adf", "slash", "a/b");
    // What a link-following staging would change: an icon it would make borderless, a .Z file it
    // would decompress, a drawer it would empty.
    writeTree(dir / "outside", {{"canary", "do not touch"}, {"Sub/Readme", "x"}});
    writeFile(dir / "outside/Sub/inner.info", standInIcon(true));
    writeFile(dir / "outside/evil.Z", unixCompress(Bytes(100, 'z')));
    // Both snapshots are taken before the first run and every pass is held against them, so a
    // change made by the classic pass cannot become the baseline for the next.
    const auto before = outsideSnapshot(dir.path() / "outside");
    const auto adfsBefore = outsideSnapshot(dir.path() / "adfs");
    const auto sys = dir / "stage/sys-host";
    fs::create_directories(sys);
    // The target comes first and the link second: each of these names inside the staging folder
    // leads out to the same outside folder.
    for (const char* name : {"Install", "Fonts", "System", "WBStartup", "Keymaps", "DefIcons", "Env-Archive",
                             "HDSetup", "Storage", "Libs"})
        fs::create_directory_symlink(dir / "outside", sys / name);
    fs::create_directories(sys / "Devs");
    // Devs itself is a real folder, so this link is met one level down, and it leads to a file
    // where a drawer is wanted.
    fs::create_symlink(dir / "outside/canary", sys / "Devs/Keymaps");
    fs::create_symlink(dir / "outside/Sub/inner.info", sys / "Prefs.info");
    // The links are planted once and both passes share sys, so the PiStorm pass also works over
    // whatever the classic pass left.
    for (const bool classic : {true, false}) {
        StagingInputs inputs;
        // inputs.system holds only the address of this object, so it must live until
        // runStagingSequence returns.
        const ConfinedFolder staged(sys);
        inputs.system = &staged;
        inputs.stageDir = dir / "stage";
        // This folder is not created in the test, so the sequence also has to get through without
        // any assets.
        inputs.assetsRoot = dir / "assets";
        inputs.isClassic = classic;
        inputs.isPiStorm = !classic;
        inputs.hasFatRoot = !classic;
        inputs.isOS32Media = true;
        Logged logged;
        runStagingSequence(inputs, standInPlan(dir / "adfs", classic), logged.log());
        EXPECT_EQ(outsideSnapshot(dir.path() / "outside"), before) << logged.text();
        EXPECT_EQ(outsideSnapshot(dir.path() / "adfs"), adfsBefore);
        EXPECT_EQ(readText(dir / "outside/canary"), "do not touch");
        // The entry named .. has to arrive as _.. and a/b as a_b. Each stays a single name inside
        // sys; taken literally, the first would put canary one folder up.
        EXPECT_TRUE(fs::is_regular_file(sys / "_../canary"));
        EXPECT_TRUE(fs::is_regular_file(sys / "a_b"));
    }
    // Only the staging folder holds what the run made.
    EXPECT_EQ(entryNames(dir.path()), (std::set<std::string>{"adfs", "outside", "stage"}));
}
