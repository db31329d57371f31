/*
 * Checks how a partition layout turns into a boot menu: which partitions become systems, what they
 * are titled and stored as on the card, and which limits and settings apply. Small builders make
 * blank and imported partitions and wrap them in a configuration with the menu switched on, and
 * the tests then ask that configuration for its plan. The plan is computed from the
 * configuration's present state, so tests change a field and ask again. An empty plan means that
 * no menu is built; exceeding a limit is reported by a plan that still exists.
 */
#include <gtest/gtest.h>

#include "ModelTestSupport.hpp"
#include "buildkit/model/BootMenuPlanner.hpp"
#include "buildkit/model/BuildConfiguration.hpp"

using namespace BuildKit;

namespace {

using Member = BootMenuPlan::Member;

// Size and file system are fixed because the menu tests turn on names, labels and boot settings;
// the size test overwrites the sizes itself.
AmigaPartition planPart(std::string name, std::string label, bool bootable = false, int64_t priority = 0) {
    return AmigaPartition::make(std::move(name), std::move(label), 1024, AmigaFileSystem::ffs, bootable,
                                priority, false);
}

// A partition copied from `image`, where it is named `inside`.
AmigaPartition importedPart(std::string name, const std::string& image, const std::string& inside,
                            bool bootable) {
    // The label "Imported" turns up in none of the expected titles, so a title taken from the
    // label instead of the image's file name fails the test.
    AmigaPartition p = planPart(std::move(name), "Imported", bootable);
    p.imageSource = PartitionImageSource::make(image, inside, "Vol", 0x444F5301, 1, 1);
    return p;
}

// The baseline for a menu: PiStorm target and boot manager on. Tests that need the opposite switch
// one setting off afterwards, which shows that this setting alone made the difference.
BuildConfiguration menuConfiguration(std::vector<AmigaPartition> layout) {
    BuildConfiguration c;
    c.hardware.targetPlatform = TargetPlatform::pistorm;
    c.options.bootManagerEnabled = true;
    c.partitions.amigaPartitions = std::move(layout);
    return c;
}

// The built system (DH0, DH1) beside a card whose partitions are named `inside0` and `inside1`.
BuildConfiguration legacyLayout(const std::string& inside0, const std::string& inside1) {
    // DH2 and DH3 name the same image path, which is what makes them one system. Only DH2 is
    // bootable, so it leads the group.
    return menuConfiguration({planPart("DH0", "Workbench", true), planPart("DH1", "Work"),
                              importedPart("DH2", "/cards/legacy.hdf", inside0, true),
                              importedPart("DH3", "/cards/legacy.hdf", inside1, false)});
}

} // namespace

// gtest constructs a new fixture for each test, so the defaults object lives exactly as long as
// one test body and no test inherits another's.
class BootMenuPlanTest : public ::testing::Test {
protected:
    ModelTesting::ScopedModelDefaults defaults;
};

TEST_F(BootMenuPlanTest, BuiltSystemBesideAnImportedCard) {
    // Both systems expect to see a DH0 and a DH1 when they run, but one card cannot hold two
    // partitions of the same name. The imported pair is stored as MBA0 and MBA1, which frees the
    // layout names DH2 and DH3, and the built pair moves there.
    const auto plan = legacyLayout("DH0", "DH1").bootMenuPlan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->menuPriority, 10);
    ASSERT_EQ(plan->entries.size(), 2u);
    const auto& built = plan->entries[0];
    EXPECT_EQ(built.partitionName, "DH0");
    EXPECT_EQ(built.title, "Workbench");
    EXPECT_EQ(built.priority, 0);
    // A member lists the layout name, the name stored on the card and the name its system sees.
    // The built system is stored as DH2 and still runs as DH0. The blank DH1 is not a member,
    // although it is renamed as well.
    EXPECT_EQ(built.members, (std::vector<Member>{{"DH0", "DH2", "DH2", true}}));
    EXPECT_FALSE(built.isGroup());
    EXPECT_EQ(built.storedName(), "DH2");
    const auto& legacy = plan->entries[1];
    EXPECT_EQ(legacy.title, "legacy");
    EXPECT_EQ(legacy.priority, 0);
    EXPECT_EQ(legacy.members,
              (std::vector<Member>{{"DH2", "MBA0", "DH0", true}, {"DH3", "MBA1", "DH1", false}}));
    EXPECT_TRUE(legacy.isGroup());
    EXPECT_EQ(legacy.storedName(), "MBA0");
    EXPECT_EQ(plan->cardNames, (std::map<std::string, std::string>{
                                   {"DH0", "DH2"}, {"DH1", "DH3"}, {"DH2", "MBA0"}, {"DH3", "MBA1"}}));
    EXPECT_EQ(plan->cardName("DH1"), "DH3");
    // A name without an entry in the map comes back unchanged, so callers can pass any partition
    // name without checking first.
    EXPECT_EQ(plan->cardName("DH9"), "DH9");
    EXPECT_FALSE(plan->limitProblem());

    // Nothing collides when the card's partitions had other names.
    const auto quiet = legacyLayout("IMG0", "IMG1").bootMenuPlan();
    // With IMG0 and IMG1 inside the image, DH0 and DH1 are free, so the built partitions drop out
    // of the map. The imported ones still get their MBA names.
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->cardNames, (std::map<std::string, std::string>{{"DH2", "MBA0"}, {"DH3", "MBA1"}}));
    EXPECT_EQ(quiet->entries[0].members, (std::vector<Member>{{"DH0", "DH0", "DH0", true}}));
}

