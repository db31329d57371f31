// The pure rules of the Emu68 side: tag order and checks, kernel and card versions, board
// detection, update plans, config.txt texts and their carry-over, gzip kernels.

#include <gtest/gtest.h>

#include "buildkit/emu68/Emu68BootConfig.hpp"
#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/emu68/Emu68CarryOver.hpp"
#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/emu68/Emu68GeneratedConfig.hpp"
#include "buildkit/emu68/Emu68Inspect.hpp"
#include "buildkit/emu68/Emu68Release.hpp"
#include "buildkit/inspect/Emu68Record.hpp"
#include "buildkit/inspect/Emu68Update.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

// The view borrows the string's bytes and owns nothing. A call such as view("no name") works
// because the temporary string lives until the full expression ends; keeping the returned view in
// a variable would leave it dangling.
DiskKit::ByteView view(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// `-n` keeps the file name and time out of the header, leaving the bare ten bytes; the test of
// header flags cuts the result at offset 10 and depends on this. `-f` lets a name be used again in
// the same folder.
Bytes gzipped(const TempDir& dir, const Bytes& data, const std::string& name = "k") {
    writeFile(dir / name, data);
    const auto r = runTool({"gzip", "-n", "-k", "-f", (dir / name).string()}, "gzip");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return readFile(dir / (name + ".gz"));
}

} // namespace

TEST(Emu68Rules, TagOrderAndTheOneOneLine) {
    struct Case {
        const char* a;
        const char* b;
        bool aNewer;
    };
    // Both directions matter: false covers equal tags as well as older ones. An unknown suffix
    // such as "-foo" ranks no higher than alpha, and a fourth version number does not make a tag
    // newer. In the last row the huge number saturates to 9223372036854775807, just one above its
    // rival.
    for (const auto& c : std::vector<Case>{{"v1.1", "v1.1-rc3", true},
                                           {"v1.1-rc3", "v1.1-beta.9", true},
                                           {"v1.1-beta.1", "v1.1-alpha.7", true},
                                           {"v1.0.10", "v1.0.9", true},
                                           {"v1.1", "v1.1", false},
                                           {"v1.1-foo", "v1.1-alpha", false},
                                           {"v1.2.3.4", "v1.2.3", false},
                                           {"v1.1", "v1.1-rc1", true},
                                           {"v99999999999999999999999.0", "v9223372036854775806.0", true}})
        EXPECT_EQ(Emu68Update::isNewer(c.a, c.b), c.aNewer) << c.a << " vs " << c.b;
    // The key holds three version numbers, then the pre-release rank, then the pre-release number.
    // "v1.1" lacks a patch number, so a 0 fills the third place; beta has rank 1.
    EXPECT_EQ(Emu68Update::tagSortKey("v1.1-beta.2"), (std::vector<int64_t>{1, 1, 0, 1, 2}));
    // An unknown suffix gets rank 0, and its digits are joined across the letters between them:
    // "x1y3" gives 13.
    EXPECT_EQ(Emu68Update::tagSortKey("v1.0-x1y3"), (std::vector<int64_t>{1, 0, 0, 0, 13}));
    EXPECT_EQ(Emu68Update::tagSortKey("v99999999999999999999999")[0], INT64_MAX) << "numbers saturate";

    // This is not a numeric comparison: v0.9 counts as the newer line as much as v2.0 does, while
    // v1.0.5 does not. The leading "v" is needed, so "1.1.0" is false in spite of its numbers.
    for (const auto& [tag, v11] : std::vector<std::pair<std::string, bool>>{{"v1.0.5", false},
                                                                            {"1.1.0", false},
                                                                            {"v1.1", true},
                                                                            {"v1.10-rc1", true},
                                                                            {"v0.9", true},
                                                                            {"v2.0", true},
                                                                            {"v1.1-alpha.1", true}})
        EXPECT_EQ(Emu68Boot::tagIsV11(tag), v11) << tag;
}

