/*
 * Builds small ROM images and Amiga volumes and checks what is read out of them: a Kickstart's
 * version, and the SystemFacts of an installed system. The two meet in problem, which weighs a
 * system's facts against a ROM version and returns a warning text or nothing. facts can be given a
 * detector, and OneCheckDetector is passed in to show which check leads to which adjustment. The
 * volume test writes seven systems into one image and opens them as DH0 to DH6, so list position
 * and drive name must stay in step.
 */
#include "buildkit/inspect/KickstartCompatibility.hpp"

#include <gtest/gtest.h>

#include "InspectSystemImage.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

using namespace BuildKit;
using namespace BuildKit::KickstartCompatibility;
using DiskKit::Bytes;

namespace {

// Fills the image with pseudo-random bytes seeded by the version, then overwrites the first four
// with the header and stores the version big-endian at offset 12. Version 47 becomes the bytes 0
// and 47. size must be at least 14.
Bytes rom(size_t size, std::array<uint8_t, 4> header, uint16_t version) {
    Bytes bytes = OrvaneTesting::pseudoRandomBytes(size, version);
    std::copy(header.begin(), header.end(), bytes.begin());
    bytes[12] = uint8_t(version >> 8);
    bytes[13] = uint8_t(version);
    return bytes;
}

Bytes kickstartBytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Says yes to exactly one check, so the order and the effect of each can be seen.
class OneCheckDetector : public SystemAdjustmentDetector {
public:
    // which runs from 0 to 3 in the order of the methods below; another value would make every
    // check say no.
    explicit OneCheckDetector(int which) : which_(which) {}
    std::optional<std::string> fixApolloBoardCheck(const std::string&) const override {
        return which_ == 0 ? std::optional<std::string>("fixed") : std::nullopt;
    }
    std::vector<VideoCoreMonitorIcon> findVideoCoreFiles(DiskKit::AmigaVolumeOperations&) const override {
        // A non-empty list is the yes here, so one icon with only its path filled in is enough.
        return which_ == 1 ? std::vector<VideoCoreMonitorIcon>{{"Devs/Monitors/VideoCore.info", {}, {}}}
                           : std::vector<VideoCoreMonitorIcon>{};
    }
    bool hasPicasso96(DiskKit::AmigaVolumeOperations&) const override { return which_ == 2; }
    bool hasRoadshowDemo(DiskKit::AmigaVolumeOperations&) const override { return which_ == 3; }

private:
    int which_;
};

} // namespace

TEST(InspectKickstart, RomVersionChecksLengthHeaderAndRange) {
    // Headers a and b are both accepted. bad differs from a in the last byte only, so its refusal
    // shows that this byte is compared too.
    const std::array<uint8_t, 4> a{0x11, 0x14, 0x4E, 0xF9}, b{0x11, 0x11, 0x4E, 0xF9},
        bad{0x11, 0x14, 0x4E, 0xF8};
    EXPECT_EQ(romVersion(rom(524288, a, 47)), 47);
    // One byte too many is refused: reaching a minimum length is not enough.
    EXPECT_EQ(romVersion(rom(524289, a, 47)), std::nullopt);
    EXPECT_EQ(romVersion(rom(262144, b, 40)), 40);
    EXPECT_EQ(romVersion(rom(1048576, a, 30)), 30);
    // 30 and 60 are the inclusive ends of the accepted range; 29 and 61 are the first values
    // outside it.
    EXPECT_EQ(romVersion(rom(524288, a, 60)), 60);
    EXPECT_EQ(romVersion(rom(524288, a, 61)), std::nullopt);
    EXPECT_EQ(romVersion(rom(524288, a, 29)), std::nullopt);
    EXPECT_EQ(romVersion(rom(524288, bad, 47)), std::nullopt);
    EXPECT_EQ(romVersion(Bytes{}), std::nullopt);

    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeFile(dir / "kick.rom", rom(524288, a, 47));
    EXPECT_EQ(romVersion(dir / "kick.rom"), 47);
    // A huge file picked by mistake is refused by its size, never loaded.
    EXPECT_EQ(romVersion(dir.sparseImage("disk.img", int64_t(30) << 30)), std::nullopt);
    // A missing file and a directory both give no version instead of an exception.
    EXPECT_EQ(romVersion(dir / "missing.rom"), std::nullopt);
    EXPECT_EQ(romVersion(dir.path()), std::nullopt);
}

