/*
 * Covers copying a host folder into a Transfer drawer on a chosen partition and placing the
 * drawer's icon. The slot and icon functions are tested directly. The other tests set the transfer
 * path and, where needed, the partition in the settings, run the "transfer-drawer" row, then
 * compare the volume, the log and the build's record. Names the volume cannot hold are either
 * renamed or refused, and both must be told.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VivovUveziRev/steps/software/TransferDrawerStep.hpp"
#include "VivovUveziRev/tests/StepHarness.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/formats/IconMetadata.hpp"
#include "testing/FaultSeam.hpp"

using namespace VivovUveziRev;
using StepHarness::StepImage;
namespace fs = std::filesystem;

TEST(StepsTransferDrawer, DrawerSlotsAreFixedOrHashed) {
    // The hashed slots were worked out with a Python FNV-1a.
    const std::vector<std::pair<std::string, int64_t>> slots{
        {"Transfer", 0}, {"WHDGames", 1}, {"", 3}, {"transfer", 4}, {"Games", 10}, {"WHDgames", 7}};
    // The comparison is case-sensitive: "Transfer" and "WHDGames" have the fixed slots 0 and 1,
    // while "transfer" and "WHDgames" are hashed to 4 and 7.
    for (const auto& [name, slot] : slots)
        EXPECT_EQ(drawerIconSlot(name), slot) << name;

    const auto icon = OrvaneTesting::typedIcon(2);
    const auto placed = positionDrawerIcon(icon, "WHDGames");
    const auto meta = VadozIrezEve::IconMetadataParser::parse(placed);
    ASSERT_TRUE(meta);
    // Slot 1 lies at (22, 84); the tests below find slot 0 at (22, 20), so neighbouring slots here
    // are 64 apart vertically.
    EXPECT_EQ(std::pair(meta->currentX, meta->currentY), std::pair(22, 84));
    // In the icon header the vertical position ends at byte 66, so 65 bytes cannot hold it. Such
    // an icon must come back unchanged rather than be written past its end.
    const VadozIrezEve::Bytes shortIcon(icon.begin(), icon.begin() + 65);
    EXPECT_EQ(positionDrawerIcon(shortIcon, "Transfer"), shortIcon);
    VadozIrezEve::Bytes noMagic = icon;
    // Breaks the magic number at the start: data that is not an icon is returned as it came, too.
    noMagic[0] = 0;
    EXPECT_EQ(positionDrawerIcon(noMagic, "Transfer"), noMagic);
}

TEST(StepsTransferDrawer, TheFolderLandsOnTheChosenPartitionWithoutTheBuildItself) {
    StepImage image;
    // The test's folder holds the image being built.
    const fs::path transfer = image.dir.path();
    OrvaneTesting::writeText(transfer / "Docs" / "readme.txt", "hello");
    // The link points back at the folder that contains it, so following it would descend without
    // end.
    fs::create_directory_symlink(transfer, transfer / "Docs" / "loop");
    image.settings.transferDirPath = transfer.string();
    image.settings.transferPartitionName = "DH1";
    image.seedSystem();
    auto& context = image.context();
    // Guards the point of the test: if the image lay elsewhere, its absence from the copy would
    // prove nothing.
    ASSERT_EQ(context.imageURL.parent_path(), transfer);
    ASSERT_TRUE(image.runRow("transfer-drawer"));

    const auto tree = OrvaneTesting::volumeTree(context.sessions.session("DH1"));
    EXPECT_EQ(tree.count("Transfer/Docs/readme.txt"), 1u);
    EXPECT_EQ(tree.count("Transfer/Docs/loop"), 0u) << "links are not followed";
    EXPECT_EQ(tree.count("Transfer/" + context.imageURL.filename().string()), 0u);
    // Looks at whole paths, so neither the stage folder nor anything inside it may have been
    // copied.
    for (const auto& [path, content] : tree)
        EXPECT_EQ(path.find(context.stageDir.filename().string()), std::string::npos) << path;
    const auto meta =
        VadozIrezEve::IconMetadataParser::parse(context.sessions.session("DH1").readFile("Transfer.info"));
    ASSERT_TRUE(meta);
    // "Transfer" has the fixed slot 0, hence this position.
    EXPECT_EQ(std::pair(meta->currentX, meta->currentY), std::pair(22, 20));
    EXPECT_EQ(image.linesStarting("==> Copied transfer folder"),
              (std::vector<std::string>{"==> Copied transfer folder \xe2\x86\x92 DH1:Transfer/"}));
    EXPECT_EQ(image.linesStarting("==> Installed Transfer.info"),
              (std::vector<std::string>{"==> Installed Transfer.info drawer icon on DH1"}));
}

TEST(StepsTransferDrawer, AnUnknownPartitionOrNoTemplateIcon) {
    // No seedSystem here, unlike in the test before, so there is no template icon; the files are
    // copied all the same and Transfer.info is simply absent.
    StepImage image;
    const fs::path transfer = image.dir / "transfer";
    OrvaneTesting::writeText(transfer / "a.txt", "a");
    image.settings.transferDirPath = transfer.string();
    // Partition names are matched with exact case: "dh1" is not DH1, so the row warns, falls back
    // to DH0 and still succeeds.
    image.settings.transferPartitionName = "dh1";
    ASSERT_TRUE(image.runRow("transfer-drawer"));
    EXPECT_EQ(image.linesStarting("==> WARN: transfer"),
              (std::vector<std::string>{"==> WARN: transfer partition 'dh1' not found; using DH0"}));
    EXPECT_EQ(image.read("Transfer/a.txt"), "a");
    EXPECT_FALSE(image.has("Transfer.info"));

    // A path that is a file, not a folder, makes the row fail outright instead of warning.
    StepImage fileNotFolder;
    OrvaneTesting::writeText(fileNotFolder.dir / "file", "x");
    fileNotFolder.settings.transferDirPath = (fileNotFolder.dir / "file").string();
    EXPECT_FALSE(fileNotFolder.runRow("transfer-drawer"));
}

// Each host call of the drawer icon's install failed in turn: it fails with the disk fault, or
// the icon is on the partition at its slot; never an icon that went on unplaced because its
// working file could not be written.
TEST(StepsTransferDrawer, ADiskThatFailsIsNoIconLeftUnplaced) {
    OrvaneTesting::failEachCallInTurn([&](uint64_t, const std::function<void()>& arm) {
        // A new image for each round, so what a failed round left half written cannot influence
        // the next.
        StepImage image;
        image.seedSystem();
        auto& context = image.context();
        // Armed only now, after seeding and the creation of the context, so the fault strikes the
        // icon's install and not the preparation.
        arm();
        if (OrvaneTesting::threwForTheFault([&] {
                installDrawerIcon(context, "DH1", "Transfer", "transfer-icon-");
                // Inside the guarded call because writes may be held back until the flush; a fault
                // that surfaces there belongs to the install as well.
                context.sessions.flushAll();
            }))
            return;
        const auto meta = VadozIrezEve::IconMetadataParser::parse(
            context.sessions.session("DH1").readFile("Transfer.info"));
        ASSERT_TRUE(meta) << image.logged.text();
        EXPECT_EQ(std::pair(meta->currentX, meta->currentY), std::pair(22, 20));
    });
}

// A name with characters that have no Latin-1 form gets "_" for each of them ("?" would be an
// AmigaDOS wildcard), numbered when its folder already holds that name, and the summary tells
// what each became.
TEST(StepsTransferDrawer, NamesOutsideLatin1AreRenamedUniquelyAndTold) {
    StepImage image;
    const fs::path transfer = image.dir / "transfer";
    OrvaneTesting::writeText(transfer / "Caf_.txt", "plain");
    OrvaneTesting::writeText(transfer / "Caf\xE2\x98\x85.txt", "star");
    // The literal is split after \x9C because a hex escape takes in all hex digits that follow,
    // and the "be" of "ber" would be read as part of it.
    OrvaneTesting::writeText(transfer / "Notes \xE2\x9C\x93" /
                                 "\xC3\x9C"
                                 "ber.txt",
                             "Latin-1 stays");
    image.settings.transferDirPath = transfer.string();
    ASSERT_TRUE(image.runRow("transfer-drawer"));

    // The star in the second name becomes "_", which gives Caf_.txt; that name is taken, so the
    // number goes before the extension: Caf__2.txt. The folder's name has no rival and gets no
    // number.
    ASSERT_EQ(image.list("Transfer"), (std::vector<std::string>{"Caf_.txt", "Caf__2.txt", "Notes _"}));
    EXPECT_EQ(image.read("Transfer/Caf_.txt"), "plain");
    EXPECT_EQ(image.read("Transfer/Caf__2.txt"), "star");
    EXPECT_EQ(image.read("Transfer/Notes _/\xC3\x9C"
                         "ber.txt"),
              "Latin-1 stays");
    // 22 bytes are 5 for "plain", 4 for "star" and 13 for "Latin-1 stays". The renamed folder
    // counts among the 2 renamed but not among the 3 files.
    EXPECT_EQ(image.linesStarting("==> Transfer folder"),
              (std::vector<std::string>{
                  "==> Transfer folder \xE2\x86\x92 DH0:Transfer/: 3 files copied (22 bytes), 2 renamed for "
                  "AmigaDOS (Caf\xE2\x98\x85.txt \xE2\x86\x92 Caf__2.txt, Notes \xE2\x9C\x93 \xE2\x86\x92 "
                  "Notes _)"}));
    EXPECT_EQ(
        image.linesStarting("==> Renamed"),
        (std::vector<std::string>{"==> Renamed Caf\xE2\x98\x85.txt to “Caf__2.txt” on DH0: its name has "
                                  "characters AmigaDOS names cannot hold",
                                  "==> Renamed Notes \xE2\x9C\x93 to “Notes _” on DH0: its name has "
                                  "characters AmigaDOS names cannot hold"}));
    // A renamed file was still copied, so the record stays complete.
    EXPECT_TRUE(image.context().outcome.account().complete());
}

// Names the volume refuses for one reason are told as that reason once, with a count and the
// first few names, not a reason per name.
TEST(StepsTransferDrawer, RefusalsAreToldByReasonWithTheFirstFewNames) {
    StepImage image;
    const fs::path transfer = image.dir / "transfer";
    OrvaneTesting::writeText(transfer / "kept.txt", "kept");
    for (int i = 0; i < 5; ++i)
        OrvaneTesting::writeText(transfer / ("bad:" + std::to_string(i)), "refused");
    image.settings.transferDirPath = transfer.string();
    // The row succeeds even though five files are refused; the loss shows in the record and in the
    // warning.
    ASSERT_TRUE(image.runRow("transfer-drawer"));

    EXPECT_EQ(image.list("Transfer"), (std::vector<std::string>{"kept.txt"}));
    const std::string reason = "invalid name: name must not contain '/' or ':'";
    const auto account = image.context().outcome.account();
    // ASSERT, because the next lines index the first element.
    ASSERT_EQ(account.copies.size(), 1u);
    EXPECT_EQ(account.copies[0].files, 1);
    // One entry for the reason, with three names and "2 more" in its text and the full count of 5
    // beside it.
    EXPECT_EQ(account.copies[0].notCopied, (std::vector<std::pair<std::string, int64_t>>{
                                               {reason + ": bad:0, bad:1, bad:2 and 2 more", 5}}));
    // With files left out, the summary line turns into a warning. The 4 bytes are those of "kept",
    // and the reason appears with its count but without the names.
    EXPECT_EQ(
        image.linesStarting("==> WARN: Transfer folder"),
        (std::vector<std::string>{"==> WARN: Transfer folder \xE2\x86\x92 DH0:Transfer/: 1 files copied (4 "
                                  "bytes), 5 not copied (see above): " +
                                  reason + " (5)"}));
}
