// Inspection and repair of the Kickstart choice of a written boot-menu card, on cards whose boot
// partition is changed behind our back with mtools and checked with fsck.fat and dd.

#include "buildkit/bootmenu/BootMenuRepair.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "buildkit/bootmenu/KickstartSlotInstall.hpp"
#include "buildkit/tests/BootMenuCard.hpp"
#include "buildkit/tests/BootMenuSystemTesting.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

using namespace BuildKit;
using namespace NativeCoreTestSupport;
using DiskKit::BlockDevice;
using DiskKit::Bytes;

namespace {

// The fallback line stands before the include, so the slot's own initramfs line is read later and
// decides. This is also the text that the repair restores in the config test below.
const std::string cardConfig = "arm_64bit=1\n[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n";

// A card as a build leaves it: kick.rom and KICK1.ROM, the slot, and S:Kestrand.cfg naming its
// block. `extraLines` go into the configuration after the KICKSLOT line.
struct WrittenCard {
    fs::path image;
    // Counted in 512-byte blocks from the start of the whole card image, not from the start of the
    // boot partition.
    int64_t block = 0;
};

// The order matters: the slot's block is known only once the boot partition holds kickstart.cfg,
// so the menu configuration is written last. The default extra line names the one Kickstart file
// that gets installed.
WrittenCard writtenCard(const fs::path& folder, const std::string& extraLines = "KICK KICK1.ROM\n",
                        std::map<std::string, std::string> menuFiles = {}) {
    fs::create_directories(folder);
    OrvaneTesting::writeFile(folder / "system.rom", OrvaneTesting::pseudoRandomBytes(262144, 9));
    menuFiles["S/Kestrand.cfg"] = "; placeholder\n";
    const auto image = BootMenuCard::make(folder, cardConfig, menuFiles);
    // Seed and size differ from those of system.rom, so the card's own Kickstart and the system's
    // can never be taken for the same file.
    DiskKit::FAT32Volume(BlockDevice::open(image, 512, false), 0)
        .writeFile(OrvaneTesting::pseudoRandomBytes(524288, 8), {"kick.rom"});
    // The installer needs just the Kickstart list here, so the rest of the plan keeps its
    // defaults.
    BootMenuPlan plan;
    plan.kickstarts = {(folder / "system.rom").string()};
    const auto slot =
        NativeBuildCore::installKickstartSlots(plan, image, std::nullopt, std::nullopt, [](auto&) {});
    const std::string text = "MENU BOOTMENU 10\nTIMEOUT 10\nKICKSLOT " + std::to_string(slot->block) + " " +
                             std::to_string(slot->bytes) + " kick.rom\n" + extraLines;
    const auto volume = DiskKit::openAmigaVolume(image, "BOOTMENU", std::nullopt, false);
    volume->writeFile("S/Kestrand.cfg", Bytes(text.begin(), text.end()), {});
    // The helpers below open the image anew, so the changes have to be in the file before this
    // function returns.
    volume->flush();
    return {image, slot->block};
}

// Opens the volume afresh and read-only, so the text compared is what the image holds after the
// repair, not something an earlier handle kept.
std::string menuConfig(const fs::path& image) {
    const auto volume = DiskKit::openAmigaVolume(image, "BOOTMENU", std::nullopt, true);
    const Bytes bytes = volume->readFile("S/Kestrand.cfg");
    return std::string(bytes.begin(), bytes.end());
}

// A new read-only device for each call, so an inspection after a change sees the image as it is
// then.
BootMenuCardState inspect(const fs::path& image) {
    return BootMenuRepair::inspect(BlockDevice::open(image, 512, true));
}

// Puts `text` onto the boot partition as `name` with mcopy -o, after a filler file so that a
// rewritten file lands on another cluster.
void replaceBehindOurBack(const fs::path& image, const fs::path& scratch, const std::string& name,
                          const std::string& text) {
    OrvaneTesting::writeText(scratch / "filler", std::string(3000, 'f'));
    BootMenuCard::mcopy(image, scratch / "filler", "FILLER.TXT");
    OrvaneTesting::writeText(scratch / "replacement", text);
    BootMenuCard::mcopy(image, scratch / "replacement", name);
}

} // namespace

