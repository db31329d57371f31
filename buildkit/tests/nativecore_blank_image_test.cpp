// The blank image engine and the disk creation it stands on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "buildkit/model/BuildOutcome.hpp"
#include "buildkit/nativecore/BlankImageNativeBuildEngine.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/tests/NativeCoreSettings.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/PartitionPeers.hpp"

using namespace BuildKit;
using namespace DiskKit;
using namespace OrvaneTesting;
using namespace NativeCoreTestSupport;
namespace fs = std::filesystem;

namespace {

// Sizes of partitions and images here are binary mebibytes, while GB below is decimal, so 4 * GB
// is 4,000,000,000 bytes and does not fill a whole number of MiB.
constexpr int64_t kBlankImageMiB = 1048576;
constexpr int64_t GB = 1000000000;

// Reads the file system headers back from the written image, so the tests check what is on disk
// and not what the log claims. The slice is the 512-byte sector at which the Amiga disk begins: 0
// for a pure RDB image, further in on a card. Types come back in the order the scan finds them,
// and callers compare whole vectors, so that order counts.
std::vector<uint32_t> registeredDosTypes(const fs::path& image, int64_t slice) {
    auto device = BlockDevice::open(image, 512, true);
    std::vector<uint32_t> types;
    for (const auto& header : RigidDiskBlock::scan(*device, slice).fileSystemHeaders)
        types.push_back(header.dosType);
    return types;
}

// A default-constructed stop token has no stop state, so a build given this one can never be asked
// to stop.
std::stop_token noStop() {
    return {};
}

} // namespace

