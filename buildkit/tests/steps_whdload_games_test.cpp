// The user's WHDLoad games collection ("whdload-games"): archives unpacked and game drawers copied
// into one games drawer, the space checked first, iGame pointed at the games.

#include <gtest/gtest.h>

#include <fstream>

#include "buildkit/steps/software/WHDGamesStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/formats/IconMetadata.hpp"
#include "testing/PeerTool.hpp"

using namespace BuildKit;
using OrvaneTesting::FileMap;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// A stand-in WHDLoad slave: a hunk header, the slave structure from file offset 32 with its
// version at 44 and, from version 10, the offset of its name (from 32) at 68, then the name.
DiskKit::Bytes standInSlave(uint16_t version, const std::string& name,
                            const std::string& after = std::string(1, '\0')) {
    DiskKit::Bytes bytes(80, 0);
    DiskKit::writeBE32(bytes, 0x000003F3, 0);
    DiskKit::writeBE16(bytes, version, 44);
    DiskKit::writeBE16(bytes, uint16_t(bytes.size() - 32), 68);
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
}

OrvaneTesting::VolumeTree gamesTreeOf(StepImage& image, const std::string& partition) {
    return OrvaneTesting::volumeTree(image.context().sessions.session(partition));
}

// An image with the collection folder set, the settings adjusted, and iGame installed (unless not
// wanted).
std::unique_ptr<StepImage> gamesImage(const fs::path& collection, bool withIGame = true,
                                      const std::function<void(BuildSettings&)>& adjust = {}) {
    auto image = std::make_unique<StepImage>();
    image->settings.whdGamesDirPath = collection.string();
    if (adjust)
        adjust(image->settings);
    image->seedSystem();
    if (withIGame)
        image->put("Programs/iGame/iGame", "program");
    return image;
}

} // namespace

