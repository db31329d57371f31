// The Emu68 installations a boot menu card needs beside its own: Emu68 1.0.7 for systems on the
// 1.0 line and RGB2RTG, read back from the card with mtools.

#include <gtest/gtest.h>

#include "buildkit/bootmenu/Emu68Install.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PeerTool.hpp"
#include "testing/PowerCut.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;
using namespace Emu68TestSupport;
namespace NBC = BuildKit::NativeBuildCore;

namespace {

// mtools reads the number after @@ as a byte offset into the image: 2048 sectors of 512 bytes are
// 1048576.
const std::string fatAt = "@@1048576"; // the fixture card's FAT boot partition

// Collects the build's log lines. The function returned by log() holds a pointer to this object,
// so the object must stay in place for as long as that function is used.
struct InstallLog {
    std::vector<std::string> lines;
    BuildLog log() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    // Ends every line with a newline, so an empty log gives an empty string and two messages
    // cannot run together in an exact comparison.
    std::string all() const {
        std::string out;
        for (const auto& line : lines)
            out += line + "\n";
        return out;
    }
};

// Uses the title as the partition name too. Without a line the entry asks for no particular Emu68.
BootMenuPlan::Entry menuEntry(const std::string& title, std::optional<Emu68Line> line) {
    BootMenuPlan::Entry e;
    e.partitionName = title;
    e.title = title;
    e.emu68 = line;
    return e;
}

BootMenuPlan menuPlan(std::vector<BootMenuPlan::Entry> entries) {
    BootMenuPlan plan;
    plan.entries = std::move(entries);
    return plan;
}

// Returns what mtype prints for a file on the FAT partition. A failing mtype throws, so a file
// that is absent ends the test with the tool's message instead of being compared as an empty text.
std::string fatFile(const fs::path& card, const std::string& path) {
    const auto r = runTool({"mtype", "-i", card.string() + fatAt, "::" + path}, "mtools");
    if (r.exitCode != 0)
        throw std::runtime_error("mtype " + path + ": " + r.err);
    return r.out;
}

// Gives each test its own copy of the fixture card and an empty staging folder, so writes cannot
// carry over from one test to another. The tests run prepare on the card, then read it back
// through mtools.
class BootMenuEmu68InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        card = dir / "card.img";
        copySparseImage(fixturePath("fat/card-mbr-fat32-rdb.img"), card);
        fs::create_directories(stage);
    }

    // The defaults describe a card on Emu68 1.1. Tests for a 1.0 card pass an older tag and isV2
    // false together.
    NBC::Emu68Install prepare(const BootMenuPlan& plan, const BuildSettings& settings,
                              std::optional<std::string> tag = "v1.1.2", bool isV2 = true) {
        return NBC::prepareEmu68Install(plan, settings, tag, isV2, card, stage, logged.log());
    }

    // A 1.0.7 release on the loopback host: the 32-lite zip holds its kernel, the other one the
    // kernels of the older boards.
    void publishV107(ReleaseHost& host) {
        // The two zips hold kernels made with different last arguments, 5 and 6. Comparing the
        // installed kernel with the first kind therefore shows which zip was used.
        const fs::path lite = dir / "rel-lite";
        writeFile(lite / "Emu68-pistorm32lite", kernelBytes("1.0.7", 20000, 5));
        writeText(lite / "start4.elf", "start");
        host.server.addFile(host.downloadPath("v1.0.7", "Emu68-pistorm32lite.zip"),
                            text(zipFolder(lite, dir / "lite.zip")));
        const fs::path older = dir / "rel-old";
        writeFile(older / "Emu68-pistorm", kernelBytes("1.0.7", 20000, 6));
        host.server.addFile(host.downloadPath("v1.0.7", "Emu68-pistorm.zip"),
                            text(zipFolder(older, dir / "old.zip")));
    }

    // Must be declared before stage, because members are initialised in order of declaration and
    // stage is built from this path. It is also destroyed after stage.
    TempDir dir;
    fs::path card;
    fs::path stage = dir / "stage";
    InstallLog logged;
};

} // namespace

