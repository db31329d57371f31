// The blank PiStorm card engine.

#include <gtest/gtest.h>

#include "buildkit/nativecore/BlankPiStormBuildEngine.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/tests/NativeCoreSettings.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/StagedEmu68BootFiles.hpp"

using namespace BuildKit;
using namespace DiskKit;
using namespace OrvaneTesting;
using namespace NativeCoreTestSupport;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kBlankCardMiB = 1048576;

// Turns the shared blank settings into a PiStorm card with a Kickstart file. It writes the ROM
// into dir as a side effect, and the returned paths point there, so dir must outlive the settings.
// The file has to exist because the engine declines a build without it.
BuildSettings blankCardSettings(const TempDir& dir, int64_t totalBytes, std::vector<std::string> partitions) {
    auto settings = blankSettings(dir / "card.img", totalBytes, std::move(partitions));
    settings.targetPlatform = TargetPlatform::pistorm;
    settings.emulatorProfile = std::nullopt;
    settings.pistormBoard = "pistorm32lite";
    writeFile(dir / "kick.rom", pseudoRandomBytes(524288, 7));
    settings.kickstartPath = (dir / "kick.rom").string();
    return settings;
}

// Counts the lines that are exactly "initramfs kick.rom". Other letter case, extra blanks or
// another ROM name do not count.
int initramfsLines(const std::string& config) {
    int count = 0;
    size_t start = 0;
    while (start < config.size()) {
        size_t end = config.find('\n', start);
        // The last line may lack its newline. It then ends at the text's end, and the start moves
        // past that, which stops the loop.
        if (end == std::string::npos)
            end = config.size();
        std::string line = config.substr(start, end - start);
        // Removing the carriage return lets files with either line ending be counted alike.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        count += line == "initramfs kick.rom";
        start = end + 1;
    }
    return count;
}

} // namespace

TEST(BlankCardEngine, CardGeometryFromTheFatSizeAndExchange) {
    TempDir dir;
    struct Case {
        int64_t fatMiB;
        int64_t F;
        uint32_t fatSectors;
        uint32_t rdbLBA;
    };
    // Zero and negative sizes mean 1024 MiB, and 100 is raised to 256. For 256 MiB the FAT size is
    // 256 * 2048 = 524288 sectors; the FAT starts at 2048 and has 522241 sectors, so it ends where
    // the Amiga area begins, at 524289.
    const Case cases[] = {
        {0, 1024, 2095105, 2097153}, {-5, 1024, 2095105, 2097153}, {100, 256, 522241, 524289},
        {256, 256, 522241, 524289},  {300, 300, 612353, 614401},   {2048, 2048, 4192257, 4194305},
    };
    for (const auto& c : cases) {
        auto settings = blankCardSettings(dir, 32000000000, {});
        settings.fatMiB = c.fatMiB;
        const auto plan = BlankPiStormBuildEngine::cardPlan(settings);
        EXPECT_EQ(plan.fatMiB, c.F) << c.fatMiB;
        EXPECT_EQ(plan.geometry.fatLBA, 2048u);
        EXPECT_EQ(plan.geometry.fatSectors, c.fatSectors) << c.fatMiB;
        EXPECT_EQ(plan.geometry.rdbLBA, c.rdbLBA) << c.fatMiB;
        EXPECT_EQ(int64_t(plan.geometry.rdbLBA) * 512, c.F * kBlankCardMiB + 512);
        EXPECT_EQ(plan.geometry.fatVolumeLabel, "EMU68BOOT");
    }
    auto settings = blankCardSettings(dir, 32000000000, {});
    settings.exchangeMiB = 512;
    // The total first drops to whole MiB: 32000000000 bytes hold 30517. Less 512 for the exchange
    // partition and 1024 for the FAT, 28981 MiB remain, or 30388781056 bytes. One more sector of
    // 512 gives the expected figure.
    EXPECT_EQ(BlankPiStormBuildEngine::cardPlan(settings).rdbBudget, 30388780544);
    // 2097152 MiB are 2^32 sectors, one more than a 32-bit sector field can hold, and far more
    // than the card has. The plan must throw and not wrap around.
    settings.fatMiB = 2097152;
    EXPECT_THROW(BlankPiStormBuildEngine::cardPlan(settings), NativeBuildEngineError);

    // Without an exchange partition there is no device to name.
    settings.exchangeMiB = 0;
    EXPECT_EQ(BlankPiStormBuildEngine::exchangeDevice(settings), std::nullopt);
    settings.exchangeMiB = 64;
    EXPECT_EQ(BlankPiStormBuildEngine::exchangeDevice(settings), "brcm-emmc.device");
    // Only the exact text "pistorm32lite" selects the eMMC device; another letter case or an empty
    // board falls to the other driver.
    for (const char* board : {"pistorm16", "classic", "PiStorm32Lite", ""}) {
        settings.pistormBoard = board;
        EXPECT_EQ(BlankPiStormBuildEngine::exchangeDevice(settings), "brcm-sdhc.device") << board;
    }
}

