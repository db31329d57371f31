// The fixes of imported systems on a boot-menu card: startup scripts, card graphics, Roadshow and
// RGB2RTG's programs, on systems the kit writes and read back through the volume and diskwright.

#include "buildkit/bootmenu/RGB2RTGFiles.hpp"
#include "buildkit/bootmenu/SystemAdjustments.hpp"

#include <gtest/gtest.h>

#include "BootMenuSystemTesting.hpp"
#include "InspectSystemImage.hpp"
#include "VideoCoreSettingsTesting.hpp"
#include "buildkit/inspect/StartupScriptFixes.hpp"
#include "buildkit/inspect/VideoCoreReaders.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/IconBuilder.hpp"

using namespace BuildKit;
using namespace NativeCoreTestSupport;
using DiskKit::BlockDevice;
using DiskKit::Bytes;
using namespace BootMenuSystemTesting;

namespace {

// The title becomes the prefix of the log lines ("==> Imported: ..."), so tests that compare logs
// for several partitions pass a title of their own.
BootMenuPlan::Entry importedOn(const std::string& partition, const std::string& title = "Imported") {
    return BootMenuSystemTesting::entryOn(partition, title);
}

std::string legacySettings() {
    return VideoCoreSettingsTesting::boardSettings({{14, "VideoCore"}});
}

// Returned as text because the system images are described as pairs of path and string content.
std::string monitorIcon(const std::vector<std::string>& toolTypes) {
    OrvaneTesting::IconSpec spec;
    spec.toolTypes = toolTypes;
    return textOfBytes(OrvaneTesting::buildIcon(spec));
}

// The explicit length 4 is needed because the header starts with NUL bytes, which would otherwise
// end the string at once. The version text starts at offset 64 with zeros on both sides, so a
// reader has to search the binary for it.
std::string cardDriver(const std::string& version) {
    std::string driver("\0\0\x03\xF3", 4);
    driver += std::string(60, '\0') + "$VER: VideoCore " + version + " (1.1.2024)" + std::string(40, '\0');
    return driver;
}

// The result is at least 84 bytes long, which keeps it above the 64 bytes that are still refused
// as a program. The name stands at the end, so files made with different names differ in content.
std::string program(const std::string& name) {
    return std::string("\0\0\x03\xF3", 4) + std::string(80, 'p') + name;
}

// These bytes are not valid UTF-8, so a fix that decoded and re-encoded the script would damage
// them. The literal is split after \xDF because the following "e" is a hex digit and would be read
// as part of the escape.
const std::string latin1Comment = "; Gr\xFC\xDF"
                                  "e \xE9t\xE9\r\n";

} // namespace

TEST(BootMenuAdjustments, StartupScriptTransforms) {
    using StartupScriptFixes::fixEmu68InfoDetect;
    // The matched line is kept as a comment and an Echo takes its place, both with the original
    // two-space indent. The spaces at the end of the line are dropped, and the lines before and
    // after stay as they were.
    EXPECT_EQ(fixEmu68InfoDetect("Echo a\n  Emu68Info DETECT >ENV:Board  \nEmu68Info detect\n"),
              "Echo a\n  ; Orvane: this card is a PiStorm (Emu68Info DETECT fails under Emu68 1.1)\n"
              "  ; Emu68Info DETECT >ENV:Board\n  Echo >NIL: \"PiStorm\"\nEmu68Info detect\n");
    // The command also matches with a C: path and in lower case. The replaced line loses its CR
    // and the new lines end in a bare LF, while the untouched Echo line keeps CRLF.
    EXPECT_EQ(
        fixEmu68InfoDetect("C:emu68info DETECT\r\nEcho\r\n"),
        "; Orvane: this card is a PiStorm (Emu68Info DETECT fails under Emu68 1.1)\n; C:emu68info DETECT\r\n"
        "Echo >NIL: \"PiStorm\"\nEcho\r\n");
    // No value means that there is nothing to write. A commented-out command doesn't count, and
    // neither does Emu68Info without the DETECT argument.
    EXPECT_EQ(fixEmu68InfoDetect("; Emu68Info DETECT\nEmu68Info\n"), std::nullopt);
    // The marker comment alone stops the fix, even with a live DETECT line below it; this is what
    // keeps a second run from changing the script again.
    EXPECT_EQ(fixEmu68InfoDetect("; Orvane: this card is a PiStorm\nEmu68Info DETECT\n"), std::nullopt);
}