TEST(Emu68Rules, OnlyPlainTagsAreAccepted) {
    for (const char* good : {"v1.1", "v1.1.0-alpha.2", "V2_0+build", "1"})
        EXPECT_TRUE(Emu68Update::isValidTag(good)) << good;
    // Tags become part of download addresses, so path separators, "..", percent signs, query marks
    // and white space are refused, as are a leading dash or dot, bytes outside ASCII and a tag of
    // 65 characters.
    for (const std::string& bad :
         std::vector<std::string>{"", "-v1", ".v1", "v1/../x", "v1..2", "v1 1", "v1\n", "v1/2", "v1%2F",
                                  std::string(65, 'a'), "v1?x", "\xC3\xA9"})
        EXPECT_FALSE(Emu68Update::isValidTag(bad)) << bad;
    // The tag is the path segment after "download/". It must also pass the tag rules, so an
    // address that ends there, one with "..%2F" in that place and one without such a segment all
    // give nullopt.
    EXPECT_EQ(Emu68Boot::tagFromDownloadURL("https://h/o/Emu68/releases/download/v1.1/Emu68-pistorm.zip"),
              "v1.1");
    EXPECT_EQ(Emu68Boot::tagFromDownloadURL("https://h/o/Emu68/releases/download/"), std::nullopt);
    EXPECT_EQ(Emu68Boot::tagFromDownloadURL("https://h/download/..%2F/x.zip"), std::nullopt);
    EXPECT_EQ(Emu68Boot::tagFromDownloadURL("file:///tmp/Emu68.zip"), std::nullopt);
}

TEST(Emu68Rules, AssetAddressesFollowTheLine) {
    Emu68Endpoints endpoints;
    endpoints.gitHubWeb = "http://127.0.0.1:9";
    endpoints.emu68Owner = "owner";
    // The override is static state that outlives this test. The checks below are EXPECT, not
    // ASSERT, so a failed one still reaches the reset at the end and later tests do not inherit
    // the loopback address.
    Emu68Endpoints::override(endpoints);
    const std::string base = "http://127.0.0.1:9/owner/Emu68/releases/download/";
    // The comparison covers order too: the archive specific to the line comes first, the common
    // Emu68-pistorm.zip second. The first name differs between the 1.1 and 2.0 tags.
    EXPECT_EQ(Emu68Boot::releaseAssetURL("v1.1-alpha.2"),
              (std::vector<std::string>{base + "v1.1-alpha.2/Emu68-pistorm-classic.zip",
                                        base + "v1.1-alpha.2/Emu68-pistorm.zip"}));
    EXPECT_EQ(
        Emu68Boot::releaseAssetURL("v2.0"),
        (std::vector<std::string>{base + "v2.0/Emu68-pistorm32lite.zip", base + "v2.0/Emu68-pistorm.zip"}));
    // A tag that fails the rules gives an empty list, so no address is ever formed from it.
    EXPECT_TRUE(Emu68Boot::releaseAssetURL("v1.0/../../evil").empty());
    Emu68Endpoints::override(std::nullopt);
}

TEST(Emu68Rules, ReasonsForTheOneOneLine) {
    BuildSettings s;
    s.targetPlatform = TargetPlatform::pistorm;
    s.pistormBoard = "pistorm16";
    s.unicamEnabled = true;
    // The stray space and the capital in "Poseidon " check that package names are trimmed and
    // compared without case. "mui" adds no reason.
    s.packagesCSV = "mui, Poseidon ";
    s.importedEmu68Tags = {"v1.0.5", "v1.1-alpha.1", "v1.2"};
    // The hardware reasons cover board and camera input only; needsV11Reason puts USB and imported
    // systems after them. Of the imported tags v1.0.5 is passed over and v1.1-alpha.1 is the one
    // named, without v1.2 being added.
    EXPECT_EQ(Emu68Boot::v11HardwareReasons(s), "PiStorm16 + FrameThrower");
    EXPECT_EQ(Emu68Boot::needsV11Reason(s),
              "PiStorm16 + FrameThrower + USB (xHCI) + a system built for Emu68 v1.1-alpha.1");
    // The platform decides first: the board, Unicam and package settings are still in place, yet
    // no reason is left.
    s.targetPlatform = TargetPlatform::classic;
    EXPECT_EQ(Emu68Boot::needsV11Reason(s), std::nullopt);
}

