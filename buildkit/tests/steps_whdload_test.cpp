/*
 * Checks the WHDLoad step at two levels: its static helpers are called directly, then the
 * "whdload" row runs on a whole image and the resulting files, log lines and account are compared.
 * The Kickstart test builds its hash table from md5sum's digests, so the step's own MD5 is
 * measured against an independent one. The wrapper tests start a loopback https server, point the
 * step's search endpoint at it, and serve a page of links and the archives behind them. That
 * server object has to exist before the row runs, because its constructor sets the endpoints and
 * session options the step uses.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "buildkit/steps/software/WHDLoadStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/PeerTool.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

TEST(WHDLoadTables, RomTableLinesAndWrapperNumbers) {
    // Digests are stored in lower case and a later line replaces an earlier one, so "aaaa;first"
    // and "AAAA;second" give one entry, "second". A lone CR ends a line too: otherwise that value
    // would carry "\rno separator" with it. A third field such as "A500 1.3" is ignored.
    const auto table =
        WHDLoadStep::parseRomTable("89DA1838A24460E4B93F4F0C5D92D48D;kick34005.A500;A500 1.3\r\n"
                                   "aaaa;first\n"
                                   "AAAA;second\rno separator\n"
                                   "bbbb;\n"
                                   ";nameless\n"
                                   "cccc;../S/Startup-Sequence\n"
                                   "dddd;DEVS:x\n"
                                   "eeee;..\n"
                                   "ffff;.\n"
                                   "gggg;bad\x01name\n"
                                   "hhhh; spaced \n");
    // Names become file names below DEVS:Kickstarts, so a row is dropped if its name is empty, is
    // "." or "..", or holds a slash, a colon or a control character. Blanks around a name are kept
    // as part of it.
    EXPECT_EQ(table,
              (std::map<std::string, std::string>{{"89da1838a24460e4b93f4f0c5d92d48d", "kick34005.A500"},
                                                  {"aaaa", "second"},
                                                  {"hhhh", " spaced "}}));
    EXPECT_TRUE(WHDLoadStep::parseRomTable("").empty());

    // The number is read as decimal, so the leading zero of 017 does not matter.
    EXPECT_EQ(WHDLoadStep::wrapperVersion("https://x/WHDLoadWrapper017.lha"), 17);
    // A name without digits does not end the search; the next occurrence supplies the 3.
    EXPECT_EQ(WHDLoadStep::wrapperVersion("WHDLoadWrapper.lha WHDLoadWrapper3.lha"), 3);
    EXPECT_EQ(WHDLoadStep::wrapperVersion("whdloadwrapper5.lha"), 0);
    // Forty nines fit no integer type. The result is 0, the same value as for no match, so an
    // absurd number cannot win as the newest release.
    EXPECT_EQ(WHDLoadStep::wrapperVersion("WHDLoadWrapper" + std::string(40, '9') + ".lha"), 0);
    EXPECT_EQ(WHDLoadStep::wrapperVersion("WHDLoadWrapper000.lha"), 0);
}

TEST(WHDLoadTables, FoldersAreFoundByNameParentAndDepth) {
    OrvaneTesting::TempDir dir;
    const fs::path top = dir / "extract";
    fs::create_directories(top / "Wrapper" / "C");
    fs::create_directories(top / "a" / "b" / "c" / "DB");
    fs::create_directories(top / "WHDLoad-Wrapper");
    fs::create_directories(top / "Pack" / "S" / "WHDLoad-Wrapper");
    fs::create_directories(top / "Other" / "WHDLoad-Wrapper");
    // The link leads back to the top and makes the tree a cycle, which a search that followed
    // links without a bound would not leave.
    fs::create_directory_symlink(top, top / "Wrapper" / "loop");
    // Depth counts from the children of the top folder: Wrapper/C is at depth 2 and is found,
    // a/b/c/DB is at depth 4 and is not.
    EXPECT_EQ(WHDLoadStep::findDirectory("C", std::nullopt, top, 2), top / "Wrapper" / "C");
    EXPECT_EQ(WHDLoadStep::findDirectory("DB", std::nullopt, top, 2), std::nullopt);
    // Three folders bear this name, but only one has S as its direct parent. It sits at depth 3,
    // so the same search with a limit of 2 finds nothing.
    EXPECT_EQ(WHDLoadStep::findDirectory("WHDLoad-Wrapper", "S", top, 3),
              top / "Pack" / "S" / "WHDLoad-Wrapper");
    EXPECT_EQ(WHDLoadStep::findDirectory("WHDLoad-Wrapper", "S", top, 2), std::nullopt);
    // With Pack gone, the S folder lies directly below the top, which must count as a parent just
    // as a deeper one does.
    fs::remove_all(top / "Pack");
    fs::create_directories(top / "S" / "WHDLoad-Wrapper");
    EXPECT_EQ(WHDLoadStep::findDirectory("WHDLoad-Wrapper", "S", top, 3), top / "S" / "WHDLoad-Wrapper");
}

namespace {

// The generator's sequence is fixed by the C++ standard, so equal size and seed give equal bytes.
// The tests rely on this to make identical files and to rebuild the expected contents later.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

std::string md5OfPeer(const fs::path& file) {
    const auto result = OrvaneTesting::runTool({"md5sum", file.string()}, "coreutils");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // md5sum prints 32 hex digits and then the file name; only the digits are wanted. Empty output
    // gives an empty string here, with the failure already reported above.
    return result.out.substr(0, 32);
}

} // namespace

TEST(StepsWHDLoadPeer, KickstartsAreRecognisedByTheirDigests) {
    StepImage image;
    const fs::path roms = image.dir / "Kickstarts";
    image.settings.whdloadKickstartsDirPath = roms.string();
    image.seedSystem();
    // The first two files share seed 1 and are byte for byte the same. The sizes are 256 KiB
    // (262144) and 512 KiB (524288).
    OrvaneTesting::writeText(roms / "a500.rom", randomBytes(262144, 1));
    OrvaneTesting::writeText(roms / "b-copy.rom", randomBytes(262144, 1));
    OrvaneTesting::writeText(roms / "c1200.rom", randomBytes(524288, 2));
    OrvaneTesting::writeText(roms / "d-other-case.rom", randomBytes(524288, 3));
    // 262155 is 262144 + 11. The digest of this file is in the table below, yet no kick.header may
    // appear, so a digest match alone is not enough.
    OrvaneTesting::writeText(roms / "e-header.rom", randomBytes(262155, 4));
    OrvaneTesting::writeText(roms / "f-evil.rom", randomBytes(262144, 5));
    // Its digest is listed as kick.sub, but files in sub-folders are not taken.
    OrvaneTesting::writeText(roms / "Sub" / "g.rom", randomBytes(262144, 6));
    // Opening a FIFO for reading blocks until a writer comes, and none does here. A step that
    // opened each entry without looking at its type would hang.
    ASSERT_EQ(mkfifo((roms / "h-fifo.rom").c_str(), 0600), 0);
    // Two companions compete for kick34005.A500: one named after the host file, one after the
    // installed name. The first wins; the second form is the one used where no host-named file
    // exists, as with the PAT below.
    OrvaneTesting::writeText(roms / "a500.rom.RTB", "rtb of the host file");
    OrvaneTesting::writeText(roms / "kick34005.A500.RTB", "rtb of the name");
    OrvaneTesting::writeText(roms / "kick40068.A1200.PAT", "pat");
    // A folder with a companion's name must not be copied as a file.
    fs::create_directories(roms / "kick40068.A1200.RTB");

    const auto digest = [&](const char* name) { return md5OfPeer(roms / name); };
    OrvaneTesting::writeText(
        image.assets() / "AmigaFiles" / "WHDLoad" / "KickstartRomHashes",
        digest("a500.rom") + ";kick34005.A500;KS 1.3\r\n" +
            [&] {
                // The table spells this digest in upper case, so the match has to ignore case.
                std::string upper = digest("c1200.rom");
                for (char& c : upper)
                    c = char(std::toupper(c));
                return upper;
            }() +
            ";kick40068.A1200\r\n" + digest("d-other-case.rom") + ";KICK40068.a1200\r\n" +
            digest("f-evil.rom") + ";../S/Startup-Sequence\r\n" + digest("Sub/g.rom") + ";kick.sub\r\n" +
            md5OfPeer(roms / "e-header.rom") + ";kick.header\r\n");
    ASSERT_TRUE(image.runRow("whdload"));

    // The exact list also proves what stays out: no kick.header, kick.sub or .RTB folder, and no
    // second spelling of kick40068.A1200.
    EXPECT_EQ(image.list("Devs/Kickstarts"),
              (std::vector<std::string>{"kick34005.A500", "kick34005.A500.RTB", "kick40068.A1200",
                                        "kick40068.A1200.PAT"}));
    EXPECT_EQ(image.read("Devs/Kickstarts/kick34005.A500"), randomBytes(262144, 1));
    EXPECT_EQ(image.read("Devs/Kickstarts/kick34005.A500.RTB"), "rtb of the host file");
    // d-other-case.rom has other bytes (seed 3) but a target that differs only in case, which is
    // the same file on an Amiga volume. The contents from seed 2 show that the first one installed
    // is kept.
    EXPECT_EQ(image.read("Devs/Kickstarts/kick40068.A1200"), randomBytes(524288, 2));
    // The row for f-evil.rom points at this script; it is unchanged because the table parser drops
    // such names.
    EXPECT_EQ(image.read("S/Startup-Sequence"), StepImage::startupSequence);
    EXPECT_TRUE(image.has("S/KickStartRomHashes"));
    EXPECT_EQ(image.linesStarting("  -> "),
              (std::vector<std::string>{
                  "  -> a500.rom => DEVS:Kickstarts/kick34005.A500 (MD5: " + digest("a500.rom") + ")",
                  "  -> b-copy.rom is identical to a500.rom (already installed)",
                  "  -> c1200.rom => DEVS:Kickstarts/kick40068.A1200 (MD5: " + digest("c1200.rom") + ")",
                  "  -> d-other-case.rom is identical to c1200.rom (already installed)"}));
    // Duplicates and companion files do not add to the count.
    EXPECT_EQ(image.linesStarting("==> WHDLoad Kickstarts: installed"),
              (std::vector<std::string>{"==> WHDLoad Kickstarts: installed 2 ROMs"}));
    image.reopen();

    // A missing table is only a warning: the row still succeeds and creates no Kickstarts drawer.
    StepImage noTable;
    noTable.settings.whdloadKickstartsDirPath = roms.string();
    ASSERT_TRUE(noTable.runRow("whdload"));
    EXPECT_EQ(noTable.linesStarting("==> WARN: "),
              (std::vector<std::string>{
                  "==> WARN: KickStartRomHashes not found in assets; skipping kickstart ROM installation"}));
    EXPECT_FALSE(noTable.has("Devs/Kickstarts"));

    // No Kickstart folder is set and the staged package ends in .lzh, not the .lha that
    // withWHDLoad stages, so the row reports false.
    StepImage neither;
    neither.stagePackages({{"WHDLoad_usr.lzh", {}}});
    EXPECT_FALSE(neither.runRow("whdload"));
}

namespace {

// A loopback https server that stands in for the file archive: its search page and archives.
struct WrapperArchive {
    StepDownloads downloads;
    OrvaneTesting::LoopbackHttpServer secure{OrvaneTesting::LoopbackHttpServer::Scheme::https};

    // The session options go through a static call, so they reach the downloads of an image that
    // holds no reference to this object. The CA file lets the server's https certificate be
    // accepted. The empty fallback means there is none, so a failed search ends in a warning.
    WrapperArchive() {
        URLSessionOptions session;
        session.idleTimeout = OrvaneTesting::hangLimitSeconds();
        session.caFile = secure.caFile();
        EngineDownloadCache::setURLSessionOptions(session);
        downloads.setEndpoint("whdload-wrapper-search", secure.url("/search"));
        downloads.setEndpoint("whdload-wrapper-fallback", "");
    }
    // Packs a real archive; tests that need a broken one add raw bytes to the server instead.
    void serve(const std::string& path, const OrvaneTesting::FileMap& files) {
        const auto bytes = OrvaneTesting::lhaArchive(files);
        secure.addFile(path, std::string(bytes.begin(), bytes.end()));
    }
    // The address a page names for a path, with the scheme and host given.
    std::string link(const std::string& scheme, const std::string& host, const std::string& path) const {
        // The port is that of this server whatever the host or scheme, so a wrongly followed
        // "localhost" link would still arrive here and show in the request count.
        return scheme + "://" + host + ":" + std::to_string(secure.port()) + path;
    }
};

// Two pairs compete for one target each: StartupScript against StartupScript_ScreenText, and
// games.db from DB against DB-General. The contents differ so that a test can tell which one was
// installed.
OrvaneTesting::FileMap wrapperFiles() {
    using OrvaneTesting::bytesOfText;
    return {{"Wrapper/C/WHDLoadWrapper", bytesOfText("wrapper")},
            {"Wrapper/C/ScreenText", bytesOfText("screentext")},
            {"Wrapper/S/WHDLoad-Wrapper/StartupScript", bytesOfText("plain")},
            {"Wrapper/S/WHDLoad-Wrapper/StartupScript_ScreenText", bytesOfText("screen")},
            {"Wrapper/S/WHDLoad-Wrapper/Themes/Dark", bytesOfText("dark")},
            {"Wrapper/DB/games.db", bytesOfText("db")},
            {"Wrapper/DB-General/games.db", bytesOfText("general")}};
}

// Puts the plain program on the image, so its contents tell later whether the wrapper replaced it.
// The staged package is empty; its name is what matters.
StepImage& withWHDLoad(StepImage& image) {
    image.seedSystem();
    image.put("C/WHDLoad", "whdload");
    image.stagePackages({{"WHDLoad_usr.lha", {}}});
    return image;
}

} // namespace

TEST(StepsWHDLoad, TheNewestWrapperOnTheArchivesOwnHostReplacesWHDLoad) {
    WrapperArchive archive;
    // Both quote styles are used. 099 is the highest number but on another host, and 017 is plain
    // http, so 018 has to be chosen.
    archive.secure.addFile(
        "/search", "<a href=\"" + archive.link("http", "127.0.0.1", "/util/WHDLoadWrapper017.lha") + "\">" +
                       "<a href='" + archive.link("https", "127.0.0.1", "/util/WHDLoadWrapper018.lha") +
                       "'> <a href=\"" + archive.link("https", "localhost", "/x/WHDLoadWrapper099.lha") +
                       "\">");
    archive.serve("/util/WHDLoadWrapper018.lha", wrapperFiles());
    archive.serve("/x/WHDLoadWrapper099.lha",
                  {{"C/WHDLoadWrapper", OrvaneTesting::bytesOfText("other host")}});
    StepImage image;
    withWHDLoad(image);
    ASSERT_TRUE(image.runRow("whdload"));

    // The other host is ruled out before any download, not after.
    EXPECT_EQ(archive.secure.requestCount("/x/WHDLoadWrapper099.lha"), 0);
    EXPECT_EQ(image.read("C/WHDLoad"), "wrapper");
    EXPECT_EQ(image.read("C/ScreenText"), "screentext");
    // The ScreenText variant is installed under the plain script's name, and DB-General's games.db
    // ends up beside it without its folder.
    EXPECT_EQ(image.read("S/WHDLoad-Wrapper/StartupScript"), "screen");
    EXPECT_EQ(image.read("S/WHDLoad-Wrapper/Themes/Dark"), "dark");
    EXPECT_EQ(image.read("S/WHDLoad-Wrapper/games.db"), "general");
    EXPECT_EQ(image.linesStarting("  -> Found latest: "),
              (std::vector<std::string>{"  -> Found latest: " +
                                        archive.link("https", "127.0.0.1", "/util/WHDLoadWrapper018.lha")}));
    EXPECT_EQ(image.linesStarting("==> WHDLoadWrapper018.lha: SHA-256 ").size(), 1u);
    EXPECT_EQ(image.linesStarting("==> WHDLoadWrapper: installation complete").size(), 1u);

    // Offline, the cached release is used and nothing is asked.
    const int pages = archive.secure.requestCount("/search");
    // A new image, but the same archive object: the cached release outlives the image that
    // downloaded it.
    StepImage offline;
    offline.settings.downloadPolicy.offline = true;
    withWHDLoad(offline);
    ASSERT_TRUE(offline.runRow("whdload"));
    EXPECT_EQ(archive.secure.requestCount("/search"), pages);
    EXPECT_EQ(offline.read("C/WHDLoad"), "wrapper");
    EXPECT_EQ(offline.linesStarting("==> cache: "),
              (std::vector<std::string>{"==> cache: offline \xe2\x80\x94 using cached whdload-wrapper 18"}));
}

// A wrapper member whose path climbs out: the rest is installed, and the account names the wrapper
// with the member, so the build does not end as complete.
TEST(StepsWHDLoad, AWrapperMemberNotUnpackedIsNamed) {
    WrapperArchive archive;
    archive.secure.addFile(
        "/search", "<a href=\"" + archive.link("https", "127.0.0.1", "/util/WHDLoadWrapper018.lha") + "\">");
    auto files = wrapperFiles();
    // Added to the full set of members, so the wrapper itself can still be installed and only this
    // one is reported.
    files.emplace_back("../../escape.txt", OrvaneTesting::bytesOfText("outside"));
    archive.serve("/util/WHDLoadWrapper018.lha", files);
    StepImage image;
    withWHDLoad(image);
    ASSERT_TRUE(image.runRow("whdload"));
    EXPECT_EQ(image.read("C/WHDLoad"), "wrapper");
    const BuildOutcome::LeftOut member{"WHDLoadWrapper", "../../escape.txt of WHDLoadWrapper018.lha was "
                                                         "extracted as 'escape.txt', not under its own name"};
    EXPECT_TRUE(image.logged.has("    WARN: " + member.name + ": " + member.reason)) << image.logged.text();
    const auto account = image.context().outcome.account();
    EXPECT_EQ(account.leftOut, std::vector<BuildOutcome::LeftOut>{member});
    EXPECT_FALSE(account.complete());
}

TEST(StepsWHDLoad, WithoutAUsableAddressTheWrapperIsLeftOut) {
    struct Case {
        const char* name;
        // No value means that the search endpoint itself is emptied, not that the server answers
        // with an error.
        std::optional<std::string> page;
        bool cacheEnabled;
        bool offline;
        std::vector<std::string> lines;
    };
    // The first page holds a valid file name, but only as text: without a link there is no address
    // to take. The second is 10 << 20 = 10485760 bytes, and is requested once like the first.
    const std::vector<Case> cases{
        {"a page without links, no fallback", "<html>WHDLoadWrapper017.lha</html>", true, false, {}},
        {"a page of 10 MB", std::string(10 << 20, 'x'), true, false, {}},
        {"no search page", std::nullopt, true, false, {}},
        {"offline without a cached copy", "ignored", true, true, {}},
        {"offline and no cache", "ignored", false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case, so the request count starts at zero.
        WrapperArchive archive;
        if (c.page)
            archive.secure.addFile("/search", *c.page);
        else
            archive.downloads.setEndpoint("whdload-wrapper-search", "");
        StepImage image;
        image.settings.downloadPolicy = BuildDownloadPolicy{c.cacheEnabled, c.offline};
        withWHDLoad(image);
        ASSERT_TRUE(image.runRow("whdload"));
        // Offline, or without an endpoint, the server must not be asked at all; otherwise exactly
        // once.
        EXPECT_EQ(archive.secure.requestCount("/search"), c.offline || !c.page ? 0 : 1);
        EXPECT_EQ(image.linesStarting("==> WARN: "),
                  (std::vector<std::string>{
                      "==> WARN: WHDLoadWrapper download failed; WHDLoad.ori will remain without wrapper"}));
        EXPECT_EQ(image.read("C/WHDLoad"), "whdload");
    }

    // The fallback address, and an archive that does not unpack.
    WrapperArchive archive;
    // The search succeeds but names no wrapper, which is what brings in the fallback. Its download
    // works too, so the warning is about unpacking, and C/WHDLoad is still the plain program: it
    // is replaced only after the archive has unpacked.
    archive.secure.addFile("/search", "nothing here");
    archive.secure.addFile("/fixed/WHDLoadWrapper017.lha", "not an archive");
    archive.downloads.setEndpoint("whdload-wrapper-fallback",
                                  archive.secure.url("/fixed/WHDLoadWrapper017.lha"));
    StepImage image;
    withWHDLoad(image);
    ASSERT_TRUE(image.runRow("whdload"));
    EXPECT_EQ(image.linesStarting("  -> Using fallback URL: "),
              (std::vector<std::string>{"  -> Using fallback URL: " +
                                        archive.secure.url("/fixed/WHDLoadWrapper017.lha")}));
    EXPECT_EQ(image.linesStarting("==> WARN: "),
              (std::vector<std::string>{"==> WARN: Failed to extract WHDLoadWrapper LHA"}));
    EXPECT_EQ(image.read("C/WHDLoad"), "whdload");
}

// A wrapper archive cut short is a warning with WHDLoad left as it was; names that would climb out
// of the extraction folder unpack inside it, so nothing but the image and the staging folder is
// written.
TEST(StepsWHDLoad, HostileWrapperArchivesStayInTheirFolder) {
    const auto whole = OrvaneTesting::lhaArchive(wrapperFiles());
    {
        WrapperArchive archive;
        archive.secure.addFile("/search",
                               "<a href=\"" +
                                   archive.link("https", "127.0.0.1", "/util/WHDLoadWrapper018.lha") + "\">");
        // Only the first 90 bytes are served, so the download itself succeeds and the failure
        // comes while unpacking.
        archive.secure.addFile("/util/WHDLoadWrapper018.lha", std::string(whole.begin(), whole.begin() + 90));
        StepImage image;
        withWHDLoad(image);
        ASSERT_TRUE(image.runRow("whdload"));
        EXPECT_TRUE(image.logged.has("==> WARN: Failed to extract WHDLoadWrapper LHA"));
        EXPECT_EQ(image.read("C/WHDLoad"), "whdload");
        // The extraction folder is removed on the failure path as well.
        EXPECT_TRUE(fs::is_empty(image.context().stageDir));
    }
    WrapperArchive archive;
    archive.secure.addFile(
        "/search", "<a href=\"" + archive.link("https", "127.0.0.1", "/util/WHDLoadWrapper018.lha") + "\">");
    // One name climbs with "..", the other is absolute. Stripped of those parts, both end in a C
    // folder inside the extraction folder, where the usual folder search finds it.
    archive.serve("/util/WHDLoadWrapper018.lha",
                  {{"../../../C/WHDLoadWrapper", OrvaneTesting::bytesOfText("climbed")},
                   {"/abs/C/ScreenText", OrvaneTesting::bytesOfText("absolute")}});
    StepImage image;
    withWHDLoad(image);
    ASSERT_TRUE(image.runRow("whdload"));
    EXPECT_EQ(image.read("C/WHDLoad"), "climbed") << "unpacked inside the folder, found there";
    // Each check covers a place where a name taken literally could have landed: above the staging
    // folder for the climbing one, the host's root for the absolute one.
    EXPECT_FALSE(fs::exists(image.dir / "C"));
    EXPECT_FALSE(fs::exists(image.context().stageDir.parent_path() / "C"));
    EXPECT_FALSE(fs::exists("/abs"));
    EXPECT_TRUE(fs::is_empty(image.context().stageDir));
}
