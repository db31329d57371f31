// The build screen sections' rules that need no window: what each row says and when it stands,
// by hardware, AmigaOS version, interface mode and scan result.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Orvane/core/buildscreen/DisplayNetworkRules.hpp"
#include "Orvane/core/buildscreen/LocaleAssetsRules.hpp"
#include "Orvane/core/buildscreen/MediaSectionRules.hpp"
#include "Orvane/core/buildscreen/OtherSystems.hpp"
#include "Orvane/core/buildscreen/PlatformSectionRules.hpp"
#include "Orvane/core/buildscreen/SoftwareSelection.hpp"
#include "Orvane/core/buildscreen/TransferTargets.hpp"

using namespace Orvane;
using namespace BuildKit;
using OrvaneCore::ADFInfo;
using OrvaneCore::ADFStatus;

namespace {

// Makes one entry of a scan result. The name fills both leading fields and the match is by file
// name; without a checksum the entry stands for a disk that has none to show.
ADFInfo disk(const std::string& name, ADFCategory category, ADFStatus status,
             std::optional<std::string> md5 = std::nullopt) {
    return {name, name, category, status, OrvaneCore::ADFMatchSource::filename, std::move(md5)};
}

// The id doubles as the shown name, so texts built from names can be checked against ids. A test
// that needs the two to differ sets the name afterwards.
PackageInstall package(const std::string& id, const std::string& group = "Utilities") {
    PackageInstall p;
    p.id = id;
    p.name = id;
    p.group = group;
    return p;
}

// Size and bootable flag are left to the caller because the system rows add up the sizes and say
// whether a system is in the boot menu. Partitions given the same image path form one system.
AmigaPartition imported(const std::string& name, int64_t sizeMiB, const std::string& image, bool bootable) {
    AmigaPartition p = AmigaPartition::make(name, name, sizeMiB, AmigaFileSystem::ffs, bootable, 0, false);
    p.imageSource = PartitionImageSource::make(image, name, name, 0x444F5303, 1, 1);
    return p;
}

} // namespace