TEST(BootMenuRepair, AHealthyCardNeedsNothing) {
    OrvaneTesting::TempDir dir;
    const auto card = writtenCard(dir.path());
    const auto state = inspect(card.image);
    EXPECT_EQ(state.menuPartition, "BOOTMENU");
    EXPECT_EQ(state.recordedBlock, card.block);
    EXPECT_EQ(state.actualBlock, card.block);
    // The slot text is padded to a fixed length: "initramfs kick.rom" and its line end take 19
    // bytes, then 44 # signs and a last line end make 64.
    EXPECT_EQ(state.slotBytes, 64);
    EXPECT_EQ(state.slotNames, "kick.rom");
    EXPECT_TRUE(state.isHealthy()) << ::testing::PrintToString(state.allProblems());
    // A repair of a healthy card must not write at all, not even the same bytes again, and must
    // not log. The counter catches rewrites that a comparison of contents would miss.
    BootMenuSystemTesting::CountedDevice counted(card.image);
    Logged logged;
    EXPECT_TRUE(BootMenuRepair::repair(counted.device, dir.path(), logged.log()).empty());
    EXPECT_EQ(counted.writes, 0);
    EXPECT_TRUE(logged.lines.empty());
}

TEST(BootMenuRepair, AMovedSlotIsFollowed) {
    OrvaneTesting::TempDir dir;
    const auto card = writtenCard(dir.path() / "card");
    // The old text goes back unchanged, so the slot's position is the only thing that differs from
    // a healthy card.
    const std::string slot = BootMenuCard::mtype(card.image, "kickstart.cfg");
    replaceBehindOurBack(card.image, dir.path(), "kickstart.cfg", slot);
    const auto state = inspect(card.image);
    ASSERT_TRUE(state.actualBlock);
    // The test depends on mcopy choosing another cluster. If it did not, the card would still be
    // healthy and the checks below would say nothing about moved slots.
    ASSERT_NE(*state.actualBlock, card.block) << "mcopy kept the cluster; the card cannot show the case";
    EXPECT_EQ(state.problems(),
              (std::vector<std::string>{"kickstart.cfg has moved: the boot menu looks for it at block " +
                                        std::to_string(card.block) + ", it is at block " +
                                        std::to_string(*state.actualBlock) + "."}));

    Logged logged;
    const auto changes =
        BootMenuRepair::repair(BlockDevice::open(card.image, 512, false), dir.path(), logged.log());
    EXPECT_EQ(changes, (std::vector<std::string>{"the boot menu now looks for the choice at block " +
                                                 std::to_string(*state.actualBlock)}));
    EXPECT_EQ(logged.text(), "==> Boot menu repair: " + changes[0] + "\n");
    // Just the block number is replaced; the byte count, the file name and the other lines stay as
    // they were.
    EXPECT_EQ(menuConfig(card.image), "MENU BOOTMENU 10\nTIMEOUT 10\nKICKSLOT " +
                                          std::to_string(*state.actualBlock) +
                                          " 64 kick.rom\nKICK KICK1.ROM\n");
    // Reads the raw block with dd, without going through a file system. This proves that the
    // recorded number leads to the slot's text.
    EXPECT_EQ(BootMenuCard::ddBytes(card.image, *state.actualBlock, 64), slot);
    EXPECT_TRUE(inspect(card.image).isHealthy());
    // fsck.fat gives an independent opinion that the repair left the boot partition's file system
    // consistent.
    std::string fsck;
    EXPECT_EQ(BootMenuCard::fsckFat(card.image, dir.path(), fsck), 0) << fsck;

    // A second repair finds nothing left to do, so running it again costs no writes.
    BootMenuSystemTesting::CountedDevice counted(card.image);
    EXPECT_TRUE(BootMenuRepair::repair(counted.device, dir.path(), logged.log()).empty());
    EXPECT_EQ(counted.writes, 0);
}