TEST(BootMenuAdjustments, StartupScriptsOnTheCard) {
    OrvaneTesting::TempDir dir;
    const std::string apollo = latin1Comment + "  ApolloControl >NIL: SETENV\nIf $VBoardID EQ 6\nEndIf\n";
    // Each inner list fills one partition, in the order DH0, DH1, DH2. DH0 needs both fixes, DH1
    // needs one and already has a backup, and DH2 needs none.
    const auto image = InspectTesting::makeSystemImage(
        dir.path(),
        {{{"S/Startup-Sequence", apollo}, {"S/startup-mobility", "  Emu68Info DETECT >ENV:Board\n"}},
         {{"S/Startup-Sequence", apollo}, {"S/STARTUP-SEQUENCE.ORIG", "kept"}},
         {{"S/Startup-Sequence", "LoadWB\n"}}});
    // The inserted block goes directly after the ApolloControl line and takes over its indent. It
    // has to come before "If $VBoardID EQ 6", because it resets the variable which that line
    // tests.
    const std::string fixedApollo =
        latin1Comment + "  ApolloControl >NIL: SETENV\n"
                        "  ; Orvane: a PiStorm is not a Vampire: ApolloControl reports board 255 there\n"
                        "  If $VBoardFamily EQ \"Unknown\"\n      SetEnv VBoardID 0\n  EndIf\n"
                        "If $VBoardID EQ 6\nEndIf\n";
    for (const std::string partition : {"DH0", "DH1", "DH2"}) {
        // A new log for each partition, so that DH2 can be shown to have logged nothing at all.
        Logged logged;
        SystemAdjustments::applyApolloBoardCheckFix(importedOn(partition), image, logged.log());
        SystemAdjustments::fixStartupMobility(importedOn(partition), image, logged.log());
        if (partition == "DH0")
            EXPECT_EQ(logged.lines,
                      (std::vector<std::string>{
                          "==> Imported: Apollo board check fixed for the PiStorm (S:Startup-Sequence)",
                          "==> Imported: its PiStorm detection made to work under Emu68 1.1 "
                          "(S:Startup-Mobility)"}));
        if (partition != "DH2")
            EXPECT_EQ(systemFile(image, partition, "S/Startup-Sequence"), fixedApollo);
        else
            EXPECT_TRUE(logged.lines.empty());

        // The second pass goes through a device that counts writes. Zero writes is a stronger
        // check than equal content, since writing the same bytes again would count too.
        CountedDevice counted(image);
        Logged again;
        SystemAdjustments::applyApolloBoardCheckFix(importedOn(partition), counted.device, again.log());
        SystemAdjustments::fixStartupMobility(importedOn(partition), counted.device, again.log());
        EXPECT_EQ(counted.writes, 0) << partition;
        EXPECT_TRUE(again.lines.empty()) << again.text();
    }
    EXPECT_EQ(systemFile(image, "DH0", "S/Startup-Sequence.orig"), apollo);
    // The backup was already there under an upper-case name. AmigaDOS names ignore case, so it is
    // the same file as Startup-Sequence.orig and must not be overwritten with the newer script.
    EXPECT_EQ(systemFile(image, "DH1", "S/STARTUP-SEQUENCE.ORIG"), "kept");
    EXPECT_EQ(systemFile(image, "DH0", "S/startup-mobility"),
              "  ; Orvane: this card is a PiStorm (Emu68Info DETECT fails under Emu68 1.1)\n"
              "  ; Emu68Info DETECT >ENV:Board\n  Echo >NIL: \"PiStorm\"\n");
}