// Longer texts are checked by their beginning: rfind with position 0 can match only at the start
// of the string, so a result of 0 means the text starts that way. The rest of the wording may
// change without breaking the test.
TEST(BuildSectionRules, PlatformEmulatorBoardAndUSBTexts) {
    // The description is optional and a PiStorm has none. The two checks after it read the text
    // straight away, so those platforms must return one; for an emulator it begins with the name
    // of the profile.
    EXPECT_FALSE(PlatformSectionRules::platformDescription(TargetPlatform::pistorm, EmulatorProfile::uae));
    EXPECT_EQ(PlatformSectionRules::platformDescription(TargetPlatform::classic, EmulatorProfile::uae)
                  ->rfind("Classic Amiga: Creates CF/SD card images", 0),
              0u);
    EXPECT_EQ(PlatformSectionRules::platformDescription(TargetPlatform::emulator, EmulatorProfile::amiberry)
                  ->rfind("Amiberry: Creates HDF images", 0),
              0u);

    // The number of cards depends on the machine, and the A1200 is offered one more than the A500.
    // Adding or removing a card means adjusting these counts.
    EXPECT_EQ(PlatformSectionRules::rtgCardChoices(ClassicMachine::a1200).size(), 18u);
    EXPECT_EQ(PlatformSectionRules::rtgCardChoices(ClassicMachine::a500).size(), 17u);
    BuildConfiguration::Hardware hardware;
    EXPECT_FALSE(PlatformSectionRules::showsVampireNote(hardware));
    // Each change is made to a fresh default hardware, so any one of the four is enough to bring
    // up the note. The vector holds std::function because every lambda has a type of its own.
    for (auto change : std::vector<std::function<void(BuildConfiguration::Hardware&)>>{
             [](auto& h) { h.classicAccelerator = ClassicAccelerator::mc68080; },
             [](auto& h) { h.classicRTGCard = ClassicRTGCard::vampireSAGA; },
             [](auto& h) { h.classicNetworkCard = ClassicNetworkCard::v4net; },
             [](auto& h) { h.classicNetworkCard = ClassicNetworkCard::v2expeth; }}) {
        BuildConfiguration::Hardware vampire;
        change(vampire);
        EXPECT_TRUE(PlatformSectionRules::showsVampireNote(vampire));
    }

    struct Emulator {
        // The first four fields go in, the last four are what the rules should answer. An empty
        // networkingStart means that no note is shown at all, not that its text is blank.
        EmulatorProfile profile;
        MiSTerCore core;
        MiSTerNetwork network;
        NetworkStack stack;
        bool cpu;
        const char* rtgLabel;
        std::optional<std::string> networkingStart;
        bool warning;
    };
    // The rows pin which setting decides. UAE and Amiberry use the built-in bsdsocket whatever the
    // stack, core or card. On a MiSTer a stack of None removes the note; otherwise the Minimig
    // core follows the selected network, while BigMig names its ZZ9000 Ethernet even with PPP
    // selected.
    const Emulator cases[] = {
        {EmulatorProfile::uae, MiSTerCore::minimig, MiSTerNetwork::a2065, NetworkStack::none, true,
         "Enable RTG (uaegfx / Picasso96)", "Networking uses the emulator's built-in bsdsocket", false},
        {EmulatorProfile::amiberry, MiSTerCore::bigmig, MiSTerNetwork::ppp, NetworkStack::roadshowFull, true,
         "Enable RTG (uaegfx / Picasso96)", "Networking uses the emulator's built-in bsdsocket", false},
        {EmulatorProfile::mister, MiSTerCore::minimig, MiSTerNetwork::a2065, NetworkStack::none, false,
         "Enable MiSTer RTG", std::nullopt, false},
        {EmulatorProfile::mister, MiSTerCore::minimig, MiSTerNetwork::a2065, NetworkStack::roadshowDemo,
         false, "Enable MiSTer RTG", "Networking uses the A2065 Ethernet card", true},
        {EmulatorProfile::mister, MiSTerCore::minimig, MiSTerNetwork::ppp, NetworkStack::roadshowDemo, false,
         "Enable MiSTer RTG", "Networking uses PPP over serial.", true},
        {EmulatorProfile::mister, MiSTerCore::bigmig, MiSTerNetwork::ppp, NetworkStack::roadshowFull, false,
         "Enable RTG (ZZ9000)", "Networking uses BigMig's ZZ9000 Ethernet", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rtgLabel);
        BuildConfiguration::Hardware h;
        h.emulatorProfile = c.profile;
        h.misterCore = c.core;
        h.misterNetwork = c.network;
        EXPECT_EQ(PlatformSectionRules::showsEmulatorCPU(c.profile), c.cpu);
        EXPECT_EQ(PlatformSectionRules::emulatorRTGLabel(c.profile, c.core), c.rtgLabel);
        const auto note = PlatformSectionRules::emulatorNetworkingNote(h, c.stack);
        // Has to stop the test on a mismatch: the block below dereferences the expected text
        // whenever there is a note, and that is valid only if both are present.
        ASSERT_EQ(note.has_value(), c.networkingStart.has_value());
        if (note) {
            EXPECT_EQ(note->text.rfind(*c.networkingStart, 0), 0u) << note->text;
            EXPECT_EQ(note->isWarning, c.warning);
        }
    }
    EXPECT_EQ(PlatformSectionRules::emulatorRTGNote(EmulatorProfile::mister, MiSTerCore::bigmig)
                  .rfind("Core: BigMig", 0),
              0u);

    EXPECT_EQ(DisplayNetworkRules::pistormBoardNote(PiStormBoard::pistorm32lite).rfind("Default. A1200", 0),
              0u);
    EXPECT_EQ(
        DisplayNetworkRules::pistormBoardNote(PiStormBoard::classic).rfind("A500/A2000 PiStorm Classic", 0),
        0u);
    EXPECT_EQ(DisplayNetworkRules::pistormUSBStartText(false), "Start USB after boot with Trident → Online.");
    EXPECT_EQ(DisplayNetworkRules::pistormUSBStartText(true).rfind(
                  "USB devices are ready when Workbench appears.", 0),
              0u);

    // Which cards the display and network section shows.
    using Cards = DisplayNetworkRules::Cards;
    // The flags are compared as a whole, in the order of the struct's fields, so a new card or a
    // changed order affects all four checks. Simple mode on a PiStorm shows the third and fourth,
    // advanced mode shows all five, and an emulator in advanced mode the first and the last.
    EXPECT_EQ(DisplayNetworkRules::cards(UIMode::simple, TargetPlatform::pistorm),
              (Cards{false, false, true, true, false}));
    EXPECT_EQ(DisplayNetworkRules::cards(UIMode::simple, TargetPlatform::classic), Cards{});
    EXPECT_EQ(DisplayNetworkRules::cards(UIMode::advanced, TargetPlatform::pistorm),
              (Cards{true, true, true, true, true}));
    EXPECT_EQ(DisplayNetworkRules::cards(UIMode::advanced, TargetPlatform::emulator),
              (Cards{true, false, false, false, true}));
}

