/*
 * Checks how insertStartupBlock adds a framed block to a startup script, notices one that is
 * already there and takes it out again. The placement selects the action, and the outcome tells
 * what happened to the text. The BEGIN and END lines carry the block's name, by which later calls
 * find it.
 */
#include <gtest/gtest.h>

#include "buildkit/nativecore/StartupBlock.hpp"

using namespace BuildKit;

namespace {

// The full frame as it is expected for name "MMULibs" and version "1.2". FAILAT 30 lets the
// command inside return an error of 20 without ending the script, and FAILAT 21 then sets the
// limit for the lines that follow.
const std::string mmuBlock = "; MMULibs - Orvane 1.2 - BEGIN\n"
                             "FAILAT 30\n"
                             "LoadModule LIBS:mmu.library\n"
                             "FAILAT 21\n"
                             "; MMULibs - Orvane 1.2 - END\n";

} // namespace

TEST(StartupScriptBlock, PlacesTheFramedBlockBeforeOrAfterTheFirstAnchorLine) {
    const std::string script = "SetPatch QUIET\nLoadWB\nEndCLI >NIL:\n";
    const auto before = insertStartupBlock(script, "LoadModule LIBS:mmu.library", "MMULibs", "1.2",
                                           StartupBlockPlacement::before("LoadWB"));
    EXPECT_EQ(before.outcome, StartupBlockOutcome::inserted);
    // The blank line always separates the block from its anchor: it follows the block here and
    // comes ahead of it when the block is placed after the anchor.
    EXPECT_EQ(before.text, "SetPatch QUIET\n" + mmuBlock + "\nLoadWB\nEndCLI >NIL:\n");

    // The anchor matches in any case but only at the line start; only the first match counts.
    const auto after = insertStartupBlock("  loadwb\nloadwb DELAY\nLOADWB\n", "X", "N", "v",
                                          StartupBlockPlacement::after("LoadWB"));
    EXPECT_EQ(after.outcome, StartupBlockOutcome::inserted);
    EXPECT_EQ(after.text, "  loadwb\nloadwb DELAY\n\n; N - Orvane v - BEGIN\nFAILAT 30\nX\nFAILAT 21\n"
                          "; N - Orvane v - END\nLOADWB\n");
}

TEST(StartupScriptBlock, FallsBackToTheEndAndKeepsTheScriptTextThere) {
    // The break in the inserted text is turned into LF, while the script's own "Echo hi\r\n" keeps
    // its CRLF.
    const auto missing =
        insertStartupBlock("Echo hi\r\n", "A\r\nB", "N", "1", StartupBlockPlacement::before("IPrefs"));
    EXPECT_EQ(missing.outcome, StartupBlockOutcome::appendedAtEnd);
    EXPECT_EQ(missing.text,
              "Echo hi\r\n\n; N - Orvane 1 - BEGIN\nFAILAT 30\nA\nB\nFAILAT 21\n; N - Orvane 1 - END\n");

    const auto empty = insertStartupBlock("", "A\n", "N", "1", StartupBlockPlacement::atEnd());
    EXPECT_EQ(empty.outcome, StartupBlockOutcome::inserted);
    EXPECT_EQ(empty.text, "\n; N - Orvane 1 - BEGIN\nFAILAT 30\nA\nFAILAT 21\n; N - Orvane 1 - END\n");

    // A missing anchor gives the same text as asking for the end; only the outcome tells the two
    // apart.
    const auto noLines = insertStartupBlock("", "A", "N", "1", StartupBlockPlacement::after("LoadWB"));
    EXPECT_EQ(noLines.outcome, StartupBlockOutcome::appendedAtEnd);
    EXPECT_EQ(noLines.text, empty.text);

    // CRLF endings without a final break frame the same lines as LF with one.
    EXPECT_EQ(insertStartupBlock("", "A\r\nB\rC", "N", "1", StartupBlockPlacement::atEnd()).text,
              insertStartupBlock("", "A\nB\nC\n", "N", "1", StartupBlockPlacement::atEnd()).text);
}