TEST(BootMenuAdjustments, GraphicsFilesOnlyWithoutACardMonitor) {
    OrvaneTesting::TempDir dir;
    // DH0 has no monitor but its own rtg.library, DH1 has a monitor with EMU68 in the middle of
    // its name, and DH2 has only a folder called VideoCore where a monitor file would stand.
    const auto image = InspectTesting::makeSystemImage(
        dir.path(), {{{"Libs/Picasso96/rtg.library", "mine"}, {"C/Dir", "d"}},
                     {{"Devs/Monitors/my-EMU68-screen", "m"}},
                     {{"Devs/Monitors/VideoCore/readme", "a folder, not a monitor"}}});
    const std::vector<BootMenuFile> files{
        {"Devs/Monitors/VideoCore", bytesOfText("monitor")},
        {"Devs/Monitors/VideoCore.info", bytesOfText("icon")},
        {"Devs/Picasso96Settings", bytesOfText("settings")},
        {"Libs/Picasso96/rtg.library", bytesOfText("rtg")},
        {"Libs/Picasso96/emulation.library", bytesOfText("emulation")},
        {"Libs/Picasso96/VideoCore.card", bytesOfText("card")},
        {"S/Startup-Sequence", bytesOfText("not a graphics file")},
    };
    // No graphics files: the card is not even opened.
    Logged none;
    // The image path does not exist, so an attempt to open it would fail instead of leaving the
    // log empty.
    SystemAdjustments::addGraphicsMonitor(importedOn("DH0"), {{"C/Other", bytesOfText("x")}},
                                          dir.path() / "no-card.img", none.log());
    EXPECT_TRUE(none.lines.empty());

    Logged logged;
    // Six of the seven files are for graphics. DH0 has rtg.library already, so five are added; the
    // startup script is left out because of its path.
    SystemAdjustments::addGraphicsMonitor(importedOn("DH0", "Workbench 3.2"), files, image, logged.log());
    EXPECT_EQ(logged.text(),
              "==> Workbench 3.2: 5 files for the card's graphics added (Devs/Monitors/VideoCore, "
              "Devs/Monitors/VideoCore.info, Devs/Picasso96Settings, Libs/Picasso96/emulation.library, "
              "Libs/Picasso96/VideoCore.card)\n");
    EXPECT_EQ(systemFile(image, "DH0", "Libs/Picasso96/rtg.library"), "mine");
    EXPECT_EQ(systemFile(image, "DH0", "Devs/Monitors/VideoCore"), "monitor");
    EXPECT_EQ(systemFile(image, "DH0", "S/Startup-Sequence"), std::nullopt);

    // A folder does not count as a monitor, so DH2 gets the files. The count is five again, but
    // here rtg.library is among them, and the name VideoCore is already taken by the folder.
    Logged folderMonitor;
    SystemAdjustments::addGraphicsMonitor(importedOn("DH2", "Folder"), files, image, folderMonitor.log());
    EXPECT_NE(folderMonitor.text().find("5 files"), std::string::npos) << folderMonitor.text();
    EXPECT_EQ(systemFile(image, "DH2", "Libs/Picasso96/rtg.library"), "rtg");

    // DH0 now has the monitor added above and DH1 had one from the start. Either is enough to end
    // the work before the first write.
    for (const std::string partition : {"DH0", "DH1"}) {
        CountedDevice counted(image);
        Logged again;
        SystemAdjustments::addGraphicsMonitor(importedOn(partition), files, counted.device, again.log());
        EXPECT_EQ(counted.writes, 0) << partition;
        EXPECT_TRUE(again.lines.empty()) << again.text();
    }
}

