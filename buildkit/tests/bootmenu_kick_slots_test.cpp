// The Kickstart slots of a boot-menu card: KICK<n>.ROM, kickstart.cfg and config.txt on the FAT32
// boot partition, checked with mtools, dd and fsck.fat.

#include "buildkit/bootmenu/KickstartSlotInstall.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "buildkit/tests/BootMenuCard.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"

using namespace BuildKit;
using namespace NativeCoreTestSupport;
using DiskKit::BlockDevice;
using DiskKit::Bytes;
using OrvaneTesting::runTool;

namespace {

// Mixes CRLF and LF endings, an upper-case INITRAMFS with two spaces under [pi4], and a closing
// [all] followed by blank lines. Installing a slot drops the kick.rom line and the blank lines,
// leaves the other lines with their own endings and puts the two new lines under that last [all].
const std::string slotCardConfig = "# Emu68\r\narm_64bit=1\n[pi4]\nINITRAMFS  kick.rom\n[all]\n\n\n";

fs::path makeCard(const fs::path& folder, const std::string& config) {
    return BootMenuCard::make(folder, config);
}

using BootMenuCard::mtype;

// Reads the image at the reported block without looking the file up by name. Comparing the result
// with mtype shows that the block number handed back is where the file's data lies.
std::string ddBlock(const fs::path& image, int64_t block, int64_t bytes) {
    return BootMenuCard::ddBytes(image, block, bytes);
}

// The check does not stop the test on failure; the tool's output is then printed with it.
void expectFatPeerClean(const fs::path& image, const fs::path& scratch) {
    std::string output;
    EXPECT_EQ(BootMenuCard::fsckFat(image, scratch, output), 0) << output;
}

// Equal digests before and after a call show that the image content is unchanged, which covers
// free space and the FAT as well as the files.
std::string digest(const fs::path& image) {
    return OrvaneTesting::sha256HexOfFile(image);
}

// The title doubles as the partition name, and it is the title that shows up in the log lines. A
// nullopt Kickstart means the system brings none of its own.
BootMenuPlan::Entry system(const std::string& title, std::optional<std::string> kickstart) {
    BootMenuPlan::Entry entry;
    entry.partitionName = title;
    entry.title = title;
    entry.kickstartPath = std::move(kickstart);
    return entry;
}

} // namespace

TEST(BootMenuKickSlots, NothingToDoLeavesTheCardAsItWas) {
    OrvaneTesting::TempDir dir;
    const auto image = makeCard(dir.path(), slotCardConfig);
    const auto before = digest(image);
    Logged logged;
    BootMenuPlan plan;
    plan.entries = {system("A", std::nullopt)};
    // With no Kickstart in the plan and neither profiles nor a board body passed, there is no
    // choice to store, so no slot is returned and config.txt does not get its include line.
    EXPECT_EQ(NativeBuildCore::installKickstartSlots(plan, image, std::nullopt, std::nullopt, logged.log()),
              std::nullopt);
    EXPECT_EQ(digest(image), before);
    EXPECT_TRUE(logged.lines.empty());
}