TEST_F(BootMenuPlanTest, WhenThereIsNoMenu) {
    // Off; only the built system and blank partitions; a menu entry that comes from no image.
    BuildConfiguration off = legacyLayout("DH0", "DH1");
    off.options.bootManagerEnabled = false;
    EXPECT_FALSE(off.bootMenuPlan());
    BuildConfiguration plain =
        menuConfiguration({planPart("DH0", "Workbench", true), planPart("DH1", "Work")});
    EXPECT_FALSE(plain.bootMenuPlan());
    // Asking for a menu entry is not enough outside blank mode: without an imported system there
    // is nothing to choose between, and the plan stays empty.
    plain.partitions.amigaPartitions[1].inBootMenu = true;
    EXPECT_FALSE(plain.bootMenuPlan());

    // In blank mode such partitions are the systems: no built system, no letters, own names.
    plain.build.mode = BuildMode::buildBlank;
    // The same layout now yields a plan. Its single entry is DH1, which was put on the menu
    // explicitly; DH0 is bootable but was not, so being bootable does not suffice for a blank
    // partition.
    const auto blank = plain.bootMenuPlan();
    ASSERT_TRUE(blank);
    ASSERT_EQ(blank->entries.size(), 1u);
    EXPECT_EQ(blank->entries[0].members, (std::vector<Member>{{"DH1", "DH1", "DH1", true}}));
    EXPECT_TRUE(blank->cardNames.empty());
    EXPECT_FALSE(plain.builtSystemPartition());
}

TEST_F(BootMenuPlanTest, GroupsTitlesAndPriorities) {
    // Two bootable partitions of one image make one system, led by the first.
    BuildConfiguration twoBoot =
        menuConfiguration({planPart("DH0", "Workbench", true), importedPart("DH1", "/a/os.hdf", "DH0", true),
                           importedPart("DH2", "/a/os.hdf", "DH1", true)});
    auto plan = twoBoot.bootMenuPlan();
    ASSERT_EQ(plan->entries.size(), 2u);
    EXPECT_EQ(plan->entries[1].members.size(), 2u);
    EXPECT_EQ(plan->entries[1].partitionName, "DH1");

    // Equal cleaned titles count up in menu order; the second imported system gets letter B.
    BuildConfiguration same = menuConfiguration({importedPart("DH0", "/a/AmigaOS.hdf", "DH0", true),
                                                 importedPart("DH1", "/b/AmigaOS.img", "DH0", true),
                                                 importedPart("DH2", "/c/x.hdf", "DH0", true)});
    // Cleaning turns the bar into a space and trims the ends, giving "Amiga OS". That differs from
    // "AmigaOS" by the inner space, so it gets no number until the title is changed below.
    same.partitions.amigaPartitions[2].menuTitle = "  Amiga|OS\t";
    same.build.mode = BuildMode::buildBlank;
    plan = same.bootMenuPlan();
    ASSERT_EQ(plan->entries.size(), 3u);
    EXPECT_EQ(plan->entries[0].title, "AmigaOS");
    EXPECT_EQ(plan->entries[1].title, "AmigaOS (2)");
    EXPECT_EQ(plan->entries[2].title, "Amiga OS");
    EXPECT_EQ(plan->entries[1].storedName(), "MBB0");
    EXPECT_EQ(plan->cardNames.at("DH2"), "MBC0");
    same.partitions.amigaPartitions[2].menuTitle = "AmigaOS";
    EXPECT_EQ(same.bootMenuPlan()->entries[2].title, "AmigaOS (3)");

    // The menu must start before the systems it offers, so its priority is one above the highest,
    // but at least 10 and at most 126. Systems are capped at 125 to leave that gap: 20 gives 21,
    // while 200 becomes 125 under a menu at 126. INT64_MAX has to be capped before one is added,
    // or the sum would overflow. Negative priorities such as -7 stay as they are.
    const struct {
        std::vector<int64_t> priorities;
        int64_t menu;
        int64_t last;
    } cases[] = {{{0, 5}, 10, 5}, {{20}, 21, 20}, {{200}, 126, 125}, {{INT64_MAX}, 126, 125}, {{-7}, 10, -7}};
    for (const auto& c : cases) {
        std::vector<AmigaPartition> layout;
        for (size_t i = 0; i < c.priorities.size(); ++i) {
            // A separate image path per partition makes each a system of its own, so the last
            // entry carries the last priority of the case.
            layout.push_back(importedPart("DH" + std::to_string(i), "/i" + std::to_string(i), "DH0", true));
            layout.back().bootPriority = c.priorities[i];
        }
        const auto p = menuConfiguration(layout).bootMenuPlan();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->menuPriority, c.menu);
        EXPECT_EQ(p->entries.back().priority, c.last);
    }
}