// Each case changes one good configuration, so a reason can be put down to that change. An empty
// optional means the engine accepts the build; otherwise the whole text must match.
TEST(BlankCardEngine, AcceptsWhatTheBuildCanFinish) {
    TempDir dir;
    const auto adfs = adfFolder(dir / "adfs");
    writeText(dir / "install.iso", "cd");
    fs::create_directories(dir / "kickfolder");
    const auto pfs3Only = partitionArgs({"DH0:S:256:Pfs3:512:1:0", "DH1:W:remaining:Pfs3:512:0:0"});
    struct Case {
        const char* what;
        std::function<void(BuildSettings&)> change;
        std::optional<std::string> decline;
    };
    const Case cases[] = {
        {"PFS3 with its handler", [](BuildSettings&) {}, std::nullopt},
        {"emulator target", [](BuildSettings& s) { s.targetPlatform = TargetPlatform::emulator; },
         "target is not PiStorm"},
        {"not blank", [](BuildSettings& s) { s.blankAmigaPartitions = false; },
         "not a blank-partitions build"},
        {"no Kickstart", [](BuildSettings& s) { s.kickstartPath = "-"; }, "Kickstart ROM file missing: -"},
        {"Kickstart gone", [&](BuildSettings& s) { s.kickstartPath = (dir / "gone.rom").string(); },
         "Kickstart ROM file missing: " + (dir / "gone.rom").string()},
        {"Kickstart is a folder", [&](BuildSettings& s) { s.kickstartPath = (dir / "kickfolder").string(); },
         "Kickstart ROM file missing: " + (dir / "kickfolder").string()},
        {"Unicam", [](BuildSettings& s) { s.unicamEnabled = true; }, "Unicam is enabled"},
        {"DOS3 on a card needs media",
         [](BuildSettings& s) { s.partitionArgs = partitionArgs({"DH0:S:256:Ffs:512:1:0"}); },
         "no ADF folder or CD image for the FastFileSystem handler"},
        {"DOS3 with an ADF folder",
         [&](BuildSettings& s) {
             // The FastFileSystem handler has to come from install media, so adding the ADF folder
             // turns the refusal of the case before into acceptance.
             s.partitionArgs = partitionArgs({"DH0:S:256:Ffs:512:1:0"});
             s.adfDirPath = adfs.string();
         },
         std::nullopt},
        {"long names with only a CD image",
         [&](BuildSettings& s) {
             // A CD image alone will do as well, here with a long-name partition beside the plain
             // one.
             s.partitionArgs = partitionArgs({"DH0:S:256:Ffs:512:1:0", "DH1:W:remaining:FfsLong:512:0:0"});
             s.isoPath = (dir / "install.iso").string();
         },
         std::nullopt},
        {"a CD image that is gone",
         [&](BuildSettings& s) {
             // A path that is set but leads nowhere gets its own message with the path, distinct
             // from having no media at all.
             s.partitionArgs = partitionArgs({"DH0:S:256:Ffs:512:1:0"});
             s.isoPath = (dir / "gone.iso").string();
         },
         "CD image for the FastFileSystem handler missing: " + (dir / "gone.iso").string()},
        {"PFS3 without handler", [](BuildSettings& s) { s.pfs3AioPath.reset(); },
         "pfs3aio handler file missing"},
        {"layout beyond the budget", [](BuildSettings& s) { s.totalBytes = 600 * kBlankCardMiB; },
         "Native build engine: layout error: computed usable RDB space invalid"},
    };
    BlankPiStormBuildEngine engine;
    for (const auto& c : cases) {
        // New settings for each case keep one change from leaking into the next.
        auto settings = blankCardSettings(dir, 2000 * kBlankCardMiB, pfs3Only);
        settings.pfs3AioPath = pfs3Handler(dir / "pfs3aio").string();
        // Applied last, so a case can take away the handler that was just set.
        c.change(settings);
        EXPECT_EQ(engine.declineReason(settings), c.decline) << c.what;
    }
}