TEST(Emu68Rules, KernelAndCardVersions) {
    Bytes kernel(5000, 0x11);
    // The decoy lies ahead of the real string and starts with the same word but has no version, so
    // the search has to go on past a first partial match at 100 to reach 3000.
    const std::string decoy = "Emu68 is great";
    const std::string id = "Emu68 1.1.0-alpha.2 (2024-02-03) by M.S.";
    std::copy(decoy.begin(), decoy.end(), kernel.begin() + 100);
    std::copy(id.begin(), id.end(), kernel.begin() + 3000);
    const auto window = Emu68Update::idString(kernel);
    // ASSERT, because the next lines dereference the result. The window may run on past the
    // closing text into the filler bytes, hence the comparison of its first part only.
    ASSERT_TRUE(window);
    EXPECT_EQ(window->substr(0, id.size()), id);
    EXPECT_EQ(Emu68Update::tag(*window), "v1.1.0-alpha.2");
    EXPECT_EQ(Emu68Update::tag("Emu68 1.0.5 (x)"), "v1.0.5");
    // The tag would be 83 characters: "v", 80 digits and ".0". The length rule for tags therefore
    // holds for versions read from a kernel too.
    EXPECT_EQ(Emu68Update::tag("Emu68 " + std::string(80, '1') + ".0 (x)"), std::nullopt) << "too long a tag";
    EXPECT_EQ(Emu68Update::idString(view("Emu68 1.0 without bracket")), std::nullopt);

    EXPECT_EQ(Emu68Update::videoCoreVersion(view("\x03\xF3xxVideoCore 1.5 (12.1.2024)")), "1.5");
    EXPECT_EQ(Emu68Update::videoCoreVersion(view("VideoCore card")), std::nullopt);
    EXPECT_EQ(Emu68Update::videoCoreVersion(view("no name")), std::nullopt);
}

TEST(Emu68Rules, BoardFromConfig) {
    struct Case {
        std::string config;
        std::optional<PiStormBoard> board;
    };
    // An args= value on an active line decides directly; the commented one in the second row is
    // ignored. Emu68-pistorm.gz serves two boards, so a second line tells them apart: dtparam=ant2
    // means the 32-lite, gpu_mem=32 the PiStorm16. With an unknown kernel name, gpu_mem=32 alone
    // proves nothing.
    for (const auto& c :
         std::vector<Case>{{"dtoverlay=emu68,args=ps16\nkernel=x\n", PiStormBoard::pistorm16},
                           {"# args=ps16\r\ndtoverlay=emu68,args=ps32\r\n", PiStormBoard::pistorm32lite},
                           {"kernel=Emu68-pistorm-classic.gz\n", PiStormBoard::classic},
                           {"kernel=Emu68-pistorm.gz\n  dtparam=ant2\n", PiStormBoard::pistorm32lite},
                           {"kernel=Emu68-pistorm.gz\ngpu_mem=32\n", PiStormBoard::pistorm16},
                           {"kernel=a\nkernel=b\ngpu_mem=32\n", std::nullopt},
                           {"", std::nullopt}})
        EXPECT_EQ(Emu68Update::detectBoard(c.config), c.board) << c.config;
}

TEST(Emu68Rules, UpdatePlans) {
    Emu68Installation v2prerelease;
    v2prerelease.tag = "v1.1-alpha.3";
    v2prerelease.format = Emu68Format::v2;
    Emu68Installation v1;
    v1.tag = "v1.0.5";
    Emu68Installation unknown;
    using P = Emu68UpdatePlan;
    // The line is checked before the order of tags: v1.0.6 is older than v1.1-alpha.3, yet the
    // answer is Refused and not UpToDate.
    EXPECT_EQ(Emu68Update::plan(v2prerelease, "v1.0.6", false),
              (P{P::Refused{"v1.0.6 is Emu68 1.0; this image runs 1.1. Going back is done with Restore."}}));
    EXPECT_EQ(
        Emu68Update::plan(v1, "v1.0.6", true),
        (P{P::Refused{"This image needs Emu68 1.1, but the newest release on this channel is v1.0.6."}}));
    // An older tag of the same line is no downgrade offer. UpToDate carries the installed tag, not
    // the one found on the channel.
    EXPECT_EQ(Emu68Update::plan(v2prerelease, "v1.1-alpha.1", false), (P{P::UpToDate{"v1.1-alpha.3"}}));
    EXPECT_EQ(Emu68Update::plan(v2prerelease, "v1.1-alpha.3", false), (P{P::UpToDate{"v1.1-alpha.3"}}));
    // The last field is true when the update crosses from 1.0 to 1.1; from v1.1-alpha.3 to v1.1 it
    // stays false.
    EXPECT_EQ(Emu68Update::plan(v1, "v1.1", false), (P{P::Update{"v1.0.5", "v1.1", true}}));
    EXPECT_EQ(Emu68Update::plan(v2prerelease, "v1.1", false), (P{P::Update{"v1.1-alpha.3", "v1.1", false}}));
    // Without an installed tag there is nothing to compare, so the update is offered with an empty
    // starting version.
    EXPECT_EQ(Emu68Update::plan(unknown, "v1.0.6", false), (P{P::Update{std::nullopt, "v1.0.6", false}}));
}