TEST(BootMenuAdjustments, CardDriverReplacement) {
    OrvaneTesting::TempDir dir;
    // DH0 holds two older drivers under different names, DH1 the same version as the new one, DH2
    // a newer one with a backup beside it, and DH3 a file without a version.
    const auto image =
        InspectTesting::makeSystemImage(dir.path(), {{{"Libs/Picasso96/videocore.card", cardDriver("1.4")},
                                                      {"Libs/Picasso96/Emu68-VC4.card", cardDriver("1.3")}},
                                                     {{"Libs/Picasso96/VideoCore.card", cardDriver("1.5")}},
                                                     {{"Libs/Picasso96/VideoCore.card", cardDriver("2.0")},
                                                      {"Libs/Picasso96/VideoCore.card.OLD", "kept"}},
                                                     {{"Libs/Picasso96/VideoCore.card", "no version here"}}});
    const Bytes driver = bytesOfText(cardDriver("1.5"));
    Logged logged;
    // With the flag false, a driver is replaced only if its version can be read and is lower than
    // 1.5. That holds for the two files on DH0 alone, hence two log lines for four partitions.
    for (const std::string partition : {"DH0", "DH1", "DH2", "DH3"})
        SystemAdjustments::installRGB2RTGPicasso96(importedOn(partition, partition), driver, image, false,
                                                   logged.log());
    EXPECT_EQ(
        logged.lines,
        (std::vector<std::string>{
            "==> DH0: videocore.card 1.4 → 1.5 for Emu68 1.1 (the old one stays as videocore.card.old)",
            "==> DH0: Emu68-VC4.card 1.3 → 1.5 for Emu68 1.1 (the old one stays as Emu68-VC4.card.old)"}));
    // The new driver is written under the name the old one had, including its letter case, so no
    // second driver file appears beside it.
    EXPECT_EQ(systemFile(image, "DH0", "Libs/Picasso96/videocore.card"), textOfBytes(driver));
    EXPECT_EQ(systemFile(image, "DH0", "Libs/Picasso96/videocore.card.old"), cardDriver("1.4"));
    EXPECT_EQ(systemFile(image, "DH2", "Libs/Picasso96/VideoCore.card"), cardDriver("2.0"));

    // RGB2RTG's own driver replaces whatever is there, every time; the first backup stays.
    for (int run = 0; run < 2; ++run) {
        // The first run replaces 2.0 although it is newer. The second finds the 1.5 just written
        // and replaces that as well, so with the flag true the versions are reported but not
        // compared.
        Logged own;
        SystemAdjustments::installRGB2RTGPicasso96(importedOn("DH2", "New"), driver, image, true, own.log());
        EXPECT_EQ(own.text(), std::string("==> New: VideoCore.card ") + (run ? "1.5" : "2.0") +
                                  " → RGB2RTG's own 1.5 (the old one stays as VideoCore.card.old)\n");
    }
    EXPECT_EQ(systemFile(image, "DH2", "Libs/Picasso96/VideoCore.card.OLD"), "kept");

    // A given driver without a version changes nothing and opens nothing.
    Logged nothing;
    SystemAdjustments::installRGB2RTGPicasso96(importedOn("DH0"), bytesOfText("VideoCore v2"),
                                               dir.path() / "none.img", true, nothing.log());
    EXPECT_TRUE(nothing.lines.empty());
    CountedDevice counted(image);
    // Both drivers on DH0 were raised to 1.5 earlier in this test, so with the flag false there is
    // nothing older left to replace.
    SystemAdjustments::installRGB2RTGPicasso96(importedOn("DH0"), driver, counted.device, false,
                                               nothing.log());
    EXPECT_EQ(counted.writes, 0);
}

TEST(BootMenuAdjustments, LegacyIDOnVideoCoreMonitorIcons) {
    OrvaneTesting::TempDir dir;
    // Two icons name the VideoCore board, one of them in lower case with spaces around it.
    // PAL.info carries the same tool type but must stay unchanged, so the tool type alone does not
    // select an icon.
    const auto image = InspectTesting::makeSystemImage(
        dir.path(), {{{"Devs/Picasso96Settings", legacySettings()},
                      {"Storage/Monitors/VideoCore.info", monitorIcon({"BOARDTYPE=VideoCore", "WIDTH=640"})},
                      {"Devs/Monitors/VideoCore.info", monitorIcon({" boardtype=videocore "})},
                      {"Devs/Monitors/PAL.info", monitorIcon({"BOARDTYPE=VideoCore"})}}});
    Logged logged;
    SystemAdjustments::addVC4LegacyID(importedOn("DH0"), image, logged.log());
    EXPECT_EQ(logged.text(), "==> Imported: VC4_LEGACY_ID added for its legacy VideoCore settings "
                             "(Storage/Monitors/VideoCore.info, Devs/Monitors/VideoCore.info)\n");
    // A missing file is handed on as empty bytes, so the helper does not dereference an empty
    // optional.
    const auto toolTypesOf = [&](const std::string& path) {
        const auto bytes = systemFile(image, "DH0", path);
        return VideoCoreReaders::readToolTypes(bytesOfText(bytes.value_or("")));
    };
    // The new tool type is appended at the end, and the existing ones keep their order and text.
    EXPECT_EQ(toolTypesOf("Storage/Monitors/VideoCore.info"),
              (std::vector<std::string>{"BOARDTYPE=VideoCore", "WIDTH=640", "VC4_LEGACY_ID"}));
    EXPECT_EQ(toolTypesOf("Devs/Monitors/PAL.info"), (std::vector<std::string>{"BOARDTYPE=VideoCore"}));

    // diskwright reads the tool types back from the icon as written on the card.
    const fs::path copy = dir.path() / "out.info";
    // The spaces around " boardtype=videocore " must come back too: matching ignores them, but the
    // stored text is not tidied.
    OrvaneTesting::writeFile(copy, bytesOfText(*systemFile(image, "DH0", "Devs/Monitors/VideoCore.info")));
    InspectTesting::diskwright({"icon-export-tooltypes", copy.string(), (dir.path() / "tt.txt").string()});
    EXPECT_EQ(textOfBytes(OrvaneTesting::readFile(dir.path() / "tt.txt")),
              " boardtype=videocore \nVC4_LEGACY_ID\n");

    // Both icons carry VC4_LEGACY_ID by now, so a second run must not append it again.
    CountedDevice counted(image);
    Logged again;
    SystemAdjustments::addVC4LegacyID(importedOn("DH0"), counted.device, again.log());
    EXPECT_EQ(counted.writes, 0);
    EXPECT_TRUE(again.lines.empty());

    // Bytes that are not an icon raise an exception, so no damaged icon can be returned for
    // writing.
    EXPECT_ANY_THROW(SystemAdjustments::iconData(bytesOfText("not an icon at all"), {"A"}));
}