TEST(BuildSectionRules, DisplayAndNetworkValues) {
    EXPECT_EQ(DisplayNetworkRules::depthText(8), "8-bit");
    EXPECT_EQ(DisplayNetworkRules::scalingText(3), "3x");
    // A slider drops the fraction and never leaves 0 to 100.
    const std::pair<double, int64_t> slider[] = {{49.9, 49}, {0.2, 0},   {100.0, 100},
                                                 {-3, 0},    {250, 100}, {NAN, 0}};
    for (const auto& [position, stored] : slider)
        EXPECT_EQ(DisplayNetworkRules::sliderValue(position), stored) << position;

    BuildConfiguration::Network network;
    // A default network already has a row, just without a file. Comparing the optional with a
    // plain row also fails when there is no row, so this checks both things at once.
    EXPECT_EQ(DisplayNetworkRules::roadshowRow(network),
              (DisplayNetworkRules::RoadshowRow{std::nullopt, false}));
    network.roadshowFullURL = std::filesystem::path("/archives/Roadshow-1.15.lha");
    network.networkStack = NetworkStack::roadshowFull;
    EXPECT_EQ(DisplayNetworkRules::roadshowRow(network)->fileName, "Roadshow-1.15.lha")
        << "the name, not the folder";
    EXPECT_EQ(
        DisplayNetworkRules::networkStackNote(NetworkStack::roadshowFull)->rfind("Roadshow is commercial", 0),
        0u);
    // The archive path set above stays in the configuration. The row disappears because of the
    // stack alone, so a remembered archive does not keep it on screen.
    network.networkStack = NetworkStack::none;
    EXPECT_FALSE(DisplayNetworkRules::roadshowRow(network));
    EXPECT_FALSE(DisplayNetworkRules::networkStackNote(NetworkStack::none));

    std::vector<AmigaPartition> partitions{
        AmigaPartition::make("DH0", "Workbench", 2048, AmigaFileSystem::ffs, true, 0, false),
        AmigaPartition::make("DH1", "Work", 0, AmigaFileSystem::ffs, false, 0, true)};
    // An entry pairs the text shown with the value stored, here "DH1 (Work)" with "DH1". The
    // bootable system partition is a valid target too, which is why two partitions give two
    // entries.
    const auto transfer = TransferTargets::transferTargetEntries(partitions);
    ASSERT_EQ(transfer.size(), 2u);
    EXPECT_EQ(transfer[1], (TransferTargets::Entry{"DH1 (Work)", "DH1"}));
    // Without partitions the list still has the automatic entry, so the picker always has
    // something to show.
    const auto games = TransferTargets::gamesTargetEntries({});
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0], (TransferTargets::Entry{"Automatic (first data partition)", ""}));
}