TEST(Emu68Rules, RecordTextRoundTrip) {
    const Emu68Record record{"v1.0.5", Emu68Channel::stable, PiStormBoard::pistorm16, Emu68Format::v1,
                             std::nullopt};
    // An absent VideoCore version leaves its line out altogether.
    EXPECT_EQ(record.text(), "tag=v1.0.5\nchannel=stable\nboard=pistorm16\nformat=v1\n");
    auto withCard = record;
    withCard.videoCore = "1.5";
    // Reading is looser than writing: key case, CRLF line ends and a trailing "#" comment make no
    // difference to the parsed record.
    for (const auto& text :
         {withCard.text(), std::string("TAG=v1.0.5\r\nchannel=stable\r\nboard=pistorm16\r\n"
                                       "format=v1 # old\r\nvideocore=1.5\r\n")})
        EXPECT_EQ(Emu68Record::parse(text), withCard) << text;
    // Values, unlike keys, are matched with case: "Stable" makes the whole record unreadable.
    EXPECT_EQ(Emu68Record::parse("tag=v1\nchannel=Stable\nboard=classic\nformat=v1\n"), std::nullopt);
}

TEST(Emu68Rules, GoldenConfigTextPerBoard) {
    // A filter such as [pi02] holds until the next one, so the closing [all] is what makes lines
    // added after this block apply to every model. The text has no final newline; whoever appends
    // to it supplies one.
    EXPECT_EQ(
        Emu68Boot::configTxt(PiStormBoard::pistorm32lite),
        "dtoverlay=emu68,args=ps32\n[pi4]\ndtoverlay=emmc,unit0=rw\n[pi3]\ndtoverlay=sdhc,unit0=rw\n[pi02]\n"
        "dtoverlay=sdhc,unit0=rw\n[all]");
    EXPECT_EQ(Emu68Boot::configTxt(PiStormBoard::classic),
              "[pi4]\ndtoverlay=emmc,unit0=rw,low_speed\n[pi3]\ndtoverlay=sdhc,unit0=rw,low_speed\n[pi02]\n"
              "dtoverlay=sdhc,unit0=rw,low_speed\n[all]");

    TempDir dir;
    for (const char* k : {"Emu68-pistorm-classic.gz", "Emu68-pistorm.gz", "emu68-pistorm16.gz"})
        writeText(dir / k, "k");
    BuildSettings s;
    s.pistormBoard = "pistorm16";
    s.packagesCSV = "poseidon";
    s.screenWidth = 1920;
    s.screenHeight = 1080;
    // Poseidon brings otg_mode=1, and a set screen size gives the custom mode 87 with its hdmi_cvt
    // line.
    EXPECT_EQ(Emu68Boot::v11ConfigText(s, dir.path()),
              "# Generated by Orvane (Emu68 v1.1.x)\nkernel=Emu68-pistorm.gz\ndisable_splash=1\narm_64bit=1\n"
              "boot_delay=0\navoid_warnings=2\nforce_turbo=1\nover_voltage=4\narm_freq=1800\notg_mode=1\n"
              "hdmi_force_hotplug=1\ngpu_mem=32\nhdmi_group=2\nhdmi_mode=87\nhdmi_cvt=1920 1080 60\n"
              "disable_overscan=1\n" +
                  Emu68Boot::configTxt(PiStormBoard::pistorm16) +
                  "\ninitramfs kick.rom\ninclude brenlow.cfg\n");
    s.pistormBoard = "classic";
    // A zero width alone selects the fixed mode 82, although the height is still 1080.
    s.screenWidth = 0;
    const auto classic = Emu68Boot::v11ConfigText(s, dir.path());
    EXPECT_NE(classic.find("kernel=Emu68-pistorm-classic.gz\n"), std::string::npos);
    // The classic board keeps the overclocking lines but commented out, and gets no otg_mode even
    // with Poseidon still in the package list.
    EXPECT_NE(classic.find("#force_turbo=1\n#over_voltage=4\n#arm_freq=1800\nhdmi_force_hotplug=1\n"),
              std::string::npos);
    EXPECT_NE(classic.find("hdmi_group=2\nhdmi_mode=82\n"), std::string::npos);
    EXPECT_NE(classic.find("[all]\ncmdline=cmdline-classic.txt\ninitramfs kick.rom\n"), std::string::npos);
    EXPECT_EQ(classic.find("otg_mode"), std::string::npos);

    TempDir empty;
    // An unknown board name is treated as the 32-lite, and the kernel name is still written when
    // the folder holds no kernel.
    s.pistormBoard = "anything";
    s.unicamEnabled = true;
    const auto lite = Emu68Boot::v11ConfigText(s, empty.path());
    EXPECT_NE(lite.find("kernel=Emu68-pistorm.gz\n"), std::string::npos);
    // The searched text is contiguous on purpose: a line slipping in between these would break the
    // match, which is how the absence of otg_mode and gpu_mem is shown.
    EXPECT_NE(lite.find("arm_freq=1800\ndtparam=ant2\nhdmi_force_hotplug=1\nhdmi_group"), std::string::npos)
        << "no otg_mode with Unicam, no gpu_mem on the 32-lite";
}