// Every case starts from the same plain FFS settings and changes one aspect of them. The texts are
// compared whole, so rewording a decline reason in the engine has to be matched here.
TEST(BlankImageEngine, AcceptsWhatDiskCreationCanBuild) {
    TempDir dir;
    const auto adfs = adfFolder(dir / "adfs");
    const auto pfs3 = pfs3Handler(dir / "pfs3aio");
    writeText(dir / "a-file", "x");
    const auto iso = dir / "install.iso";
    // The content is no real CD image, yet the case using it is accepted: the check goes by the
    // file being there and does not read what is in it.
    writeText(iso, "cd");
    const auto ffs = partitionArgs({"DH0:Sys:512:Ffs:512:1:0", "DH1:Work:1024:Ffs:512:0:0"});
    const auto longNames = partitionArgs({"DH0:Sys:512:Ffs:512:1:0", "DH1:Work:remaining:FfsLong:512:0:0"});
    // DH1 asks for plain Ffs, but at 2048 MiB it is expected to need a FastFileSystem handler,
    // while the 1024 MiB DH1 of the first layout needs none. The size at which a partition turns
    // to long names therefore lies above 1024 MiB and no higher than 2048 MiB.
    const auto big = partitionArgs({"DH0:Sys:512:Ffs:512:1:0", "DH1:Work:2048:Ffs:512:0:0"});
    const auto withPfs3 = partitionArgs({"DH0:Sys:512:Ffs:512:1:0", "DH1:Work:remaining:Pfs3:512:0:0"});

    struct Case {
        const char* what;
        std::function<void(BuildSettings&)> change;
        // The exact reason the engine must give, or nullopt when it must accept the settings.
        std::optional<std::string> decline;
    };
    const Case cases[] = {
        {"plain FFS needs no media", [](BuildSettings&) {}, std::nullopt},
        {"classic target", [](BuildSettings& s) { s.targetPlatform = TargetPlatform::classic; },
         std::nullopt},
        {"PiStorm target", [](BuildSettings& s) { s.targetPlatform = TargetPlatform::pistorm; },
         "target is PiStorm"},
        {"not blank", [](BuildSettings& s) { s.blankAmigaPartitions = false; },
         "not a blank-partitions build"},
        {"size 0", [](BuildSettings& s) { s.totalBytes = 0; }, "image size is 0"},
        {"layout error",
         [](BuildSettings& s) { s.partitionArgs = partitionArgs({"DH0:Sys:512:Ffs:512:0:0"}); },
         "Native build engine: layout error: first partition must be bootable"},
        {"long names without media", [&](BuildSettings& s) { s.partitionArgs = longNames; },
         "no ADF folder or CD image for the FastFileSystem handler"},
        {"large FFS becomes long names", [&](BuildSettings& s) { s.partitionArgs = big; },
         "no ADF folder or CD image for the FastFileSystem handler"},
        {"ADF folder missing",
         [&](BuildSettings& s) {
             // The long-name layout has to be set along with the path: the plain layout needs no
             // handler, so a bad folder would not be what decides the answer.
             s.partitionArgs = longNames;
             s.adfDirPath = (dir / "nope").string();
         },
         "ADF folder for the FastFileSystem handler missing: " + (dir / "nope").string()},
        {"ADF folder is a file",
         [&](BuildSettings& s) {
             s.partitionArgs = longNames;
             // This path exists but is a regular file, so a bare existence check would let it
             // through. It must be reported just like a missing folder.
             s.adfDirPath = (dir / "a-file").string();
         },
         "ADF folder for the FastFileSystem handler missing: " + (dir / "a-file").string()},
        {"ADF folder",
         [&](BuildSettings& s) {
             s.partitionArgs = longNames;
             s.adfDirPath = adfs.string();
         },
         std::nullopt},
        {"CD image, as disk creation reads it",
         [&](BuildSettings& s) {
             s.partitionArgs = longNames;
             // No ADF folder is set here, so the CD image alone has to satisfy the need for a
             // handler.
             s.isoPath = iso.string();
         },
         std::nullopt},
        {"CD image missing",
         [&](BuildSettings& s) {
             s.partitionArgs = longNames;
             s.isoPath = (dir / "gone.iso").string();
         },
         "CD image for the FastFileSystem handler missing: " + (dir / "gone.iso").string()},
        {"PFS3 without handler", [&](BuildSettings& s) { s.partitionArgs = withPfs3; },
         "pfs3aio handler file missing"},
        {"PFS3 handler is a folder",
         [&](BuildSettings& s) {
             s.partitionArgs = withPfs3;
             // A folder stands where the handler file should be. The reason is the same as for no
             // path at all, so the text does not tell the two apart.
             s.pfs3AioPath = adfs.string();
         },
         "pfs3aio handler file missing"},
        {"PFS3 handler",
         [&](BuildSettings& s) {
             s.partitionArgs = withPfs3;
             s.pfs3AioPath = pfs3.string();
         },
         std::nullopt},
    };
    BlankImageNativeBuildEngine engine;
    for (const auto& c : cases) {
        // Settings are built anew for each case, because the change functions modify them in place
        // and one case would otherwise leak into the next.
        auto settings = blankSettings(dir / "out.hdf", 4 * GB, ffs);
        c.change(settings);
        EXPECT_EQ(engine.declineReason(settings), c.decline) << c.what;
        // canBuild must agree with declineReason in every case: true exactly when there is no
        // reason to decline.
        EXPECT_EQ(engine.canBuild(settings), !c.decline) << c.what;
    }
    // Asking whether a build is possible must not create the output, not even for the accepted
    // cases.
    EXPECT_FALSE(fs::exists(dir / "out.hdf"));
}