// Archives and game drawers in sub-folders land below the games drawer of the first partition that
// is not bootable, in the locale's case-blind order; "._" files, hidden entries and links stay
// behind; iGame gets its repository and the games list.
TEST(StepsWHDGames, ACollectionLandsReadyForIGame) {
    OrvaneTesting::TempDir dir;
    const fs::path games = dir / "games";
    OrvaneTesting::writeLha(games / "A" / "Foo.lha", {{"Foo/Foo.slave", standInSlave(10, "Foo: The Game\n")},
                                                      {"Foo/data", OrvaneTesting::bytesOfText("level")}});
    OrvaneTesting::writeTree(games / "b" / "Bar", {{"Bar.slave", standInSlave(9, "ignored")},
                                                   {"Bar.info", OrvaneTesting::typedIcon(2)}});
    OrvaneTesting::writeLha(games / "b" / "Bar" / "extra.lha", {{"x", OrvaneTesting::bytesOfText("x")}});
    OrvaneTesting::writeLha(games / "Qux.LZH", {{"Qux.slave", standInSlave(9, "")}});
    OrvaneTesting::writeLha(games / "._Foo.lha", {{"junk", OrvaneTesting::bytesOfText("x")}});
    OrvaneTesting::writeLha(games / ".hidden" / "Hid.lha", {{"Hid.slave", standInSlave(9, "")}});
    fs::create_directory_symlink("..", games / "b" / "loop");
    fs::create_symlink(games / "Qux.LZH", games / "link.lha");

    std::vector<WHDGamesStep::Item> items;
    WHDGamesStep::collectItems(games, "", items);
    EXPECT_EQ(items,
              (std::vector<WHDGamesStep::Item>{{WHDGamesStep::Item::Kind::archive, games / "A/Foo.lha", "A"},
                                               {WHDGamesStep::Item::Kind::drawer, games / "b/Bar", "b"},
                                               {WHDGamesStep::Item::Kind::archive, games / "Qux.LZH", ""}}));

    auto image = gamesImage(games);
    ASSERT_TRUE(image->runRow("whdload-games"));
    const auto tree = gamesTreeOf(*image, "DH1");
    for (const char* path : {"WHDGames/A/Foo/Foo.slave", "WHDGames/A/Foo/data", "WHDGames/b/Bar/Bar.slave",
                             "WHDGames/b/Bar/extra.lha", "WHDGames/Qux.slave", "WHDGames.info"})
        EXPECT_EQ(tree.count(path), 1u) << path;
    for (const auto& [path, bytes] : tree)
        EXPECT_TRUE(path.starts_with("WHDGames")) << path;
    EXPECT_EQ(tree.count("WHDGames/b/loop"), 0u);
    const auto icon = DiskKit::IconMetadataParser::parse(
        image->context().sessions.session("DH1").readFile("WHDGames.info"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(std::pair(icon->currentX, icon->currentY), std::pair(22, 84));
    EXPECT_EQ(image->read("Programs/iGame/repos.prefs"), "DH1:WHDGames\n");
    EXPECT_EQ(image->read("Programs/iGame/gameslist.csv"),
              "0;\"Foo: The Game\";\"Unknown\";\"DH1:WHDGames/A/Foo/Foo.slave\";0;0;0;0;0;\"\";0;0;\"\";\n"
              "0;\"Bar\";\"Unknown\";\"DH1:WHDGames/b/Bar/Bar.slave\";0;0;0;0;0;\"\";0;0;\"\";\n"
              "0;\"Qux\";\"Unknown\";\"DH1:WHDGames/Qux.slave\";0;0;0;0;0;\"\";0;0;\"\";\n");
    const auto estimate = WHDGamesStep::measure(items).estimatedBytes;
    EXPECT_EQ(
        image->logged.lines,
        (std::vector<std::string>{
            "==> WHDLoad games: 3 item(s), ~" + std::to_string(estimate / 1048576) +
                " MB \xe2\x86\x92 DH1:WHDGames/",
            "==> WHDLoad games: 3/3 installed\xe2\x80\xa6", "==> WHDLoad games: all 3 item(s) installed",
            "==> Installed WHDGames.info drawer icon on DH1", "==> iGame: repository set to DH1:WHDGames",
            "==> iGame: pregenerated games index (3 game(s)) \xe2\x80\x94 no scan needed on first boot"}));
    EXPECT_TRUE(fs::is_empty(image->context().stageDir)) << "extraction folders go";
    image->reopen();
}

// The drawer name and the partition the settings ask for; a partition that is not the build's own
// falls back with a warning.
TEST(StepsWHDGames, DrawerAndPartitionFollowTheSettings) {
    for (const auto& [wanted, name] :
         std::vector<std::pair<std::optional<std::string>, std::string>>{{" My/Games: ", "MyGames"},
                                                                         {" \t ", "WHDGames"},
                                                                         {std::nullopt, "WHDGames"},
                                                                         {"Fun\nGames", "FunGames"}})
        EXPECT_EQ(WHDGamesStep::drawerName(wanted), name);

    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeTree(dir / "games" / "Game", {{"Game.slave", standInSlave(9, "")}});
    for (const auto& [partition, used] :
         std::vector<std::pair<std::string, std::string>>{{"DH0", "DH0"}, {"dh0", "DH1"}, {"", "DH1"}}) {
        auto image = gamesImage(dir / "games", false, [&](BuildSettings& settings) {
            settings.whdGamesPartitionName = partition;
            settings.whdGamesDrawerName = " My/Games: ";
        });
        ASSERT_TRUE(image->runRow("whdload-games"));
        EXPECT_EQ(gamesTreeOf(*image, used).count("MyGames/Game/Game.slave"), 1u) << partition;
        EXPECT_EQ(image->logged.has("==> WARN: WHDLoad games partition 'dh0' not found; using fallback"),
                  partition == "dh0");
        EXPECT_TRUE(image->logged.has(
            "==> NOTE: iGame not installed \xe2\x80\x94 games copied, no launcher repository configured"));
        EXPECT_FALSE(image->has("Programs/iGame"));
    }
}

// Estimates: per file its blocks and a header; an archive by its members, one that cannot be read
// by twice its size; too little room fails the build before anything is copied.
TEST(StepsWHDGames, TheSpaceCheckComesFirst) {
    OrvaneTesting::TempDir dir;
    FileMap ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({"m" + std::to_string(i), DiskKit::Bytes(100, uint8_t(i))});
    OrvaneTesting::writeLha(dir / "ten.lha", ten);
    OrvaneTesting::writeText(dir / "bad.lha", std::string(1000, 'x'));
    OrvaneTesting::writeTree(dir / "Drawer", {{"D.slave", DiskKit::Bytes(100, 1)}, {"sub/empty", {}}});
    using Kind = WHDGamesStep::Item::Kind;
    EXPECT_EQ(WHDGamesStep::measure({{Kind::archive, dir / "ten.lha", ""}}).estimatedBytes, 10 * 1024);
    EXPECT_EQ(WHDGamesStep::measure({{Kind::archive, dir / "bad.lha", ""}}).estimatedBytes, 2048 + 512);
    EXPECT_EQ(WHDGamesStep::measure({{Kind::drawer, dir / "Drawer", ""}}).estimatedBytes, 1024 + 512 + 512);

    // A sparse file far larger than the partition: only its size is read.
    OrvaneTesting::writeTree(dir / "big" / "Big", {{"Big.slave", standInSlave(9, "")}});
    { std::ofstream out(dir / "big" / "Big" / "disk.1", std::ios::binary); }
    fs::resize_file(dir / "big" / "Big" / "disk.1", int64_t(3) << 30);
    auto image = gamesImage(dir / "big");
    const int64_t estimate = WHDGamesStep::measure({{Kind::drawer, dir / "big/Big", ""}}).estimatedBytes;
    const int64_t needed = estimate + estimate / 50;
    const int64_t free = image->context().sessions.session("DH1").volumeInfo().freeBytes;
    const std::string message =
        "WHDLoad games need ~" + std::to_string(needed / 1048576) + " MB on DH1: but only " +
        std::to_string(free / 1048576) +
        " MB is free. Enlarge the partition or select a smaller games folder. (That figure "
        "counts what the files actually occupy \xe2\x80\x94 many small files cost noticeably "
        "more than their combined size.)";
    const auto error = NativeCoreTestSupport::nativeErrorOf([&] { image->runRow("whdload-games"); });
    EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed);
    EXPECT_EQ(error.detail(), message);
    EXPECT_EQ(image->logged.lines, std::vector<std::string>{message});
    EXPECT_EQ(gamesTreeOf(*image, "DH1").count("WHDGames"), 0u);
}

// Slave names: only from structure version 10, up to a line end or NUL, at most 100 bytes,
// blanks trimmed; anything short or pointing past the end gives none.
TEST(StepsWHDGames, SlaveNamesAreReadWithinTheFile) {
    const auto name = [](const DiskKit::Bytes& bytes) { return WHDGamesStep::slaveName(bytes); };
    EXPECT_EQ(name(standInSlave(10, "  Turrican II \r\nrest")), "Turrican II");
    EXPECT_EQ(name(standInSlave(17, "Caf\xe9", "")), "Caf\xc3\xa9") << "Latin-1, no terminator";
    EXPECT_EQ(name(standInSlave(10, std::string(150, 'N'))), std::string(100, 'N'));
    EXPECT_FALSE(name(standInSlave(9, "Old")));
    EXPECT_FALSE(name(standInSlave(10, "   ")));
    DiskKit::Bytes past = standInSlave(10, "x");
    DiskKit::writeBE16(past, uint16_t(past.size() - 32), 68);
    EXPECT_FALSE(name(past));
    const auto whole = standInSlave(10, "Name");
    EXPECT_FALSE(name(DiskKit::Bytes(whole.begin(), whole.begin() + 70)));
}

// The games list: occurrences per title ignoring case; nothing in a title or path can end a field
// or a line.
TEST(StepsWHDGames, TheGamesListKeepsOneLinePerGame) {
    const std::string rest = ";0;0;0;0;0;\"\";0;0;\"\";\n";
    EXPECT_EQ(WHDGamesStep::gamesListCSV({{"Foo", "DH1:G/Foo/Foo.slave"},
                                          {"foo", "DH1:G/foo2/foo.slave"},
                                          {"A;B \"Deluxe\"", "DH1:G/A;B/x.slave"},
                                          {"Line\r\nBreak", "DH1:G/Line\nBreak/y.slave"}}),
              "0;\"Foo\";\"Unknown\";\"DH1:G/Foo/Foo.slave\"" + rest +
                  "1;\"foo\";\"Unknown\";\"DH1:G/foo2/foo.slave\"" + rest +
                  "0;\"A,B Deluxe\";\"Unknown\";\"DH1:G/AB/x.slave\"" + rest +
                  "0;\"LineBreak\";\"Unknown\";\"DH1:G/LineBreak/y.slave\"" + rest);
    EXPECT_EQ(WHDGamesStep::gamesListCSV({}), "");
}

// Thirty archives without slaves: progress after the 25th and the last, the repository still
// set, the note about the scan; a damaged archive fails alone, and a name that would leave the
// extraction folder stays inside it.
TEST(StepsWHDGames, ProgressAndFailuresAreCountedPerItem) {
    OrvaneTesting::TempDir dir;
    for (int i = 0; i < 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "g%02d.lha", i);
        OrvaneTesting::writeLha(dir / "games" / name, {{"readme", OrvaneTesting::bytesOfText(name)}});
    }
    auto image = gamesImage(dir / "games");
    ASSERT_TRUE(image->runRow("whdload-games"));
    EXPECT_EQ(
        image->linesStarting("==> WHDLoad games: "),
        (std::vector<std::string>{image->logged.lines[0], "==> WHDLoad games: 25/30 installed\xe2\x80\xa6",
                                  "==> WHDLoad games: 30/30 installed\xe2\x80\xa6",
                                  "==> WHDLoad games: all 30 item(s) installed"}));
    EXPECT_EQ(image->read("Programs/iGame/repos.prefs"), "DH1:WHDGames\n");
    EXPECT_TRUE(
        image->logged.has("==> NOTE: iGame: no .slave files found in the installed games \xe2\x80\x94 run "
                          "Scan Repositories on the Amiga"));
    EXPECT_FALSE(image->has("Programs/iGame/gameslist.csv"));

    OrvaneTesting::writeLha(dir / "bad" / "Escape.lha", {{"../../Escape.slave", standInSlave(9, "")}});
    const auto whole =
        OrvaneTesting::lhaArchive({{"Cut/Cut.slave", OrvaneTesting::pseudoRandomBytes(4000, 7)}});
    OrvaneTesting::writeFile(dir / "bad" / "Cut.lha", DiskKit::Bytes(whole.begin(), whole.begin() + 2000));
    auto bad = gamesImage(dir / "bad");
    ASSERT_TRUE(bad->runRow("whdload-games"));
    EXPECT_EQ(bad->linesStarting("==> WARN: WHDLoad games: failed to install Cut.lha: ").size(), 1u);
    EXPECT_TRUE(
        bad->logged.has("==> WARN: WHDLoad games: 1 of 2 item(s) FAILED \xe2\x80\x94 see lines above"));
    EXPECT_TRUE(bad->logged.has("==> WHDLoad games: 1/2 installed\xe2\x80\xa6"));
    EXPECT_FALSE(bad->logged.has("==> WHDLoad games: 2/2 installed\xe2\x80\xa6"));
    const auto account = bad->context().outcome.account();
    ASSERT_EQ(account.leftOut.size(), 1u);
    EXPECT_EQ(account.leftOut[0].name, "Cut.lha");
    EXPECT_TRUE(account.leftOut[0].reason.starts_with("it could not be installed: "))
        << account.leftOut[0].reason;
    EXPECT_EQ(gamesTreeOf(*bad, "DH1").count("WHDGames/Escape.slave"), 1u);
    EXPECT_FALSE(fs::exists(dir / "Escape.slave"));
    EXPECT_FALSE(fs::exists(bad->context().stageDir.parent_path() / "Escape.slave"));
    EXPECT_TRUE(fs::is_empty(bad->context().stageDir));

    OrvaneTesting::writeText(dir / "none" / "readme.txt", "no games");
    auto none = gamesImage(dir / "none");
    ASSERT_TRUE(none->runRow("whdload-games"));
    EXPECT_EQ(none->logged.lines,
              std::vector<std::string>{"==> WARN: WHDLoad games folder contains no game archives "
                                       "or drawers: " +
                                       (dir / "none").string()});
    EXPECT_EQ(gamesTreeOf(*none, "DH1").count("WHDGames"), 0u);
}