TEST_F(BootMenuEmu68InstallTest, NothingToDoWritesNothing) {
    // The whole image is kept for comparison, so even a changed date or FAT entry would show up at
    // the end.
    const std::string before = imageBytes(card);
    auto settings = pistormSettings();
    // Points at nothing on purpose. If one of these plans tried to open the download, a warning
    // would appear and the exact log comparison would fail.
    settings.rgb2rtgArchivePath = (dir / "nowhere").string();
    // Systems on 1.1 or none; a 1.0 card with only 1.0 systems; a 1.0 card with RGB2RTG systems.
    struct Case {
        BootMenuPlan plan;
        std::optional<std::string> tag;
        bool isV2;
        std::string log;
    };
    // Row by row: entries on 1.1 or without a wish match the card already; a 1.0 system matches a
    // 1.0 card; with no tag known, a 1.0 system gets nothing and no warning; RGB2RTG on a 1.0 card
    // is refused with one warning that joins both titles as R1, R2.
    const Case cases[] = {
        {menuPlan({menuEntry("A", Emu68Line::v11), menuEntry("B", std::nullopt)}), "v1.1.2", true, ""},
        {menuPlan({menuEntry("Old", Emu68Line::v10)}), "v1.0.5", false, ""},
        {menuPlan({menuEntry("Old", Emu68Line::v10)}), std::nullopt, true, ""},
        {menuPlan({menuEntry("R1", Emu68Line::rgb2rtg), menuEntry("R2", Emu68Line::rgb2rtg)}), "v1.0.5",
         false,
         "WARN: RGB2RTG is built on Emu68 1.1, but this card runs Emu68 1.0: R1, R2 will start with the "
         "card's Emu68\n"},
    };
    for (const auto& c : cases) {
        // The log belongs to the fixture, so it is emptied before each row to keep the exact
        // comparison to that row's own messages.
        logged.lines.clear();
        const auto install = prepare(c.plan, settings, c.tag, c.isV2);
        EXPECT_FALSE(install.profiles);
        EXPECT_FALSE(install.rgb2rtgVideoCoreCard);
        EXPECT_TRUE(install.rgb2rtgTools.empty());
        EXPECT_EQ(logged.all(), c.log);
    }
    // Checked once after all rows, which covers every one of them.
    EXPECT_EQ(imageBytes(card), before);
}