TEST(BlankImageEnginePeer, BuildsAPureRdbImageAndCopiesFoldersInNameOrder) {
    TempDir dir;
    const auto image = dir / "out" / "blank.hdf";
    auto settings =
        blankSettings(image, 600 * kBlankImageMiB,
                      partitionArgs({"DH0:Workbench:64:Ffs:512:1:0", "DH1:Work:remaining:Pfs3:512:0:5"}));
    settings.pfs3AioPath = pfs3Handler(dir / "pfs3aio").string();
    // The file b is written before the folder A, so creation order is the reverse of the name
    // order expected in the log.
    writeText(dir / "content" / "b", "bee");
    writeText(dir / "content" / "A" / "inner.txt", "inner");
    writeText(dir / "content" / ".hidden", "no");
    PartitionContentMapping folder;
    folder.partitionName = "DH1";
    folder.hostPath = (dir / "content").string();
    settings.partitionContentMappings = {folder};

    Logged logged;
    BlankImageNativeBuildEngine engine;
    ASSERT_TRUE(engine.canBuild(settings));
    EXPECT_EQ(engine.build(settings, logged.log(), noStop()), image);

    const std::vector<std::string> expected = {
        "==> [native-engine] Blank emulator HDF (629145600 bytes, 2 partitions, in-process VadozIrezEve)",
        // Whole cylinders: 64 MiB hold 130; the rest of the slice after the two of the Rigid
        // Disk Block goes to the remaining-space partition.
        "    DH0: " + std::to_string(64 * kBlankImageMiB / 516096 * 516096) + "B (Workbench, DOS3, boot=1)",
        "    DH1: " +
            std::to_string((600 * kBlankImageMiB / 516096 - 2 - 64 * kBlankImageMiB / 516096) * 516096) +
            "B (Work, PDS3, boot=0)",
        "+ [VadozIrezEve] DiskBuilder.build (2 partitions, pure-RDB)",
    };
    // Stops the test if the log is too short, since the next line takes iterators up to begin() +
    // 4 and would run past the end of a shorter one.
    ASSERT_GE(logged.lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(logged.lines.begin(), logged.lines.begin() + 4), expected);
    EXPECT_TRUE(logged.has("==> [native-engine] Copying content -> DH1")) << logged.text();
    const auto aLine =
        std::find(logged.lines.begin(), logged.lines.end(), "+ [VadozIrezEve] fs copy A \u2192 DH1");
    const auto bLine =
        std::find(logged.lines.begin(), logged.lines.end(), "+ [VadozIrezEve] fs copy b \u2192 DH1");
    // Both checks are needed. If A was never logged, aLine is end() and this comparison fails; if
    // b was never logged, bLine is end() and the comparison could still pass, which the next check
    // catches.
    EXPECT_LT(aLine, bLine);
    EXPECT_NE(bLine, logged.lines.end());
    EXPECT_EQ(logged.lines.back(), "==> [native-engine] Build complete: " + image.string());
    // The file has the full requested size, although 1219 whole cylinders cover only 629,121,024
    // of its 629,145,600 bytes. The last 24,576 bytes belong to no partition.
    EXPECT_EQ(fs::file_size(image), uint64_t(600 * kBlankImageMiB));

    auto dh1 = openAmigaVolume(image, "DH1", std::nullopt, true);
    EXPECT_EQ(dh1->readFile("A/inner.txt"), (Bytes{'i', 'n', 'n', 'e', 'r'}));
    // Names starting with a dot are left out of the copy, so reading this one must fail.
    EXPECT_THROW(dh1->readFile(".hidden"), std::exception);
    // Only the PFS3 handler is registered, although DH0 is an FFS partition: plain FFS gets no
    // header in a pure RDB image.
    EXPECT_EQ(registeredDosTypes(image, 0), std::vector<uint32_t>{NativeBuildCore::pfs3DosType});

    // An independent reader of the partition table, so a mistake shared by the kit's own writer
    // and reader would still show. Positions are in sectors, 1008 to a cylinder (516096 / 512),
    // and the end is inclusive.
    const auto parted = partedTable(image);
    EXPECT_EQ(parted.label, "amiga");
    ASSERT_EQ(parted.partitions.size(), 2u);
    EXPECT_EQ(parted.partitions[0].start, 2 * 1008) << "partitions start at cylinder 2";
    // Division comes before multiplication, which rounds down to whole cylinders: 130 * 1008 =
    // 131040 sectors, so DH0 runs from 2016 to 133055. DH1 then ends at 1219 * 1008 - 1 = 1228751.
    EXPECT_EQ(parted.partitions[0].end, 2 * 1008 + 64 * kBlankImageMiB / 516096 * 1008 - 1);
    EXPECT_EQ(parted.partitions[1].end, 600 * kBlankImageMiB / 516096 * 1008 - 1)
        << "the last reaches the last cylinder";
}