TEST_F(BootMenuPlanTest, LimitsOfTheMenu) {
    // Builds `count` images with one partition each, except the first, which gets
    // `membersOfFirst`. Layout names run on across images (P0, P1, ...) and stay unique, while the
    // names inside start at DH0 for each image.
    auto systems = [](int64_t count, int64_t membersOfFirst) {
        std::vector<AmigaPartition> layout;
        for (int64_t i = 0; i < count; ++i) {
            const std::string image = "/s/sys" + std::to_string(i) + ".hdf";
            const int64_t members = i == 0 ? membersOfFirst : 1;
            for (int64_t j = 0; j < members; ++j)
                layout.push_back(importedPart("P" + std::to_string(layout.size()), image,
                                              "DH" + std::to_string(j), j == 0));
        }
        return menuConfiguration(layout).bootMenuPlan();
    };
    EXPECT_EQ(systems(17, 1)->limitProblem(),
              "The boot menu offers 17 systems; Kestrand can hold 16. Take some off the menu.");
    EXPECT_EQ(systems(16, 25)->limitProblem(),
              "\"sys0\" has 25 partitions; a system on the boot menu can have 24.");
    // Exactly 16 systems and 24 members are still allowed; the two checks above each go one past a
    // limit.
    EXPECT_FALSE(systems(16, 24)->limitProblem());

    // Past 702 imported systems the letters run out: the rest keep their names.
    const auto many = systems(703, 1);
    // Letters run like spreadsheet columns: 26 single ones and 26 × 26 = 676 pairs make 702.
    // Counting from zero, index 26 is AA, 701 is ZZ and 702 has none.
    ASSERT_EQ(many->entries.size(), 703u);
    EXPECT_EQ(many->entries[26].storedName(), "MBAA0");
    EXPECT_EQ(many->entries[701].storedName(), "MBZZ0");
    EXPECT_EQ(many->entries[702].storedName(), "P702");
    EXPECT_EQ(many->cardNames.count("P702"), 0u);
    EXPECT_TRUE(many->limitProblem());
    // 27 is one past AA, hence AB; 26 + 26 = 52 is the first pair starting with B.
    EXPECT_EQ(BootMenuPlan::systemLetter(27), "AB");
    EXPECT_EQ(BootMenuPlan::systemLetter(52), "BA");
    EXPECT_FALSE(BootMenuPlan::systemLetter(702));
}