// Follows a 1.0 system through the whole path: the release is fetched from the loopback host, its
// kernel and command line go into a folder named after the version, and the profile's lines point
// at that folder.
TEST_F(BootMenuEmu68InstallTest, AOneZeroSystemOnAOneOneCardGetsEmu68OneZeroSeven) {
    ReleaseHost host;
    publishV107(host);
    const auto plan =
        menuPlan({menuEntry("Workbench", Emu68Line::v11), menuEntry("Old Games", Emu68Line::v10)});
    const auto install = prepare(plan, pistormSettings());

    ASSERT_TRUE(install.profiles);
    EXPECT_EQ(install.profiles->card, "v1.1.2");
    EXPECT_EQ(install.profiles->alternate, "v1.0.7");
    EXPECT_FALSE(install.profiles->rgb2rtg);
    // The map is compared as a whole, so an extra profile would fail too. The card's own profile
    // sets emmc for pi4 and sdhc for pi3 and pi02, then closes with [all] so that the filter does
    // not reach what follows. The 1.0.7 profile names its kernel and cmdline.txt by their path on
    // the FAT partition.
    EXPECT_EQ(
        install.profiles->lines,
        (std::map<std::string, std::string>{
            {"v1.1.2", "[all]\ndtoverlay=emu68,args=ps32\n[pi4]\ndtoverlay=emmc,unit0=rw\n[pi3]\n"
                       "dtoverlay=sdhc,unit0=rw\n[pi02]\ndtoverlay=sdhc,unit0=rw\n[all]\n"},
            {"v1.0.7", "[all]\nkernel=Emu68-v1.0.7/Emu68-pistorm32lite\ncmdline=Emu68-v1.0.7/cmdline.txt\n"
                       "total_mem=2048\ngpu_mem=32\n"}}));
    // The entry's line decides the profile name: Old Games is on 1.0 and gets the alternate
    // v1.0.7, while Workbench is on 1.1 and keeps the card's v1.1.2.
    EXPECT_EQ(install.profiles->name(plan.entries[1]), "v1.0.7");
    EXPECT_EQ(install.profiles->name(plan.entries[0]), "v1.1.2");

    const std::string cmdline = fatFile(card, "Emu68-v1.0.7/cmdline.txt");
    EXPECT_EQ(cmdline, "vc4.mem=16 sd.low_speed emmc.low_speed sd.unit0=rw emmc.unit0=rw enable_c0_slow "
                       "dbf_slowdown\n");
    // The count includes the closing newline, 92 characters and 1.
    EXPECT_EQ(cmdline.size(), 93u);
    // Equal to the kernel published in the 32-lite zip, so the archive was chosen by board and the
    // kernel arrived whole.
    EXPECT_EQ(fatFile(card, "Emu68-v1.0.7/Emu68-pistorm32lite"), text(kernelBytes("1.0.7", 20000, 5)));
    const std::string log = logged.all();
    EXPECT_NE(log.find("==> Boot menu: Old Games needs Emu68 1.0; the card runs v1.1.2. Adding Emu68 v1.0.7 "
                       "for it\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("==> Boot menu: Emu68 v1.0.7 in EMU68BOOT:Emu68-v1.0.7 (Emu68-pistorm32lite + "
                       "cmdline.txt)\n"),
              std::string::npos)
        << log;
    expectCleanFat(card, 69632, dir.path());
}

// The 1.0 system cannot be served here, because the board or the camera input already ties the
// card to 1.1. The build warns and goes on, with no profiles and no write. No release host is
// started, as no download is expected.
TEST_F(BootMenuEmu68InstallTest, HardwareThatNeedsOneOneKeepsTheOneZeroSystemOff) {
    const std::string before = imageBytes(card);
    struct Case {
        std::string board;
        bool unicam;
        std::string names;
    };
    // The warning names the hardware in the way. With both reasons present they are joined, so
    // pistorm16 with unicam on reads PiStorm16 + FrameThrower.
    for (const auto& c : {Case{"pistorm16", false, "PiStorm16"}, Case{"pistorm32lite", true, "FrameThrower"},
                          Case{"pistorm16", true, "PiStorm16 + FrameThrower"}}) {
        logged.lines.clear();
        auto settings = pistormSettings(c.board);
        settings.unicamEnabled = c.unicam;
        const auto install = prepare(menuPlan({menuEntry("Old", Emu68Line::v10)}), settings);
        EXPECT_FALSE(install.profiles);
        EXPECT_EQ(logged.all(), "WARN: Old needs Emu68 1.0, but " + c.names +
                                    " needs Emu68 1.1 on this card: it will not start here\n");
    }
    EXPECT_EQ(imageBytes(card), before);
}

TEST_F(BootMenuEmu68InstallTest, RGB2RTGWithKernelsPerModel) {
    // The download holds two kernels with the same file name, told apart by their folders Pi4 and
    // Pi3. That layout is what leads to a kernel line for each model instead of one for all.
    const fs::path download = dir / "rgb2rtg";
    writeText(download / "Pi4" / "Emu68-pistorm", "pi4 kernel");
    writeText(download / "Pi3" / "Emu68-pistorm", "pi3 kernel");
    writeText(download / "boot" / "unicam.dtbo", "download's overlay");
    writeText(download / "boot" / "cmdline.txt", "rgb2rtg=1\n");
    writeFile(download / "Amiga" / "VideoCore.card", videoCoreCard("2.0"));
    // The card already has an overlay of that name: it stays.
    writeText(dir / "own.dtbo", "card's overlay");
    // Placed on the card before prepare runs, with other content than the download's overlay of
    // the same name. Reading it back later tells which of the two survived.
    ASSERT_EQ(
        runTool({"mcopy", "-i", card.string() + fatAt, (dir / "own.dtbo").string(), "::overlays/unicam.dtbo"},
                "mtools")
            .exitCode,
        0);

    auto settings = pistormSettings();
    settings.rgb2rtgArchivePath = download.string();
    const auto plan = menuPlan({menuEntry("Screen", Emu68Line::rgb2rtg)});
    const auto install = prepare(plan, settings);

    ASSERT_TRUE(install.profiles);
    // The alternate's name is filled in although no entry here needs 1.0. The absent v1.0.7 lines
    // on the next check show that nothing was set up for it.
    EXPECT_EQ(install.profiles->alternate, "v1.0.7");
    EXPECT_EQ(install.profiles->rgb2rtg, "RGB2RTG");
    EXPECT_EQ(install.profiles->lines.count("v1.0.7"), 0u);
    // The order of the sections matters. The card's own overlay lines come first and end with
    // [all]; then each model's filter covers its own kernel line; another [all] follows, so that
    // the unicam overlay and the command line hold for every model.
    EXPECT_EQ(
        install.profiles->lines.at("RGB2RTG"),
        "[all]\ndtoverlay=emu68,args=ps32\n[pi4]\ndtoverlay=emmc,unit0=rw\n[pi3]\ndtoverlay=sdhc,unit0=rw\n"
        "[pi02]\ndtoverlay=sdhc,unit0=rw\n[all]\n"
        "[pi4]\nkernel=Emu68-RGB2RTG/Pi4/Emu68-pistorm\n[pi3]\nkernel=Emu68-RGB2RTG/Pi3/"
        "Emu68-pistorm\n[all]\n"
        "dtoverlay=unicam,boot\ncmdline=Emu68-RGB2RTG/cmdline.txt\n");
    EXPECT_EQ(install.profiles->name(plan.entries[0]), "RGB2RTG");
    // The Amiga-side driver is not looked up on the FAT partition here; its bytes come back in the
    // result for the caller to install.
    EXPECT_EQ(install.rgb2rtgVideoCoreCard, videoCoreCard("2.0"));
    EXPECT_EQ(fatFile(card, "Emu68-RGB2RTG/Pi4/Emu68-pistorm"), "pi4 kernel");
    EXPECT_EQ(fatFile(card, "Emu68-RGB2RTG/Pi3/Emu68-pistorm"), "pi3 kernel");
    EXPECT_EQ(fatFile(card, "Emu68-RGB2RTG/cmdline.txt"), "rgb2rtg=1\n");
    // An overlay already on the card wins over one from the download, so the text is still the one
    // copied in at the start.
    EXPECT_EQ(fatFile(card, "overlays/unicam.dtbo"), "card's overlay");
    EXPECT_NE(
        logged.all().find("==> Boot menu: RGB2RTG in EMU68BOOT:Emu68-RGB2RTG (Emu68-pistorm) for Screen\n"),
        std::string::npos)
        << logged.all();
}

// A member of the RGB2RTG download that climbs out of the folder is not unpacked where it says
// (the zip reader leaves it out, the LHA reader folds it inside): the kernel it holds still goes,
// and RGB2RTG is named in the build's account with the member.
TEST_F(BootMenuEmu68InstallTest, AnRGB2RTGMemberNotUnpackedAsStoredIsNamed) {
    const std::string climbing = "../../escape.txt";
    writeText(dir / "rgb2rtg" / "Emu68-pistorm", "kernel");
    // The climbing member is added afterwards, because an ordinary folder cannot hold a file whose
    // name contains path steps.
    zipFolder(dir / "rgb2rtg", dir / "RGB2RTG.zip");
    withZipMember(dir / "RGB2RTG.zip", climbing);
    writeLha(dir / "RGB2RTG.lha", {{"Emu68-pistorm", OrvaneTesting::bytesOfText("kernel")},
                                   {climbing, OrvaneTesting::bytesOfText("x")}});
    // Each reason is used twice: behind the WARN prefix in the log, and unchanged in the build's
    // account.
    const std::pair<std::string, std::string> cases[] = {
        {"RGB2RTG.zip", "not unpacked from RGB2RTG.zip: " + climbing +
                            ": its path holds \"..\", which could lead outside the folder"},
        {"RGB2RTG.lha", climbing + " of RGB2RTG.lha was extracted as 'escape.txt', not under its own name"},
    };
    for (const auto& [archive, reason] : cases) {
        SCOPED_TRACE(archive);
        logged.lines.clear();
        auto settings = pistormSettings();
        settings.rgb2rtgArchivePath = (dir / archive).string();
        // A new outcome for each archive, so that leftOut holds exactly one item and not the zip's
        // item followed by the LHA's.
        settings.outcome = std::make_shared<BuildOutcome>();
        // Both archives go onto the same card, so the second round installs over the folder left
        // by the first and must still succeed.
        const auto install = prepare(menuPlan({menuEntry("Screen", Emu68Line::rgb2rtg)}), settings);
        ASSERT_TRUE(install.profiles) << logged.all();
        EXPECT_EQ(fatFile(card, "Emu68-RGB2RTG/Emu68-pistorm"), "kernel");
        EXPECT_NE(logged.all().find("WARN: RGB2RTG: " + reason + "\n"), std::string::npos) << logged.all();
        const auto account = settings.outcome->account();
        EXPECT_EQ(account.leftOut, (std::vector<BuildOutcome::LeftOut>{{"RGB2RTG", reason}}));
        // A usable profile is not enough: one member left out makes the account incomplete.
        EXPECT_FALSE(account.complete());
        // Only inside the staging folder, where the LHA reader put it.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            if (entry.path().filename() == "escape.txt")
                EXPECT_TRUE(entry.path().string().starts_with(stage.string() + "/")) << entry.path();
    }
}

TEST_F(BootMenuEmu68InstallTest, RGB2RTGDownloadsThatGiveNoProfile) {
    const std::string before = imageBytes(card);
    writeText(dir / "RGB2RTG.7z", "7z\xBC\xAF\x27\x1C");
    writeText(dir / "broken.zip", "not a zip");
    writeText(dir / "docs" / "readme.txt", "no kernel here");
    struct Case {
        std::optional<std::string> path;
        std::string log;
    };
    // The five ways to end without a profile, each with its own message: nothing chosen, a path
    // that does not exist, an archive type that is not read, a zip that cannot be opened, and a
    // folder without a kernel. The last one also lists what the folder holds, so its log has two
    // lines.
    const Case cases[] = {
        {std::nullopt,
         "WARN: Screen should start with RGB2RTG, but no RGB2RTG download is chosen (Settings → "
         "PiStorm)\n"},
        {(dir / "gone.zip").string(),
         "WARN: the RGB2RTG download is gone: " + (dir / "gone.zip").string() + "\n"},
        {(dir / "RGB2RTG.7z").string(),
         "WARN: RGB2RTG.7z is a .7z archive, and Orvane reads .zip and .lha: unpack "
         "it with your file manager and choose the folder it unpacked to (Settings "
         "→ PiStorm)\n"},
        {(dir / "broken.zip").string(), "WARN: the RGB2RTG download could not be unpacked: broken.zip\n"},
        {(dir / "docs").string(), "WARN: docs holds no Emu68 kernel, so RGB2RTG is not installed\n    in the "
                                  "download: readme.txt\n"},
    };
    for (const auto& c : cases) {
        logged.lines.clear();
        auto settings = pistormSettings();
        settings.rgb2rtgArchivePath = c.path;
        const auto install = prepare(menuPlan({menuEntry("Screen", Emu68Line::rgb2rtg)}), settings);
        // None of these stops the build. prepare returns normally with no profiles, and the card
        // stays as it was.
        EXPECT_FALSE(install.profiles) << logged.all();
        EXPECT_EQ(logged.all(), c.log);
    }
    EXPECT_EQ(imageBytes(card), before);
}

TEST_F(BootMenuEmu68InstallTest, AProfileTooLongForTheSlotIsALayoutError) {
    // Starts with a short profile that easily fits, so the refusal further down comes from the
    // length alone.
    BootMenuPlan::Emu68Profiles profiles{"v1.1.2", "v1.0.7", std::nullopt, {{"v1.1.2", "[all]\n"}}};
    EXPECT_NO_THROW(NBC::checkProfileFitsSlot(profiles));
    // "initramfs kick.rom\n" (19) + "# emu68 big\n" (12) + lines: 480 still fit, 481 do not.
    profiles.lines["big"] = std::string(479, 'x') + "\n";
    // 19 + 12 + 480 = 511 bytes, the largest total accepted.
    EXPECT_NO_THROW(NBC::checkProfileFitsSlot(profiles));
    // Replaces the text under the same key, so the sizes do not add up. One more x makes the total
    // 512 and the profile is refused.
    profiles.lines["big"] = std::string(480, 'x') + "\n";
    try {
        NBC::checkProfileFitsSlot(profiles);
        FAIL() << "accepted";
    } catch (const NativeBuildEngineError& error) {
        // The kind is checked as well as the text, and the message has to name the profile so that
        // the user knows which one is too long.
        EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::layoutError);
        EXPECT_NE(std::string(error.what()).find("The Emu68 profile big does not fit the Kickstart slot"),
                  std::string::npos);
    }
}