TEST(BootMenuKickSlots, KickstartsAndThePlainSlotPeer) {
    OrvaneTesting::TempDir dir;
    const auto image = makeCard(dir.path(), slotCardConfig);
    // 524288 bytes is 512 KB, one of the accepted sizes, so this file is logged without a warning.
    // The 3 MB file below is not an accepted size: it draws a warning but is still copied in full.
    const Bytes rom31 = OrvaneTesting::pseudoRandomBytes(524288, 3);
    const Bytes odd = OrvaneTesting::pseudoRandomBytes(3 * 1024 * 1024, 4);
    OrvaneTesting::writeFile(dir.path() / "kick31.rom", rom31);
    OrvaneTesting::writeFile(dir.path() / "big.rom", odd);
    BootMenuPlan plan;
    // The position in this list gives the file its number: index 0 becomes KICK1.ROM and index 1
    // KICK2.ROM. Entries refer to a file by its path, so Workbench and Games share one copy and
    // are named together in its log line.
    plan.kickstarts = {(dir.path() / "kick31.rom").string(), (dir.path() / "big.rom").string()};
    plan.entries = {system("Workbench", plan.kickstarts[0]), system("Games", plan.kickstarts[0]),
                    system("Demo", plan.kickstarts[1]), system("Plain", std::nullopt)};
    Logged logged;
    const auto slot =
        NativeBuildCore::installKickstartSlots(plan, image, std::nullopt, std::nullopt, logged.log());
    // The slot is dereferenced from here on, also while the expected log is built, so the test has
    // to stop if it is empty.
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->bytes, 64);
    EXPECT_EQ(
        logged.lines,
        (std::vector<std::string>{
            "==> Boot menu: Kickstart kick31.rom as EMU68BOOT:KICK1.ROM (Workbench, Games)",
            "WARN: big.rom is 3145728 bytes; Emu68 starts only 256 KB, 512 KB, 1 MB and 2 MB Kickstart files",
            "==> Boot menu: Kickstart big.rom as EMU68BOOT:KICK2.ROM (Demo)",
            "==> Boot menu: Kickstart choice in EMU68BOOT:kickstart.cfg (block " +
                std::to_string(slot->block) + ")"}));
    EXPECT_EQ(mtype(image, "KICK1.ROM"), std::string(rom31.begin(), rom31.end()));
    EXPECT_EQ(mtype(image, "KICK2.ROM"), std::string(odd.begin(), odd.end()));
    const std::string cfg = mtype(image, "kickstart.cfg");
    // The slot is filled to its fixed size: 19 bytes for the initramfs line with its line feed, 44
    // for the # padding and 1 for the last line feed make 64.
    EXPECT_EQ(cfg, "initramfs kick.rom\n" + std::string(44, '#') + "\n");
    EXPECT_EQ(ddBlock(image, slot->block, 64), cfg);
    EXPECT_EQ(mtype(image, "config.txt"),
              "# Emu68\r\narm_64bit=1\n[pi4]\n[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n");
    expectFatPeerClean(image, dir.path());
}

TEST(BootMenuKickSlots, ProfilesTakeTheBoardBodyIntoTheSlot) {
    OrvaneTesting::TempDir dir;
    // The card has these two lines in the order dtoverlay, kernel, while the profile below has
    // them the other way round with a CRLF. The body is what gets looked for in config.txt; the
    // profile is what gets written to the slot.
    const std::string body = "dtoverlay=emu68-v11\nkernel=Emu68-pistorm32lite";
    const auto image = makeCard(dir.path(), "arm_64bit=1\n" + body + "\nboot_delay=1\n");
    BootMenuPlan plan;
    plan.entries = {system("A", std::nullopt)};
    BootMenuPlan::Emu68Profiles profiles{
        "emu68-v11",
        "emu68-v10",
        std::nullopt,
        {{"emu68-v11", "kernel=Emu68-pistorm32lite\r\ndtoverlay=emu68-v11"}, {"emu68-v10", "kernel=old"}}};

    // Without the body the card was built with, nothing is written.
    const auto before = digest(image);
    Logged refused;
    EXPECT_EQ(layoutErrorOf([&] {
                  NativeBuildCore::installKickstartSlots(plan, image, profiles,
                                                         std::string("dtoverlay=other"), refused.log());
              }),
              "config.txt does not have the Emu68 1.1 overlays this card was built with");
    EXPECT_EQ(digest(image), before);

    Logged logged;
    const auto slot = NativeBuildCore::installKickstartSlots(plan, image, profiles, body, logged.log());
    ASSERT_TRUE(slot);
    // Passing profiles makes the slot 512 bytes instead of 64, as it now holds the profile's lines
    // too.
    EXPECT_EQ(slot->bytes, 512);
    const std::string cfg = mtype(image, "kickstart.cfg");
    const std::string head =
        "initramfs kick.rom\n# emu68 emu68-v11\nkernel=Emu68-pistorm32lite\ndtoverlay=emu68-v11\n";
    // The head is 19 + 18 + 27 + 20 = 84 bytes, so 427 # signs and a line feed fill the slot to
    // 512. The profile's CRLF has become a plain line feed.
    EXPECT_EQ(cfg, head + std::string(512 - head.size() - 1, '#') + "\n");
    EXPECT_EQ(ddBlock(image, slot->block, 512), cfg);
    // Both body lines have left config.txt, since the included slot supplies them now; boot_delay,
    // which followed them, stays.
    EXPECT_EQ(mtype(image, "config.txt"),
              "arm_64bit=1\nboot_delay=1\n[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n");
    expectFatPeerClean(image, dir.path());

    // A profile too long for its slot is refused before config.txt includes the slot.
    const auto image2 = makeCard(dir.path() / "second", slotCardConfig);
    // 600 characters cannot fit into 512 bytes, whatever else the slot holds. No body is passed
    // this time, so the call gets past the overlay check that refused the first card.
    profiles.lines["emu68-v11"] = std::string(600, 'x');
    EXPECT_EQ(layoutErrorOf([&] {
                  NativeBuildCore::installKickstartSlots(plan, image2, profiles, std::nullopt, logged.log());
              }),
              "kickstart.cfg could not be placed on EMU68BOOT");
    EXPECT_EQ(mtype(image2, "config.txt"), slotCardConfig);
}

