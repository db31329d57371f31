/*
 * Checks the rules that read meaning out of names and version text, without creating any file:
 * roles and unpack groups of install disks, the language filter, and version numbers from file
 * names, typed text and $VER: markers. Disk versions are lists of integers compared piece by
 * piece, and sorting, matching and picking the newest release rest on the versions found in file
 * names. Text without a usable version gives nullopt, so it cannot be mistaken for a low number.
 */
#include "buildkit/inspect/ADFVersionOrder.hpp"
#include "buildkit/inspect/AmigaVersionString.hpp"
#include "buildkit/inspect/Emu68Update.hpp"
#include "buildkit/inspect/InstallDiskRecognition.hpp"

#include <gtest/gtest.h>

using namespace BuildKit;
using Version = ADFVersionOrder::Version;
using Paths = std::vector<std::filesystem::path>;

namespace {

// The length comes from size(), so NUL bytes inside the text reach the search. The view does not
// own the bytes and is valid only while text lives.
std::optional<std::string> versionIn(const std::string& text) {
    return AmigaVersionString::version(
        DiskKit::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace

// Where a disk unpacks is a function of its role: on the classic target only the Update disks are
// patches, elsewhere every disk of the release but the Workbench disk is.
TEST(InspectAdfOrder, EachNameHasOneRoleAndItsRoleItsPlace) {
    using Role = InstallDiskRecognition::Role;
    // The two numbers are the unpack group elsewhere and on the classic target: Extras is 1
    // elsewhere but shares group 0 with Workbench on classic. Where a name fits two roles one of
    // them wins, so Workbench_Install is install and Locale-Update is locale.
    const std::vector<std::tuple<std::string, Role, int, int>> cases{
        {"Workbench3.1.adf", Role::workbench, 0, 0},
        {"Extras3.1.adf", Role::releaseDisk, 1, 0},
        {"Workbench_Install.adf", Role::install, 1, 0},
        {"Fonts.adf", Role::releaseDisk, 1, 0},
        {"Disk1.adf", Role::releaseDisk, 1, 0},
        {"ModulesA1200_3.2.adf", Role::modules, 1, 0},
        {"Locale.adf", Role::locale, 2, 2},
        {"4ColorIcons.adf", Role::fourColorIcons, 3, 3},
        {"GlowIcons3.2.adf", Role::glowIcons, 4, 4},
        {"Glow_Icons.adf", Role::glowIcons, 4, 4},
        {"Update3.2.2.adf", Role::update, 1, 1},
        {"Hotfix.adf", Role::update, 1, 1},
        {"Locale-Update.adf", Role::locale, 2, 2},
        {"Workbench3.2.adf", Role::workbench, 0, 0},
        // An Update disk whose name begins with its Workbench is an Update disk on every target.
        {"Workbench3.2-Update3.2.2.adf", Role::update, 1, 1},
    };
    for (const auto& [name, role, elsewhere, classic] : cases) {
        EXPECT_EQ(InstallDiskRecognition::role(name), role) << name;
        EXPECT_EQ(InstallDiskRecognition::unpackGroup(role, false), elsewhere) << name;
        EXPECT_EQ(InstallDiskRecognition::unpackGroup(role, true), classic) << name;
    }
}

TEST(InspectAdfOrder, LocaleFilterKeepsEnglishUnknownAndChosenLanguages) {
    const std::vector<std::string> chosen{"DE", "Fr"};
    // English stays whatever is chosen, and GB counts as English. Svenska stays under the rule for
    // unknown languages, but the two-letter xy is dropped just like Danish.
    const std::vector<std::pair<std::string, bool>> cases{
        {"Locale-German.adf", true},
        {"Locale-French.adf", true},
        {"Locale-Italian.adf", false},
        {"Locale-English.adf", true},
        {"Locale-GB.adf", true},
        {"Locale3.2-German.adf", true},
        {"Locale_Deutsch.adf", true},
        {"Locale-Danish.adf", false},
        {"Locale-xy.adf", false},
        {"Locale-Svenska.adf", true},
        {"Locale.adf", true},
        {"Workbench.adf", true},
        // Digits of any script and dots are stripped before the language.
        {"Locale\u0663.\u0662-Italian.adf", false},
        {"Locale\u0663.\u0662-German.adf", true},
    };
    for (const auto& [name, kept] : cases)
        EXPECT_EQ(ADFVersionOrder::passesLocaleFilter(name, chosen), kept) << name;
    // With nothing chosen the filter is off, so even Italian passes.
    EXPECT_TRUE(ADFVersionOrder::passesLocaleFilter("Locale-Italian.adf", {}));
    // Spaces inside a chosen code are ignored: "x y" matches xy, and "d e" matches German.
    EXPECT_TRUE(ADFVersionOrder::passesLocaleFilter("Locale-xy.adf", {"x y"}));
    EXPECT_TRUE(ADFVersionOrder::passesLocaleFilter("Locale-German.adf", {"d e"}));
}

TEST(InspectAdfOrder, VersionOfANameIsItsLastDottedNumber) {
    // Disk-3.1-v40.63 gives 40.63, the later of its two numbers. Disk1 has no dot and gives none,
    // and neither does a bare 3.2 without an extension.
    const std::vector<std::pair<std::string, std::optional<Version>>> cases{
        {"Workbench3.2.adf", Version{3, 2}},
        {"Update3.2.2.1.adf", Version{3, 2, 2, 1}},
        {"Disk-3.1-v40.63.adf", Version{40, 63}},
        {"Workbench.adf", std::nullopt},
        {"Disk1.adf", std::nullopt},
        {"3.2", std::nullopt},
        // A piece beyond 64 bits is left out, not wrapped.
        {"Disk3.99999999999999999999.adf", Version{3}},
        // Only ASCII digits make a version.
        {"Disk\u0663.\u0662.adf", std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ADFVersionOrder::version(name), expected) << name;
}

TEST(InspectAdfOrder, ComparesSortsAndPicksReleases) {
    // A list that is the beginning of another is the lesser one. Pieces compare as numbers, so
    // 3.10 is above 3.9, and equal lists are not less, which a sort predicate must guarantee.
    EXPECT_TRUE(ADFVersionOrder::isLess({3, 2}, {3, 2, 1}));
    EXPECT_FALSE(ADFVersionOrder::isLess({3, 10}, {3, 9}));
    EXPECT_FALSE(ADFVersionOrder::isLess({3, 2}, {3, 2}));

    // The Update disk is given first and must come out last. Extras has no version and still lands
    // between Workbench and the update.
    EXPECT_EQ(ADFVersionOrder::sorted({"/a/Update3.2.2.adf", "/a/Workbench3.2.adf", "/a/Extras.adf"}),
              (Paths{"/a/Workbench3.2.adf", "/a/Extras.adf", "/a/Update3.2.2.adf"}));
    // Disks that tie keep the order they were given in, so b stays before a.
    EXPECT_EQ(ADFVersionOrder::sorted({"b.adf", "a.adf"}), (Paths{"b.adf", "a.adf"}));

    const Paths mixed{"Workbench3.2.adf", "Update3.2.2.adf", "Update3.2.3.adf", "Workbench3.1.adf",
                      "Extras.adf"};
    // 3.2.2 takes in the 3.2 disk and its own update, but not 3.2.3 or 3.1. Extras carries no
    // version and is kept.
    EXPECT_EQ(ADFVersionOrder::matching(mixed, {3, 2, 2}),
              (Paths{"Workbench3.2.adf", "Update3.2.2.adf", "Extras.adf"}));
    // None of the versioned disks belongs to a plain 3, so only the one without a version is left.
    EXPECT_EQ(ADFVersionOrder::matching(mixed, {3}), (Paths{"Extras.adf"}));
    // 3.2 chosen: its point releases' disks belong to it.
    EXPECT_EQ(ADFVersionOrder::matching(
                  {"Workbench3.2.adf", "Extras3.2.2.adf", "Update3.2.2.adf", "Workbench3.1.adf"}, {3, 2}),
              (Paths{"Workbench3.2.adf", "Extras3.2.2.adf", "Update3.2.2.adf"}));

    // 3.1.4 is a release of its own beside 3.1, with its own updates; 3.2.x are 3.2's.
    struct Belonging {
        // disk is the version read from a disk, built the release it is tested against; the order
        // matters when reading the rows.
        Version disk, built;
        bool belongs;
    };
    for (const auto& [disk, built, belongs] :
         {Belonging{{3, 1, 4}, {3, 1}, false}, Belonging{{3, 1}, {3, 1, 4}, false},
          Belonging{{3, 1, 4, 1}, {3, 1, 4}, true}, Belonging{{3, 1, 4}, {3, 1, 4, 1}, true},
          Belonging{{3, 2, 2}, {3, 2}, true}, Belonging{{3, 2, 3}, {3, 2, 2}, false},
          Belonging{{3, 2}, {3, 2, 2}, true}, Belonging{{3, 1}, {3, 2}, false}})
        EXPECT_EQ(ADFVersionOrder::belongsTo(disk, built), belongs)
            << ::testing::PrintToString(disk) << " in " << ::testing::PrintToString(built);
    EXPECT_EQ(ADFVersionOrder::newestReleaseVersion({"Workbench3.1.adf", "Workbench3.1.4.adf"}),
              (Version{3, 1, 4}));

    // Updates raise a release that has its Workbench disk, so 3.2 with the 3.2.3 update counts as
    // 3.2.3. An update alone, as in the next check, is no release.
    EXPECT_EQ(ADFVersionOrder::newestReleaseVersion(
                  {"Workbench3.1.adf", "Workbench3.2.adf", "Update3.2.2.adf", "Update3.2.3.adf"}),
              (Version{3, 2, 3}));
    EXPECT_EQ(ADFVersionOrder::newestReleaseVersion({"Update3.2.3.adf"}), std::nullopt);
    EXPECT_EQ(ADFVersionOrder::newestReleaseVersion({"Workbench3.2.adf"}), (Version{3, 2}));
}

TEST(InspectAdfOrder, ComponentsReadTypedVersions) {
    // Empty pieces are skipped, so 3..2 reads as 3.2, and one leading sign is accepted but not
    // two. Unlike version, an oversized piece voids the whole text: 3.99999999999999999999 is
    // nullopt here but gives 3 from a file name.
    const std::vector<std::pair<std::optional<std::string>, std::optional<Version>>> cases{
        {"3.2.2.1", Version{3, 2, 2, 1}},
        {"3..2", Version{3, 2}},
        {"+3.2", Version{3, 2}},
        {"-3.2", Version{-3, 2}},
        {"+-3.2", std::nullopt},
        {"auto", std::nullopt},
        {"3.x", std::nullopt},
        {"", std::nullopt},
        {"...", std::nullopt},
        {std::nullopt, std::nullopt},
        {"3.99999999999999999999", std::nullopt},
        {"\u0663.2", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ADFVersionOrder::components(text), expected) << text.value_or("<none>");
}

TEST(InspectVersionString, FindsTheFirstMarkerWithADottedNumber) {
    // A marker's text ends at a newline or NUL, not at a carriage return, and the search then goes
    // on to the next marker. The number needs a dot and must not run into a letter, so v1 is
    // passed over and 3.1a fails. The reach is limited: with 190 fill bytes the number ends 195
    // bytes after the colon and is found, with 197 it ends at 202 and is not. The explicit lengths
    // 31 and 15 keep the bytes behind the embedded NUL.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"xx$VER: exec.library 40.10 (15.7.93)\n", "40.10"},
        {"$VER: Workbench 3.2", "3.2"},
        {"$VER: 1.2.3.4", "1.2.3.4"},
        {"$VER: tool v1 (1.1.2020)", "1.1.2020"},
        {"$VER: tool 3.1a", std::nullopt},
        {std::string("$VER: tool\0 junk $VER: tool 2.5", 31), "2.5"},
        {"$VER: tool\r 2.5", "2.5"},
        {"$VER: tool\n2.5", std::nullopt},
        {std::string("$VER: tool\0 2.5", 15), std::nullopt},
        {"$VER: " + std::string(197, 'x') + " 2.5", std::nullopt},
        {"$VER: " + std::string(190, 'x') + " 2.5", "2.5"},
        {"$ver: tool 2.5", std::nullopt},
        {"$VER:", std::nullopt},
        {"abc$VER:", std::nullopt},
        {"$VER: bad \xff\xfe 7.1", "7.1"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(versionIn(text), expected) << text;
}

TEST(InspectVersionString, ThousandsOfBareMarkersEndWithoutAMatch) {
    // Builds 25000 bytes in which each marker is directly followed by the next, so the search must
    // get through all 5000 of them.
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "$VER:";
    EXPECT_EQ(versionIn(text), std::nullopt);
    // The bare markers must not end the search early: a number behind the last one is still found.
    EXPECT_EQ(versionIn(text + " 45.3"), "45.3");
}

TEST(InspectEmu68, VersionListsAndTheOnePointOneLine) {
    // 1.0.5 is below 1.1 because the second piece, 0 against 1, decides before length matters.
    // 12.8 is below 12.8.4 because it ends first.
    EXPECT_TRUE(Emu68Update::versionLess({1, 0, 5}, {1, 1}));
    EXPECT_TRUE(Emu68Update::versionLess({12, 8}, {12, 8, 4}));
    EXPECT_FALSE(Emu68Update::versionLess({12, 8, 4}, {12, 8}));
    EXPECT_FALSE(Emu68Update::versionLess({12, 8, 4}, {12, 8, 4}));
    EXPECT_FALSE(Emu68Update::versionLess({13}, {12, 8, 4}));

    // A tag needs a lower-case v and a dot. The check does not follow the order of versionLess:
    // v0.10 passes and v1.01 does not.
    const std::vector<std::pair<std::string, bool>> tags{
        {"v1.0.5", false}, {"v1.1-alpha.1", true}, {"v1.1", true},  {"v2.0", true},  {"v10.0", true},
        {"1.1", false},    {"v1.01", false},       {"v0.10", true}, {"v1.0", false}, {"", false},
        {"v1", false},     {"V1.1", false},
    };
    for (const auto& [tag, expected] : tags)
        EXPECT_EQ(Emu68Update::isV11(tag), expected) << tag;
}
