// The record a build's end is told from: what was asked for, what the steps said of it, and the
// account and closing summary made of that.

#include <gtest/gtest.h>

#include "buildkit/model/BuildOutcome.hpp"
#include "buildkit/model/CopyProgressLine.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;

// Packages by the names the user chose them by, whatever a step called them (archive, id, name, in
// any case); a chosen package without one it needs is left out for that, and the needed one is not
// named apart; what one step left out and another installed is installed; a needed package that
// nothing chosen needs is named itself; a package no step spoke of is left out as not confirmed on
// the image, never dropped; a reason is told once.
TEST(BuildOutcome, TheAccountNamesWhatWasChosenAndWhyItIsMissing) {
    BuildOutcome outcome;
    outcome.expect({{"riva", "RiVA", "RiVA-0.54.lha", {}},
                    {"mpega", "mpega.library", "mpega_library.lha", {"RiVA"}},
                    {"picasso96", "Picasso96 (Shareware)", "Picasso96.lha", {}},
                    {"asyncio", "asyncio.library", "asyncio.lha", {"AmigaAMP"}},
                    {"sysinfo", "SysInfo", "SysInfo.lha", {}}});
    outcome.installed("RiVA-0.54.lha");
    outcome.leftOut("mpega.library", "offline");
    outcome.leftOut("PICASSO96.LHA", "no row installs it");
    outcome.installed("Picasso96");
    outcome.leftOut("asyncio.lha", "offline");
    outcome.leftOut("CLICon", "offline");
    outcome.leftOut("clicon", "offline");
    outcome.installed("fat95");
    EXPECT_TRUE(outcome.reported("picasso96"));
    EXPECT_FALSE(outcome.reported("SysInfo.lha"));

    const auto account = outcome.account();
    EXPECT_EQ(account.installed, (std::vector<std::string>{"Picasso96 (Shareware)", "fat95"}));
    EXPECT_EQ(account.leftOut, (std::vector<BuildOutcome::LeftOut>{
                                   {"RiVA", "it needs mpega.library, which was left out: offline"},
                                   {"asyncio.library", "offline"},
                                   {"SysInfo", "not confirmed on the image"},
                                   {"CLICon", "offline"}}));
    EXPECT_FALSE(account.complete());
    EXPECT_EQ(account.missingNames(),
              (std::vector<std::string>{"RiVA", "asyncio.library", "SysInfo", "CLICon"}));
}

