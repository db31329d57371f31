/*
 * Checks the changes a system volume needs for another board, and the readers that find out
 * whether it needs them. The first tests call functions on literal text and bytes, damaged ones
 * included, where nullopt or an empty list means there is nothing to change or to report. The last
 * test builds one image with five partitions, each a scenario of its own, and asks the detector
 * about them, which brings the settings, driver and icon checks together on real volumes.
 */
#include "buildkit/inspect/StartupScriptFixes.hpp"
#include "buildkit/inspect/SystemAdjustmentDetector.hpp"
#include "buildkit/inspect/VideoCoreReaders.hpp"

#include <gtest/gtest.h>

#include "InspectSystemImage.hpp"
#include "VideoCoreSettingsTesting.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/IconBuilder.hpp"

using namespace BuildKit;
using DiskKit::Bytes;
using namespace VideoCoreSettingsTesting;

namespace {

// Copies by length, so the NUL bytes inside the chunk data survive.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Returned as a string because the image builder below takes file contents as strings; the bytes
// are binary all the same.
std::string icon(const std::vector<std::string>& toolTypes) {
    OrvaneTesting::IconSpec spec;
    spec.toolTypes = toolTypes;
    const auto bytes = OrvaneTesting::buildIcon(spec);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(InspectAdjustments, ApolloBoardCheckFixIsInsertedOnceAfterTheFirstSetEnvLine) {
    using StartupScriptFixes::fixApolloBoardCheck;
    // SE counts as short for SETENV, so the script has two matching lines, and the block goes in
    // after the first alone. It takes over that line's indentation of two blanks.
    EXPECT_EQ(fixApolloBoardCheck("Echo hi\n  ApolloControl >NIL: SETENV\nApolloControl SE\n"),
              "Echo hi\n  ApolloControl >NIL: SETENV\n"
              "  ; Orvane: a PiStorm is not a Vampire: ApolloControl reports board 255 there\n"
              "  If $VBoardFamily EQ \"Unknown\"\n"
              "      SetEnv VBoardID 0\n"
              "  EndIf\n"
              "ApolloControl SE\n");
    // The inserted lines end in LF even after a line that ends in CRLF, and the last line stays
    // without a line break.
    EXPECT_EQ(
        fixApolloBoardCheck("apollocontrol se\r\nEcho x"),
        "apollocontrol se\r\n; Orvane: a PiStorm is not a Vampire: ApolloControl reports board 255 there\n"
        "If $VBoardFamily EQ \"Unknown\"\n    SetEnv VBoardID 0\nEndIf\nEcho x");
    // In order: a commented-out call, a call without the argument, a call that is merely echoed, a
    // script that already has the inserted comment, and an empty script. The fourth is what keeps
    // a second run from adding the block again; the start of the comment is enough for that.
    for (const std::string untouched :
         {"; ApolloControl SETENV\n", "ApolloControl\n", "Echo ApolloControl SETENV\n",
          "ApolloControl SETENV\n; Orvane: a PiStorm is not a Vampire\n", ""})
        EXPECT_EQ(fixApolloBoardCheck(untouched), std::nullopt) << untouched;
    // The command may have a volume or folder in front, and a redirection may stand before its
    // argument.
    EXPECT_TRUE(StartupScriptFixes::isApolloControlSetEnvLine("\tSYS:C/apollocontrol setenv"));
    EXPECT_TRUE(StartupScriptFixes::isApolloControlSetEnvLine("C:ApolloControl >NIL: SE"));
}

TEST(InspectAdjustments, VideoCoreReadersTolerateDamagedInput) {
    using namespace VideoCoreReaders;
    // Board names compare without regard to case but must match in full: "VideoCore 2" does not
    // count. A value found twice would be listed once.
    EXPECT_EQ(videoCoreBoardValues(
                  bytesOf(boardSettings({{14, "VideoCore"}, {15, "videocore"}, {14, "VideoCore 2"}}))),
              (std::vector<uint32_t>{14, 15}));
    // A name before any settings word, a short STHD, an odd chunk with its pad byte.
    const std::string odd = std::string("FORM\0\0\0\0PREF", 12) + iffChunk("BDNM", "VideoCore") +
                            iffChunk("STHD", "ab") + iffChunk("XYZW", "odd") +
                            iffChunk("STHD", std::string("\0\0\0\x0e", 4)) + iffChunk("BDNM", "VideoCore");
    // The last pair alone counts: the first name has no settings word before it, and two bytes are
    // too short for one. If the pad byte after the three bytes of "odd" were not skipped, each
    // later chunk header would be read one byte off. The FORM length is 0 here, so it cannot serve
    // as the limit for reading.
    EXPECT_EQ(videoCoreBoardValues(bytesOf(odd)), (std::vector<uint32_t>{14}));
    // Three bytes less cut into the last chunk; the entry before it must still give its value.
    std::string cut = boardSettings({{14, "VideoCore"}, {14, "VideoCore"}});
    cut.resize(cut.size() - 3);
    EXPECT_EQ(videoCoreBoardValues(bytesOf(cut)), (std::vector<uint32_t>{14}));
    EXPECT_TRUE(videoCoreBoardValues(bytesOf("FORM")).empty());
    // The chunk claims almost 4 GiB and has no data, so its length has to be checked against the
    // bytes left, without a sum that wraps.
    std::string huge = std::string("FORM\0\0\0\0PREF", 12) + "STHD\xff\xff\xff\xff";
    EXPECT_TRUE(videoCoreBoardValues(bytesOf(huge)).empty());

    using Version = std::optional<std::pair<int64_t, int64_t>>;
    // The two parts are separate integers, so 1.12 is newer than 1.5. Unlike the board name, the
    // name here is matched with its case, and a number too large for 64 bits gives no version
    // instead of a clamped one.
    EXPECT_EQ(videoCoreVersion(bytesOf("..$VER: VideoCore 1.5 (1.2.2020)")), (Version{{1, 5}}));
    EXPECT_EQ(videoCoreVersion(bytesOf("VideoCore 1.12")), (Version{{1, 12}}));
    EXPECT_EQ(videoCoreVersion(bytesOf("VideoCore v2")), std::nullopt);
    EXPECT_EQ(videoCoreVersion(bytesOf("VideoCore 2")), std::nullopt);
    EXPECT_EQ(videoCoreVersion(bytesOf("Videocore 1.4")), std::nullopt);
    EXPECT_EQ(videoCoreVersion(bytesOf("VideoCore 99999999999999999999.1")), std::nullopt);

    // The id is added for the VideoCore board type, in any case, unless it is there already;
    // blanks before it, its case and a value after it make no difference to that.
    EXPECT_EQ(toolTypesWithLegacyID({"BOARDTYPE=VIDEOCORE"}),
              (std::optional<std::vector<std::string>>{{"BOARDTYPE=VIDEOCORE", "VC4_LEGACY_ID"}}));
    EXPECT_EQ(toolTypesWithLegacyID({"BOARDTYPE=VideoCore", "  vc4_legacy_id=1"}), std::nullopt);
    EXPECT_EQ(toolTypesWithLegacyID({"BOARDTYPE=UAE"}), std::nullopt);
    EXPECT_EQ(VideoCoreReaders::readToolTypes(bytesOf(icon({"A=1", "B"}))),
              (std::optional<std::vector<std::string>>{{"A=1", "B"}}));
    EXPECT_EQ(VideoCoreReaders::readToolTypes(bytesOf("not an icon")), std::nullopt);
}

TEST(InspectAdjustmentsPeer, DetectorsReadTheSystemVolume) {
    OrvaneTesting::TempDir dir;
    const std::string legacy = boardSettings({{14, "VideoCore"}});
    const auto image = InspectTesting::makeSystemImage(
        dir.path(),
        {
            // 0: legacy settings, one icon needing the legacy id and one that has it.
            {{"Devs/Picasso96Settings", legacy},
             {"Devs/Monitors/VideoCore.info", icon({"BOARDTYPE=VideoCore"})},
             {"Devs/Monitors/VideoCore2.info", icon({"BOARDTYPE=VideoCore", "  vc4_legacy_id=1"})},
             {"Devs/Monitors/Other.info", icon({"BOARDTYPE=VideoCore"})}},
            // 1: settings of a newer board: nothing, even with the same icon.
            {{"Devs/Picasso96Settings", boardSettings({{14, "VideoCore"}, {15, "VideoCore"}})},
             {"Devs/Monitors/VideoCore.info", icon({"BOARDTYPE=VideoCore"})}},
            // 2: an old driver in lower case, the Roadshow demo library.
            {{"Libs/Picasso96/videocore.card", "xx VideoCore 1.4 (2.2.2021)"},
             {"Libs/bsdsocket.library", "Roadshow demonstration version"}},
            // 3: a current driver; only the demo library file names.
            {{"Libs/Picasso96/Emu68-VC4.card", "VideoCore 1.5 "}, {"Libs/bsdsocket.library_demo", "x"}},
            // 4: a full library beside the demo one.
            {{"Libs/bsdsocket.library_demo", "x"}, {"Libs/bsdsocket.library_full", "y"}},
        });
    const auto& detector = SystemAdjustmentDetector::standard();
    std::vector<DiskKit::AmigaVolumePtr> v;
    // The builder's list order gives the drive names, so index i is the scenario numbered i above.
    for (int i = 0; i < 5; ++i)
        v.push_back(DiskKit::openAmigaVolume(image, "DH" + std::to_string(i), std::nullopt, true));

    // One of three icons is left: VideoCore2.info already has the id, and Other.info is passed
    // over for its file name although its tool type is the same.
    const auto icons = detector.findVideoCoreFiles(*v[0]);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].path, "Devs/Monitors/VideoCore.info");
    // The tool types come back as they are in the icon, with the id not yet added.
    EXPECT_EQ(icons[0].toolTypes, (std::vector<std::string>{"BOARDTYPE=VideoCore"}));
    EXPECT_TRUE(detector.findVideoCoreFiles(*v[1]).empty());
    EXPECT_TRUE(detector.findVideoCoreFiles(*v[2]).empty());

    // The driver file decides, not the settings: volume 0 has settings but no driver, volume 2 has
    // version 1.4, and volume 3 has 1.5, which no longer counts.
    EXPECT_EQ((std::vector<bool>{detector.hasPicasso96(*v[0]), detector.hasPicasso96(*v[2]),
                                 detector.hasPicasso96(*v[3])}),
              (std::vector<bool>{false, true, false}));
    // The demo shows in the text of bsdsocket.library, or in a file named with _demo as long as no
    // _full file lies beside it.
    EXPECT_EQ((std::vector<bool>{detector.hasRoadshowDemo(*v[0]), detector.hasRoadshowDemo(*v[2]),
                                 detector.hasRoadshowDemo(*v[3]), detector.hasRoadshowDemo(*v[4])}),
              (std::vector<bool>{false, true, true, false}));
}
