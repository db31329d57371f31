// Which partitions a boot menu offers as systems, and the titles it shows for them.

#include <gtest/gtest.h>

#include "buildkit/model/BuildConfiguration.hpp"

using namespace BuildKit;

namespace {

// An image path makes the partition count as copied from that image; without one it counts as one
// the build fills itself. The label is the name plus " label", so a test can tell which of the two
// a title came from.
AmigaPartition partition(const std::string& name, bool bootable,
                         std::optional<std::string> image = std::nullopt) {
    AmigaPartition p =
        AmigaPartition::make(name, name + " label", 1024, AmigaFileSystem::ffs, bootable, 0, false);
    if (image)
        p.imageSource = PartitionImageSource::make(*image, name, name, 0x444F5303, 1, 1);
    return p;
}

} // namespace

TEST(ModelBootMenuSystems, ButtonTitles) {
    // Quotes, line breaks and the characters | % _ each become a blank; CR LF counts as one
    // character, so `hi"` plus CR LF gives two blanks. The text is cut to 28 characters and blanks
    // at the ends go. Length counts visible characters, not bytes: Ä, e with its combining accent
    // and 26 o make 28.
    const std::pair<std::string, std::string> cases[] = {
        {"A|B%C_D", "A B C D"},
        {"Say \"hi\"\r\nthere", "Say  hi  there"},
        {"  padded\t", "padded"},
        {std::string(40, 'x'), std::string(28, 'x')},
        {"abcdefghijklmnopqrstuvwxyz0 tail", "abcdefghijklmnopqrstuvwxyz0"}, // cut after a blank, trimmed
        {"||||", ""},
        {"Ä" + std::string("e\xCC\x81") + std::string(27, 'o'),
         "Ä" + std::string("e\xCC\x81") + std::string(26, 'o')},
    };
    for (const auto& [given, shown] : cases)
        EXPECT_EQ(BootMenuPlan::buttonTitle(given), shown) << given;
}

TEST(ModelBootMenuSystems, BuiltSystemOffersAndMenuTitles) {
    // DH0 is copied but not bootable, DH1 bootable but copied, DH2 bootable and not copied, DH3
    // neither, so each rule is decided by one partition.
    BuildConfiguration c;
    c.partitions.amigaPartitions = {partition("DH0", false, "/cards/Old.img"),
                                    partition("DH1", true, "/i/Distro.hdf"), partition("DH2", true),
                                    partition("DH3", false)};
    const auto built = c.builtSystemPartition();
    ASSERT_TRUE(built);
    EXPECT_EQ(built->name, "DH2") << "the first bootable partition that is not copied";
    EXPECT_TRUE(c.offersOnBootMenu(*built));
    EXPECT_TRUE(c.offersOnBootMenu(c.partitions.amigaPartitions[1])) << "bootable and copied";
    EXPECT_FALSE(c.offersOnBootMenu(c.partitions.amigaPartitions[0]));
    EXPECT_FALSE(c.offersOnBootMenu(c.partitions.amigaPartitions[3]));
    // inBootMenu overrides the bootable flag in both directions: DH0 is offered although not
    // bootable, DH2 is left out although it is.
    c.partitions.amigaPartitions[0].inBootMenu = true;
    c.partitions.amigaPartitions[2].inBootMenu = false;
    EXPECT_TRUE(c.offersOnBootMenu(c.partitions.amigaPartitions[0])) << "its own setting holds";
    EXPECT_FALSE(c.offersOnBootMenu(c.partitions.amigaPartitions[2]));

    // Without a title of its own, a copied partition shows its image's file name less the
    // extension, ahead of its label; DH2 has no image and falls back to the label.
    EXPECT_EQ(BuildConfiguration::menuTitle(c.partitions.amigaPartitions[1]), "Distro");
    EXPECT_EQ(BuildConfiguration::menuTitle(c.partitions.amigaPartitions[2]), "DH2 label");
    c.partitions.amigaPartitions[1].menuTitle = " \t ";
    EXPECT_EQ(BuildConfiguration::menuTitle(c.partitions.amigaPartitions[1]), "Distro")
        << "a blank title is none";
    c.partitions.amigaPartitions[1].menuTitle = "  Coffin R58 ";
    EXPECT_EQ(BuildConfiguration::menuTitle(c.partitions.amigaPartitions[1]), "Coffin R58");

    c.build.mode = BuildMode::buildBlank;
    EXPECT_FALSE(c.builtSystemPartition());
    // DH1 is still bootable here, but being copied it cannot stand in for DH2.
    c.build.mode = BuildMode::buildBootable;
    c.partitions.amigaPartitions[2].bootable = false;
    EXPECT_FALSE(c.builtSystemPartition());
}
