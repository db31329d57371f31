/*
 * Pins the exact texts a boot menu plan turns into: the configuration file, the padded Kickstart
 * slot text and the AmigaDOS scripts. Two helpers build small plans, the second on top of the
 * first, and the tests change copies of them before asking for a text. Expected texts are mostly
 * compared whole, so a moved line or a lost space fails; where one line matters, the test searches
 * for it alone. The texts are compared in memory and no file is written.
 */
#include <gtest/gtest.h>

#include "buildkit/model/BootMenuPlan.hpp"

using namespace BuildKit;

namespace {

// Opens each whole configuration text expected below, so a change to the written header is
// followed here once. Its lines start with a semicolon, which matters to the search for a KICK
// line further down.
const std::string kestrandHeader =
    "; Kestrand - written by Orvane. MENU <partition> <priority>,\n"
    "; TIMEOUT <seconds> (0 = wait), SYSTEM <partition> <priority> \"<title>\",\n"
    "; PART <name on card> <name while it runs> <first cylinder> [BOOT],\n"
    "; KICK <file on EMU68BOOT>, EMU68 <profile>,\n"
    "; KICKSLOT <block> <bytes> <default file> [<default profile>].\n";

// Uses one name for all three names of the single member. With nothing renamed, the expected texts
// hold a SYSTEM line for such an entry but no PART line.
BootMenuPlan::Entry textEntry(std::string stored, std::string title, std::optional<Emu68Line> line = {}) {
    BootMenuPlan::Entry entry;
    entry.partitionName = stored;
    entry.title = std::move(title);
    entry.members = {{stored, stored, stored, true}};
    entry.emu68 = line;
    return entry;
}

BootMenuPlan builtOnly() {
    BootMenuPlan plan;
    plan.menuPriority = 10;
    plan.entries = {textEntry("DH0", "Workbench")};
    return plan;
}

// Adds a system of two partitions whose names differ by place: DH2 is MBA0 on the card and DH0
// while it runs, DH3 is MBA1 and then DH1. The flag marks the first as the one to boot, which
// becomes BOOT in its PART line.
BootMenuPlan withLegacyGroup() {
    BootMenuPlan plan = builtOnly();
    BootMenuPlan::Entry legacy = textEntry("DH2", "legacy");
    legacy.members = {{"DH2", "MBA0", "DH0", true}, {"DH3", "MBA1", "DH1", false}};
    plan.entries.push_back(legacy);
    return plan;
}

} // namespace