namespace {

// Packs the members in the order given. As the result is plain bytes, it can be a member of
// another call, which is how the archives within archives below are made.
Bytes lhaOf(const std::vector<std::pair<std::string, Bytes>>& members) {
    DiskKit::LHAWriter writer;
    for (const auto& [path, data] : members)
        writer.addFile(path, data);
    return writer.finish();
}

} // namespace

TEST(BootMenuAdjustments, FullRoadshowFromTheUsersArchive) {
    OrvaneTesting::TempDir dir;
    // The ending "demonstration version" is what sets this library apart from the full ones, which
    // have the same kind of header and filler.
    const std::string demo = program("bsdsocket.library, demonstration version");
    const Bytes full020 = bytesOfText(program("bsdsocket.library 68020"));
    const Bytes plain = bytesOfText(program("bsdsocket.library 68000"));
    // Holds a 68000 and a 68020 build under the same file name, told apart only by the 020 folder.
    // The expected result is the 68020 build, although the other one comes first.
    const Bytes release = lhaOf(
        {{"Roadshow\\Libs\\bsdsocket.library", plain}, {"Roadshow\\Libs\\020\\bsdsocket.library", full020}});
    const Bytes update = lhaOf({{"Libs\\bsdsocket.library", bytesOfText(program("update"))}});
    const fs::path archive = dir.path() / "Roadshow.lha";
    // The release stands last on purpose: the update and the Compact archive also contain a
    // bsdsocket.library, so taking the first match would install the wrong one.
    OrvaneTesting::writeFile(archive, lhaOf({{"Roadshow-update-1.15.lha", update},
                                             {"Roadshow-Compact.lha", update},
                                             {"Roadshow-1.15.lha", release}}));
    const fs::path demoArchive = dir.path() / "Demo.lha";
    // The inner archive has the name of a full release but contains only the demo, so the name
    // alone must not be enough.
    OrvaneTesting::writeFile(
        demoArchive, lhaOf({{"Roadshow-1.15.lha", lhaOf({{"Libs\\bsdsocket.library", bytesOfText(demo)}})}}));
    const fs::path notLha = dir.path() / "Broken.lha";
    OrvaneTesting::writeText(notLha, "this is no archive at all");
    // The demo is the active library on DH0, stands only under the _demo name on DH1, and is set
    // aside on DH2, where a full library is already in use.
    const auto image = InspectTesting::makeSystemImage(
        dir.path(),
        {{{"Libs/bsdsocket.library", demo}, {"Libs/BSDSOCKET.LIBRARY.DEMO", "old backup"}},
         {{"Libs/bsdsocket.library_demo", demo}},
         {{"Libs/bsdsocket.library", textOfBytes(plain)}, {"Libs/bsdsocket.library_demo", demo}}});

    // Moves temporary files into a folder of this test, so that it can be checked for leftovers
    // once the upgrades are done.
    const ScopedTemporaryDirectory tmp(dir.path() / "tmp");
    Logged logged;
    for (const std::string partition : {"DH0", "DH1", "DH2"})
        SystemAdjustments::upgradeRoadshowToFull(importedOn(partition, partition), archive.string(), image,
                                                 logged.log());
    EXPECT_EQ(logged.lines,
              (std::vector<std::string>{
                  "==> DH0: full Roadshow bsdsocket.library installed (Libs/bsdsocket.library)",
                  "==> DH1: full Roadshow bsdsocket.library installed (Libs/bsdsocket.library_full)"}));
    EXPECT_EQ(systemFile(image, "DH0", "Libs/bsdsocket.library"), textOfBytes(full020));
    EXPECT_EQ(systemFile(image, "DH0", "Libs/BSDSOCKET.LIBRARY.DEMO"), "old backup");
    // DH1 has no active bsdsocket.library. The full one is put beside the demo as library_full,
    // and the name without a suffix stays unused.
    EXPECT_EQ(systemFile(image, "DH1", "Libs/bsdsocket.library_full"), textOfBytes(full020));
    EXPECT_EQ(systemFile(image, "DH2", "Libs/bsdsocket.library"), textOfBytes(plain));
    EXPECT_TRUE(fs::is_empty(dir.path() / "tmp")) << "the work folders are removed";

    // Uses a folder of its own because the first image is needed again at the end of the test.
    fs::create_directories(dir.path() / "again");
    const auto again =
        InspectTesting::makeSystemImage(dir.path() / "again", {{{"Libs/bsdsocket.library", demo}}});
    Logged warned;
    SystemAdjustments::upgradeRoadshowToFull(importedOn("DH0"), demoArchive.string(), again, warned.log());
    EXPECT_EQ(warned.text(),
              "WARN: Imported: no full bsdsocket.library in Demo.lha; it keeps the Roadshow demo\n");
    // An archive without a full library is only worth a warning, but a file that is no archive
    // throws. In both cases the demo on the card stays as it was.
    EXPECT_ANY_THROW(
        SystemAdjustments::upgradeRoadshowToFull(importedOn("DH0"), notLha.string(), again, warned.log()));
    EXPECT_EQ(systemFile(again, "DH0", "Libs/bsdsocket.library"), demo);

    // DH0 has the full library as its active one and DH1 has library_full, so both count as
    // upgraded and are not written again.
    CountedDevice counted(image);
    for (const std::string partition : {"DH0", "DH1"})
        SystemAdjustments::upgradeRoadshowToFull(importedOn(partition), archive.string(), counted.device,
                                                 warned.log());
    EXPECT_EQ(counted.writes, 0);
}