TEST(BuildSectionRules, MediaTitlesCaptionsAndNotes) {
    using V = AmigaOSVersion;
    // One row per effective AmigaOS version. In simple mode only the presence of the note is
    // checked; advanced mode has a note for every version listed, so its start is compared
    // directly.
    struct Case {
        V effective;
        const char* adfTitle;
        const char* isoTitle;
        bool noteSimple;
        const char* noteAdvancedStart;
    };
    const Case cases[] = {
        {V::v39, "ADF source (not used for OS 3.9)", "Select AmigaOS 3.9 CD ISO (required)", true,
         "OS 3.9 uses the CD ISO plus Boing Bag updates."},
        {V::v3221, "ADF source (or use 3.2 CD ISO below)", "Select AmigaOS 3.2 CD ISO (contains ADFs)", false,
         "The 3.2 CD ISO contains an ADF/ folder"},
        {V::v323, "ADF source (or use 3.2 CD ISO below)", "Select AmigaOS 3.2 CD ISO (contains ADFs)", false,
         "The 3.2 CD ISO contains an ADF/ folder"},
        {V::v314, "ADF source (preferred)", "Select AmigaOS ISO (optional)", false,
         "Preferred source is the ADF folder above."},
        {V::unknown, "ADF source (preferred)", "Select AmigaOS ISO (optional)", false,
         "Preferred source is the ADF folder above."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adfTitle);
        EXPECT_EQ(MediaSectionRules::adfFolderRowTitle(c.effective), c.adfTitle);
        EXPECT_EQ(MediaSectionRules::isoRowTitle(c.effective), c.isoTitle);
        EXPECT_EQ(MediaSectionRules::mediaNote(c.effective, UIMode::simple).has_value(), c.noteSimple);
        EXPECT_EQ(MediaSectionRules::mediaNote(c.effective, UIMode::advanced)->rfind(c.noteAdvancedStart, 0),
                  0u);
    }

    using C = InstallMediaVersionChoice;
    // The arguments are the user's choice, the detected version and the effective one. Automatic
    // reports what was detected. A fixed choice reports the selection and adds the detected
    // version only if that is known and different, as with 3.1.4 found and 3.2 chosen.
    EXPECT_EQ(MediaSectionRules::detectionCaption(C::auto_, V::unknown, V::unknown), "Detected: Unknown");
    EXPECT_EQ(MediaSectionRules::detectionCaption(C::auto_, V::v39, V::v39), "Detected: AmigaOS 3.9");
    EXPECT_EQ(MediaSectionRules::detectionCaption(C::v32, V::unknown, V::v32), "Selected: AmigaOS 3.2");
    EXPECT_EQ(MediaSectionRules::detectionCaption(C::v32, V::v32, V::v32), "Selected: AmigaOS 3.2");
    EXPECT_EQ(MediaSectionRules::detectionCaption(C::v32, V::v314, V::v32),
              "Selected: AmigaOS 3.2 (media detected as AmigaOS 3.1.4)");
    // The button names the last folder of the path alone, so a long path does not end up in its
    // title.
    EXPECT_EQ(MediaSectionRules::useSuggestedFolderTitle("/media/wb/sub"), "Use “sub” instead");

    EXPECT_EQ(MediaSectionRules::blankMediaNote(true).rfind("The boot menu's own partition is FFS", 0), 0u);
    EXPECT_EQ(MediaSectionRules::blankMediaNote(false).rfind("Blank FFS images still need AmigaOS media", 0),
              0u);
    EXPECT_EQ(
        MediaSectionRules::blankPlatformNote(TargetPlatform::pistorm).rfind("PiStorm FAT boot files", 0), 0u);
    // Without media the note names the filesystems the image really has, never PFS3 for FFS.
    const auto ffs = AmigaPartition::make("DH0", "Workbench", 1024, AmigaFileSystem::ffs, true, 0, false);
    const auto pfs3 = AmigaPartition::make("DH1", "Work", 1024, AmigaFileSystem::pfs3, false, 0, true);
    // The wording depends on the mix of filesystems, not on the number of partitions: two FFS
    // partitions credit the ROM's FastFileSystem, two PFS3 partitions name PFS3, and one of each
    // gives a sentence that covers both.
    EXPECT_EQ(
        MediaSectionRules::blankNoMediaNote({ffs, ffs}),
        "No AmigaOS media is required: the Kickstart ROM's FastFileSystem mounts these FFS partitions.");
    EXPECT_EQ(MediaSectionRules::blankNoMediaNote({pfs3, pfs3}),
              "No AmigaOS media is required because the selected Amiga filesystem is PFS3.");
    EXPECT_EQ(
        MediaSectionRules::blankNoMediaNote({ffs, pfs3}),
        "No AmigaOS media is required: PFS3 brings its own handler, and the Kickstart ROM's FastFileSystem "
        "mounts the FFS partitions.");

    // The validation result holds one of three kinds: known, unknown or unreadable media. The
    // label picks its icon by kind, and all three are passed through the same function below.
    const MediaValidationResult known = KnownMedia{{"AmigaOS 3.9 CD", V::v39, MediaInfo::MediaType::iso}};
    auto label = MediaSectionRules::installMediaLabel(known, V::v39);
    EXPECT_EQ(label.icon, MediaSectionRules::InstallMediaLabel::Icon::known);
    EXPECT_EQ(label.summary, "AmigaOS 3.9 CD - verified");
    EXPECT_EQ(label.version, "(AmigaOS 3.9)");
    // The size is 3145733 bytes and reads as 3 MB, so the 5 bytes beyond the last full megabyte
    // are dropped. With an unknown version the label leaves the version out instead of printing a
    // placeholder.
    label =
        MediaSectionRules::installMediaLabel(UnknownMedia{"0123456789abcdef", 3 * 1048576 + 5}, V::unknown);
    EXPECT_EQ(label.icon, MediaSectionRules::InstallMediaLabel::Icon::unknown);
    EXPECT_EQ(label.summary, "Unknown install media (3 MB) - may still work");
    EXPECT_FALSE(label.version);
    EXPECT_EQ(MediaSectionRules::installMediaLabel(UnreadableMedia{"gone"}, V::unknown).icon,
              MediaSectionRules::InstallMediaLabel::Icon::refused);
}

