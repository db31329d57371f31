// The file manager's texts and small rules, checked without drawing: breadcrumbs, status and
// transfer captions, dialog titles, pending files, tool types and stack sizes, Get Info's Apply
// rule, default icon names and sizes, preview scales and images.

#include <gtest/gtest.h>

#include "Orvane/core/browser/AmigaProtectionBits.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/views/browser/BrowserIconStore.hpp"
#include "Orvane/views/browser/IconEditTexts.hpp"
#include "Orvane/views/browser/PaneTexts.hpp"
#include "Orvane/views/browser/PreviewSheet.hpp"
#include "glintra/content/HexDump.hpp"

using namespace Orvane;
namespace fs = std::filesystem;

namespace {

// Calls the pure functions behind the file manager directly and compares their results with
// literal values, so a changed wording, rounding or limit shows up as a failed case. The entry and
// level builders supply listing rows and navigation levels with just the fields a case needs. The
// tests share no state and can run in any order. Many cases sit in pairs on both sides of a
// boundary, such as the largest accepted stack size and the number after it.
BrowserEntry entry(std::string name, bool isDirectory = false, int64_t size = 0,
                   std::optional<uint32_t> protection = std::nullopt) {
    BrowserEntry made;
    made.name = std::move(name);
    made.isDirectory = isDirectory;
    made.size = size;
    made.protection = protection;
    return made;
}

// The first member stays null, so such a level suits only code that reads its partition, path and
// archive label.
NavLevel level(std::optional<std::string> partition, std::vector<std::string> path,
               std::optional<std::string> archive = std::nullopt) {
    return NavLevel{nullptr, std::move(partition), std::move(path), std::move(archive)};
}

TEST(FileManagerTexts, CrumbsNameEachLevelAndDrawer) {
    EXPECT_TRUE(breadcrumbCrumbs({}, std::nullopt).empty());
    EXPECT_EQ(breadcrumbCrumbs({level(std::nullopt, {})}, std::nullopt),
              (std::vector<Crumb>{{":", 0, 0, true}}));
    // Only the level shown carries the volume's name; an archive level its own label.
    const BrowserVolumeStatus status{"Workbench", 100, 50};
    const auto crumbs =
        breadcrumbCrumbs({level("DH0", {"S", "Tools"}), level("x", {"Docs"}, "pack.lha")}, status);
    // A crumb's two numbers are its level's index and how many path parts it keeps: Tools is 0 and
    // 2, the archive's own root 1 and 0. The flag is true only for the crumb that starts a level.
    const std::vector<Crumb> expected{{"DH0:", 0, 0, true},
                                      {"S", 0, 1, false},
                                      {"Tools", 0, 2, false},
                                      {"pack.lha", 1, 0, true},
                                      {"Docs", 1, 1, false}};
    EXPECT_EQ(crumbs, expected);
    EXPECT_EQ(breadcrumbCrumbs({level("DH0", {})}, status).front().label, "Workbench:");
    // An empty volume name falls back to the partition's, so the first crumb never shrinks to a
    // bare colon.
    EXPECT_EQ(breadcrumbCrumbs({level("DH0", {})}, BrowserVolumeStatus{"", {}, {}}).front().label, "DH0:");
}

TEST(FileManagerTexts, StatusLineCountsAndSpace) {
    EXPECT_EQ(statusCountsText(0, 0), "0 items");
    EXPECT_EQ(statusCountsText(1, 0), "1 item");
    EXPECT_EQ(statusCountsText(1, 1), "1 item, 1 selected");
    EXPECT_EQ(statusCountsText(12, 2), "12 items, 2 selected");
    // Units are decimal: 1,200,000,000 bytes divided by 10^9 gives 1.2 GB, and a whole number such
    // as 4 GB carries no ".0".
    EXPECT_EQ(statusSpaceText(BrowserVolumeStatus{"W", 4'000'000'000, 1'200'000'000}), "1.2 GB free of 4 GB");
    // A known free size is not enough; without the total there is no text at all.
    EXPECT_FALSE(statusSpaceText(BrowserVolumeStatus{"W", std::nullopt, 5}));
    EXPECT_FALSE(statusSpaceText(std::nullopt));
}

TEST(FileManagerTexts, TransferBarCaptionAndFraction) {
    TransferProgress progress{3, 10, 0, 0, "Docs/manual.txt"};
    EXPECT_EQ(transferBarCaption(progress), "3/10 \u2014 Docs/manual.txt");
    // The fraction follows bytes, not files: three of ten files are done, yet a byte total of 0
    // gives 0 instead of a division by zero.
    EXPECT_EQ(transferBarFraction(progress), 0);
    progress.bytesDone = 30;
    progress.bytesTotal = 120;
    EXPECT_EQ(transferBarFraction(progress), 0.25);
}

TEST(FileManagerTexts, DeleteAndPackTexts) {
    EXPECT_EQ(deleteConfirmationTitle({"Tool"}), "Delete \u201cTool\u201d? This cannot be undone.");
    EXPECT_EQ(deleteConfirmationTitle({"a", "b"}), "Delete 2 items? This cannot be undone.");
    EXPECT_EQ(deleteConfirmationTitle({}), "Delete 0 items? This cannot be undone.");
    const BrowserEntry one = entry("Docs", true);
    EXPECT_EQ(packProposedName({one}), "Docs.lha");
    // Only the number of items decides here: a single item lends its name, while two give the
    // general name even when they are equal.
    EXPECT_EQ(packProposedName({one, one}), "Archive.lha");
    EXPECT_EQ(packResultText(1, "Docs.lha", 12'000), "Packed 1 item into Docs.lha (12 KB).");
    EXPECT_EQ(packResultText(3, "Archive.lha", 1'500'000), "Packed 3 items into Archive.lha (1.5 MB).");
}

TEST(FileManagerTexts, PendingFilesOpenByTheirExtension) {
    using D = BrowserSourceDescriptor;
    EXPECT_TRUE(std::holds_alternative<D::Adf>(pendingFileDescriptor("/x/Game.ADF").source));
    const auto archive = pendingFileDescriptor("/x/../x/Pack.LZH");
    ASSERT_TRUE(std::holds_alternative<D::LhaArchive>(archive.source));
    const auto& lha = std::get<D::LhaArchive>(archive.source);
    // The expected key is built with standardizedPath too, so the test follows that function's
    // result instead of fixing a literal path. The display name keeps the file's own case.
    EXPECT_EQ(lha.identityKey, "host:" + BuildActivityState::standardizedPath("/x/../x/Pack.LZH"));
    EXPECT_EQ(lha.displayName, "Pack.LZH");
    EXPECT_FALSE(lha.isTemporary);
    // The remaining names carry no extension tied to another kind, so they become images; a
    // missing extension or a trailing slash is no error.
    for (const char* image : {"/x/card.img", "/x/noextension", "/x/folder/", "/x/fifo"})
        EXPECT_TRUE(std::holds_alternative<D::Image>(pendingFileDescriptor(image).source)) << image;
}

TEST(FileManagerTexts, IconFilesAreFoundInAnyCase) {
    const std::vector<BrowserEntry> listing{entry("Tool"), entry("tool.INFO"), entry("Readme"),
                                            entry("Disk.info")};
    EXPECT_EQ(iconFileName("Tool"), "Tool.info");
    // A name that already ends in .info, in any case, comes back unchanged. That is why Disk.info
    // counts as having an icon file below: it finds itself in the listing.
    EXPECT_EQ(iconFileName("Disk.INFO"), "Disk.INFO");
    EXPECT_TRUE(hasInfoFile(listing, entry("Tool")));
    EXPECT_TRUE(hasInfoFile(listing, entry("Disk.info")));
    EXPECT_FALSE(hasInfoFile(listing, entry("Readme")));
    EXPECT_TRUE(isArchiveName("x.LHA"));
    EXPECT_TRUE(isArchiveName("x.lzh"));
    EXPECT_FALSE(isArchiveName("lha"));
}

TEST(FileManagerTexts, EntryColumns) {
    // The size of 123 must not appear: a drawer shows a dash whatever its size field holds.
    const BrowserEntry drawer = entry("S", true, 123);
    EXPECT_EQ(entrySizeText(drawer), "\u2014");
    EXPECT_EQ(entryProtectionText(drawer), "\u2014");
    EXPECT_EQ(entryDateText(drawer), "\u2014");
    const BrowserEntry file = entry("f", false, 1'500, 0x80);
    EXPECT_EQ(entrySizeText(file), "2 KB");
    // The letters r, w, e and d show while their bits are clear, whereas h shows when its bit is
    // set; 0x80 alone therefore reads as hidden with full access.
    EXPECT_EQ(entryProtectionText(file), "h---rwed");
}

TEST(FileManagerToolTypes, LinesAreSplitTrimmedAndBlankOnesDropped) {
    EXPECT_EQ(splitToolTypes("  A=1 \n\n   \nB C"), (std::vector<std::string>{"A=1", "B C"}));
    EXPECT_EQ(splitToolTypes("A\r\nB"), (std::vector<std::string>{"A", "B"}));
    // The Unicode line separator and next-line characters end a line just as a newline does. A tab
    // inside a line stays, and one at its end is trimmed.
    EXPECT_EQ(splitToolTypes(QString("A") + QChar(0x2028) + "B" + QChar(0x85) + "C\tD\t"),
              (std::vector<std::string>{"A", "B", "C\tD"}));
    EXPECT_TRUE(splitToolTypes("").empty());
    EXPECT_EQ(splitToolTypes(QString::fromUtf8("NAME=\u00e9\u20ac")),
              (std::vector<std::string>{"NAME=\u00e9\u20ac"}));
}

TEST(FileManagerToolTypes, StackTextsKeepOrSetTheSize) {
    // No value means the text gives no usable size, which differs from a size of 0. A minus sign
    // is accepted only where the result is still 0, and 4294967296, one past the 32-bit maximum,
    // is refused instead of wrapping to 0.
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"-5", std::nullopt},
        {"-000", 0u},
        {"0", 0u},
        {"+4096", 4096u},
        {" 8192\t", 8192u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"+", std::nullopt},
        {"12a", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseStackText(text), expected) << '"' << text << '"';
}

TEST(FileManagerGetInfo, DraftProtectionAndTheApplyRule) {
    // 0 → hidden checked → 0x80 → readable unchecked → 0x88; the high bits stay.
    AmigaProtectionBits bits{0};
    bits.setEnabled(AmigaProtectionBits::Flag::hidden, true);
    EXPECT_EQ(bits.raw, 0x80u);
    // Readable is stored inverted, so switching it off sets bit 0x08: 0x80 | 0x08 = 0x88.
    bits.setEnabled(AmigaProtectionBits::Flag::readable, false);
    EXPECT_EQ(bits.raw, 0x88u);
    EXPECT_EQ(bits.displayString(), "h----wed");
    AmigaProtectionBits high{0xABCD0000};
    high.setEnabled(AmigaProtectionBits::Flag::script, true);
    EXPECT_EQ(high.raw, 0xABCD0040u);

    EXPECT_FALSE(canApplyInfo(0u, 0u, "", "", false));
    EXPECT_TRUE(canApplyInfo(0u, 0x80u, "", "", false));
    // The last argument blocks Apply even though the bits differ, as the same call with false
    // shows.
    EXPECT_FALSE(canApplyInfo(0u, 0x80u, "", "", true));
    EXPECT_TRUE(canApplyInfo(std::nullopt, std::nullopt, "new", "", false));
    EXPECT_FALSE(canApplyInfo(std::nullopt, 0x80u, "", "", false)); // nothing to change without bits
    EXPECT_EQ(protectionToApply(0u, 0x80u), 0x80u);
    // Equal bits give no value, so an unchanged protection is told apart from one to be set to 0.
    EXPECT_EQ(protectionToApply(0x80u, 0x80u), std::nullopt);
    EXPECT_EQ(protectionToApply(std::nullopt, 0x80u), std::nullopt);
}

TEST(FileManagerIcons, DefaultIconNamesByKind) {
    // A drawer is recognised before its name is looked at. For files the last extension counts in
    // any case, so backup.tar.gz is an archive, while a bare "mod" has no extension and gets the
    // project icon.
    const std::pair<BrowserEntry, const char*> cases[] = {
        {entry("Drawer", true), "def_drawer"},
        {entry("song.MOD"), "def_music"},
        {entry("backup.tar.gz"), "def_archive"},
        {entry("notes.doc"), "def_ascii"},
        {entry("mod"), "def_project"},
        {entry("Readme"), "def_project"},
        {entry("x.c"), "def_c"},
        {entry("x.cpp"), "def_cpp"},
        {entry("kick.rom"), "def_kickstart"},
        {entry("pic.ILBM"), "def_iff"},
        {entry("game.adz"), "def_adf"},
        {entry("script.rexx"), "def_rexx"},
    };
    for (const auto& [entry, name] : cases)
        EXPECT_EQ(BrowserIconStore::defaultIconName(entry), name) << entry.name;
}

TEST(FileManagerIcons, RowIconSizeKeepsProportions) {
    // The longer side becomes 18: 46 by 23 scales by 18/46 to 18 by 9. Small icons grow to that
    // size too, and an empty size gives the full square.
    EXPECT_EQ(BrowserIconStore::displaySize({46, 23}), QSize(18, 9));
    EXPECT_EQ(BrowserIconStore::displaySize({20, 40}), QSize(9, 18));
    EXPECT_EQ(BrowserIconStore::displaySize({0, 0}), QSize(18, 18));
    EXPECT_EQ(BrowserIconStore::displaySize({4, 4}), QSize(18, 18));
}

TEST(FileManagerPreview, PictureScaleEnlargesByWholeMultiplesOnly) {
    // The results fit a margin of 32 in each direction, leaving 400 by 300. A 10 by 10 picture
    // could grow 40 or 30 times and takes the smaller; 1000 by 500 shrinks by min(0.4, 0.6) = 0.4.
    EXPECT_EQ(pictureScale({432, 332}, {10, 10}), 30);
    EXPECT_DOUBLE_EQ(pictureScale({432, 332}, {1000, 500}), 0.4);
    // 400/350 is about 1.14, which is rounded down to 1 so that pixels stay evenly sized.
    EXPECT_EQ(pictureScale({432, 332}, {350, 200}), 1);
    EXPECT_EQ(pictureScale({10, 10}, {0, 0}), 1);
}

TEST(FileManagerPreview, ImagesAreMadeOnlyFromWholeBitmaps) {
    EXPECT_FALSE(makeImage({0, 5, DiskKit::Bytes(0)}));
    EXPECT_FALSE(makeImage({-1, 5, DiskKit::Bytes(20)}));
    // Two by two pixels at four bytes each need 16 bytes, so 15 are refused.
    EXPECT_FALSE(makeImage({2, 2, DiskKit::Bytes(15)}));
    const DiskKit::Bytes pixels{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0};
    const auto image = makeImage({2, 2, pixels});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(2, 2));
    EXPECT_EQ(image->pixelColor(1, 0), QColor(0, 255, 0));
    EXPECT_EQ(image->pixelColor(1, 1).alpha(), 0);
}

TEST(FileManagerPreview, HexDumpRowsAndTheLimit) {
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    const DiskKit::Bytes sixteen(16, 0x41);
    EXPECT_EQ(lines(Glintra::hexDump(sixteen, previewHexLimit)), 1);
    // The first four bytes straddle the printable range: 0x1F and 0x7F become dots, 0x20 and 0x7E
    // stay as a space and a tilde. The seventeenth byte forces a second row at offset 0x10.
    const DiskKit::Bytes seventeen{0x1F, 0x20, 0x7E, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x41};
    const std::string dump = Glintra::hexDump(seventeen, previewHexLimit);
    EXPECT_EQ(lines(dump), 2);
    EXPECT_NE(dump.find(". ~."), std::string::npos);
    EXPECT_EQ(dump.substr(dump.find("00000010")), "00000010  41" + std::string(47, ' ') + " A\n");
    EXPECT_EQ(lines(Glintra::hexDump(DiskKit::Bytes(16'384, 1), previewHexLimit)), 1024);
    // One byte past the limit leaves 1024 full rows, then adds an empty line and the note: 1026
    // line ends.
    const std::string cut = Glintra::hexDump(DiskKit::Bytes(16'385, 1), previewHexLimit);
    EXPECT_EQ(lines(cut), 1026);
    EXPECT_NE(cut.find("\n\n\u2026 1 byte more\n"), std::string::npos);
}

} // namespace