TEST(InspectKickstart, VersionLibraryNamesAndProblemTexts) {
    // The number must come after the word version and carry a dot, so "version 47" finds nothing
    // while "39." is enough. A number too large for 64 bits is passed over, and the search goes on
    // to 40.1.
    const std::vector<std::pair<std::string, std::optional<int64_t>>> libraries{
        {"xx version.library 45.1 (1.1.2000)", 45},
        {"$VER: version 47.3", 47},
        {"version 47", std::nullopt},
        {"version x version 99999999999999999999.1 version 40.1", 40},
        {"version .library 39.", 39},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : libraries)
        EXPECT_EQ(versionLibraryNumber(kickstartBytesOf(text)), expected) << text;

    // The rows probe the edges of the ranges: 35 is still 1.x and 36 is already 2.0. Versions
    // above the last range keep its name, so 99 reads 3.2.
    const std::vector<std::pair<int64_t, std::string>> names{{0, "1.x"},    {35, "1.x"}, {36, "2.0"},
                                                             {39, "3.0"},   {43, "3.1"}, {45, "3.5/3.9"},
                                                             {46, "3.1.4"}, {47, "3.2"}, {99, "3.2"}};
    for (const auto& [version, name] : names)
        EXPECT_EQ(osName(version), name) << version;

    SystemFacts facts;
    facts.osVersion = 40;
    facts.missingDiskLibraries = {"icon.library", "workbench.library"};
    EXPECT_EQ(problem(facts, 47),
              "This system (AmigaOS 3.1) has no icon.library and workbench.library \u2014 "
              "Kickstart 3.2 no longer carries them in ROM. It will stop at a requester as "
              "soon as it starts Workbench.");
    // The same two libraries are missing, but version 45 raises no problem, while 46 does further
    // down.
    EXPECT_EQ(problem(facts, 45), std::nullopt);
    // Without a known version the text leaves out the part in brackets.
    facts.osVersion.reset();
    facts.missingDiskLibraries = {"workbench.library"};
    EXPECT_EQ(problem(facts, 46),
              "This system has no workbench.library \u2014 Kickstart 3.1.4 no longer carries "
              "them in ROM. It will stop at a requester as soon as it starts Workbench.");
    // The warning is about starting Workbench, so a system that does not start it gets none, even
    // with 47.
    facts.startsWorkbench = false;
    EXPECT_EQ(problem(facts, 47), std::nullopt);
}