TEST(BootMenuAdjustments, RGB2RTGToolsFromADownload) {
    OrvaneTesting::TempDir dir;
    // The Amiga folder lies two levels below the download folder that is passed in, so it has to
    // be searched for.
    const fs::path root = dir.path() / "download" / "rgb2rtg-1.0" / "Amiga";
    OrvaneTesting::writeText(root / "c" / "RGB2RTG", program("rgb2rtg"));
    OrvaneTesting::writeText(root / "Utilities" / "RGB2RTGPrefs", program("prefs"));
    OrvaneTesting::writeText(root / "Utilities" / "RGB2RTGPrefs.info", monitorIcon({}));
    OrvaneTesting::writeText(root / "Utilities" / "ReadMe", "text");
    OrvaneTesting::writeText(root / "AHI" / "rgb2rtg.audio", program("audio"));
    OrvaneTesting::writeText(root / "AHI" / "RGB2RTG", "mode file");
    // The two AHI files go to different places: the driver to Devs/AHI and the mode file to
    // Devs/AudioModes. The mode file has no hunk header and is accepted all the same. ReadMe and
    // the icon are left out.
    const auto tools = NativeBuildCore::RGB2RTGFiles::tools(dir.path() / "download");
    std::vector<std::string> paths;
    for (const auto& [path, data] : tools)
        paths.push_back(path);
    EXPECT_EQ(paths, (std::vector<std::string>{"C/rgb2rtg", "Utilities/RGB2RTGPrefs",
                                               "Devs/AudioModes/RGB2RTG", "Devs/AHI/rgb2rtg.audio"}));

    // A program of 64 bytes, or one without the hunk header, is no program: nothing at all.
    OrvaneTesting::writeText(root / "c" / "RGB2RTG", std::string("\0\0\x03\xF3", 4) + std::string(60, 'x'));
    EXPECT_TRUE(NativeBuildCore::RGB2RTGFiles::tools(dir.path() / "download").empty());
    EXPECT_TRUE(NativeBuildCore::RGB2RTGFiles::tools(dir.path() / "missing").empty());
}