TEST(BuildSectionRules, SanityLineContentsAndMissingLocales) {
    using State = MediaSectionRules::SanityLine::State;
    // The scanner handed to the model returns an empty outcome, so no disk or folder is read. The
    // lists the test needs are put into the model directly.
    OrvaneCore::InstallMediaModel media(
        [](const auto&) { return OrvaneCore::InstallMediaModel::ScanOutcome{}; });
    // The second argument tells whether an ADF folder is chosen. With no folder and an empty list
    // the line waits; the same empty list with a folder is an error, as checked further down.
    EXPECT_EQ(MediaSectionRules::sanityLine(media, false, AmigaOSVersion::v32),
              (MediaSectionRules::SanityLine{
                  State::waiting, "ADF sanity check will run after selecting ADF folder or ISO."}));
    // The version is looked at before the list: 3.9 installs from its ISO, so the line speaks of a
    // skipped scan and not of waiting for one.
    EXPECT_EQ(MediaSectionRules::sanityLine(media, false, AmigaOSVersion::v39).text,
              "ADF scan skipped for AmigaOS 3.9 (ISO-only media).");
    // A chosen folder whose scan found nothing of AmigaOS is said so, not taken for no folder.
    EXPECT_EQ(MediaSectionRules::sanityLine(media, true, AmigaOSVersion::unknown),
              (MediaSectionRules::SanityLine{
                  State::requiredMissing, "ADF sanity check (ADF folder): no AmigaOS install disks found"}));
    EXPECT_FALSE(MediaSectionRules::showsADFContents(UIMode::advanced, media));

    // Twelve found, one optional disk missing: the line stays green, the contents count is orange.
    std::vector<ADFInfo> list;
    // Twelve required disks, six verified by the odd numbers and six merely found by the even
    // ones. Both states count as found, which is why the line below says 12.
    for (int i = 0; i < 12; ++i)
        list.push_back(disk("Disk" + std::to_string(i), ADFCategory::required,
                            i % 2 ? ADFStatus::verified : ADFStatus::found, "0123456789abcdef"));
    list.push_back(disk("Extras", ADFCategory::optional, ADFStatus::missing));
    media.setAdfInfoList(list);
    const auto line = MediaSectionRules::sanityLine(media, true, AmigaOSVersion::v32);
    EXPECT_EQ(line, (MediaSectionRules::SanityLine{State::allRequiredPresent,
                                                   "ADF sanity check (ADF folder): 12 found, 1 missing"}));
    const auto counts = MediaSectionRules::adfCounts(list);
    EXPECT_EQ(counts, (MediaSectionRules::ADFCounts{12, 1, true}));
    EXPECT_EQ(MediaSectionRules::countsText(counts), "12 found, 1 missing");
    EXPECT_TRUE(MediaSectionRules::showsADFContents(UIMode::advanced, media));
    // The same list shows its contents in advanced mode but not in simple mode; above, an empty
    // list shows none even in advanced mode. Both conditions have to hold.
    EXPECT_FALSE(MediaSectionRules::showsADFContents(UIMode::simple, media));
    // The cell shows the first eight characters of the checksum, so 0123456789abcdef becomes
    // 01234567. A disk without one gets a dash, not an empty cell.
    EXPECT_EQ(MediaSectionRules::checksumCell(list[0].md5), "01234567");
    EXPECT_EQ(MediaSectionRules::checksumCell(std::nullopt), "—");

    // One missing required disk is enough to turn the state, while the count takes in optional
    // disks as well: Extras and this one make 2 missing. Without a chosen folder, a list that has
    // entries is put down to the ISO.
    list.push_back(disk("Install3.2", ADFCategory::required, ADFStatus::missing));
    media.setAdfInfoList(list);
    EXPECT_EQ(MediaSectionRules::sanityLine(media, false, AmigaOSVersion::v32),
              (MediaSectionRules::SanityLine{State::requiredMissing,
                                             "ADF sanity check (ISO fallback): 12 found, 2 missing"}));

    EXPECT_FALSE(LocaleAssetsRules::missingLocaleLine(list)) << "no locale disk is missing";
    // FR is added before DE, yet the line names DE first, so the names are sorted. Locale-IT is
    // found and stays out, and the missing Extras and Install3.2 are not locale disks.
    list.push_back(disk("Locale-FR", ADFCategory::locale, ADFStatus::missing));
    list.push_back(disk("Locale-DE", ADFCategory::locale, ADFStatus::missing));
    list.push_back(disk("Locale-IT", ADFCategory::locale, ADFStatus::found));
    EXPECT_EQ(LocaleAssetsRules::missingLocaleLine(list), "Missing locale disks: Locale-DE, Locale-FR");
}