TEST(InspectKickstartPeer, FactsOfSystemsWrittenByDiskwright) {
    OrvaneTesting::TempDir dir;
    // Each inner list is one volume. File names vary in case, and the lookups must still find
    // them.
    const auto image = InspectTesting::makeSystemImage(
        dir.path(), {
                        {{"S/Startup-Sequence", "Echo hi\nC:LoadWB DELAY\n"},
                         {"Libs/ICON.LIBRARY", "x"},
                         {"Libs/version.library", "$VER: version 40.42 (1.1.93)"}},
                        {{"s/startup-sequence", "; LoadWB\nEcho hi ; loadwb\n"},
                         {"Tools/Orvane/db/emu68.txt",
                          "tag=v1.1-alpha.2\nchannel=prerelease\nboard=pistorm16\nformat=v2\n"}},
                        {{"S/Startup-Sequence", "ApolloControl >NIL: SETENV\nLoadWB\n"},
                         {"Libs/bsdsocket.library", "Roadshow demonstration version"},
                         {"Libs/version.library", "version.library 45.1"},
                         {"Libs/workbench.library", "x"},
                         {"Selvak.txt", "Selvak 12.8.3\nrest"}},
                        {{"S/User-Startup", "LoadWB\n"}, {"Libs/icon.library", "x"}},
                        {{"S/Startup-Sequence", "\xff\xfe"
                                                "LoadWB\n"},
                         {"Tools/Orvane/db/emu68.txt", "garbage without keys \xff"},
                         {"selvak.TXT", "Selvak 12.8.4"}},
                        {{"S/Startup-Sequence", "LoadWB\n"}, {"Selvak.txt", "Selvak 12.8\n"}},
                        {{"S/Startup-Sequence", "LoadWB\n"}, {"Selvak.txt", "Welcome to Selvak 12.8\n"}},
                    });
    std::vector<std::optional<SystemFacts>> found;
    for (int i = 0; i < 7; ++i) {
        auto volume = DiskKit::openAmigaVolume(image, "DH" + std::to_string(i), std::nullopt, true);
        found.push_back(facts(*volume));
    }
    using Adjustments = std::optional<std::vector<SystemAdjustment>>;
    // ICON.LIBRARY counts as icon.library, so only workbench.library is missing. The adjustments
    // are an empty list, which is not equal to nullopt.
    EXPECT_EQ(
        found[0],
        (SystemFacts{
            40, {"workbench.library"}, true, Adjustments(std::vector<SystemAdjustment>{}), std::nullopt}));
    // LoadWB stands only behind semicolons, which start comments, so this system does not start
    // Workbench. Its record leads to v11, and without a version.library there is no version.
    EXPECT_EQ(found[1], (SystemFacts{std::nullopt,
                                     {"icon.library", "workbench.library"},
                                     false,
                                     Adjustments(std::vector<SystemAdjustment>{}),
                                     Emu68Line::v11}));
    // ApolloControl in the startup leads to the graphics adjustment, and the demonstration text in
    // bsdsocket.library to the Roadshow one. There is no record, so the 12.8.3 in Selvak.txt gives
    // v10.
    EXPECT_EQ(found[2],
              (SystemFacts{45,
                           {"icon.library"},
                           true,
                           Adjustments{{SystemAdjustment::pistormGraphics, SystemAdjustment::roadshowFull}},
                           Emu68Line::v10}));
    // LoadWB in User-Startup does not help: without a Startup-Sequence there are no facts at all.
    EXPECT_EQ(found[3], std::nullopt);
    // Asserted because the next lines dereference it. The bytes before LoadWB are not valid UTF-8
    // and must not hide it.
    ASSERT_TRUE(found[4]);
    EXPECT_TRUE(found[4]->startsWorkbench);
    // Neither the unreadable record nor a Selvak 12.8.4 gives a line.
    EXPECT_EQ(found[4]->emu68, std::nullopt);
    // 12.8 gives v10 here, where the text begins with Selvak. The last system has "Welcome to"
    // before it and gets nothing.
    EXPECT_EQ(found[5]->emu68, Emu68Line::v10);
    EXPECT_EQ(found[6]->emu68, std::nullopt);

    // Each detector alone decides its adjustment; the graphics checks share one.
    auto volume = DiskKit::openAmigaVolume(image, "DH0", std::nullopt, true);
    // DH0 had an empty list in the run above, so whatever appears now comes from the one check
    // that said yes.
    const std::vector<Adjustments> byCheck{{{SystemAdjustment::pistormGraphics}},
                                           {{SystemAdjustment::pistormGraphics}},
                                           {{SystemAdjustment::pistormGraphics}},
                                           {{SystemAdjustment::roadshowFull}}};
    for (int which = 0; which < 4; ++which)
        EXPECT_EQ(facts(*volume, OneCheckDetector(which))->adjustments, byCheck[size_t(which)]) << which;
}