// Calls planLayout and buildDisk directly instead of the engine, because the card case has to pass
// a geometry, which the engine's build call does not take. Expected types are listed in header
// order, not partition order: in the last case PFS3 is on DH0, yet DOS7 comes first.
TEST(BlankImageEngine, RegistersOnlyTheHandlersTheLayoutNeeds) {
    TempDir dir;
    const auto adfs = adfFolder(dir / "adfs");
    const auto pfs3 = pfs3Handler(dir / "pfs3aio");
    struct Case {
        const char* what;
        std::vector<std::string> partitions;
        bool card;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"FFS only, pure RDB",
         partitionArgs({"DH0:S:64:Ffs:512:1:0", "DH1:W:remaining:FfsIntl:512:0:0"}),
         false,
         {}},
        {"FFS on a card",
         partitionArgs({"DH0:S:64:Ffs:512:1:0", "DH1:W:remaining:FfsIntl:512:0:0"}),
         true,
         {NativeBuildCore::dosType3}},
        {"non-bootable FfsDC",
         partitionArgs({"DH0:S:64:Ffs:512:1:0", "DH1:W:remaining:FfsDC:512:0:0"}),
         false,
         {NativeBuildCore::dosType7}},
        {"PFS3 with long-name FFS",
         partitionArgs({"DH0:S:64:Pfs3:512:1:0", "DH1:W:remaining:FfsLong:512:0:0"}),
         false,
         {NativeBuildCore::dosType7, NativeBuildCore::pfs3DosType}},
    };
    for (const auto& c : cases) {
        // All cases write to the same path, so each build also has to replace the headers the
        // previous one left there.
        const auto image = dir / "reg.img";
        auto settings = blankSettings(image, 1024 * kBlankImageMiB, c.partitions);
        settings.adfDirPath = adfs.string();
        settings.pfs3AioPath = pfs3.string();
        std::optional<NativeBuildCore::PiStormGeometry> geometry;
        int64_t slice = 0;
        if (c.card) {
            // In sectors: 2048 + (256 * 2048 - 2047) = 524289, which is also the third number. The
            // boot partition therefore ends right where the Amiga slice starts, and the slice
            // below must keep that same value or the scan would look in the wrong place.
            geometry = NativeBuildCore::PiStormGeometry{2048, 256 * 2048 - 2047, 256 * 2048 + 1, "EMU68BOOT"};
            slice = 256 * 2048 + 1;
        }
        // Only the room behind the slice start may be planned. On the card that is 1,073,741,824 -
        // 524289 * 512 = 805,305,856 bytes; with the whole image size, the remaining-space
        // partition would run past the end.
        const auto planned = NativeBuildCore::planLayout(settings, 1024 * kBlankImageMiB - slice * 512);
        Logged logged;
        NativeBuildCore::buildDisk(planned, settings, image, logged.log(), geometry);
        EXPECT_EQ(registeredDosTypes(image, slice), c.expected) << c.what << "\n" << logged.text();
    }
}