// A copied folder is whole or counts what it lost, by reason; the summary has a line for each part.
TEST(BuildOutcome, CopiesAndTheClosingSummary) {
    BuildOutcome outcome;
    outcome.copied(
        {"Transfer folder", "DH1:Transfer/", 1751, 1'200'000'000, {{"name too long", 249}, {"a link", 2}}});
    outcome.copied({"Games", "DH1:Games/", 12, 4096, {}});
    outcome.installed("LhA");
    const auto account = outcome.account();
    EXPECT_FALSE(account.complete());
    EXPECT_EQ(account.missingNames(), (std::vector<std::string>{"Transfer folder (251 files)"}));
    EXPECT_EQ(account.lines(),
              (std::vector<std::string>{
                  "Installed: LhA",
                  "Transfer folder → DH1:Transfer/: 1751 of 2002 files copied (1.2 GB); 251 not copied: name "
                  "too long (249), a link (2)",
                  "Games → DH1:Games/: 12 files copied (4 KB)"}));
    EXPECT_TRUE(BuildOutcome().account().complete());
    EXPECT_TRUE(BuildOutcome().account().lines().empty());
}

// A package that was asked for and that no step told of is never taken for installed; a needed
// one no step told of leaves out the package that needs it; the count of shortfalls grows with
// every report of something left out or a copy that lost files, and only with those.
TEST(BuildOutcome, WhatNoStepToldOfIsLeftOutAsNotConfirmed) {
    BuildOutcome outcome;
    outcome.expect({{"bass", "Beneath a Steel Sky", std::nullopt, {}},
                    {"amigaamp", "AmigaAMP", "AmigaAMP.lha", {}},
                    {"asyncio", "asyncio.library", "asyncio.lha", {"AmigaAMP"}}});
    EXPECT_EQ(outcome.shortfalls(), 0u);
    outcome.installed("AmigaAMP.lha");
    outcome.copied({"Games", "DH1:Games/", 3, 10, {}});
    EXPECT_EQ(outcome.shortfalls(), 0u);
    outcome.copied({"Games", "DH1:Games/", 3, 10, {{"a link", 1}}});
    outcome.leftOut("CLICon", "offline");
    EXPECT_EQ(outcome.shortfalls(), 2u);
    const auto account = outcome.account();
    EXPECT_EQ(account.leftOut,
              (std::vector<BuildOutcome::LeftOut>{
                  {"Beneath a Steel Sky", "not confirmed on the image"},
                  {"AmigaAMP", "it needs asyncio.library, which was left out: not confirmed on the image"},
                  {"CLICon", "offline"}}));
    EXPECT_TRUE(account.installed.empty());
    EXPECT_FALSE(account.complete());
}

// A part the build adds of itself and could not have is named apart and leaves the build complete;
// the same name left out by a package of the plan, or a part nobody called the build's own, is
// still what the user chose, and leaves it incomplete.
TEST(BuildOutcome, PartsTheBuildAddsItselfDoNotMakeItIncomplete) {
    BuildOutcome outcome;
    outcome.expect({{"lha", "LhA", "lha_68k.lha", {}}});
    outcome.addedByBuild("mecho");
    outcome.leftOut("MECHO", "offline");
    outcome.addedByBuild("CLICon");
    outcome.installed("CLICon");
    auto account = outcome.account();
    EXPECT_EQ(account.leftOut, (std::vector<BuildOutcome::LeftOut>{{"LhA", "not confirmed on the image"}}));
    EXPECT_EQ(account.leftOutByBuild, (std::vector<BuildOutcome::LeftOut>{{"MECHO", "offline"}}));
    EXPECT_EQ(account.installed, (std::vector<std::string>{"CLICon"}));
    EXPECT_EQ(account.missingNames(), (std::vector<std::string>{"LhA"}));

    outcome.installed("lha_68k.lha");
    account = outcome.account();
    EXPECT_TRUE(account.complete());
    EXPECT_EQ(account.lines(), (std::vector<std::string>{"Installed: LhA, CLICon",
                                                         "Left out (added by the build): MECHO — offline"}));

    // A package of the plan is never the build's own, nor is a part not called so.
    outcome.addedByBuild("LhA");
    outcome.notOnImage("lha", "not on the image");
    outcome.leftOut("the clock set from the internet", "offline");
    account = outcome.account();
    EXPECT_FALSE(account.complete());
    EXPECT_EQ(account.missingNames(), (std::vector<std::string>{"LhA", "the clock set from the internet"}));
}

// A reason told while the build ran may name a file in one of its staging folders; by the end
// those are gone, and the summary names the file alone. A path that is still there (a file of the
// user's, even in the temporary folder) is named whole, quoted or not.
TEST(BuildOutcome, ReasonsNameNoStagingPathThatIsGone) {
    OrvaneTesting::TempDir staging;
    OrvaneTesting::TempDir user;
    const std::string gone = (staging / "pkg-1234/My Tool.lha").string();
    const std::string goneBare = (staging / "extract/MyTool.lha").string();
    const std::string kept = (user / "Roadshow.lha").string();
    OrvaneTesting::writeText(kept, "user's");
    BuildOutcome outcome;
    outcome.expect({{"user-mytool", "My Tool", "My Tool.lha", {}}, {"mytool2", "MyTool", "MyTool.lha", {}}});
    outcome.leftOut("My Tool.lha",
                    "its archive could not be unpacked: cannot open '" + gone + "': truncated");
    outcome.leftOut("MyTool.lha", "its archive could not be unpacked: " + goneBare + ": truncated");
    outcome.leftOut("Roadshow", "its archive holds no Workbench folder: " + kept);
    std::filesystem::remove_all(staging.path() / "pkg-1234");
    std::filesystem::remove_all(staging.path() / "extract");

    EXPECT_EQ(outcome.account().leftOut,
              (std::vector<BuildOutcome::LeftOut>{
                  {"My Tool", "its archive could not be unpacked: cannot open 'My Tool.lha': truncated"},
                  {"MyTool", "its archive could not be unpacked: MyTool.lha: truncated"},
                  {"Roadshow", "its archive holds no Workbench folder: " + kept}}));
}

// The progress line a long copy writes reads back as written, and no other line passes for one.
TEST(BuildOutcome, CopyProgressLinesReadBackAsWritten) {
    const CopyProgressLine line{
        CopyProgressLine::Phase::preparing, "Transfer folder", 412'000'000, 1'700'000'000, 800, 2002};
    EXPECT_EQ(line.line(),
              "==> [native-engine] progress: preparing 412000000/1700000000 bytes, 800/2002 files: "
              "Transfer folder");
    EXPECT_EQ(CopyProgressLine::parse(line.line()), line);
    EXPECT_EQ(line.percent(), 24);
    EXPECT_EQ(line.text(), "Preparing Transfer folder: 412 MB of 1.7 GB, 800 of 2002 files");
    for (const char* other : {"==> [native-engine] stage: 13/23 transfer-drawer",
                              "==> [native-engine] progress: copying 1/x bytes, 1/1 files: T",
                              "==> [native-engine] progress: copying -1/2 bytes, 1/1 files: T",
                              "==> [native-engine] progress: moving 1/2 bytes, 1/1 files: T"})
        EXPECT_EQ(CopyProgressLine::parse(other), std::nullopt) << other;
}
