// The real Emu68 boot files behind the card engine: a blank PiStorm card built from a loopback
// release, and the generated files written again onto it and onto a card made by other tools.

#include <gtest/gtest.h>

#include <cstdlib>

#include "buildkit/emu68/Emu68BootConfig.hpp"
#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/emu68/Emu68GeneratedConfig.hpp"
#include "buildkit/emu68/ReleaseEmu68BootFiles.hpp"
#include "buildkit/nativecore/BlankPiStormBuildEngine.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"
#include "buildkit/tests/NativeCoreSettings.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PowerCut.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;
using namespace Emu68TestSupport;
using namespace NativeCoreTestSupport;

namespace {

// Builds or rewrites card images, then reads the results back out of the raw image with mtools
// instead of asking the code that wrote them. One test covers the registered implementation, one
// builds a blank card from a loopback release host, and one writes the generated files twice onto
// a copy of a fixture card. The passphrase constant is shared so that the log, the leftover files,
// the error texts and the image can all be searched for the same marker. The registration of boot
// files is global state, so tests that depend on the default clear it first.
constexpr int64_t MiB = 1048576;
const std::string passphrase = "marker-Pass-7c1e9b";

// The number after @@ is the byte offset of the FAT partition inside the image, 1 MiB. A failing
// tool is recorded without stopping the test, so the caller goes on with whatever output there
// was.
std::string mtype(const fs::path& image, const std::string& file) {
    const auto r = runTool({"mtype", "-i", image.string() + "@@1048576", "::" + file}, "mtools");
    EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
    return r.out;
}

// Compares whole lines, so a wanted line that is only part of a longer one is not counted.
int countLines(const std::string& text, const std::string& line) {
    int n = 0;
    for (const auto& l : Emu68Update::configLines(text))
        n += l == line;
    return n;
}

int occurrences(const fs::path& file, const std::string& needle) {
    const std::string bytes = imageBytes(file);
    const std::string_view haystack(bytes);
    int n = 0;
    // The search resumes one byte after the last hit, so overlapping hits count too: "aa" is found
    // twice in "aaa".
    for (size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

// Runs with the system temporary folder pointed at `folder`, so what a run leaves there shows.
class TemporaryFolderAt {
public:
    explicit TemporaryFolderAt(const fs::path& folder) {
        fs::create_directories(folder);
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // may not survive a change to the environment.
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderAt() {
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    // Empty means TMPDIR was not set at all, in which case the destructor removes the variable
    // instead of setting it to an empty text.
    std::optional<std::string> old_;
};

} // namespace

TEST(Emu68BootFiles, TheReleaseImplementationStandsInWhenNoneIsRegistered) {
    // A null registration clears whatever an earlier test in the same process may have registered.
    registerEmu68BootFiles(nullptr);
    EXPECT_EQ(registeredEmu68BootFiles(), makeReleaseEmu68BootFiles());
    EXPECT_EQ(registeredEmu68BootFiles()->configTxt(PiStormBoard::pistorm16),
              Emu68Boot::configTxt(PiStormBoard::pistorm16));
}

TEST(Emu68BootFilesPeer, BlankCardFromAReleaseWithWiFi) {
    ReleaseHost host;
    host.releaseDocuments(R"([{"tag_name": "v1.1-alpha.2", "prerelease": true}])",
                          R"({"tag_name": "v1.0.5"})");
    // Only the 1.1 prerelease gets its zips published, so the build depends on the prerelease
    // setting below choosing that tag over v1.0.5.
    host.publishV11("v1.1-alpha.2", "1.1.0-alpha.2");
    TempDir dir;
    auto settings =
        blankSettings(dir / "card.img", 400 * MiB, partitionArgs({"DH0:Workbench:64:Ffs:512:1:0"}));
    settings.targetPlatform = TargetPlatform::pistorm;
    settings.emulatorProfile = std::nullopt;
    settings.pistormBoard = "pistorm16";
    settings.emu68BootMode = "download";
    settings.emu68UsePrereleases = true;
    settings.fatMiB = 256;
    settings.adfDirPath = adfFolder(dir / "adfs").string();
    writeFile(dir / "kick.rom", pseudoRandomBytes(524288, 7));
    settings.kickstartPath = (dir / "kick.rom").string();
    // The quotes show the difference between the two outputs: the log prints the name as it is,
    // while wpa_supplicant.conf must hold it with backslashes.
    settings.wifiSSID = "Home \"Net\"";
    settings.wifiPassword = passphrase;
    registerEmu68BootFiles(nullptr);

    std::vector<std::string> log;
    fs::path image;
    {
        // The redirection ends with this block, but the folder stays, so anything the build left
        // in it can be searched afterwards.
        TemporaryFolderAt tmp(dir / "tmp");
        BlankPiStormBuildEngine engine;
        ASSERT_EQ(engine.declineReason(settings), std::nullopt);
        image = engine.build(settings, [&](const std::string& l) { log.push_back(l); }, {});
    }
    for (const auto& line : log)
        EXPECT_EQ(line.find(passphrase), std::string::npos) << line;
    EXPECT_NE(std::find(log.begin(), log.end(), "==> EMU68BOOT: writing Wi-Fi config (SSID: Home \"Net\")"),
              log.end());
    for (const auto& entry : fs::recursive_directory_iterator(dir / "tmp")) {
        if (entry.is_regular_file())
            EXPECT_EQ(occurrences(entry.path(), passphrase), 0) << "left behind: " << entry.path();
    }
    // The search runs over the image's raw bytes, not its file list, so a second copy in a cluster
    // that no file uses would count as well.
    EXPECT_EQ(occurrences(image, passphrase), 1) << "only wpa_supplicant.conf holds it";

    const auto config = mtype(image, "config.txt");
    EXPECT_EQ(countLines(config, "initramfs kick.rom"), 1) << config;
    EXPECT_EQ(countLines(config, "include brenlow.cfg"), 1);
    EXPECT_EQ(countLines(config, "kernel=Emu68-pistorm.gz"), 1);
    EXPECT_EQ(mtype(image, "cmdline.txt"), "vc4.mem=16 enable_c0_slow dbf_slowdown\n");
    EXPECT_EQ(mtype(image, "cmdline-classic.txt"), mtype(image, "cmdlineBAK.txt"));
    EXPECT_EQ(mtype(image, "brenlow.cfg"), "# Orvane generated settings\n");
    const auto wpa = mtype(image, "wpa_supplicant.conf");
    EXPECT_NE(wpa.find("    ssid=\"Home \\\"Net\\\"\"\n"), std::string::npos) << wpa;
    EXPECT_NE(wpa.find("    psk=\"" + passphrase + "\"\n"), std::string::npos);
    // The listing may show the name in either case, so both spellings are accepted.
    const auto listing = runTool({"mdir", "-b", "-i", image.string() + "@@1048576", "::"}, "mtools");
    EXPECT_EQ(listing.out.find("kick.rom\n") != std::string::npos ||
                  listing.out.find("KICK.ROM") != std::string::npos,
              true)
        << listing.out;
    EXPECT_EQ(readFile(dir / "kick.rom"), [&] {
        const auto r = runTool({"mtype", "-i", image.string() + "@@1048576", "::kick.rom"}, "mtools");
        return Bytes(r.out.begin(), r.out.end());
    }());
    expectCleanFat(image, 256 * 2048 - 2047, dir.path());

    // Wi-Fi settings a line break could turn into a second network: refused before any write.
    const auto before = imageBytes(image);
    // The first two cases put a line break in the name and in the passphrase. The third has no
    // line break, only an accented letter, an emoji and an empty passphrase, and must be refused
    // too.
    for (const auto& [ssid, pass] : std::vector<std::pair<std::string, std::string>>{
             {"Net\nnetwork={", passphrase}, {"Net", passphrase + "\r\n}"}, {"Caf\u00e9 \U0001F600", ""}}) {
        auto bad = settings;
        bad.wifiSSID = ssid;
        bad.wifiPassword = pass;
        try {
            Emu68Boot::writeGeneratedConfig(image, bad, dir.path(), true, Emu68Format::v2, [](auto&) {});
            ADD_FAILURE() << "accepted " << ssid;
        } catch (const NativeBuildEngineError& e) {
            // The refused passphrase must not come back in the error text, which may end up in a
            // log.
            EXPECT_EQ(std::string(e.what()).find(passphrase), std::string::npos);
        }
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole card images.
        EXPECT_TRUE(imageBytes(image) == before) << ssid;
        // The work folder is this same directory, so a settings file staged before the refusal
        // would show here.
        EXPECT_FALSE(fs::exists(dir / "wpa_supplicant.conf"));
    }
}

TEST(Emu68BootFilesPeer, WritingTwiceOnAPeerCardAddsNothingTwice) {
    TempDir dir;
    const fs::path card = dir / "card.img";
    // Works on a copy, as the rounds below change the card and the fixture must stay as it is.
    copySparseImage(fixturePath("fat/card-mbr-fat32-rdb.img"), card);
    BuildSettings s;
    s.pistormBoard = "pistorm32lite";
    s.unicamEnabled = true;
    s.unicamMode = UnicamMode::integer;
    s.screenWidth = 1280;
    s.screenHeight = 720;
    // A config.txt with CRLF, a Latin-1 comment, an indented upper-case initramfs and a section.
    writeText(dir / "config.txt",
              "# caf\xE9\r\n  INITRAMFS other.rom\r\nr now.\r\n[pi4]\r\ninclude brenlow.cfg\r\n");
    ASSERT_EQ(runTool({"mcopy", "-o", "-i", card.string() + "@@1048576", (dir / "config.txt").string(),
                       "::config.txt"},
                      "mtools")
                  .exitCode,
              0);
    std::vector<std::string> log;
    // The second round reads what the first one wrote, so a writer that appends instead of
    // replacing would leave doubled lines.
    for (int round = 0; round < 2; ++round) {
        fs::create_directories(dir / "work");
        Emu68Boot::writeCmdline(card, s, dir / "work", Emu68Format::v2, "",
                                [&](auto& l) { log.push_back(l); });
        Emu68Boot::writeGeneratedConfig(card, s, dir / "work", false, Emu68Format::v2,
                                        [&](auto& l) { log.push_back(l); });
    }
    const auto config = mtype(card, "config.txt");
    // CRLF becomes LF, the Latin-1 byte stays as it was, and the indented INITRAMFS line is
    // replaced. The stray "r now." becomes a comment, and the overlay line goes in before the
    // include, which is still there only once after two rounds.
    EXPECT_EQ(
        config,
        "# caf\xE9\ninitramfs kick.rom\n# r now.\n[pi4]\ndtoverlay=unicam,integer\ninclude brenlow.cfg\n");
    EXPECT_EQ(countLines(mtype(card, "brenlow.cfg"), "setvar Unicam 1"), 1);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "==> cmdline: v1.1 PiStorm32-lite uses Emu68's built-in defaults (no cmdline.txt)"),
              log.end());
    // Runs the tool directly because the mtype helper expects success, while here the file must be
    // absent.
    EXPECT_NE(runTool({"mtype", "-i", card.string() + "@@1048576", "::cmdline.txt"}, "mtools").exitCode, 0);
    expectCleanFat(card, 69632, dir.path());
}