// DH1 is declared as plain Ffs but is large and not bootable, so it becomes DOS7. Covers a handler
// that is too old, which is refused, and one without a version, which only earns a warning.
TEST(BlankImageEngine, LongNamePartitionsNeedFastFileSystem46) {
    TempDir dir;
    const auto image = dir / "out.hdf";
    auto settings =
        blankSettings(image, 4 * GB, partitionArgs({"DH0:S:256:Ffs:512:1:0", "DH1:W:remaining:Ffs:512:0:0"}));
    BlankImageNativeBuildEngine engine;

    settings.adfDirPath = adfFolder(dir / "old", "40.1").string();
    // The engine accepts the settings even with a handler that is too old: the version is looked
    // at in build, not in canBuild.
    ASSERT_TRUE(engine.canBuild(settings));
    const auto old = nativeErrorOf([&] {
        engine.build(
            settings, [](const std::string&) {}, noStop());
    });
    EXPECT_EQ(old.kind(), NativeBuildEngineError::Kind::toolMissing);
    EXPECT_EQ(old.detail(), "FastFileSystem 46 or later for DOS\\7 (Workbench3.2.adf has version 40.1)");
    EXPECT_FALSE(fs::exists(image)) << "refused before the image is written";

    fs::create_directories(dir / "nover");
    // A handler whose version cannot be read must not stop the build; the warning names the disk
    // file it came from.
    makeAdf(dir / "nover" / "Workbench.adf", "WB", {{"L/FastFileSystem", handlerBinary("no version here")}});
    settings.adfDirPath = (dir / "nover").string();
    Logged logged;
    engine.build(settings, logged.log(), noStop());
    EXPECT_TRUE(
        logged.has("WARN: the FastFileSystem from Workbench.adf carries no version; DOS\\7 partitions need "
                   "version 46 or later"))
        << logged.text();
    // In whole cylinders: 4,000,000,000 bytes hold 7750, less 2 for the Rigid Disk Block and 520
    // for the 256 MiB of DH0, leaves 7228, or 3,730,341,888 bytes.
    const auto dh1Bytes = (4 * GB / 516096 - 2 - 256 * kBlankImageMiB / 516096) * 516096;
    EXPECT_TRUE(logged.has("==> DH1: Ffs non-bootable partition of " + std::to_string(dh1Bytes) +
                           " bytes uses long names (DOS7); it needs FastFileSystem 46 or later"));
    EXPECT_TRUE(logged.has("    DH1: " + std::to_string(dh1Bytes) + "B (W, DOS7, boot=0)"));
    EXPECT_EQ(registeredDosTypes(image, 0), std::vector<uint32_t>{NativeBuildCore::dosType7});
    // Reads the limit from the opened volume, which shows that DH1 was really formatted for long
    // names and not merely labelled DOS7 in the table.
    EXPECT_EQ(openAmigaVolume(image, "DH1", std::nullopt, true)->maxNameLength(), 109);
}

TEST(BlankImageEngine, MappingErrorsComeAfterTheDiskAndNameThePartition) {
    TempDir dir;
    const auto image = dir / "out.hdf";
    auto settings =
        blankSettings(image, 600 * kBlankImageMiB, partitionArgs({"DH0:S:remaining:Ffs:512:1:0"}));
    PartitionContentMapping unknown;
    unknown.partitionName = "DH7";
    // The folder exists, so the unknown partition name is the only thing wrong with this mapping.
    unknown.hostPath = dir.path().string();
    settings.partitionContentMappings = {unknown};
    BlankImageNativeBuildEngine engine;
    auto error = nativeErrorOf([&] {
        engine.build(
            settings, [](const std::string&) {}, noStop());
    });
    EXPECT_STREQ(error.what(),
                 "Native build engine: layout error: content mapping targets unknown partition DH7");
    // The mapping is resolved after the disk is created, so a failed build leaves the new image
    // behind.
    EXPECT_TRUE(fs::exists(image));

    settings.partitionContentMappings[0].partitionName = "DH0";
    settings.partitionContentMappings[0].hostPath = (dir / "no-folder").string();
    error = nativeErrorOf([&] {
        engine.build(
            settings, [](const std::string&) {}, noStop());
    });
    // detail() is the bare message, while what() above carries the "Native build engine: layout
    // error: " prefix as well.
    EXPECT_EQ(error.detail(), "content directory missing for DH0: " + (dir / "no-folder").string());
}

