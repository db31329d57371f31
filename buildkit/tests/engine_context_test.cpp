// The shared context of a full build: card geometry, boot partition, staging folder and the
// questions steps ask of it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "buildkit/model/MemoryTemporaryDirectory.hpp"
#include "buildkit/nativecore/MemoryStagedTree.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "testing/ScopedEnvironment.hpp"

using namespace BuildKit;
using namespace EngineTestSupport;
using namespace NativeCoreTestSupport;
using OrvaneTesting::TempDir;

using OrvaneTesting::ScopedEnvironment;

// Each context is built inside one scratch temporary folder and gives its stage back through
// removeStage, so the last check, that the folder is empty, covers all four builds at once.
TEST(EngineContext, CardGeometryFollowsTheFatSize) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    struct Case {
        int64_t fatMiB;
        uint32_t fatSectors;
        uint32_t rdbLBA;
    };
    // The three sizes cover a default, a minimum and a value kept as given. The partition table
    // lands one sector past the FAT size in 512-byte sectors: 0 becomes 1024 MiB (1024 * 2048 + 1
    // = 2097153), 100 is raised to 256 MiB (524289), and 257 stays 257 (526337). The FAT's own
    // sectors are that position less the 2048 in front of it, so 524289 - 2048 = 522241.
    for (const Case c : {Case{0, 2095105, 2097153}, Case{100, 522241, 524289}, Case{257, 524289, 526337}}) {
        BuildSettings settings = fullSettings(dir.path(), TargetPlatform::pistorm);
        settings.fatMiB = c.fatMiB;
        FullBuildContext context(settings, [](const std::string&) {});
        // Has to be an ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(context.pistormGeometry);
        EXPECT_EQ(context.pistormGeometry->fatLBA, 2048u);
        EXPECT_EQ(context.pistormGeometry->fatSectors, c.fatSectors) << c.fatMiB;
        EXPECT_EQ(context.pistormGeometry->rdbLBA, c.rdbLBA) << c.fatMiB;
        EXPECT_EQ(context.pistormGeometry->fatVolumeLabel, "EMU68BOOT");
        EXPECT_TRUE(context.hasFatRoot);
        context.removeStage();
    }
    FullBuildContext emulator(fullSettings(dir.path(), TargetPlatform::emulator), [](const std::string&) {});
    EXPECT_FALSE(emulator.pistormGeometry);
    EXPECT_FALSE(emulator.hasFatRoot);
    EXPECT_EQ(emulator.bootPart, "DH0");
    emulator.removeStage();
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST(EngineContext, LayoutsItCannotBuildAreRefusedBeforeAnythingIsMade) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    const std::vector<std::pair<const char*, std::function<void(BuildSettings&)>>> cases = {
        {"FAT beyond 32-bit sectors",
         [](BuildSettings& s) {
             // 2097152 MiB * 2048 sectors is exactly 2^32, one more than a 32-bit sector count can
             // hold. The card is enlarged to 4 TiB along with it, so that the FAT still fits on
             // the card and only the sector count is at fault.
             s.fatMiB = 2097152;
             s.totalBytes = 4LL << 40;
         }},
        {"card smaller than its FAT partition", [](BuildSettings& s) { s.totalBytes = 512LL << 20; }},
        {"exchange as large as the card", [](BuildSettings& s) { s.exchangeMiB = 2048; }},
        {"only the boot menu is bootable",
         [](BuildSettings& s) {
             // The sixth field is the bootable flag: 1 on BOOTMENU and 0 on DH0. With the boot
             // menu's own partition set aside, none is left to start the system from.
             s.partitionArgs =
                 partitionArgs({"BOOTMENU:BootMenu:16:Ffs:512:1:0", "DH0:W:remaining:Pfs3:512:0:0"});
             s.bootMenu = BootMenuPlan{};
         }},
        {"the bootable partition is filled from another image",
         [](BuildSettings& s) {
             s.partitionArgs = partitionArgs({"DH0:S:256:Ffs:512:1:0", "DH1:W:remaining:Pfs3:512:0:0"});
             s.bootMenu = BootMenuPlan{};
             // DH0 is the one partition flagged bootable here, and this mapping hands its content
             // to another image.
             s.partitionContentMappings = {{"DH0", "/x/other.hdf", "DH0", std::nullopt}};
         }},
    };
    for (const auto& [label, change] : cases) {
        // Settings are made afresh for each case, so one case's change cannot cause the refusal
        // expected of the next.
        BuildSettings settings = fullSettings(dir.path(), TargetPlatform::pistorm);
        change(settings);
        // The constructor itself has to throw, so the context is made inside the callable and no
        // stage path is at hand to clean up afterwards.
        const auto error =
            nativeErrorOf([&] { FullBuildContext context(settings, [](const std::string&) {}); });
        EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::layoutError) << label << ": " << error.what();
    }
    // Checked once after all the cases: a stage left behind by any refused layout would still be
    // here.
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    EXPECT_FALSE(fs::exists(dir / "out.hdf"));
}

