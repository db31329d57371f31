// The boot-menu return and the exchange mount in each system of a boot-menu card.

#include "buildkit/bootmenu/MenuReturn.hpp"

#include <gtest/gtest.h>

#include "BootMenuSystemTesting.hpp"
#include "InspectSystemImage.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

using namespace BuildKit;
using namespace NativeCoreTestSupport;
using DiskKit::BlockDevice;
using DiskKit::Bytes;
using namespace BootMenuSystemTesting;

namespace {

// Opens the volume afresh on each call, so it sees what the code under test has written to the
// image. Names are compared with exact case, which a lookup that ignores case could not check.
bool hasEntry(const fs::path& image, const std::string& partition, const std::string& directory,
              const std::string& name) {
    const auto volume = DiskKit::openAmigaVolume(image, partition, std::nullopt, true);
    for (const auto& e : volume->listEntries(directory))
        if (e.name == name)
            return true;
    return false;
}

const std::string resetBlockText = BootMenuPlan::resetBlock();

} // namespace

TEST(BootMenuMenuReturn, ResetGoesWhereTheSystemRunsIt) {
    OrvaneTesting::TempDir dir;
    // The literal is split because a hex escape takes in as many hex digits as follow, and the e
    // after \xDF would become part of it. The bytes FC and DF are not valid UTF-8 here, so they
    // survive only if the script is handled as bytes.
    const std::string latin1 = "Echo \"Gr\xFC\xDF"
                               "e\"\n";
    struct Case {
        InspectTesting::SystemFiles files;
        std::string path;     // the file that gets the block
        std::string expected; // its content afterwards
        std::string line;     // the log line
    };
    // The position in this list is the partition number, so the log lines name DH0 to DH3 in
    // order. A User-Startup that the sequence runs is preferred and is created if missing, as for
    // DH0; otherwise the block goes before the LoadWB line. For DH3 the comment and Run LoadWB do
    // not count, and the block lands before the indentation of the real command. An empty log line
    // stands for the last two cases, where neither is found: the block then goes to the top with a
    // warning.
    const std::vector<Case> cases{
        {{{"S/Startup-Sequence", "If EXISTS S:User-Startup\n  Execute S:User-Startup\nEndIf\nLoadWB\n"}},
         "S/User-Startup",
         resetBlockText,
         "    DH0: Work (S:User-Startup)"},
        {{{"S/Startup-Sequence", latin1 + "Echo b\nEcho c\nLoadWB DELAY\nEndCLI\n"}},
         "S/Startup-Sequence",
         latin1 + "Echo b\nEcho c\n" + resetBlockText + "LoadWB DELAY\nEndCLI\n",
         "    DH1: Work (before LoadWB)"},
        {{{"S/startup-sequence", "execute s:user-startup\nLoadWB\n"}, {"S/user-startup", latin1}},
         "S/user-startup",
         resetBlockText + latin1,
         "    DH2: Work (S:User-Startup)"},
        {{{"S/Startup-Sequence", "Echo a\r\n; LoadWB\r\nRun LoadWB\r\n  loadwb >NIL:\r\nEndCLI\r\n"}},
         "S/Startup-Sequence",
         "Echo a\r\n; LoadWB\r\nRun LoadWB\r\n" + resetBlockText + "  loadwb >NIL:\r\nEndCLI\r\n",
         "    DH3: Work (before LoadWB)"},
        {{{"S/Startup-Sequence", "Echo no final line feed"}},
         "S/Startup-Sequence",
         resetBlockText + "Echo no final line feed",
         ""},
        {{{"S/Startup-Sequence", ""}}, "S/Startup-Sequence", resetBlockText, ""},
    };
    std::vector<InspectTesting::SystemFiles> systems;
    for (const auto& c : cases)
        systems.push_back(c.files);
    // All systems share one image, so each install also runs beside systems that were already
    // changed.
    const auto image = InspectTesting::makeSystemImage(dir.path(), systems);
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string partition = "DH" + std::to_string(i);
        Logged logged;
        NativeBuildCore::installMenuReset(entryOn(partition, "Work"), image, logged.log());
        EXPECT_EQ(*systemFile(image, partition, cases[i].path), cases[i].expected) << partition;
        ASSERT_EQ(logged.lines.size(), 1u) << partition;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the warning and leaves its remaining words open.
        if (cases[i].line.empty())
            EXPECT_EQ(logged.lines[0].rfind("WARN: " + partition +
                                                " (Work): its Startup-Sequence neither runs "
                                                "S:User-Startup nor LoadWB",
                                            0),
                      0u)
                << logged.lines[0];
        else
            EXPECT_EQ(logged.lines[0], cases[i].line);

        // A second build finds the marker and writes nothing.
        CountedDevice counted(image);
        Logged again;
        // Takes the counting device instead of the path, so that even a write of identical bytes
        // would be noticed; comparing the file alone could not show it.
        NativeBuildCore::installMenuReset(entryOn(partition, "Work"), counted.device, again.log());
        EXPECT_EQ(counted.writes, 0) << partition;
        EXPECT_EQ(again.text(), "    " + partition + ": already resets the boot menu\n");
        EXPECT_EQ(*systemFile(image, partition, cases[i].path), cases[i].expected) << partition;
    }
}