TEST(BlankImageEngine, OutputsThatAreNoImageFileAreRefusedUntouched) {
    TempDir dir;
    BlankImageNativeBuildEngine engine;
    writeText(dir / "folder.hdf" / "keep.txt", "keep");
    // One output is a folder with a file in it, the other a device node. Neither may be removed or
    // replaced to make room for an image.
    for (const fs::path& output : {dir / "folder.hdf", fs::path("/dev/null")}) {
        auto settings =
            blankSettings(output, 600 * kBlankImageMiB, partitionArgs({"DH0:S:remaining:Ffs:512:1:0"}));
        const auto error = nativeErrorOf([&] {
            engine.build(
                settings, [](const std::string&) {}, noStop());
        });
        EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed) << output;
    }
    EXPECT_EQ(readFile(dir / "folder.hdf" / "keep.txt"), (Bytes{'k', 'e', 'e', 'p'}));
    // Still a device, so the build has not put a regular file in its place.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A symbolic link at the output stays one, and the image it names is the one replaced.
    writeText(dir / "elsewhere.hdf", "earlier image");
    fs::create_symlink(dir / "elsewhere.hdf", dir / "link.hdf");
    auto settings =
        blankSettings(dir / "link.hdf", 600 * kBlankImageMiB, partitionArgs({"DH0:S:remaining:Ffs:512:1:0"}));
    engine.build(
        settings, [](const std::string&) {}, noStop());
    EXPECT_TRUE(fs::is_symlink(dir / "link.hdf"));
    // This loads the whole 600 MiB image into memory. The four letters checked next identify a
    // Rigid Disk Block, so the earlier text in the file is gone.
    const Bytes image = readFile(dir / "elsewhere.hdf");
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "RDSK");
}

// Unlike the mapping errors that come after the disk is created, this one has to come first:
// writing the image would destroy the very source it is to copy from.
TEST(BlankImageEngine, AContentSourceThatIsTheOutputIsRefusedBeforeWriting) {
    TempDir dir;
    const auto image = dir / "out.hdf";
    auto settings =
        blankSettings(image, 600 * kBlankImageMiB, partitionArgs({"DH0:S:remaining:Ffs:512:1:0"}));
    BlankImageNativeBuildEngine engine;
    engine.build(
        settings, [](const std::string&) {}, noStop());
    const auto before = OrvaneTesting::sha256HexOfFile(image);
    // The hard link is a second name for the same file that resolving paths cannot reveal, so
    // comparing paths is not enough to recognise it. The symbolic link does resolve to the image.
    // Both need the image from the first build to exist.
    fs::create_hard_link(image, dir / "hard.hdf");
    fs::create_symlink(image, dir / "soft.hdf");
    for (const char* alias : {"out.hdf", "hard.hdf", "soft.hdf"}) {
        PartitionContentMapping self;
        self.partitionName = "DH0";
        self.hostPath = (dir / alias).string();
        // Naming a source partition makes the host path an image to read from rather than a folder
        // to copy.
        self.sourcePartitionName = "DH0";
        settings.partitionContentMappings = {self};
        const auto error = nativeErrorOf([&] {
            engine.build(
                settings, [](const std::string&) {}, noStop());
        });
        EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::layoutError) << alias;
        EXPECT_NE(error.detail().find("is the image being built"), std::string::npos) << error.detail();
        // The hash covers the whole file, so even a partial write before the refusal would show.
        // An unchanged image also leaves the next alias the same starting point.
        EXPECT_EQ(OrvaneTesting::sha256HexOfFile(image), before) << alias;
    }
}

TEST(BlankImageEngine, AMenuWithoutItsProgramIsRefusedBeforeWriting) {
    TempDir dir;
    const auto image = dir / "out.hdf";
    auto settings =
        blankSettings(image, 4 * GB, partitionArgs({"DH0:S:256:Ffs:512:1:0", "DH1:W:remaining:Ffs:512:0:0"}));
    // Version 45.1 is below the 46 that the large DH1 needs, so this build has two things wrong
    // with it. The expected error is the one about the menu, which means that check comes before
    // the handler version check.
    settings.adfDirPath = adfFolder(dir / "adf", "45.1").string();
    settings.bootMenu = BootMenuPlan{};
    const auto refused = nativeErrorOf([&] {
        BlankImageNativeBuildEngine().build(
            settings, [](const std::string&) {}, noStop());
    });
    EXPECT_EQ(refused.kind(), NativeBuildEngineError::Kind::layoutError);
    EXPECT_EQ(refused.detail(),
              "Kestrand is missing from the app's resources (" +
                  (fs::path(settings.assetsRootPath) / "AmigaFiles/Kestrand/Kestrand").string() + ")");
    EXPECT_FALSE(fs::exists(image));
}