TEST(EngineContext, TheStagingFolderIsPrivateAndNamedForTheBuild) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    ::umask(022);
    FullBuildContext context(fullSettings(dir.path(), TargetPlatform::emulator), [](const std::string&) {});
    EXPECT_EQ(context.stageDir.parent_path(), dir / "tmp");
    EXPECT_TRUE(context.stageDir.filename().string().starts_with("orvane-native-stage-"));
    EXPECT_EQ(context.stageDir.filename().string().size(), std::string("orvane-native-stage-").size() + 36);
    struct stat info {};
    ASSERT_EQ(::stat(context.stageDir.c_str(), &info), 0);
    // Under the umask of 022 set above, a folder made with the usual 0777 would come out as 0755.
    // Seeing 0700 shows that group and others are shut out whatever the umask allows.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(context.backdropStash, context.stageDir / "backdrop-stash");
    // With a file in it, removeStage has to delete a filled tree and not just an empty folder.
    OrvaneTesting::writeText(context.sysHost / "C" / "Dir", "x");
    context.removeStage();
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

// The system's files are unpacked, merged and deleted again within the build: held in memory
// they are never made on this computer at all. Where memory could not spare what the inputs could
// unpack to, they are put together in the stage, which the build removes.
TEST(EngineContext, TheSystemsFilesArePutTogetherInMemoryWhenItHasRoom) {
    if (!BuildKit::availableMemory())
        GTEST_SKIP() << "this computer does not tell the memory it has available";
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    fs::create_directories(dir / "adf");
    struct Case {
        const char* label;
        int64_t floppyBytes;
        bool onDiskForTest;
        bool inMemory;
    };
    for (const Case c : {Case{"a floppy", 901120, false, true},
                         Case{"inputs that could fill the memory", int64_t(1) << 42, false, false},
                         Case{"a floppy, staged on disk for a test", 901120, true, false}}) {
        SCOPED_TRACE(c.label);
        BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
        settings.adfDirPath = (dir / "adf").string();
        // The image is grown without writing data, so even the 4 TiB case (1 << 42) needs next to
        // no disk space while its reported size still counts.
        fs::resize_file(dir.sparseImage("adf/Workbench3.2.adf", 0), c.floppyBytes);
        // This switch outlives the context, so it is set just before the constructor, which makes
        // the choice, and put back straight after so that later cases and tests are not affected.
        stageSystemOnDiskForTest(c.onDiskForTest);
        FullBuildContext context(settings, [](const std::string&) {});
        stageSystemOnDiskForTest(false);
        const StagedTree& sys = *context.systemTree;
        ASSERT_TRUE(sys.makeDirectories("C"));
        ASSERT_TRUE(sys.writeFile("C/Dir", DiskKit::Bytes{'x'}));
        EXPECT_EQ(fs::exists(context.sysHost / "C" / "Dir"), !c.inMemory);
        EXPECT_EQ(dynamic_cast<const MemoryStagedTree*>(&sys) != nullptr, c.inMemory);
        // The path is the same in both modes; in memory it is only a name, with no C/Dir beneath
        // it.
        EXPECT_EQ(context.sysHost, context.stageDir / "sys-host");
        context.removeStage();
        // The tree is still owned by the context here, so it can be asked after the stage has
        // gone. Removing the stage must empty the memory tree too, not only the folder on disk.
        EXPECT_TRUE(sys.list("").empty());
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

TEST(EngineContext, ScriptVersionAndInstallMediaFamily) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
    settings.appVersion = "2.4";
    {
        ScopedEnvironment unset("ORVANE_APP_VERSION", std::nullopt);
        FullBuildContext context(settings, [](const std::string&) {});
        EXPECT_EQ(context.scriptVersion, "2.4");
        EXPECT_FALSE(context.isOS32Media);
        OrvaneTesting::writeText(dir / "combined" / "Workbench3.2.ADF", "x");
        // Changing the folder is followed by an explicit refresh, which looks at the media again.
        // The upper-case .ADF ending must be recognised as well.
        context.effectiveADFDir = dir / "combined";
        context.refreshOS32Media();
        EXPECT_TRUE(context.isOS32Media);
        context.removeStage();
    }
    // A variable that is set but empty still wins over appVersion, so the version expected below
    // is "" and not "2.4".
    ScopedEnvironment empty("ORVANE_APP_VERSION", "");
    struct Media {
        std::optional<std::string> iso;
        const char* adfName;
        bool os32;
    };
    // The name decides: it needs "3.2" with its dot, which "AmigaOS 32.iso" lacks, and on the
    // floppy side it must belong to an .adf, which rules out Notes3.2.txt.
    for (const Media m :
         {Media{"/cd/AmigaOS3.2CD.iso", nullptr, true}, Media{"/cd/AmigaOS 32.iso", nullptr, false},
          Media{std::nullopt, "Update3.2.2.adf", true}, Media{std::nullopt, "Workbench3.1.adf", false},
          Media{std::nullopt, "Notes3.2.txt", false}}) {
        const fs::path adf = dir / "media" / (m.adfName ? m.adfName : "none");
        // Clears the previous case's file, which could otherwise decide this one.
        fs::remove_all(dir / "media");
        if (m.adfName)
            OrvaneTesting::writeText(adf, "x");
        settings.isoPath = m.iso;
        settings.adfDirPath = m.iso ? std::nullopt : std::optional((dir / "media").string());
        FullBuildContext context(settings, [](const std::string&) {});
        EXPECT_EQ(context.scriptVersion, "");
        EXPECT_EQ(context.isOS32Media, m.os32) << m.iso.value_or(m.adfName ? m.adfName : "");
        context.removeStage();
    }
}

TEST(EngineContext, PackagesAreSelectedByListOrDownloadedArchive) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
    // Spaces around a name, letter case and empty entries must not matter.
    settings.packagesCSV = " Roadshow , a314,,";
    // An .lha archive selects the package named before its version, whatever the case of its
    // letters; a .zip selects nothing.
    OrvaneTesting::writeText(dir / "pkgs" / "Diz2UR-1.2.LHA", "x");
    OrvaneTesting::writeText(dir / "pkgs" / "rovik.zip", "x");
    settings.packagesStagingDirPath = (dir / "pkgs").string();
    FullBuildContext context(settings, [](const std::string&) {});
    for (const char* id : {"roadshow", "A314", "diz2ur"})
        EXPECT_TRUE(context.isPackageSelected(id)) << id;
    // "road" is only the start of a listed name, and "diz2ur-2" asks for more than the archive's
    // package name, so a partial match must not count.
    for (const char* id : {"rovik", "road", "diz2ur-2"})
        EXPECT_FALSE(context.isPackageSelected(id)) << id;
    context.removeStage();
}
