/*
 * Pins, character for character, the scripts and marker texts that the finishing steps of a build
 * produce. Most checks pass a string or a BuildSettings to a function and compare the text that
 * comes back; the host script test also writes to disk and looks at bytes and permissions. Several
 * rewrites are given text that already holds their result, because a repeated build must not add
 * the same lines twice. Settings are changed step by step within a test, so later expectations
 * depend on the assignments before them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/steps/HostScript.hpp"
#include "buildkit/steps/system/CoreAssignsText.hpp"
#include "buildkit/steps/system/LateFinalizeText.hpp"
#include "buildkit/steps/system/PreFirstBootMarkersText.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;

namespace {
// Copies the bytes without decoding them, so a wrong encoding or a stray carriage return shows up
// in the comparison.
std::string bytesText(const OrvaneTesting::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

TEST(HostScript, Latin1WhenItFitsUtf8OtherwiseLfAndExecutable) {
    OrvaneTesting::TempDir dir;
    const auto file = dir / "script";
    // The two UTF-8 bytes C3 A9 fit Latin-1 and become the single byte E9. CR LF and a lone CR
    // both become one LF, so "Quit\r" ends as "Quit\n".
    writeHostScript("ECHO \"caf\xC3\xA9\"\r\nQuit\r", file);
    EXPECT_EQ(bytesText(OrvaneTesting::readFile(file)), "ECHO \"caf\xE9\"\nQuit\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that stat puts in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // The euro sign has no Latin-1 code, so the text stays UTF-8. The same file is written again
    // with 9 bytes in place of 17, so leftovers of the longer script would be seen.
    writeHostScript("ECHO \xE2\x82\xAC\n", file);
    EXPECT_EQ(bytesText(OrvaneTesting::readFile(file)), "ECHO \xE2\x82\xAC\n");
    // The parent folder is not created on the way; a missing one is an error the caller gets to
    // see.
    EXPECT_THROW(writeHostScript("x", dir / "missing" / "script"), std::exception);

    // Joining ends each line with LF, which supplies a missing last one. Blank lines survive, and
    // an empty text has no lines, so it stays empty instead of turning into a single LF.
    EXPECT_EQ(joinScriptLines(splitScriptLines("a\nb")), "a\nb\n");
    EXPECT_EQ(joinScriptLines(splitScriptLines("a\n\nb\n")), "a\n\nb\n");
    EXPECT_EQ(joinScriptLines(splitScriptLines("")), "");
}

TEST(FinalizeText, MiSTerStartupQuotingAndTheClearingBlock) {
    // The lines differ in what counts as a match: the indented test stays untouched, the
    // unindented one is quoted, and the last is already quoted, in lower case and with trailing
    // blanks.
    const std::string script = "IF $SYSTEM EQ \"UAE\"\n"
                               "  IF $REBOOT EQ \"TRUE\"\n"
                               "IF $REBOOT EQ \"TRUE\"\n"
                               "  Reboot\n"
                               "ENDIF\n"
                               "if \"$reboot\" eq \"true\"  \n";
    // The clearing block goes before both unindented REBOOT tests, so the flag is cleared before a
    // Reboot inside them can end the script. The lower-case line gets the block too but keeps its
    // own spelling.
    const std::string expected = "IF \"$SYSTEM\" EQ \"UAE\"\n"
                                 "  IF $REBOOT EQ \"TRUE\"\n"
                                 "; MiSTer: clear FIRSTTIMEBOOT after CLI one-time scripts\n"
                                 "IF NOT \"$SYSTEM\" EQ \"UAE\"\n"
                                 "  ECHO \"FALSE\" > SYS:PREFS/ENV-ARCHIVE/FIRSTTIMEBOOT\n"
                                 "ENDIF\n"
                                 "\n"
                                 "IF \"$REBOOT\" EQ \"TRUE\"\n"
                                 "  Reboot\n"
                                 "ENDIF\n"
                                 "; MiSTer: clear FIRSTTIMEBOOT after CLI one-time scripts\n"
                                 "IF NOT \"$SYSTEM\" EQ \"UAE\"\n"
                                 "  ECHO \"FALSE\" > SYS:PREFS/ENV-ARCHIVE/FIRSTTIMEBOOT\n"
                                 "ENDIF\n"
                                 "\n"
                                 "if \"$reboot\" eq \"true\"  \n";
    const std::string once = LateFinalize::normalizeMiSTerStartupSequence(script);
    EXPECT_EQ(once, expected);
    // In the second pass the block already stands before both tests and has to be recognised, or
    // it would be doubled.
    EXPECT_EQ(LateFinalize::normalizeMiSTerStartupSequence(once), once) << "a second build adds nothing";
    EXPECT_EQ(LateFinalize::normalizeOnetimeRunWB("IF $FIRSTTIMEBOOTWB EQ \"TRUE\"\n  x\nENDIF"),
              "IF \"$FIRSTTIMEBOOTWB\" EQ \"TRUE\"\n  x\nENDIF\n");
}

TEST(FinalizeText, LaunchBlocksMoveBehindWorkbench) {
    // The same string is used in the inputs and the expected outputs, so a moved block must arrive
    // unchanged, comment line included.
    const std::string dock = "; Orvane: delayed WBDock launch (skip on first boot, runs after reboot)\n"
                             "IF NOT \"$FIRSTTIMEBOOT\" EQ \"TRUE\"\n"
                             "  Run >NIL: StartWBDock\n"
                             "ENDIF\n";
    struct Case {
        const char* name;
        std::string in, out;
    };
    // The block is taken out first and put back before EndCLI, followed by two blank lines, when
    // the script has a "Run >NIL: IPrefs" line. "C:IPrefs" does not count as one, so there the
    // block is lost. The PPP row covers both old forms, an IF block with blanks around its ENDIF
    // and a single Run line, and also gains a final LF.
    const std::vector<Case> cases{
        {"dock before IPrefs moves before EndCLI", dock + "Run >NIL: IPrefs\nLoadWB\nEndCLI >NIL:\n",
         "Run >NIL: IPrefs\nLoadWB\n" + dock + "\n\nEndCLI >NIL:\n"},
        {"dock after EndCLI disappears", "Run >NIL: IPrefs\nEndCLI\n" + dock, "Run >NIL: IPrefs\nEndCLI\n"},
        {"no IPrefs line: the block goes, nothing is inserted", dock + "C:IPrefs\nEndCLI\n",
         "C:IPrefs\nEndCLI\n"},
        {"legacy PPP blocks are dropped",
         "a\n; MiSTer: delayed PPP autostart (skip on first boot, run after Workbench)\nIF x\n  y\n  ENDIF  "
         "\nb\n"
         "; MiSTer: delayed PPP autostart (run after Workbench)\nRun PPP\nc",
         "a\nb\nc\n"},
        {"nothing to do", "LoadWB\nEndCLI\n", "LoadWB\nEndCLI\n"},
        {"a block already in place stays as it is",
         "Run >NIL: IPrefs\nLoadWB\n" + dock + "\n\nEndCLI >NIL:\n",
         "Run >NIL: IPrefs\nLoadWB\n" + dock + "\n\nEndCLI >NIL:\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LateFinalize::rearrangeLaunchBlocks(c.in), c.out) << c.name;
}

TEST(FinalizeText, PartitionNamesInOnePass) {
    // Holds both spellings of both partitions, and SDH0 contains DH0. A plain search for the short
    // name would leave a stray S in front of the new one.
    const std::string script = "Assign Work: DH1:\nCD SDH0:C\nRun DH0:x SDH1:y\n";
    struct Case {
        const char* boot;
        const char* work;
        std::string expected;
    };
    // The swapped names show why one pass is needed. With DH1 as boot and DH0 as work, "DH0:x"
    // becomes "DH1:x"; a second pass for the work name would turn it back into "DH0:x". An empty
    // work name leaves DH1 and SDH1 as they are.
    const std::vector<Case> cases{
        {"DH0", "DH1", "Assign Work: DH1:\nCD DH0:C\nRun DH0:x DH1:y\n"},
        {"SYS0", "WORK1", "Assign Work: WORK1:\nCD SYS0:C\nRun SYS0:x WORK1:y\n"},
        {"DH1", "DH0", "Assign Work: DH0:\nCD DH1:C\nRun DH1:x DH0:y\n"},
        {"SDH1", "SDH0", "Assign Work: SDH0:\nCD SDH1:C\nRun SDH1:x SDH0:y\n"},
        {"Boot", "", "Assign Work: DH1:\nCD Boot:C\nRun Boot:x SDH1:y\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LateFinalize::replacePartitionNames(script, c.boot, c.work), c.expected)
            << c.boot << "/" << c.work;
}

TEST(MarkersText, SourceAndStagedMarkers) {
    BuildSettings s;
    s.targetPlatform = TargetPlatform::emulator;
    // No ADF folder is set yet, so the first line ends right after its colon instead of being left
    // out.
    EXPECT_EQ(PreFirstBootMarkers::sourceMarker(s, false, false),
              "adf-staged-from:\nplatform:MiSTer-Minimig\n");
    s.isoPath = "/cd.iso";
    // The first flag selects the CD wording and the second tells 3.9 from 3.2. The CD marker has
    // no platform line.
    EXPECT_EQ(PreFirstBootMarkers::sourceMarker(s, true, true), "source:OS3.9-CD-ISO\n");
    EXPECT_EQ(PreFirstBootMarkers::sourceMarker(s, true, false), "source:OS3.2-CD-ISO\n");
    s.adfDirPath = "/adf";
    s.targetPlatform = TargetPlatform::classic;
    // isoPath is still set from above, yet with the first flag off the marker names the ADF
    // folder.
    EXPECT_EQ(PreFirstBootMarkers::sourceMarker(s, false, false),
              "adf-staged-from:/adf\nplatform:Classic-Amiga\n");

    // clock-ok: a fixed date, not the time of the run
    const auto when = std::chrono::system_clock::from_time_t(1700000000);
    // The time is written in UTC, so the result does not depend on the host's time zone. The
    // platform is "classic" here but "Classic-Amiga" in the source marker, so the two names must
    // not be merged.
    EXPECT_EQ(PreFirstBootMarkers::stagedMarker(s, when), "staged:2023-11-14T22:13:20Z\nplatform:classic\n");
    s.targetPlatform = TargetPlatform::pistorm;
    EXPECT_EQ(PreFirstBootMarkers::stagedMarker(s, when), "staged:2023-11-14T22:13:20Z\nplatform:pistorm\n");
}

TEST(MarkersText, LocaleWaitOnClassicRTG) {
    BuildSettings s;
    s.targetPlatform = TargetPlatform::classic;
    EXPECT_FALSE(PreFirstBootMarkers::needsLongLocaleWait(s));
    // An empty name and "none" both mean that there is no card, just like an unset one.
    for (const char* card : {"", "none"}) {
        s.classicRTGCard = card;
        EXPECT_FALSE(PreFirstBootMarkers::needsLongLocaleWait(s)) << card;
    }
    s.classicRTGCard = "PicassoIV";
    EXPECT_TRUE(PreFirstBootMarkers::needsLongLocaleWait(s));
    // The card stays set, so the target alone turns the long wait off.
    s.targetPlatform = TargetPlatform::pistorm;
    EXPECT_FALSE(PreFirstBootMarkers::needsLongLocaleWait(s));

    EXPECT_EQ(PreFirstBootMarkers::extendLocaleWait("WAIT 2\nLocale\nWAIT 2"), "WAIT 15\nLocale\nWAIT 15");
    // The number has to be matched whole. A bare search for "WAIT 2" would also hit "WAIT 20" and
    // make it "WAIT 150". Text after the number, such as SECS, is kept.
    EXPECT_EQ(PreFirstBootMarkers::extendLocaleWait("WAIT 20\nWAIT 2 SECS\n"), "WAIT 20\nWAIT 15 SECS\n");
    // No value means there is nothing to change, which differs from returning the same text.
    EXPECT_EQ(PreFirstBootMarkers::extendLocaleWait("WAIT 20\nWAIT 25\n"), std::nullopt);
    EXPECT_EQ(PreFirstBootMarkers::extendLocaleWait(""), std::nullopt);
}

TEST(FinalizeText, AssignScriptVariants) {
    BuildSettings s;
    s.installBundra = false;
    // With installBundra off the BUNDRA assign is still written; what is left out is the Path
    // line, which the later variant expects.
    const std::string common = "; Orvane assigns (added by macOS build)\n"
                               "; Avoid requesters and make Font prefs work on fresh installs.\n"
                               "Assign >NIL: FONTS: SYS:Fonts\n"
                               "Assign >NIL: LOCALE: SYS:Locale\n"
                               "Assign >NIL: HELP: SYS:Locale/Help\n"
                               "IF EXISTS SYS:System/Installer\n"
                               "  Assign >NIL: INSTALLER: SYS:System\n"
                               "ENDIF\n"
                               "IF EXISTS SYS:Tools/Orvane\n"
                               "  Assign >NIL: BUNDRA: SYS:Tools/Orvane\n"
                               "ENDIF\n";
    // FAILAT 21 lets the script go on after a command returns 20, and FAILAT 10 restores the usual
    // limit. The last FAILAT 21 opens the alias section that the cases below complete.
    const std::string tail = "FAILAT 21\nAssign >NIL: staged: SYS:\nFAILAT 10\nFAILAT 21\n";
    // An alias is left out when a partition already bears that name, in any letter case. With
    // "dh0" and "Dh1" present, just SDH0 and SDH1 are added.
    EXPECT_EQ(CoreAssigns::assignScript(s, {"dh0", "Dh1"}, false),
              common + tail +
                  "Assign >NIL: SDH0: SYS:\nIF EXISTS Work:\n  Assign >NIL: SDH1: Work:\nENDIF\nFAILAT 10\n");
    // Neither system name is taken, so both aliases appear. There is no second partition to give
    // aliases for, and the Work block stays, empty.
    EXPECT_EQ(CoreAssigns::assignScript(s, {"SYS"}, false),
              common + tail +
                  "Assign >NIL: DH0: SYS:\nAssign >NIL: SDH0: SYS:\nIF EXISTS Work:\nENDIF\nFAILAT 10\n");

    s.installBundra = true;
    // With the drive not to be mounted, the assign carries DEFER, so the volume is looked up on
    // first use. The mounted variant below drops that word.
    s.mountEmu68BootDrive = false;
    const std::string pistorm = CoreAssigns::assignScript(s, {"SDH0", "SDH1"}, true);
    EXPECT_NE(
        pistorm.find("  Assign >NIL: BUNDRA: SYS:Tools/Orvane\n  Path >NIL: BUNDRA: ADD\nENDIF\n"
                     "IF EXISTS DEVS:DOSDrivers/SD0\n  Mount >NIL: DEVS:DOSDrivers/SD0\n"
                     "  IF NOT EXISTS EMU68BOOT:config.txt\n    WAIT 3\n    Mount >NIL: DEVS:DOSDrivers/SD0\n"
                     "  ENDIF\n  Assign >NIL: EMU68BOOT: SD0: DEFER\nENDIF\n"),
        std::string::npos)
        << pistorm;
    EXPECT_NE(pistorm.find("Assign >NIL: DH0: SYS:\nIF EXISTS Work:\n  Assign >NIL: DH1: Work:\nENDIF"),
              std::string::npos);
    s.mountEmu68BootDrive = true;
    // installBundra is still on, so the absence of any BUNDRA line shows that this flag overrides
    // it.
    s.bundraIntegrated = false;
    const std::string mounted = CoreAssigns::assignScript(s, {"SDH0"}, true);
    EXPECT_NE(mounted.find("  Assign >NIL: EMU68BOOT: SD0:\nENDIF\n"), std::string::npos);
    EXPECT_EQ(mounted.find("BUNDRA"), std::string::npos);

    const std::string driver = CoreAssigns::exchangeDriver("brcm-emmc.device");
    EXPECT_TRUE(driver.starts_with("Device          = brcm-emmc.device\nFileSystem      = L:fat95\n"));
    EXPECT_TRUE(driver.ends_with("DOSTYPE         = 0x46415402\nACTIVATE        = 1\n"));
    // The line count guards the middle of the driver text, which the checks of its start and end
    // do not reach.
    EXPECT_EQ(std::count(driver.begin(), driver.end(), '\n'), 16);

    EXPECT_EQ(CoreAssigns::userStartupWithAssigns("; user-startup created by Orvane\n"),
              "; user-startup created by Orvane\n\n; Orvane assigns\nExecute S:orvane-assigns\n");
    // The Execute line is found in any letter case, and no value tells the caller to leave the
    // file alone.
    EXPECT_EQ(CoreAssigns::userStartupWithAssigns("EXECUTE S:ORVANE-ASSIGNS\n"), std::nullopt);
}