// Any version counts as present, so 0.9 blocks the insertion of 1.2. Both words must share a line,
// and their order matters: before an upper-case BEGIN the name may be in any case, but after a
// lower-case "begin" it must match exactly.
TEST(StartupScriptBlock, PresenceCheckLeavesTheScriptAlone) {
    struct Case {
        std::string script;
        bool present;
    };
    const Case cases[] = {
        {"; MMULibs - Orvane 0.9 - BEGIN\n", true},
        {"; mmulibs block BEGIN here\n", true},
        {"; begin of MMULibs\n", true},
        {"; begin of mmulibs\n", false},
        {"; MMULibs begin\n", false},
        {"; BEGIN\n; MMULibs\n", false},
    };
    for (const auto& c : cases) {
        const auto result =
            insertStartupBlock(c.script, "X", "MMULibs", "1.2", StartupBlockPlacement::atEnd());
        EXPECT_EQ(result.outcome == StartupBlockOutcome::alreadyPresent, c.present) << c.script;
        if (c.present)
            EXPECT_EQ(result.text, c.script);
    }
}

// Removal is stricter than the presence check: it needs a BEGIN marker and an END marker with
// exactly this name, whatever the version. Otherwise the lines stay, so a user's own comment never
// costs the rest of the script.
TEST(StartupScriptBlock, RemovalTakesOutOnlyWholeBlocksOfThatName) {
    struct Case {
        const char* what;
        std::string script;
        std::string name;
        std::string expected;
    };
    // Its name starts with "Net", so removing "Net" would take this block too if names were
    // compared by prefix.
    const std::string netStart = "; NetStart - Orvane 1.0 - BEGIN\nFAILAT 30\nroadshow\nFAILAT 21\n"
                                 "; NetStart - Orvane 1.0 - END\n";
    const Case cases[] = {
        {"the block and nothing else", "SetPatch\n" + mmuBlock + "LoadWB\n", "MMULibs", "SetPatch\nLoadWB\n"},
        {"only the block", mmuBlock, "MMULibs", ""},
        {"a block of another version", "A\n" + mmuBlock + "B\r\n", "MMULibs", "A\nB\n"},
        {"no block: endings only", "A\r\nB", "MMULibs", "A\nB\n"},
        {"a name that is a prefix of another block", "A\n" + netStart + "B\n", "Net",
         "A\n" + netStart + "B\n"},
        {"a user line with BEGIN and no END", "; MMULibs BEGIN\nLoadWB\nEndCLI\n", "MMULibs",
         "; MMULibs BEGIN\nLoadWB\nEndCLI\n"},
        {"a BEGIN marker without its END", "; MMULibs - Orvane 1 - BEGIN\nLoadWB\n", "MMULibs",
         "; MMULibs - Orvane 1 - BEGIN\nLoadWB\n"},
        {"the name in another case", mmuBlock, "mmulibs", mmuBlock},
        {"two blocks", mmuBlock + "X\n" + mmuBlock, "MMULibs", "X\n"},
        {"an END of another name does not close", "; A - Orvane 1 - BEGIN\nx\n; B - Orvane 1 - END\n", "A",
         "; A - Orvane 1 - BEGIN\nx\n; B - Orvane 1 - END\n"},
    };
    for (const auto& c : cases) {
        // The block text and version passed here have no influence on removal. Line endings become
        // LF even if no block is found, and a last line without a break gains one: "A\r\nB" turns
        // into "A\nB\n".
        const auto result =
            insertStartupBlock(c.script, "", c.name, "ignored", StartupBlockPlacement::remove());
        // The outcome is the same whether or not a block was found, so a caller who needs to know
        // has to compare the texts.
        EXPECT_EQ(result.outcome, StartupBlockOutcome::removed) << c.what;
        EXPECT_EQ(result.text, c.expected) << c.what;
    }
}