TEST(BootMenuTexts, ConfigurationFile) {
    EXPECT_EQ(builtOnly().configText({}, std::nullopt, std::nullopt),
              kestrandHeader + "MENU BOOTMENU 10\nTIMEOUT 10\nSYSTEM DH0 0 \"Workbench\"\n");

    // The SYSTEM line takes the card name MBA0, not the entry's own DH2, and the map of first
    // cylinders is keyed by card names too.
    BootMenuPlan group = withLegacyGroup();
    group.screenRTG = true;
    group.rescue = true;
    // A slot alone (no own Kickstart, no profiles) writes no KICKSLOT; an unknown drive gets -1.
    EXPECT_EQ(group.configText({{"MBA0", 2}, {"MBA1", 4100}}, BootMenuPlan::KickSlot{8264, 64}, std::nullopt),
              kestrandHeader +
                  "MENU BOOTMENU 10\nTIMEOUT 10\nSCREEN RTG\nRESCUE\nSYSTEM DH0 0 \"Workbench\"\n"
                  "SYSTEM MBA0 0 \"legacy\"\nPART MBA0 DH0 2 BOOT\nPART MBA1 DH1 4100\n");
    EXPECT_NE(group.configText({{"MBA0", 2}}, std::nullopt, std::nullopt).find("PART MBA1 DH1 -1\n"),
              std::string::npos);

    BootMenuPlan kick = withLegacyGroup();
    // The path must also stand in the plan's list of Kickstarts, because its place there gives the
    // file name: index 0 becomes KICK1.ROM, index 1 would be KICK2.ROM.
    kick.entries[1].kickstartPath = "/roms/own.rom";
    kick.kickstarts = {"/roms/own.rom"};
    EXPECT_EQ(kick.configText({{"MBA0", 2}, {"MBA1", 4100}}, BootMenuPlan::KickSlot{8264, 64}, std::nullopt),
              kestrandHeader +
                  "MENU BOOTMENU 10\nTIMEOUT 10\nKICKSLOT 8264 64 kick.rom\nSYSTEM DH0 0 \"Workbench\"\n"
                  "SYSTEM MBA0 0 \"legacy\"\nKICK KICK1.ROM\nPART MBA0 DH0 2 BOOT\nPART MBA1 DH1 4100\n");
    // Without a slot the own Kickstart cannot be switched to: no KICK line.
    EXPECT_EQ(kick.configText({}, std::nullopt, std::nullopt).find("\nKICK"), std::string::npos);

    BootMenuPlan lines;
    lines.menuPriority = -3;
    lines.entries = {textEntry("DH0", "Own"), textEntry("MBA0", "Old", Emu68Line::v10),
                     textEntry("MBB0", "Rtg", Emu68Line::rgb2rtg), textEntry("MBC0", "New", Emu68Line::v11)};
    lines.entries[1].priority = -5;
    // With profiles given, each system gets an EMU68 line and KICKSLOT names the default profile,
    // even though no entry has its own Kickstart. The v10 entry takes the second profile; the
    // rgb2rtg entry falls back to the default while the third is unset.
    BootMenuPlan::Emu68Profiles profiles{"emu68", "emu68-v107", std::nullopt, {}};
    const std::string withoutRgb = lines.configText({}, BootMenuPlan::KickSlot{9000, 512}, profiles);
    EXPECT_EQ(withoutRgb, kestrandHeader + "MENU BOOTMENU -3\nTIMEOUT 10\nKICKSLOT 9000 512 kick.rom emu68\n"
                                           "SYSTEM DH0 0 \"Own\"\nEMU68 emu68\n"
                                           "SYSTEM MBA0 -5 \"Old\"\nEMU68 emu68-v107\n"
                                           "SYSTEM MBB0 0 \"Rtg\"\nEMU68 emu68\n"
                                           "SYSTEM MBC0 0 \"New\"\nEMU68 emu68\n");
    profiles.rgb2rtg = "rgb2rtg";
    EXPECT_NE(lines.configText({}, BootMenuPlan::KickSlot{9000, 512}, profiles)
                  .find("SYSTEM MBB0 0 \"Rtg\"\nEMU68 rgb2rtg\n"),
              std::string::npos);

    EXPECT_EQ(kick.kickFile(kick.entries[1]), "KICK1.ROM");
    EXPECT_EQ(kick.kickFile(kick.entries[0]), "kick.rom");
    EXPECT_EQ(BootMenuPlan::kickFileName(1), "KICK2.ROM");
    EXPECT_EQ(BootMenuPlan::profilePath("emu68-v107"), "S/Emu68/emu68-v107.cfg");
}