TEST(BootMenuRepair, ASlotLeftOnASystemsKickstart) {
    OrvaneTesting::TempDir dir;
    for (const bool kept : {false, true}) {
        const fs::path folder = dir.path() / (kept ? "kept" : "picked");
        std::map<std::string, std::string> files;
        // An empty file is enough: its presence alone tells the inspection that the system's
        // Kickstart was kept on purpose.
        if (kept)
            files["S/Kestrand.keep"] = "";
        const auto card = writtenCard(folder, "KICK KICK1.ROM\n", files);
        // KICK1.ROM is one letter longer than kick.rom, so one # fewer keeps the slot at 64 bytes:
        // 20 + 43 + 1.
        replaceBehindOurBack(card.image, folder, "kickstart.cfg",
                             "initramfs KICK1.ROM\n" + std::string(43, '#') + "\n");
        const auto state = inspect(card.image);
        EXPECT_EQ(state.slotNames, "KICK1.ROM");
        EXPECT_EQ(state.systemKept, kept);
        // Should the slot not be found, -1 turns up in the expected text and the comparison fails
        // with a readable message instead of an exception.
        const std::string moved = "kickstart.cfg has moved: the boot menu looks for it at block " +
                                  std::to_string(card.block) + ", it is at block " +
                                  std::to_string(state.actualBlock.value_or(-1)) + ".";
        std::vector<std::string> expected{moved};
        // Keeping the system silences just this warning. The moved slot is reported in both
        // rounds, because the menu would look in the wrong place either way.
        if (!kept)
            expected.push_back(
                "The card is still set to a system's Kickstart (KICK1.ROM) instead of its own: a system "
                "was picked and the card has not been back in the boot menu since. If it no longer "
                "starts, the repair gives the card its own Kickstart and Emu68 back.");
        EXPECT_EQ(state.problems(), expected);

        // The repair hands the card its own Kickstart back either way, and follows the slot.
        Logged logged;
        const auto changes =
            BootMenuRepair::repair(BlockDevice::open(card.image, 512, false), folder, logged.log());
        // Stops here if nothing was changed, since the next check reads the first element.
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes[0], "kickstart.cfg written again, with kick.rom");
        // The shorter name is made up for with one more #, so the length that KICKSLOT records
        // still holds.
        EXPECT_EQ(BootMenuCard::mtype(card.image, "kickstart.cfg"),
                  "initramfs kick.rom\n" + std::string(44, '#') + "\n");
        EXPECT_TRUE(inspect(card.image).isHealthy())
            << ::testing::PrintToString(inspect(card.image).allProblems());
    }
}

TEST(BootMenuRepair, ConfigAndMissingKickstarts) {
    OrvaneTesting::TempDir dir;
    // The first two names differ in case only and both mean the installed KICK1.ROM, as FAT names
    // ignore case. KICK3.ROM exists nowhere on the card.
    const auto card = writtenCard(dir.path() / "card", "KICK Kick1.rom\nKICK KICK1.ROM\nKICK KICK3.ROM\n");
    replaceBehindOurBack(card.image, dir.path(), "config.txt", "arm_64bit=1\n");
    const auto state = inspect(card.image);
    EXPECT_EQ(state.missingROMs, (std::vector<std::string>{"KICK3.ROM"}));
    // The replaced config.txt has lost both the fallback and the include, yet one problem covers
    // it. The slot itself has not moved, so nothing else is listed.
    EXPECT_EQ(state.problems(),
              (std::vector<std::string>{"config.txt does not include kickstart.cfg: the boot menu's "
                                        "Kickstart choice is never read."}));
    // Lost Kickstart files are listed apart from the other problems because the repair has no copy
    // to restore them from.
    EXPECT_EQ(
        state.missingROMProblems(),
        (std::vector<std::string>{"The boot menu names Kickstart files that are not on the boot partition: "
                                  "KICK3.ROM. Copy them back, or write the card again."}));
    Logged logged;
    const auto changes =
        BootMenuRepair::repair(BlockDevice::open(card.image, 512, false), dir.path(), logged.log());
    EXPECT_EQ(changes,
              (std::vector<std::string>{
                  "config.txt includes the Kickstart choice again, with the card's own ROM as a fallback"}));
    // The warning comes after the changes, so the last thing logged is what is still left for the
    // user to do.
    EXPECT_EQ(logged.lines.back(),
              "WARN: the boot menu names Kickstart files that are not on the boot partition: "
              "KICK3.ROM — those systems will not start until the files are back");
    // The existing line is kept and the rest is appended. In the Raspberry Pi's config.txt, [all]
    // ends any model filter above it, so the added lines apply on all boards.
    EXPECT_EQ(BootMenuCard::mtype(card.image, "config.txt"),
              "arm_64bit=1\n[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n");
    const auto after = inspect(card.image);
    // Nothing repairable remains, but the card is not healthy while KICK3.ROM is missing. Callers
    // have to tell these two answers apart.
    EXPECT_FALSE(after.isRepairable());
    EXPECT_FALSE(after.isHealthy());
}