TEST(BuildSectionRules, LocalesUserFilesAndKickstart) {
    using Block = LocaleAssetsRules::LocaleBlock;
    // Simple mode hides the block before the build mode is considered. In advanced mode a blank
    // image gets a note in place of the grid, since it installs no system to localise.
    EXPECT_EQ(LocaleAssetsRules::localeBlock(UIMode::simple, BuildMode::buildBlank), Block::hidden);
    EXPECT_EQ(LocaleAssetsRules::localeBlock(UIMode::advanced, BuildMode::buildBlank), Block::blankNote);
    EXPECT_EQ(LocaleAssetsRules::localeBlock(UIMode::advanced, BuildMode::buildBootable), Block::grid);
    EXPECT_FALSE(LocaleAssetsRules::localeGridEnabled(AmigaOSVersion::v39));
    // The numbers are printed as they come: 11 over 9 is not cut down to the second figure.
    EXPECT_EQ(LocaleAssetsRules::localeCountText(11, 9), "11/9");

    EXPECT_FALSE(LocaleAssetsRules::userFilesNote(false, AmigaOSVersion::v321));
    // The first folder follows from the version, AOS321 for 3.2.1. An unknown version has no such
    // folder and is shown as a question mark, so the note still lists the other two.
    EXPECT_EQ(LocaleAssetsRules::userFilesNote(true, AmigaOSVersion::v321),
              "UserFiles active — files loaded from AOS321/, Install/, Kickstarts/");
    EXPECT_EQ(LocaleAssetsRules::userFilesNote(true, AmigaOSVersion::unknown),
              "UserFiles active — files loaded from ?/, Install/, Kickstarts/");

    EXPECT_FALSE(LocaleAssetsRules::showsKickstartRows(TargetPlatform::emulator));
    EXPECT_EQ(LocaleAssetsRules::kickstartRowTitle(true), "Select Amiga ROM");
    EXPECT_EQ(LocaleAssetsRules::kickstartRowTitle(false), "Select Amiga ROM (optional)");
    // Clearing is offered for the middle pair alone: it takes a first argument of true and a
    // second of false. Swapping the two in a call would still compile, as both are plain booleans.
    EXPECT_FALSE(LocaleAssetsRules::offersKickstartClear(true, true));
    EXPECT_TRUE(LocaleAssetsRules::offersKickstartClear(true, false));
    EXPECT_FALSE(LocaleAssetsRules::offersKickstartClear(false, false));
}