TEST(BootMenuAdjustments, RGB2RTGProgramsInTheSystems) {
    OrvaneTesting::TempDir dir;
    const NativeBuildCore::RGB2RTGFiles::Tools tools{
        {"C/rgb2rtg", bytesOfText(program("rgb2rtg"))},
        {"Utilities/RGB2RTGPrefs", bytesOfText(program("prefs"))},
        {"Utilities/Other", bytesOfText(program("other"))},
        {"Devs/AHI/rgb2rtg.audio", bytesOfText(program("audio"))}};
    // DH0 has lower-case folders, an icon for Other, a default tool icon and Devs/AHI. DH1 has
    // only C, so it shows what happens when those are absent.
    const auto image =
        InspectTesting::makeSystemImage(dir.path(), {{{"c/Dir", "d"},
                                                      {"utilities/Other.info", "own icon"},
                                                      {"Prefs/Env-Archive/Sys/def_tool.info", "default icon"},
                                                      {"Devs/AHI/x", "x"},
                                                      {"S/User-Startup", latin1Comment + "Echo last"}},
                                                     {{"C/Dir", "d"}}});
    const std::string block =
        ";BEGIN RGB2RTG\nIf EXISTS C:rgb2rtg\n  C:rgb2rtg APPLY >NIL:\nEndIf\n;END RGB2RTG\n";
    Logged logged;
    SystemAdjustments::installRGB2RTGPrograms(importedOn("DH0", "A"), tools, image, logged.log());
    SystemAdjustments::installRGB2RTGPrograms(importedOn("DH1", "B"), tools, image, logged.log());
    // DH1 has no Devs/AHI folder, so the audio driver is left out there. Utilities is missing as
    // well, but it is created for the programs.
    EXPECT_EQ(logged.lines,
              (std::vector<std::string>{"==> A: RGB2RTG's own programs (C/rgb2rtg, Utilities/RGB2RTGPrefs, "
                                        "Utilities/Other, Devs/AHI/rgb2rtg.audio, S/User-Startup)",
                                        "==> B: RGB2RTG's own programs (C/rgb2rtg, Utilities/RGB2RTGPrefs, "
                                        "Utilities/Other, S/User-Startup)"}));
    EXPECT_EQ(systemFile(image, "DH0", "c/rgb2rtg"), program("rgb2rtg"));
    // The tools bring no icon for RGB2RTGPrefs, so it gets a copy of the system's def_tool.info.
    // DH1 has no such file and ends up without an icon.
    EXPECT_EQ(systemFile(image, "DH0", "utilities/RGB2RTGPrefs.info"), "default icon");
    EXPECT_EQ(systemFile(image, "DH0", "utilities/Other.info"), "own icon");
    // "Echo last" has no line end, so one is added before the block; otherwise ;BEGIN would be
    // joined to the user's last command.
    EXPECT_EQ(systemFile(image, "DH0", "S/User-Startup"), latin1Comment + "Echo last\n" + block);
    EXPECT_EQ(systemFile(image, "DH1", "S/User-Startup"), block);
    EXPECT_EQ(systemFile(image, "DH1", "Utilities/RGB2RTGPrefs.info"), std::nullopt);
    EXPECT_EQ(systemFile(image, "DH1", "Devs/AHI/rgb2rtg.audio"), std::nullopt);
    const auto volume = DiskKit::openAmigaVolume(image, "DH1", std::nullopt, true);
    // Looks at the directory entry, since reading the content does not show the protection bits.
    // That the file exists on DH1 was checked above.
    for (const auto& e : volume->listEntries("S"))
        if (e.name == "User-Startup")
            EXPECT_EQ(e.protection, 64u);

    Logged again;
    SystemAdjustments::installRGB2RTGPrograms(importedOn("DH0", "A"), tools, image, again.log());
    // A second run still logs the programs, but the startup script is no longer listed and holds
    // the block only once.
    EXPECT_EQ(again.lines.size(), 1u);
    EXPECT_EQ(again.lines[0].find("S/User-Startup"), std::string::npos);
    EXPECT_EQ(systemFile(image, "DH0", "S/User-Startup"), latin1Comment + "Echo last\n" + block);

    EXPECT_EQ(SystemAdjustments::appendingRGB2RTGBlock(""), block);
    // The marker is found even in the middle of a line, and no value means that the script already
    // has the block. An empty script gets the block without a blank line in front.
    EXPECT_EQ(SystemAdjustments::appendingRGB2RTGBlock("x;BEGIN RGB2RTG"), std::nullopt);
}