TEST(BootMenuRepair, RefusalsChangeNothing) {
    OrvaneTesting::TempDir dir;
    // Hashes the whole image, so a write anywhere on the card shows up, not just one in the files
    // a test looks at.
    const auto digest = [](const fs::path& image) { return OrvaneTesting::sha256HexOfFile(image); };
    // Gives the kind of refusal, or an empty optional when the repair ran through. Other
    // exceptions are not caught and fail the test.
    const auto kindOf = [&](const fs::path& image) {
        try {
            BootMenuRepair::repair(BlockDevice::open(image, 512, false), dir.path(), [](auto&) {});
        } catch (const BootMenuRepairError& error) {
            return std::optional(error.kind());
        }
        return std::optional<BootMenuRepairError::Kind>();
    };

    // The card's own Kickstart is gone: nothing to fall back to.
    const auto noRom = writtenCard(dir.path() / "no-rom");
    // Breaking config.txt first gives the repair a reason to act; it must then refuse because the
    // fallback it would write names a file that is gone.
    replaceBehindOurBack(noRom.image, dir.path(), "config.txt", "x=1\n");
    ASSERT_EQ(OrvaneTesting::runTool({"mdel", "-i", BootMenuCard::mtoolsTarget(noRom.image), "::kick.rom"},
                                     "mtools")
                  .exitCode,
              0);
    // Taken after the damage was done, so that the comparison covers the repair attempt alone.
    auto before = digest(noRom.image);
    EXPECT_EQ(kindOf(noRom.image), BootMenuRepairError::Kind::defaultROMMissing);
    EXPECT_EQ(digest(noRom.image), before);

    // A config.txt that cannot be read (larger than any real one) is never replaced.
    const auto bigConfig = writtenCard(dir.path() / "big-config");
    replaceBehindOurBack(bigConfig.image, dir.path(), "config.txt", std::string(1100000, '#'));
    before = digest(bigConfig.image);
    EXPECT_EQ(kindOf(bigConfig.image), BootMenuRepairError::Kind::configUnreadable);
    EXPECT_EQ(digest(bigConfig.image), before);

    // KICKSLOT blocks that are no 64-bit decimal number: no slot, nothing to repair.
    for (const std::string block : {"1e9", "1234567890123456789012345678901234567890"}) {
        const auto card = writtenCard(dir.path() / ("slot-" + block.substr(0, 4)));
        const auto volume = DiskKit::openAmigaVolume(card.image, "BOOTMENU", std::nullopt, false);
        const std::string text = "MENU BOOTMENU 10\nKICKSLOT " + block + " 64 kick.rom\n";
        volume->writeFile("S/Kestrand.cfg", Bytes(text.begin(), text.end()), {});
        volume->flush();
        // Inspection accepts such a card and finds no problems, while the repair refuses it. A
        // card without any menu configuration is refused by both, as the last check shows.
        EXPECT_TRUE(inspect(card.image).isHealthy());
        before = digest(card.image);
        EXPECT_EQ(kindOf(card.image), BootMenuRepairError::Kind::noBootMenu);
        EXPECT_EQ(digest(card.image), before);
    }

    // No menu configuration at all.
    const auto plain =
        BootMenuCard::make(dir.path() / "plain", cardConfig, {{"S/Startup-Sequence", "LoadWB\n"}});
    EXPECT_EQ(kindOf(plain), BootMenuRepairError::Kind::noBootMenu);
    EXPECT_THROW(inspect(plain), BootMenuRepairError);
}