TEST(BuildSectionRules, PackageVisibilitySelectAllAndCounts) {
    // Nine packages in four groups, with the group name first in each pair. The games stand beside
    // ScummVM in one group, which lets the tests hide a whole group by hiding its engine.
    const SoftwareSelection::Groups groups{
        {"Games", {package("scummvm", "Games"), package("bass", "Games"), package("lure", "Games")}},
        {"Input", {package("tankmouse", "Input"), package("hid2ami", "Input"), package("ryswheel", "Input")}},
        {"Libraries", {package("picasso96", "Libraries")}},
        {"Utilities", {package("sysinfo"), package("wbdock")}},
    };
    BuildConfiguration::Hardware classic;
    classic.targetPlatform = TargetPlatform::classic;
    classic.classicAccelerator = ClassicAccelerator::mc68030;
    auto shown =
        SoftwareSelection::shownGroups(groups, SoftwareSelection::excludedPackageIDsForHardware(classic));
    // Stops here if the count is wrong, because the next line indexes the result. Games is dropped
    // once all of its packages are hidden, so Input moves to the front.
    ASSERT_EQ(shown.size(), 3u) << "a 68030 hides ScummVM with its games, and the group goes";
    EXPECT_EQ(shown[0].first, "Input");

    // Default hardware hides none of these, so all four groups come back and 3 + 3 + 1 + 2 gives
    // nine visible packages.
    BuildConfiguration::Hardware pistorm;
    shown = SoftwareSelection::shownGroups(groups, SoftwareSelection::excludedPackageIDsForHardware(pistorm));
    const auto visible = SoftwareSelection::visibleIDs(shown);
    EXPECT_EQ(visible.size(), 9u);
    // Seven of the nine: hid2ami and ryswheel are left out because tankmouse already serves as the
    // wheel driver. The second argument tells whether the user has an own Picasso96 archive; with
    // true the picasso96 package drops out too.
    EXPECT_EQ(
        SoftwareSelection::selectAllSet(visible, false),
        (std::set<std::string>{"bass", "lure", "picasso96", "scummvm", "sysinfo", "tankmouse", "wbdock"}));
    EXPECT_EQ(SoftwareSelection::selectAllSet(visible, true).count("picasso96"), 0u);

    // Everything that selecting all would pick except picasso96, plus hid2ami. The extra driver
    // does not stop the box from reading as on; only a missing package does.
    std::set<std::string> selected{"bass", "lure", "scummvm", "sysinfo", "tankmouse", "wbdock", "hid2ami"};
    EXPECT_FALSE(SoftwareSelection::allPackagesSelected(visible, selected, false)) << "Picasso96 is missing";
    EXPECT_TRUE(SoftwareSelection::allPackagesSelected(visible, selected, true))
        << "the own archive replaces it";
    // An "all of" test over an empty list is true by nature, so the empty case needs its own
    // answer. Without it the box would show as ticked with nothing to tick.
    EXPECT_FALSE(SoftwareSelection::allPackagesSelected({}, selected, true)) << "nothing to select reads off";
    // This id is selected but not visible. The count takes the overlap of both sets, so eight
    // selected ids still read as 7 of 9.
    selected.insert("hidden-elsewhere");
    EXPECT_EQ(SoftwareSelection::selectedCountText(visible, selected), "7/9 selected");
    EXPECT_EQ(SoftwareSelection::groupCount(shown[0].second, selected), (std::pair<int64_t, int64_t>{3, 3}));

    // ScummVM has to be selected for the games to be listed, and it is not listed among them
    // itself: of the three packages in the group, bass and lure remain.
    EXPECT_TRUE(SoftwareSelection::shownGames(shown[0].second, {}).empty()) << "no game list without ScummVM";
    EXPECT_EQ(SoftwareSelection::shownGames(shown[0].second, {"scummvm"}).size(), 2u);
    // Dock items are listed under Utilities, and only with wbdock selected. Here sysinfo alone
    // gives nothing; below, zed and abc come back in sorted order, and the group System stays
    // empty even with wbdock selected.
    EXPECT_TRUE(SoftwareSelection::shownDockItems("Utilities", {"sysinfo"}, {"sysinfo"}).empty());
    EXPECT_EQ(SoftwareSelection::shownDockItems("Utilities", {"wbdock", "zed", "abc"}, {"zed", "abc"}),
              (std::vector<std::string>{"abc", "zed"}));
    EXPECT_TRUE(SoftwareSelection::shownDockItems("System", {"wbdock"}, {"abc"}).empty());
    // An id without a known label is shown as it is, so a package the dock has no name for still
    // gets a readable row.
    EXPECT_EQ(SoftwareSelection::dockItemLabel("no-such-package"), "no-such-package");

    using Key = SoftwareSelection::KeyRow;
    EXPECT_EQ(SoftwareSelection::keyRow("Internet", {"ibrowse"}), Key::ibrowseKey);
    EXPECT_EQ(SoftwareSelection::keyRow("System", {"whdload"}), Key::whdloadKickstarts);
    // The row depends on the group as well as the selected package: whdload brings up its
    // Kickstart row under System but nothing under Internet.
    EXPECT_FALSE(SoftwareSelection::keyRow("Internet", {"whdload"}));
}

TEST(BuildSectionRules, CommunityToolsSets) {
    auto own = package("user-mytool");
    own.name = "My Tool";
    // This flag is what keeps the package out of the community set; its group name plays no part
    // in the setup beyond display.
    own.isUserDefined = true;
    auto mui = package("mui");
    mui.name = "MUI 3.8";
    const SoftwareSelection::Groups groups{
        {"Input", {package("tankmouse", "Input"), package("hid2ami", "Input"), package("ryswheel", "Input")}},
        {"Libraries", {package("picasso96", "Libraries"), mui}},
        {"Utilities", {package("sysinfo"), package("scummvm"), package("ahi")}},
        {"Your packages", {own}},
    };
    BuildConfiguration::Hardware mister;
    mister.targetPlatform = TargetPlatform::emulator;
    mister.emulatorProfile = EmulatorProfile::mister;
    // The last argument lists the packages without install rules. Five are available: ahi and mui
    // lack rules, picasso96 is left to its own checkbox, and tankmouse and sysinfo remain for the
    // switch.
    const auto tools = SoftwareSelection::communityTools(groups, mister, {"ahi", "mui"});
    EXPECT_EQ(tools.available, (std::set<std::string>{"ahi", "mui", "picasso96", "sysinfo", "tankmouse"}))
        << "the MiSTer takes neither the wheel adapters nor ScummVM; the user's own package is no "
           "community package";
    EXPECT_EQ(tools.switchSet, (std::set<std::string>{"sysinfo", "tankmouse"}))
        << "only what the package rules can install";
    EXPECT_EQ(tools.withoutRules, 2);
    // The names follow the order of the groups, so tankmouse from Input comes before sysinfo from
    // Utilities, though the set itself would sort them the other way round.
    EXPECT_EQ(SoftwareSelection::communityToolsNote(tools, "/home/me/.local/share/Orvane/InputFiles"),
              "Installs tankmouse and sysinfo. Another 2 packages need install rules of your own: put a "
              "ListofPackagestoInstall.CSV with rows for them into /home/me/.local/share/Orvane/InputFiles.");
    // The switch is on when its whole set is selected. Packages beyond it, such as picasso96, do
    // not matter, but one of two is not enough.
    EXPECT_TRUE(SoftwareSelection::communityToolsOn(tools, {"sysinfo", "tankmouse", "picasso96"}));
    EXPECT_FALSE(SoftwareSelection::communityToolsOn(tools, {"sysinfo"}));
    EXPECT_FALSE(SoftwareSelection::communityToolsOn({}, {"sysinfo"})) << "an empty switch reads off";
    EXPECT_EQ(SoftwareSelection::communityToolsNote({}, "/x"),
              "The install rules at hand install none of the optional packages.");
}