TEST(Emu68Rules, CommandLinesAndGeneratedTexts) {
    BuildSettings s;
    s.pistormBoard = "pistorm32lite";
    // A board that needs no options gives nullopt, not a blank line.
    EXPECT_EQ(Emu68Boot::cmdlineText(s, Emu68Format::v2, ""), std::nullopt);
    s.pistormBoard = "classic";
    EXPECT_EQ(Emu68Boot::cmdlineText(s, Emu68Format::v2, "buptest=512 bupiter=1"),
              "buptest=512 bupiter=1 vc4.mem=16 enable_c0_slow dbf_slowdown\n");
    s.unicamEnabled = true;
    s.unicamAutostart = true;
    s.unicamMode = UnicamMode::smooth;
    // Format v1 carries the storage and Unicam options on the command line. For v2 the same
    // storage settings are overlay parameters in config.txt, so the v2 text above lacks them.
    EXPECT_EQ(Emu68Boot::cmdlineText(s, Emu68Format::v1, ""),
              "vc4.mem=16 sd.low_speed emmc.low_speed sd.unit0=rw emmc.unit0=rw enable_c0_slow dbf_slowdown "
              "unicam.boot unicam.smooth\n");
    s.unicamAdapterType = UnicamAdapterType::c790;
    EXPECT_EQ(Emu68Boot::unicamOverlayLine(s), "dtoverlay=unicam,boot,smooth,type=c790");
    s.unicamScaling = 2;
    s.unicamOffsetY = -3;
    EXPECT_EQ(
        Emu68Boot::includeText(s),
        "# Orvane generated settings\nsetvar Unicam 1\nsetvar UnicamAutostart 1\nsetvar UnicamScaling 2\n"
        "setvar UnicamBrightness 0\nsetvar UnicamContrast 0\nsetvar UnicamSizeW 0\nsetvar UnicamSizeH 0\n"
        "setvar UnicamOffsetX 0\nsetvar UnicamOffsetY -3\n");
    EXPECT_EQ(
        Emu68Boot::wpaSupplicantText("My \"Net\\", ""),
        "ctrl_interface=DIR=/var/run/wpa_supplicant GROUP=netdev\nupdate_config=1\ncountry=US\n\nnetwork={\n"
        "    ssid=\"My \\\"Net\\\"\n    scan_ssid=1\n    key_mgmt=NONE\n}\n");
}