TEST(BootMenuKickSlots, OnlyRegularFilesAreKickstarts) {
    OrvaneTesting::TempDir dir;
    const auto image = makeCard(dir.path(), slotCardConfig);
    // The good file comes first in each plan and has an accepted size. An unchanged digest
    // therefore shows that all paths are checked before KICK1.ROM is written.
    OrvaneTesting::writeFile(dir.path() / "good.rom", OrvaneTesting::pseudoRandomBytes(262144, 5));
    // Opening a FIFO for reading normally blocks until a writer appears, so the file type has to
    // be known before the file is opened.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.rom").c_str(), 0600), 0);
    fs::create_directories(dir.path() / "folder.rom");
    // The link leads to a regular file, so the type check alone would let it pass; it is refused
    // because it resolves to the image being written.
    fs::create_symlink(image, dir.path() / "link.rom");
    const auto before = digest(image);
    const std::vector<std::pair<std::string, std::string>> cases{
        {(dir.path() / "none.rom").string(), ""},
        {(dir.path() / "fifo.rom").string(), " (not a regular file)"},
        {(dir.path() / "folder.rom").string(), " (not a regular file)"},
        {(dir.path() / "link.rom").string(), " (it is the card image)"},
    };
    for (const auto& [path, reason] : cases) {
        BootMenuPlan plan;
        plan.kickstarts = {(dir.path() / "good.rom").string(), path};
        plan.entries = {system("A", plan.kickstarts[0]), system("B", path)};
        Logged logged;
        EXPECT_EQ(layoutErrorOf([&] {
                      NativeBuildCore::installKickstartSlots(plan, image, std::nullopt, std::nullopt,
                                                             logged.log());
                  }),
                  "A boot menu system's Kickstart ROM is missing: " + path + reason);
        EXPECT_EQ(digest(image), before) << path;
    }
}

TEST(BootMenuKickSlots, ConfigRewrite) {
    // An [all] that ends the text, in any letter case and with blank lines after it, is reused
    // rather than repeated. In the third case b=2 follows [all], so a new [all] is added, and
    // initramfs other.rom stays because only kick.rom is replaced.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n"},
        {"a=1\n[all]\n\n  \n", "a=1\n[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n"},
        {"[pi4]\n  INITRAMFS \t kick.rom\ninitramfs other.rom\n[all]\nb=2",
         "[pi4]\ninitramfs other.rom\n[all]\nb=2\n[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n"},
        {"a=1\r\n Include KICKSTART.CFG \ninclude kickstart.cfg\r\n",
         "a=1\r\ninclude kickstart.cfg\r\n[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n"},
        {"[ALL]\n[all]\n", "[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n"},
    };
    for (const auto& [text, expected] : cases) {
        const std::string once = NativeBuildCore::configWithKickstartChoice(text);
        EXPECT_EQ(once, expected) << text;
        // Rewriting the result must change nothing, or config.txt would grow with each install on
        // the same card.
        EXPECT_EQ(NativeBuildCore::configWithKickstartChoice(once), once) << text;
    }
}