TEST_F(BootMenuEmu68InstallTest, FindingTheKernelOfADownload) {
    struct Case {
        std::vector<std::string> files;
        PiStormBoard board;
        std::optional<std::string> kernel;
    };
    // A name that matches the board wins, as in the first three rows, whatever its folder, letter
    // case or ending. Rows four and five use the same two files: the classic board takes
    // Emu68-a-classic, the 32-lite takes Emu68-b. A .txt file is no kernel, and a kernel inside a
    // hidden folder is not found.
    const Case cases[] = {
        {{"a/Emu68-pistorm32lite.gz", "b/Emu68-pistorm"},
         PiStormBoard::pistorm32lite,
         "a/Emu68-pistorm32lite.gz"},
        {{"Emu68-pistorm", "x/emu68-pistorm-classic"}, PiStormBoard::classic, "x/emu68-pistorm-classic"},
        {{"Emu68-pistorm.img", "Emu68-classic.img"}, PiStormBoard::pistorm16, "Emu68-pistorm.img"},
        {{"Emu68-a-classic", "Emu68-b"}, PiStormBoard::classic, "Emu68-a-classic"},
        {{"Emu68-a-classic", "Emu68-b"}, PiStormBoard::pistorm32lite, "Emu68-b"},
        {{"emu68.txt", "readme"}, PiStormBoard::pistorm32lite, std::nullopt},
        {{".hidden/Emu68-pistorm32lite"}, PiStormBoard::pistorm32lite, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh folder for each row keeps files of earlier rows out of the search. n is raised
        // here, so failure messages count from 1 while the folders count from d0.
        const fs::path folder = dir / ("d" + std::to_string(n++));
        for (const auto& file : c.files)
            writeText(folder / file, "k");
        const auto kernel = NBC::findEmu68Kernel(folder, c.board);
        if (c.kernel) {
            ASSERT_TRUE(kernel) << n;
            // Compared relative to the row's folder, so the subfolder has to match and not just
            // the file name.
            EXPECT_EQ(fs::relative(*kernel, folder).string(), *c.kernel) << n;
        } else {
            EXPECT_FALSE(kernel) << n;
        }
    }
    // config.txt names the kernel; a name that leads out of the download is not followed.
    const fs::path named = dir / "named";
    // The key is in capitals and has spaces around it and after its value, and must be read all
    // the same. The file name does not contain Emu68, so it can be found through config.txt alone,
    // and it is taken relative to the folder of config.txt.
    writeText(named / "boot" / "config.txt", "[all]\n  KERNEL= my-kernel.bin \n");
    writeText(named / "boot" / "my-kernel.bin", "k");
    EXPECT_EQ(NBC::findEmu68Kernel(named, PiStormBoard::pistorm32lite), named / "boot" / "my-kernel.bin");
    const fs::path escaping = dir / "escaping";
    // The file really exists: from escaping/boot, two steps up lead to it. The empty result
    // therefore means that the name was refused, not that its target was absent.
    writeText(dir / "secret", "not the download's");
    writeText(escaping / "boot" / "config.txt", "kernel=../../secret\n");
    EXPECT_FALSE(NBC::findEmu68Kernel(escaping, PiStormBoard::pistorm32lite));
}