TEST(BootMenuMenuReturn, SystemsWithoutAStartupSequenceAreOnlyWarnedAbout) {
    OrvaneTesting::TempDir dir;
    // DH0 has no S directory and DH1 has a file named S. Both must end in the same warning, and
    // nothing may be created or replaced.
    const auto image = InspectTesting::makeSystemImage(dir.path(), {{{"C/Dir", "x"}}, {{"S", "a file"}}});
    for (const std::string partition : {"DH0", "DH1"}) {
        CountedDevice counted(image);
        Logged logged;
        // The quotes in the title must reach the log unchanged.
        NativeBuildCore::installMenuReset(entryOn(partition, "Old \"One\""), counted.device, logged.log());
        EXPECT_EQ(counted.writes, 0);
        EXPECT_EQ(logged.text(),
                  "WARN: " + partition +
                      " (Old \"One\") has no S:Startup-Sequence; after starting it, the boot menu "
                      "returns only after \"BootMenu:C/Kestrand RESET\"\n");
    }
    // An entry without a boot member works on its own partition name; a missing one is an error.
    BootMenuPlan::Entry plain;
    plain.partitionName = "DH0";
    plain.title = "Plain";
    Logged logged;
    NativeBuildCore::installMenuReset(plain, image, logged.log());
    EXPECT_NE(logged.text().find("WARN: DH0 (Plain)"), std::string::npos);
    // The image holds just DH0 and DH1, so this partition cannot be opened. That raises an
    // exception, unlike a missing Startup-Sequence, which is only a warning.
    plain.partitionName = "DH9";
    EXPECT_ANY_THROW(NativeBuildCore::installMenuReset(plain, image, logged.log()));
}