// Builds complete cards and has sfdisk, fsck.fat and mtools read them, so a mistake shared by the
// project's own writer and reader would still show.
TEST(BlankCardEnginePeer, BuildsABootableCardThePeersRead) {
    struct Variant {
        const char* what;
        std::optional<std::string> config;
        int64_t exchangeMiB;
    };
    // Between them the variants cover a config.txt that is absent, one with CRLF lines but no
    // initramfs entry, and one whose old entry has odd case and spacing. The exchange sizes are
    // 64, none and 100 MiB.
    const Variant variants[] = {
        {"no config.txt in the payload", std::nullopt, 64},
        // A Latin-1 byte and a character outside Latin-1 (as UTF-8) stay as they were.
        {"config.txt without the line", "# caf\xE9\r\narm_64bit=1\r\nkernel=Emu68-pistorm\r\n", 0},
        {"an old initramfs line", "# \u20AC\nkernel=Emu68-pistorm\n  INITRAMFS   old.rom\n", 100},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.what);
        TempDir dir;
        RegisteredEmu68 emu68;
        // Has to be set before build, which stages the boot files. The object is new for each
        // variant, so the calls checked later belong to this build alone.
        emu68.files->stagedConfig = v.config;
        auto settings = blankCardSettings(
            dir, 1024 * kBlankCardMiB,
            partitionArgs({"DH0:Workbench:64:Ffs:512:1:0", "DH1:Work:remaining:Pfs3:512:0:0"}));
        settings.fatMiB = 256;
        settings.exchangeMiB = v.exchangeMiB;
        // The Ffs partition needs the ADF folder and the Pfs3 one needs the handler file; without
        // either, the engine would decline.
        settings.adfDirPath = adfFolder(dir / "adfs").string();
        settings.pfs3AioPath = pfs3Handler(dir / "pfs3aio").string();
        BlankPiStormBuildEngine engine;
        ASSERT_EQ(engine.declineReason(settings), std::nullopt);
        Logged logged;
        const auto image = engine.build(settings, logged.log(), {});
        EXPECT_EQ(logged.lines.back(), "==> [native-engine] Build complete: " + image.string());
        EXPECT_TRUE(logged.has("==> FAT: Installed user Kickstart ROM kick.rom as kick.rom"));
        // The order counts as well as the set: the bundle first, then the command line, then the
        // generated configuration.
        EXPECT_EQ(emu68.files->calls,
                  (std::vector<std::string>{"stageBundle", "writeCmdline", "writeGeneratedConfig"}));

        // In sectors, 524288 for the 256 MiB. The FAT runs from 2048 for 522241 sectors and so
        // includes this sector; the Amiga partition starts on the next.
        const int64_t fatEnd = 256 * 2048;
        const auto table = sfdiskTable(image);
        ASSERT_EQ(table.label, "dos");
        // Guards the indexing of the first two entries; the exact count depends on the variant and
        // is checked below.
        ASSERT_GE(table.partitions.size(), 2u);
        EXPECT_EQ(table.partitions[0].type, "c");
        EXPECT_EQ(table.partitions[0].start, 2048);
        EXPECT_EQ(table.partitions[0].size, fatEnd - 2047);
        EXPECT_TRUE(table.partitions[0].bootable);
        EXPECT_EQ(table.partitions[1].type, "76");
        EXPECT_EQ(table.partitions[1].start, fatEnd + 1);
        // The end of the Amiga partition. With 100 MiB for exchange it is 924 * 2048 = 1892352,
        // which is also where the exchange partition starts.
        const int64_t cardSectors = (1024 - v.exchangeMiB) * 2048;
        EXPECT_EQ(table.partitions[1].start + table.partitions[1].size, cardSectors);
        if (v.exchangeMiB >= 64) {
            ASSERT_EQ(table.partitions.size(), 3u);
            EXPECT_EQ(table.partitions[2].type, "c");
            EXPECT_EQ(table.partitions[2].start, cardSectors);
            EXPECT_EQ(table.partitions[2].size, v.exchangeMiB * 2048);
            EXPECT_TRUE(logged.has("==> Exchange partition: FAT32 EXCHANGE, " +
                                   std::to_string(v.exchangeMiB) + " MiB at the end of the card"));
        } else {
            EXPECT_EQ(table.partitions.size(), 2u);
        }
        EXPECT_EQ(int64_t(fs::file_size(image)),
                  v.exchangeMiB >= 64 ? 1024 * kBlankCardMiB : cardSectors * 512);
        const auto verify = runTool({"sfdisk", "-V", image.string()}, "fdisk");
        EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;

        // fsck.fat works on a file system that starts at offset 0, so the partition is copied out
        // first. The -n option makes it report without repairing.
        ddExtract(image, 2048, fatEnd - 2047, dir / "fat.img");
        const auto fsck = runTool({"fsck.fat", "-n", (dir / "fat.img").string()}, "dosfstools");
        EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
        if (v.exchangeMiB >= 64) {
            ddExtract(image, cardSectors, v.exchangeMiB * 2048, dir / "exchange.img");
            const auto fsckExchange =
                runTool({"fsck.fat", "-n", (dir / "exchange.img").string()}, "dosfstools");
            EXPECT_EQ(fsckExchange.exitCode, 0) << fsckExchange.out << fsckExchange.err;
        }

        // mtools reads the number after @@ as a byte offset into the image: 2048 sectors of 512
        // bytes.
        const std::string fat = image.string() + "@@1048576";
        const auto config = runTool({"mtype", "-i", fat, "::config.txt"}, "mtools");
        ASSERT_EQ(config.exitCode, 0) << config.err;
        // Exactly one entry in every variant: it is added where there was none and takes the place
        // of an old one, which must not remain beside it.
        EXPECT_EQ(initramfsLines(config.out), 1) << config.out;
        EXPECT_EQ(config.out.find("old.rom"), std::string::npos) << config.out;
        if (v.config) {
            // The first line carries the bytes outside ASCII, so a conversion to another encoding
            // would show here. Searching backwards from position 0 can match only at the start of
            // the file.
            const std::string firstLine = v.config->substr(0, v.config->find_first_of("\r\n"));
            EXPECT_EQ(config.out.rfind(firstLine, 0), 0u) << "the user's bytes are kept: " << config.out;
        }
        // The -a option lists hidden entries too, which the marker files need, and -b prints bare
        // paths, with a slash after folders.
        const auto listing = runTool({"mdir", "-a", "-b", "-i", fat, "::"}, "mtools");
        for (const char* name : {"::/start4.elf", "::/Emu68-pistorm", "::/kick.rom", "::/cmdline.txt",
                                 "::/.metadata_never_index", "::/.fseventsd/", "::/overlays/"})
            EXPECT_NE(listing.out.find(name), std::string::npos) << name << "\n" << listing.out;
        const auto markers = runTool({"mdir", "-a", "-b", "-i", fat, "::/.fseventsd"}, "mtools");
        EXPECT_NE(markers.out.find("no_log"), std::string::npos) << markers.out;
        const auto kick = runTool({"mtype", "-i", fat, "::kick.rom"}, "mtools");
        // Digests are compared so that a mismatch does not print half a megabyte of binary data.
        EXPECT_EQ(sha256Hex(Bytes(kick.out.begin(), kick.out.end())),
                  sha256Hex(readFile(settings.kickstartPath)));

        // The Amiga slice: DOS\3 FastFileSystem for the FFS partition, then PFS3.
        auto device = BlockDevice::open(image, 512, true);
        // The scan starts on the first sector of the type 76 partition.
        const auto rdb = RigidDiskBlock::scan(*device, fatEnd + 1);
        ASSERT_EQ(rdb.fileSystemHeaders.size(), 2u);
        EXPECT_EQ(rdb.fileSystemHeaders[0].dosType, NativeBuildCore::dosType3);
        EXPECT_EQ(rdb.partitionBlocks.size(), 2u);
    }
}