TEST(Emu68Rules, ConfigurationCarryOver) {
    const std::string templ = "kernel=Emu68-pistorm.gz\nhdmi_force_hotplug=1\nhdmi_group=2\nhdmi_mode=82\n"
                              "initramfs kick.rom\ninclude brenlow.cfg";
    const std::string old =
        "kernel=Emu68-pistorm32lite\r\n hdmi_group=2 \r\nhdmi_mode=87\r\nhdmi_cvt=800 600 60\r\n"
        "hdmi_force_hotplug=0\r\notg_mode=1\r\n";
    // Screen mode and otg_mode come from the old file, trimmed and without carriage returns;
    // kernel and hdmi_force_hotplug stay as the template has them. Unicam words of the old command
    // line become an overlay, and the additions go in before initramfs.
    EXPECT_EQ(
        Emu68Update::regenerateConfig(templ, old, "sd.low_speed unicam.boot unicam.integer\n"),
        "kernel=Emu68-pistorm.gz\nhdmi_force_hotplug=1\nhdmi_group=2\nhdmi_mode=87\nhdmi_cvt=800 600 60\n"
        "otg_mode=1\ndtoverlay=unicam,boot,integer\ninitramfs kick.rom\ninclude brenlow.cfg");
    EXPECT_EQ(
        Emu68Update::regenerateConfig(templ, "hdmi_force_hotplug=1\n", "unicam.smooth"),
        "kernel=Emu68-pistorm.gz\nhdmi_force_hotplug=1\nhdmi_group=2\nhdmi_mode=82\ndtoverlay=unicam,smooth\n"
        "initramfs kick.rom\ninclude brenlow.cfg");
    EXPECT_EQ(Emu68Update::regenerateConfig("a\nb", "", ""), "a\nb");

    const std::string generated = "# Generated by Orvane (Emu68 v1.1.x)\nkernel=x\ninitramfs kick.rom\n";
    // The block goes in ahead of initramfs, and its closing [all] keeps that line valid for every
    // model.
    EXPECT_EQ(Emu68Update::addSDOverlays(generated, PiStormBoard::pistorm16),
              "# Generated by Orvane (Emu68 v1.1.x)\nkernel=x\n" +
                  Emu68Boot::configTxt(PiStormBoard::pistorm16) + "\ninitramfs kick.rom\n");
    // Without the generated header the file counts as the user's own and is left alone. An sdhc
    // overlay already present also gives nullopt, so the block is not added twice.
    EXPECT_EQ(Emu68Update::addSDOverlays("kernel=x\ninitramfs kick.rom\n", PiStormBoard::classic),
              std::nullopt);
    EXPECT_EQ(Emu68Update::addSDOverlays(generated + "dtoverlay=sdhc\n", PiStormBoard::classic),
              std::nullopt);
}

TEST(Emu68Rules, GzipKernelsWithEveryHeaderFlag) {
    TempDir dir;
    const Bytes kernel = pseudoRandomBytes(300000, 5);
    const Bytes plain = gzipped(dir, kernel);
    EXPECT_EQ(Emu68Update::gunzip(plain), kernel);
    // The same member with an extra field, a name, a comment and a header CRC.
    Bytes flagged(plain.begin(), plain.begin() + 10);
    // The four bits announce extra field, name, comment and header CRC, in that order in the data
    // whatever the order here.
    flagged[3] = 0x04 | 0x08 | 0x10 | 0x02;
    // Fourteen bytes: the length 3 in little-endian form and "xyz", then "kern" and "c" with their
    // end zeros, then two CRC bytes. Misjudging any one of them would start inflating at the wrong
    // offset.
    for (uint8_t b : std::vector<uint8_t>{3, 0, 'x', 'y', 'z', 'k', 'e', 'r', 'n', 0, 'c', 0, 0xAB, 0xCD})
        flagged.push_back(b);
    flagged.insert(flagged.end(), plain.begin() + 10, plain.end());
    EXPECT_EQ(Emu68Update::gunzip(flagged), kernel);

    // A cut stream gives nullopt and not the part that could be inflated.
    EXPECT_EQ(Emu68Update::gunzip(Bytes(plain.begin(), plain.begin() + plain.size() / 2)), std::nullopt);
    // Eighteen bytes are just enough for a ten-byte header and an eight-byte trailer, so this gets
    // past a mere size check; the second byte is not the 0x8B that gzip requires.
    EXPECT_EQ(Emu68Update::gunzip(Bytes(18, 0x1F)), std::nullopt);
    EXPECT_EQ(Emu68Update::gunzip(kernel), std::nullopt);
    Bytes nameRunsOff(plain.begin(), plain.begin() + 10);
    nameRunsOff[3] = 0x08;
    // The name has no end zero, so the search for it must stop at the end of the data.
    nameRunsOff.insert(nameRunsOff.end(), 40, 'n');
    EXPECT_EQ(Emu68Update::gunzip(nameRunsOff), std::nullopt);

    // 80 MiB of zeros squeezed into a few KiB: refused, not inflated.
    const auto bomb = runShell("head -c 83886080 /dev/zero | gzip -n -c > " + (dir / "bomb.gz").string(),
                               {{"gzip", "gzip"}});
    ASSERT_EQ(bomb.exitCode, 0);
    EXPECT_EQ(Emu68Update::gunzip(readFile(dir / "bomb.gz")), std::nullopt);
}

TEST(Emu68Rules, ConfigLines) {
    // A final newline yields a last empty entry, so joining the lines with newlines gives the
    // ending back.
    EXPECT_EQ(Emu68Update::configLines("a\r\nb\n"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(Emu68Update::configLines("a\nb"), (std::vector<std::string>{"a", "b"}));
}