TEST_F(BootMenuPlanTest, KickstartsEmu68LinesAndPlatform) {
    BuildConfiguration c = menuConfiguration(
        {planPart("DH0", "Workbench", true), importedPart("DH1", "/a/one.hdf", "DH0", true),
         importedPart("DH2", "/a/two.hdf", "DH0", true), importedPart("DH3", "/a/three.hdf", "DH0", true)});
    auto& parts = c.partitions.amigaPartitions;
    // The surrounding blanks are trimmed before paths are compared, so this and the next partition
    // share one entry in the plan's Kickstart list.
    parts[1].kickstartPath = " /roms/kick31.rom\t";
    parts[2].kickstartPath = "/roms/kick31.rom";
    parts[3].kickstartPath = "/roms/own.rom";
    // This is the card's own Kickstart, so DH3's equal path adds no file to the list and its entry
    // carries no path.
    c.media.kickstartURL = std::filesystem::path("/roms/own.rom");
    parts[1].emu68 = Emu68Line::v10;
    // DH2 has no Emu68 line of its own; the plan takes it from the facts recorded with its image.
    // DH1 above sets the line directly on the partition.
    KickstartCompatibility::SystemFacts facts;
    facts.emu68 = Emu68Line::rgb2rtg;
    facts.adjustments = std::vector{SystemAdjustment::pistormGraphics};
    parts[2].imageSource->system = facts;
    c.options.bootMenuRTG = true;
    c.options.bootMenuRescue = true;
    c.network.roadshowFullURL = std::filesystem::path("/x/Roadshow.lha");

    auto plan = c.bootMenuPlan();
    ASSERT_EQ(plan->entries.size(), 4u);
    EXPECT_EQ(plan->kickstarts, std::vector<std::string>{"/roms/kick31.rom"});
    EXPECT_EQ(plan->entries[1].kickstartPath, "/roms/kick31.rom");
    EXPECT_FALSE(plan->entries[3].kickstartPath);
    EXPECT_EQ(plan->entries[1].emu68, Emu68Line::v10);
    EXPECT_EQ(plan->entries[2].emu68, Emu68Line::rgb2rtg);
    EXPECT_EQ(plan->entries[2].adjustments, std::set{SystemAdjustment::pistormGraphics});
    EXPECT_TRUE(plan->screenRTG);
    EXPECT_TRUE(plan->rescue);
    EXPECT_EQ(plan->roadshowArchivePath, "/x/Roadshow.lha");

    // A system without an Emu68 line uses the card's profile. So does one whose line has no
    // profile here, as DH2 shows until `rgb2rtg` is filled in.
    BootMenuPlan::Emu68Profiles profiles{"card", "v107", std::nullopt, {}};
    EXPECT_EQ(profiles.name(plan->entries[0]), "card");
    EXPECT_EQ(profiles.name(plan->entries[1]), "v107");
    EXPECT_EQ(profiles.name(plan->entries[2]), "card");
    profiles.rgb2rtg = "rgb2rtg";
    EXPECT_EQ(profiles.name(plan->entries[2]), "rgb2rtg");

    // On a classic target the PiStorm-related choices are left out of the plan although the
    // configuration still holds them.
    c.hardware.targetPlatform = TargetPlatform::classic;
    plan = c.bootMenuPlan();
    EXPECT_TRUE(plan->kickstarts.empty());
    EXPECT_FALSE(plan->entries[1].emu68);
    EXPECT_TRUE(plan->entries[2].adjustments.empty());
    EXPECT_FALSE(plan->screenRTG);
}