// When the staged configuration came from the template, the engine leaves it alone: it logs the
// skip and does not go on to create a minimal file.
TEST(BlankCardEngine, UsedTemplateSkipsTheConfigRule) {
    TempDir dir;
    RegisteredEmu68 emu68;
    emu68.files->usedAssetsTemplate = true;
    emu68.files->stagedConfig = "initramfs kick.rom\n";
    auto settings =
        blankCardSettings(dir, 1024 * kBlankCardMiB, partitionArgs({"DH0:S:remaining:Pfs3:512:1:0"}));
    settings.fatMiB = 256;
    settings.pfs3AioPath = pfs3Handler(dir / "pfs3aio").string();
    Logged logged;
    BlankPiStormBuildEngine().build(settings, logged.log(), {});
    EXPECT_TRUE(
        logged.has("==> initramfs: skipping (generated v1.1 config.txt already has initramfs kick.rom)"));
    EXPECT_FALSE(logged.has(
        "==> NOTE: FAT:config.txt not found; creating minimal config.txt with initramfs kick.rom"));
}

// A refused build must leave an earlier image byte for byte as it was, so the checks have to run
// before the output is opened for writing.
TEST(BlankCardEngine, RefusalsBeforeTheDiskLeaveTheOutputAlone) {
    TempDir dir;
    auto settings =
        blankCardSettings(dir, 1024 * kBlankCardMiB, partitionArgs({"DH0:S:remaining:Pfs3:512:1:0"}));
    settings.fatMiB = 256;
    settings.pfs3AioPath = pfs3Handler(dir / "pfs3aio").string();
    writeText(dir / "card.img", "the user's previous card");
    const auto before = readFile(dir / "card.img");
    BlankPiStormBuildEngine engine;

    // The Kickstart is the output itself (by a hard link).
    RegisteredEmu68 emu68;
    // The link has another path but is the same file, so comparing path texts would miss it. Going
    // ahead would overwrite the Kickstart while it is still needed as input.
    fs::create_hard_link(dir / "card.img", dir / "kick-link.rom");
    settings.kickstartPath = (dir / "kick-link.rom").string();
    EXPECT_THROW(engine.build(settings, [](const std::string&) {}, {}), NativeBuildEngineError);
    EXPECT_EQ(readFile(dir / "card.img"), before);
    // The refusal also comes before any boot file is staged.
    EXPECT_TRUE(emu68.files->calls.empty());
}