// A source folder ends with the same account as the transfer folder: what went, what was renamed
// for AmigaDOS (unique in its folder, top level included) and what the volume refused, which
// leaves the rest copied. A build nobody gives an account of fails on such an item instead.
TEST(BlankImageEngine, ASourceFolderEndsWithAnAccountOfItsCopy) {
    TempDir dir;
    const auto image = dir / "out.hdf";
    auto settings =
        blankSettings(image, 600 * kBlankImageMiB, partitionArgs({"DH0:Work:remaining:Ffs:512:1:0"}));
    writeText(dir / "content" / "_", "plain");
    // The name is a single star character that AmigaDOS names cannot hold. It becomes "_", but the
    // file above already has that name, so a number is added and the result is "__2".
    writeText(dir / "content" / "\xE2\x98\x85", "star");
    writeText(dir / "content" / "Dir" / "a.txt", "in a folder");
    // A colon is allowed in a host file name here, but the volume refuses it. This file is meant
    // to be refused rather than renamed.
    writeText(dir / "content" / "bad:name", "refused");
    PartitionContentMapping folder;
    folder.partitionName = "DH0";
    folder.hostPath = (dir / "content").string();
    settings.partitionContentMappings = {folder};

    BlankImageNativeBuildEngine engine;
    // No outcome is set yet, and the same settings succeed below once one is, so the outcome alone
    // decides whether a refused file stops the build.
    EXPECT_ANY_THROW(engine.build(
        settings, [](const std::string&) {}, noStop()));

    settings.outcome = std::make_shared<BuildOutcome>();
    Logged logged;
    EXPECT_EQ(engine.build(settings, logged.log(), noStop()), image);
    auto dh0 = openAmigaVolume(image, "DH0", std::nullopt, true);
    EXPECT_EQ(dh0->readFile("_"), (Bytes{'p', 'l', 'a', 'i', 'n'}));
    EXPECT_EQ(dh0->readFile("__2"), (Bytes{'s', 't', 'a', 'r'}));
    EXPECT_EQ(dh0->readFile("Dir/a.txt").size(), 11u);

    const std::string reason = "invalid name: name must not contain '/' or ':'";
    // Three files were copied, with 5 + 4 + 11 = 20 bytes. The folder Dir is not counted as a
    // file, and the 7 bytes of the refused one are left out. The refusal keeps the item's name and
    // a count.
    EXPECT_EQ(settings.outcome->account().copies,
              (std::vector<BuildOutcome::Copy>{{"Source folder of DH0",
                                                "DH0",
                                                3,
                                                20,
                                                {{reason + ": bad:name", 1}},
                                                {"\xE2\x98\x85 \xE2\x86\x92 __2"}}}));
    // The closing summary names the renamed item too: the user looks for it by the name they gave.
    const auto summary = settings.outcome->account().lines();
    EXPECT_THAT(summary,
                ::testing::Contains(
                    "Source folder of DH0 \xE2\x86\x92 DH0: 3 of 4 files copied (20 bytes), 1 renamed for "
                    "AmigaDOS (\xE2\x98\x85 \xE2\x86\x92 __2); 1 not copied: " +
                    reason + ": bad:name (1)"));
    EXPECT_TRUE(logged.has("==> Renamed \xE2\x98\x85 to “__2” on DH0: its name has characters AmigaDOS names "
                           "cannot hold"))
        << logged.text();
    // The log line groups refusals by reason and leaves out the file name, whereas the summary
    // above includes it.
    EXPECT_TRUE(
        logged.has("==> WARN: Source folder of DH0 \xE2\x86\x92 DH0: 3 files copied (20 bytes), 1 renamed "
                   "for AmigaDOS (\xE2\x98\x85 \xE2\x86\x92 __2), 1 not copied (see above): " +
                   reason + " (1)"))
        << logged.text();
}