TEST(BuildSectionRules, OtherSystemRowsSubtitlesAndWarnings) {
    BuildConfiguration c;
    // Four partitions that make three systems: the one being built, Distro.hdf with two partitions
    // outside the boot menu, and a bootable one from a second image.
    c.partitions.amigaPartitions = {
        AmigaPartition::make("SDH0", "Workbench", 2048, AmigaFileSystem::ffs, true, 0, false),
        imported("SDH1", 2048, "/images/Distro.hdf", false),
        imported("SDH2", 2048, "/images/Distro.hdf", false),
        imported("SDH3", 512, "/cards/old card.img", true),
    };
    // The title is trimmed, and the bar and the underscore become spaces, which is why three
    // spaces follow "My old". The cut after 28 characters falls on the space behind "very"; that
    // is dropped as well, leaving 27.
    c.partitions.amigaPartitions[3].menuTitle = "  My old | system_with a very long name indeed ";
    auto rows = OtherSystems::systemRows(c);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].isBuiltSystem);
    EXPECT_EQ(rows[0].title, "Workbench");
    EXPECT_EQ(rows[0].subtitle, "built now, first in the boot menu");
    EXPECT_EQ(rows[1].title, "Distro") << "no partition of it is on the menu: the image's name";
    // 2048 + 2048 MiB is 4096 MiB and is shown as 4 GiB, while the 512 MiB of the next system stay
    // in MiB. The partitions are grouped by image path, so one row stands for both.
    EXPECT_EQ(rows[1].subtitle, "2 partitions, 4 GiB, not in the boot menu");
    EXPECT_EQ(rows[1].imagePath, "/images/Distro.hdf");
    EXPECT_EQ(rows[2].title, "My old   system with a very") << "cleaned and cut to 28 characters";
    EXPECT_EQ(rows[2].subtitle, "1 partition, 512 MiB");

    // Leaving the boot menu changes the subtitle but not the place of the row: the system being
    // built is still listed first.
    c.partitions.amigaPartitions[0].inBootMenu = false;
    rows = OtherSystems::systemRows(c);
    EXPECT_EQ(rows[0].subtitle, "built now, not in the boot menu");
    c.build.mode = BuildMode::buildBlank;
    EXPECT_FALSE(OtherSystems::systemRows(c)[0].isBuiltSystem) << "a blank image installs no system";

    // A hostile profile's sizes do not wrap around.
    std::vector<AmigaPartition> huge{imported("A", std::numeric_limits<int64_t>::max() / 2, "/x.hdf", true),
                                     imported("B", std::numeric_limits<int64_t>::max() / 2, "/x.hdf", true)};
    // The two halves add up to one less than the largest 64-bit value, so the sum alone would
    // still fit. It is reported as out of range all the same, and the partition count is kept.
    EXPECT_EQ(OtherSystems::systemSubtitle(huge, true), "2 partitions, size out of range");
    // A negative size takes the same way out instead of being printed or subtracted from the
    // others.
    huge = {imported("A", -5, "/x.hdf", true)};
    EXPECT_EQ(OtherSystems::systemSubtitle(huge, true), "1 partition, size out of range");

    BuildConfiguration none;
    EXPECT_TRUE(OtherSystems::systemRows(none).empty()) << "the built system is listed only beside others";

    // The lines come back with the one for DH0 before the one for DH1, although they were given
    // the other way round. The device name serves as the key and is not part of the text.
    EXPECT_EQ(OtherSystems::kickstartWarningLines({{"DH1", "second"}, {"DH0", "first"}}),
              (std::vector<std::string>{"first", "second"}));
}