TEST(BootMenuRepair, ConfigurationTexts) {
    // Covers the odd cases in one text: keywords in mixed case, a name repeated in other letters,
    // a KICK without a name, and a slot line with a profile at its end.
    const std::string text =
        "MENU X 1\nkick Kick1.rom\nKICK KICK1.ROM\nKICK\nKickSlot 77 512 kick.rom v11\nKICK b.rom\n";
    // Names come in order of first appearance and in their first spelling, so KICK1.ROM is dropped
    // after Kick1.rom. The bare KICK adds nothing, and the slot line's own file counts too.
    EXPECT_EQ(BootMenuRepair::referencedKickFiles(text),
              (std::vector<std::string>{"Kick1.rom", "kick.rom", "b.rom"}));
    const auto slot = BootMenuRepair::kickSlotLine(text);
    ASSERT_TRUE(slot);
    // Lines are counted from zero, so 4 is the fifth line.
    EXPECT_EQ(slot->first, 4u);
    EXPECT_EQ(BootMenuRepair::settingSlotBlock(90, text),
              "MENU X 1\nkick Kick1.rom\nKICK KICK1.ROM\nKICK\nKickSlot 90 512 kick.rom v11\nKICK b.rom\n");
    // Keyword case and the number of spaces do not matter, but a line that starts with # names no
    // Kickstart, as the next check shows.
    EXPECT_EQ(BootMenuRepair::slotKickFile("INITRAMFS  KICK2.ROM\n# emu68 v10\n"), "KICK2.ROM");
    EXPECT_EQ(BootMenuRepair::slotKickFile("# initramfs kick.rom\n"), std::nullopt);
    // The profile stands in a comment line of the slot. The padding, which also starts with #,
    // must not be taken for one.
    EXPECT_EQ(BootMenuRepair::slotProfile("initramfs kick.rom\n# EMU68 v10\n###\n"), "v10");
    // Case, leading blanks and tabs are ignored. A carriage return is not: with a Windows line end
    // the line does not count as present.
    EXPECT_TRUE(BootMenuRepair::hasConfigLine("include kickstart.cfg", "a\n  Include\tKickstart.CFG \n"));
    EXPECT_FALSE(BootMenuRepair::hasConfigLine("include kickstart.cfg", "include kickstart.cfg\r\n"));

    // Filled in by hand to reach the wording of single problems. Equal blocks and both config
    // flags rule out the other causes.
    BootMenuCardState state;
    state.recordedBlock = 5;
    state.actualBlock = 5;
    state.configIncludesSlot = state.configHasFallback = true;
    state.slotNames = "kick.rom";
    state.defaultProfile = "v10";
    state.slotProfile = "v11";
    // The file is the card's own, but its Emu68 profile is v11 instead of v10, and that alone
    // counts as still being set to another system.
    EXPECT_NE(state.problems().at(0).find("(kick.rom, Emu68 v11)"), std::string::npos);
    state.slotNames = "KICK3.ROM";
    state.slotROMMissing = true;
    // The name differs from the slot's in case only. The file is already reported as the one the
    // card fails to start with, so it must not be listed a second time.
    state.missingROMs = {"kick3.rom"};
    EXPECT_EQ(state.problems(),
              (std::vector<std::string>{"The card is set to start KICK3.ROM, and that file is not on "
                                        "the boot partition: nothing is loaded and the card does not "
                                        "start."}));
    EXPECT_TRUE(state.missingROMProblems().empty());
    // Without a recorded block there is no slot to judge, so the other fields, bad as they are, no
    // longer count.
    state.recordedBlock.reset();
    EXPECT_TRUE(state.isHealthy());
}

namespace {

// Bytes this process has read through system calls so far, as the kernel counts them.
int64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    // The file consists of pairs of a name with a colon and a number; reading both in step keeps
    // the next key aligned.
    for (std::string key; io >> key;) {
        int64_t value = 0;
        io >> value;
        if (key == "rchar:")
            return value;
    }
    throw std::runtime_error("/proc/self/io has no rchar line");
}

} // namespace

// Inspecting a card reads its boot partition and its menu partition, never the rest of it: a
// 64 GiB card costs the same reads as an 8 GiB one with the same partitions.
TEST(BootMenuRepair, InspectionReadsDoNotGrowWithTheCard) {
    OrvaneTesting::TempDir dir;
    const auto card = writtenCard(dir.path());
    const auto readsOfInspection = [&](int64_t cardBytes) {
        // Lengthens the file without writing data, leaving the partitions as they are. The smaller
        // size is measured first, so the second call only adds to the end.
        fs::resize_file(card.image, cardBytes);
        inspect(card.image); // anything loaded once per process is loaded here
        const int64_t before = bytesReadSoFar();
        const auto state = inspect(card.image);
        const int64_t read = bytesReadSoFar() - before;
        // Makes sure that the measured inspection did its full work on the enlarged card; one that
        // gave up early would read little and pass the comparison.
        EXPECT_EQ(state.actualBlock, card.block);
        EXPECT_TRUE(state.isHealthy()) << ::testing::PrintToString(state.allProblems());
        return read;
    };
    const int64_t small = readsOfInspection(int64_t(8) << 30);
    const int64_t large = readsOfInspection(int64_t(64) << 30);
    // Guards against a counter that misses the reads: two values near zero would also be close to
    // each other.
    EXPECT_GT(small, 512);
    // The counter's own text may differ by a digit or two between the calls: less than a block.
    EXPECT_LT(std::abs(large - small), 512) << small << " bytes read for 8 GiB, " << large << " for 64 GiB";
}