TEST_F(BootMenuPlanTest, ButtonTitles) {
    const std::string forty(40, 'x');
    // Forbidden characters become spaces, the title is cut to 28 characters, and the ends are
    // trimmed after the cut: 27 letters, a space and "bc" are cut after the space, which then goes
    // too. Inner runs of spaces are kept. The NUL case passes its length because a plain literal
    // would end at the NUL.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"A|B%C_D", "A B C D"},
        {forty, std::string(28, 'x')},
        {std::string(27, 'a') + " bc", std::string(27, 'a')},
        {"|||", ""},
        {"\"Quoted\"\r\nNext", "Quoted  Next"},
        // Any control or line-separating character would split Kestrand's SYSTEM line.
        {"Tab\there", "Tab here"},
        {std::string("Nul\0x", 5), "Nul x"},
        {"Line\u2028Para\u2029End\u0085", "Line Para End"},
        // User-perceived characters: an emoji family and combining marks count once each.
        {std::string(27, 'e') + "\U0001F468\u200D\U0001F469\u200D\U0001F467z",
         std::string(27, 'e') + "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {std::string(27, 'e') + "e\u0301\u0308z", std::string(27, 'e') + "e\u0301\u0308"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BootMenuPlan::buttonTitle(c.in), c.out) << c.in;
}

TEST_F(BootMenuPlanTest, PartitionEditorQueries) {
    BuildConfiguration c = menuConfiguration({planPart("DH0", "Workbench", true), planPart("DH1", "Work"),
                                              importedPart("DH2", "/cards/Old Card.hdf", "DH0", true),
                                              importedPart("DH3", "/cards/Old Card.hdf", "DH1", true),
                                              importedPart("DH4", "/cards/other.img", "DH1", false)});
    const auto& p = c.partitions.amigaPartitions;
    EXPECT_EQ(c.builtSystemPartition()->name, "DH0");
    EXPECT_TRUE(c.offersOnBootMenu(p[0]));
    EXPECT_FALSE(c.offersOnBootMenu(p[1]));
    EXPECT_TRUE(c.offersOnBootMenu(p[2]));
    EXPECT_FALSE(c.offersOnBootMenu(p[4]));
    // The built system is offered on the menu but is not an imported or added entry, so the two
    // queries differ for it.
    EXPECT_FALSE(p[0].isBootMenuEntry());
    EXPECT_TRUE(p[2].isBootMenuEntry());
    EXPECT_EQ(BuildConfiguration::menuTitle(p[2]), "Old Card");
    EXPECT_EQ(BuildConfiguration::menuTitle(p[1]), "Work");

    // The imported card is listed once though two of its partitions are menu systems.
    EXPECT_EQ(c.systemsToJoin(p[1]),
              (std::vector<std::pair<std::string, std::string>>{{"/cards/Old Card.hdf", "Old Card"}}));
    // A partition that came from an image already belongs to that image's system, so it has no
    // other to join.
    EXPECT_TRUE(c.systemsToJoin(p[2]).empty());
    EXPECT_TRUE(c.systemsToJoin(p[4]).empty());
    EXPECT_EQ(c.ownSystemTitle(p[3]), "Old Card");
    // No partition of other.img is bootable, so that image makes no system and lends no title.
    EXPECT_FALSE(c.ownSystemTitle(p[4]));
    EXPECT_FALSE(c.ownSystemTitle(p[1]));

    // A partition attached to a system joins it; one shared with every system joins none.
    c.partitions.amigaPartitions[1].belongsToImagePath = "/cards/Old Card.hdf";
    EXPECT_EQ(BuildConfiguration::systemImage(c.partitions.amigaPartitions[1]), "/cards/Old Card.hdf");
    // The attached DH1 comes on top of the image's own DH2 and DH3.
    EXPECT_EQ(c.bootMenuPlan()->entries[1].members.size(), 3u);
    // The shared marker outweighs the partition's own image: DH4 was copied from other.img and
    // still reports no system.
    c.partitions.amigaPartitions[4].belongsToImagePath = BuildConfiguration::sharedWithEverySystem;
    EXPECT_FALSE(BuildConfiguration::systemImage(c.partitions.amigaPartitions[4]));
}

TEST_F(BootMenuPlanTest, ImageSizeCountsTheMenu) {
    BuildConfiguration c = legacyLayout("DH0", "DH1");
    c.partitions.fatPartitionMiB = 256;
    c.partitions.sizeReductionMB = 0;
    for (auto& p : c.partitions.amigaPartitions)
        p.sizeMiB = 900;
    c.partitions.amigaPartitions[3].sizeMiB = 850;
    // A 4 GB card has 7228 cylinders for partitions after its 256 MiB FAT; 3 × 900 MiB and 850 MiB
    // take 3 × 1828 + 1726 of them, 18 short of all; the menu's 16 MiB (32 cylinders) take it over.
    EXPECT_EQ(c.requiredImageGB(), 5);
    c.options.bootManagerEnabled = false;
    EXPECT_EQ(c.requiredImageGB(), 4);
    c.options.bootManagerEnabled = true;

    c.partitions.totalImageGB = 32;
    // Growing only raises the size, so 32 GB stays although 5 would do. Fitting sets the exact
    // need in either direction. Both return whether the size changed.
    EXPECT_FALSE(c.growImageSizeToFitPartitions());
    EXPECT_TRUE(c.fitImageSizeToPartitions());
    EXPECT_EQ(c.partitions.totalImageGB, 5);
    EXPECT_FALSE(c.fitImageSizeToPartitions());
    c.partitions.totalImageGB = 3;
    EXPECT_TRUE(c.growImageSizeToFitPartitions());
    EXPECT_EQ(c.partitions.totalImageGB, 5);
}