TEST(BootMenuMenuReturn, ExchangeDriverOnlyWhereFat95IsAndNoneYet) {
    OrvaneTesting::TempDir dir;
    // DH0 can take the mount but has no DOSDrivers directory yet, DH1 already has an exchange
    // file, and DH2 has no fat95 handler. In DH3 and DH4 a plain file sits where a directory is
    // needed. Letter case varies throughout, since names have to match regardless of it.
    const auto image = InspectTesting::makeSystemImage(
        dir.path(), {{{"L/FAT95", "handler"}, {"DEVS/Keymaps/x", "k"}},
                     {{"L/fat95", "handler"}, {"Devs/dosdrivers/exchange", "mine"}},
                     {{"L/Ram-Handler", "r"}, {"Devs/x", "x"}},
                     {{"L/fat95", "handler"}, {"Devs", "a file"}},
                     {{"L/fat95", "handler"}, {"Devs/DOSDrivers", "a file"}}});
    // Only the Device line follows from the argument of the call below; the text is compared byte
    // for byte, column spacing included.
    const std::string expected = "Device          = brcm-sdhc.device\n"
                                 "FileSystem      = L:fat95\n"
                                 "Flags           = 0\n"
                                 "MaxTransfer     = 0x1FE00\n"
                                 "LowCyl          = 0\n"
                                 "HighCyl         = 0\n"
                                 "Surfaces        = 1\n"
                                 "BlocksPerTrack  = 1\n"
                                 "Buffers         = 100\n"
                                 "Stacksize       = 4096\n"
                                 "GlobVec         = -1\n"
                                 "Priority        = 5\n"
                                 "BufMemType      = 5\n"
                                 "UNIT            = 0\n"
                                 "DOSTYPE         = 0x46415402\n"
                                 "ACTIVATE        = 1\n";
    Logged logged;
    NativeBuildCore::installExchangeMount(entryOn("DH0", "Upper"), "brcm-sdhc.device", image, logged.log());
    // The existing DEVS directory is used as it is spelled.
    EXPECT_EQ(*systemFile(image, "DH0", "DEVS/DOSDrivers/EXCHANGE"), expected);
    EXPECT_TRUE(hasEntry(image, "DH0", "DEVS", "DOSDrivers"));
    EXPECT_EQ(logged.text(), "    Upper: DEVS:DOSDrivers/EXCHANGE\n");

    // DH0 is included again because it now has the file from the call above and must be treated
    // like DH1.
    for (const std::string partition : {"DH0", "DH1", "DH2", "DH3", "DH4"}) {
        CountedDevice counted(image);
        Logged quiet;
        // Another device name is passed on purpose: if an existing mount were rewritten, the
        // Device line in DH0 would change and the last check would fail.
        NativeBuildCore::installExchangeMount(entryOn(partition, "S" + partition), "brcm-emmc.device",
                                              counted.device, quiet.log());
        EXPECT_EQ(counted.writes, 0) << partition;
        // An existing mount is skipped without a word, while a missing handler or a file in the
        // way is reported in one line.
        if (partition == "DH0" || partition == "DH1")
            EXPECT_TRUE(quiet.lines.empty()) << quiet.text();
        else
            EXPECT_EQ(quiet.lines.size(), 1u) << quiet.text();
    }
    EXPECT_EQ(*systemFile(image, "DH1", "Devs/dosdrivers/exchange"), "mine");
    EXPECT_EQ(*systemFile(image, "DH0", "DEVS/DOSDrivers/EXCHANGE"), expected);
}

TEST(BootMenuMenuReturn, LoadWBLineAndAmigaText) {
    const auto offset = [](const std::string& text) {
        return NativeBuildCore::loadWBLineOffset(Bytes(text.begin(), text.end()));
    };
    EXPECT_EQ(offset("LoadWB\n"), 0);
    // The offset is that of the line, not of the command: a and two line feeds take bytes 0 to 2,
    // so the line starts at 3 although loadwb itself begins at 5.
    EXPECT_EQ(offset("a\n\n\t loadwb DELAY\n"), 3);
    EXPECT_EQ(offset("a\r\nLoadWB >NIL:"), 3);
    // LoadWB has to be the first word of its line, in one piece; a comment, a Run in front or a
    // space inside does not match.
    EXPECT_EQ(offset("; LoadWB\nRun LoadWB\nLoad WB\n"), std::nullopt);
    // Bytes that are not valid UTF-8 count one each, so the result can be used directly as an
    // insert position in the file.
    EXPECT_EQ(offset("\xFF\xFE\nLoadWB"), 3);
    EXPECT_EQ(offset(""), std::nullopt);

    // The two UTF-8 bytes of the accented letter become the single Latin-1 byte E9. The euro sign
    // has no place in Latin-1, so its three bytes become one question mark.
    EXPECT_EQ(NativeBuildCore::amigaTextData("caf\xC3\xA9 \xE2\x82\xAC"),
              (Bytes{'c', 'a', 'f', 0xE9, ' ', '?'}));
    // A decomposed letter is composed first.
    EXPECT_EQ(NativeBuildCore::amigaTextData("e\xCC\x81"), Bytes{0xE9});
    EXPECT_EQ(NativeBuildCore::amigaTextData(""), Bytes{});
}