TEST(BootMenuTexts, KickstartSlot) {
    // The line "initramfs kick.rom" with its line feed is 19 bytes; 44 filler signs and a closing
    // line feed bring it to the 64 asked for.
    const std::string plain = BootMenuPlan::kickSlotText("kick.rom", std::nullopt, 64);
    EXPECT_EQ(plain, "initramfs kick.rom\n" + std::string(44, '#') + "\n");
    EXPECT_EQ(plain.size(), 64u);

    // A profile's carriage returns go and a missing last line feed is added before the filler.
    const std::string profiled =
        BootMenuPlan::kickSlotText("kick.rom", std::pair{std::string("alt"), std::string("a=1\r\nb=2")}, 512);
    // Shows the first 41 characters: 19 for the initramfs line, 12 for the profile's name, 4 for
    // each setting, then the first two filler signs.
    EXPECT_EQ(profiled.substr(0, 41), "initramfs kick.rom\n# emu68 alt\na=1\nb=2\n##");
    EXPECT_EQ(profiled.size(), 512u);
    EXPECT_EQ(profiled.back(), '\n');

    // Content of 511, 512 and 513 bytes before the filler: exact, then longer than the slot.
    for (const int64_t content : {511, 512, 513}) {
        // The 11 bytes taken off are "initramfs " and its line feed. The closing line feed is
        // added in any case: 511 bytes fill the slot exactly, while 512 become 513. A text that is
        // too long comes back uncut, so its size shows the overflow.
        const std::string file(static_cast<size_t>(content - 11), 'k');
        const std::string slot = BootMenuPlan::kickSlotText(file, std::nullopt, 512);
        EXPECT_EQ(slot, "initramfs " + file + "\n\n") << content;
        EXPECT_EQ(static_cast<int64_t>(slot.size()), content + 1) << content;
    }
}

TEST(BootMenuTexts, PartitionScripts) {
    const std::string opening = "; Kestrand boot menu - written by Orvane.\n"
                                "; Choosing \"Shell\" leaves you here, on the menu partition.\n"
                                "C:Kestrand PENDING\n\n";
    EXPECT_EQ(BootMenuPlan::menuStartupSequence(false, false, false), opening + "C:Kestrand MENU\n");
    // The rescue marker is deleted before anything else in its block, so the next start goes to
    // the menu again, and Skip jumps over the menu. FailAt 21 lets the script go on if the monitor
    // driver returns 20.
    EXPECT_EQ(
        BootMenuPlan::menuStartupSequence(true, true, true),
        opening +
            "MakeDir >NIL: RAM:ENV RAM:ENVARC\nAssign >NIL: ENV: RAM:ENV\nAssign >NIL: ENVARC: RAM:ENVARC\n"
            "If EXISTS S:Kestrand.rescue\n  Delete >NIL: S:Kestrand.rescue\n  C:Kestrand PARK\n"
            "  Execute S:Rescue\n  Skip RESCUED\nEndIf\n"
            "FailAt 21\nDEVS:Monitors/VideoCore >NIL:\nC:Kestrand MENU\nLab RESCUED\n");

    const std::string head = "; Rescue shell - written by Orvane\n"
                             "Echo \"*nKestrand rescue shell - every partition of the card is mounted:*n\"\n"
                             "Info\n";
    const std::string tail =
        "Echo \"*nOrvane keeps what it changed beside it: S:Startup-Sequence.orig,\"\n"
        "Echo \"S:Startup-Mobility.orig, Libs/Picasso96/VideoCore.card.old ... Restore one with e.g.\"\n"
        "Echo \"  Copy MBB0:S/Startup-Sequence.orig MBB0:S/Startup-Sequence\"\n"
        "Echo \"Ctrl-Amiga-Amiga when done: the next start shows the boot menu again.*n\"\n";
    EXPECT_EQ(builtOnly().rescueScript(), head + tail);
    BootMenuPlan group = withLegacyGroup();
    // Double quotes would end the Echo string early, so the script shows the title with single
    // ones.
    group.entries[1].title = "My \"old\" card";
    EXPECT_EQ(group.rescueScript(), head + "Echo \"  My 'old' card: MBA0: (DH0) MBA1: (DH1)\"\n" + tail);

    EXPECT_EQ(
        BootMenuPlan::resetBlock(),
        "; Kestrand: the next reboot shows the boot menu again (Orvane)\nIf EXISTS BootMenu:C/Kestrand\n"
        "  BootMenu:C/Kestrand RESET CONFIG=BootMenu:S/Kestrand.cfg\nEndIf\n");
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the block begins with its marker.
    EXPECT_EQ(BootMenuPlan::resetBlock().rfind(BootMenuPlan::resetMarker, 0), 0u);
    EXPECT_EQ(BootMenuPlan::rescueCommands().size(), 13u);
    EXPECT_EQ(BootMenuPlan::rescueCommands().back(), "Avail");
}