// Files that the volume refuses for one reason in several games are one reason of the collection,
// with the first few of them named within their game.
TEST(StepsWHDGames, RefusalsOfSeveralGamesAreOneReason) {
    OrvaneTesting::TempDir dir;
    const fs::path games = dir / "games";
    for (const std::string game : {"Alpha", "Beta"})
        OrvaneTesting::writeTree(games / game, {{game + ".slave", standInSlave(9, "")},
                                                {"bad:" + game, OrvaneTesting::bytesOfText("refused")}});
    auto image = gamesImage(games);
    ASSERT_TRUE(image->runRow("whdload-games"));
    const auto account = image->context().outcome.account();
    ASSERT_EQ(account.copies.size(), 1u);
    EXPECT_EQ(account.copies[0].files, 2);
    EXPECT_EQ(account.copies[0].notCopied,
              (std::vector<std::pair<std::string, int64_t>>{
                  {"invalid name: name must not contain '/' or ':': Alpha/bad:Alpha, Beta/bad:Beta", 2}}));
}

TEST(StepsWHDGamesPeer, GameArchiveStandInIsWhatLhasaLists) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeLha(dir / "Foo.lha", {{"Foo/Foo.slave", standInSlave(10, "Foo")}});
    const auto listing = OrvaneTesting::runTool({"lhasa", "-t", (dir / "Foo.lha").string()}, "lhasa");
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_NE(listing.out.find("Foo/Foo.slave"), std::string::npos) << listing.out;
}
