// The end of a full build with a boot menu: what it hands the installation, the imported systems
// it copies, and a whole PiStorm card built from stand-in install disks, read back with sfdisk,
// fsck.fat, parted, mtools and dd.

#include <gtest/gtest.h>
#include <system_error>

#include "buildkit/bootmenu/MenuReturn.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/nativecore/BootMenuInstaller.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/pipeline/BootMenuCompletion.hpp"
#include "buildkit/tests/BootMenuInstallTesting.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/Picasso96StandIns.hpp"
#include "testing/StagedEmu68BootFiles.hpp"

using namespace BuildKit;
using namespace DiskKit;
using namespace OrvaneTesting;
using namespace NativeCoreTestSupport;
namespace fs = std::filesystem;

namespace {

// Sizes mix two units here: totalBytes counts bytes, while fatMiB and exchangeMiB are already in
// MiB. The full card below is 2200 * 1048576 = 2306867200 bytes.
constexpr int64_t completionMiB = 1048576;

// Stands in for the boot menu: records what the completion asked of it.
class RecordingInstaller : public BootMenuInstaller {
public:
    // One word per recorded step, in call order, so a test can compare the whole sequence.
    // installProblem and plannedWrites leave no mark here.
    std::vector<std::string> calls;
    // Holds the latest request and stays set when a test clears calls. The calls list, not this
    // field, is what proves that a new install took place.
    std::optional<InstallRequest> request;
    std::optional<std::string> configBody;
    bool giveProfiles = false;

    // Returns a single three-byte file. The tests find it again as the one entry of extraFiles,
    // which shows that the result of this step reaches the install request.
    std::vector<BootMenuFile> prepareBootMenuRTG(const BuildSettings&, const BootMenuPlan&, const fs::path&,
                                                 const std::optional<std::string>&, bool, const fs::path&,
                                                 const BuildLog&) override {
        calls.push_back("rtg");
        return {{"Devs/Monitors/VideoCore", {1, 2, 3}}};
    }
    // The profiles returned carry a card version, an alternate version, no RGB2RTG name and no
    // configuration lines. With giveProfiles off the completion sees a card that needs no further
    // Emu68.
    NativeBuildCore::Emu68Install prepareEmu68Install(const BootMenuPlan&, const BuildSettings&,
                                                      const std::optional<std::string>&, bool,
                                                      const fs::path&, const fs::path&,
                                                      const BuildLog&) override {
        calls.push_back("emu68");
        NativeBuildCore::Emu68Install install;
        if (giveProfiles)
            install.profiles = BootMenuPlan::Emu68Profiles{"v1.1", "v1.0.7", std::nullopt, {}};
        return install;
    }
    // Answers with a fixed slot, 4242 and 512, whatever it is given. Those two numbers have no
    // meaning beyond being recognisable when they come back as kickSlot in the install request.
    std::optional<BootMenuPlan::KickSlot>
    installKickstartSlots(const BootMenuPlan&, const fs::path&,
                          const std::optional<BootMenuPlan::Emu68Profiles>&,
                          const std::optional<std::string>& body, const BuildLog&) override {
        calls.push_back("slots");
        configBody = body;
        return BootMenuPlan::KickSlot{4242, 512};
    }
    // Copies the request, because the reference belongs to the caller and may be gone by the time
    // the test looks at it.
    void installBootMenu(const BootMenuPlan&, const fs::path&, const InstallRequest& given,
                         const BuildLog&) override {
        calls.push_back("install");
        request = given;
    }
    // An empty optional reports no obstacle to the install.
    std::optional<std::string> installProblem(const BootMenuPlan&, const fs::path&) override {
        return std::nullopt;
    }
    void plannedWrites(const BootMenuPlan&, const BuildSettings&, BuildWrites&) override {}
};

// Ties the registration to a scope: the constructor registers the recorder and the destructor
// registers nullptr, so a test that stops early at a failed ASSERT does not leave its installer
// behind for the next test in the same process.
class RegisteredInstaller {
public:
    RegisteredInstaller() : installer(std::make_shared<RecordingInstaller>()) {
        registerBootMenuInstaller(installer);
    }
    ~RegisteredInstaller() { registerBootMenuInstaller(nullptr); }
    // Not copyable, since the destructor of a copy would clear the registration while the first
    // object still relies on it.
    RegisteredInstaller(const RegisteredInstaller&) = delete;
    RegisteredInstaller& operator=(const RegisteredInstaller&) = delete;
    std::shared_ptr<RecordingInstaller> installer;
};

// Copies byte for byte, with the length taken from the iterators, so a zero byte in a file does
// not cut the text short.
std::string completionText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// One settings object is carried through three stages: an emulator image, four PiStorm cards, then
// a mapping with a bad name. Later stages build on the changes made by earlier ones, so their
// order matters.
TEST(BootMenuCompletion, WhatTheInstallationIsHandedOnImagesAndCards) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    RegisteredEmu68 emu68;
    RegisteredInstaller registered;
    auto& installer = *registered.installer;

    auto settings = EngineTestSupport::fullSettings(dir.path(), TargetPlatform::emulator);
    settings.partitionArgs =
        partitionArgs({"BOOTMENU:BootMenu:16:Ffs:2048:1:10", "DH0:Workbench:256:Ffs:512:1:0"});
    // This mapping names a host folder and no source partition. It therefore does not count as a
    // system to copy, which is why the log below says 0 partitions.
    PartitionContentMapping folder;
    folder.partitionName = "DH0";
    folder.hostPath = dir.path().string();
    settings.partitionContentMappings = {folder};
    settings.bootMenu = BootMenuPlan{};
    {
        // An emulator image: the menu alone, from the ADFs the build resolved; folders are not copied.
        Logged logged;
        FullBuildContext context(settings, logged.log());
        // Set by hand because no earlier build step runs in this test. The test creates no such
        // folder; it just follows the path into adfDirPath.
        context.effectiveADFDir = dir / "staged-adfs";
        NativeBuildCore::finishBootMenuCard(context);
        EXPECT_EQ(logged.lines, std::vector<std::string>{
                                    "==> [native-engine] Other systems on this image: 0 partitions to copy"});
        EXPECT_EQ(installer.calls, std::vector<std::string>{"install"});
        ASSERT_TRUE(installer.request);
        EXPECT_EQ(installer.request->adfDirPath, (dir / "staged-adfs").string());
        EXPECT_FALSE(installer.request->isPiStormCard);
        EXPECT_FALSE(installer.request->exchangeDevice);
        // Ends the stage of this context before the next context is made from the same settings.
        context.removeStage();
    }

    // A card: the Emu68 side first, the board's config.txt with profiles, the device of the board.
    settings.targetPlatform = TargetPlatform::pistorm;
    // The settings were made for the emulator, so its profile is cleared by hand when the target
    // becomes a card.
    settings.emulatorProfile = std::nullopt;
    settings.fatMiB = 256;
    settings.bootMenu->screenRTG = true;
    struct Case {
        std::string board;
        int64_t exchangeMiB;
        bool profiles;
        std::optional<std::string> device;
    };
    // The device follows the board: pistorm32lite gives brcm-emmc.device, while pistorm16 and an
    // unknown board name both give brcm-sdhc.device. In the last row exchangeMiB is 0, so there is
    // no exchange partition and no device, even though the board is one that has a device above.
    const Case cases[] = {
        {"pistorm32lite", 64, true, "brcm-emmc.device"},
        {"pistorm16", 64, false, "brcm-sdhc.device"},
        {"a board of the future", 64, true, "brcm-sdhc.device"},
        {"pistorm32lite", 0, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // The recorder is shared by all rows, so its list is emptied first; otherwise the second
        // row would compare eight calls with four.
        installer.calls.clear();
        installer.giveProfiles = c.profiles;
        settings.pistormBoard = c.board;
        settings.exchangeMiB = c.exchangeMiB;
        Logged logged;
        FullBuildContext context(settings, logged.log());
        context.effectiveADFDir = dir / "staged-adfs";
        NativeBuildCore::finishBootMenuCard(context);
        // The order follows the data: the slot step takes the profiles from the emu68 step, and
        // the install request carries the files from rtg and the slot from slots. Install has to
        // come last.
        EXPECT_EQ(installer.calls, (std::vector<std::string>{"rtg", "emu68", "slots", "install"})) << c.board;
        // The config.txt text is passed to the slot step just when there are profiles to go with
        // it. Without profiles the argument is an empty optional.
        EXPECT_EQ(installer.configBody.has_value(), c.profiles) << c.board;
        ASSERT_TRUE(installer.request);
        EXPECT_EQ(installer.request->exchangeDevice, c.device) << c.board;
        EXPECT_EQ(installer.request->kickSlot, (BootMenuPlan::KickSlot{4242, 512}));
        EXPECT_EQ(installer.request->extraFiles.size(), 1u);
        EXPECT_TRUE(installer.request->isPiStormCard);
        EXPECT_FALSE(installer.request->videoCoreCard) << "a release card is fetched only for graphics fixes";
        // The card's rescue shell and ENV: come from the same ADFs as its system.
        EXPECT_EQ(installer.request->adfDirPath, (dir / "staged-adfs").string());
        context.removeStage();
    }

    // A mapping must name a partition of the image exactly.
    PartitionContentMapping wrongCase;
    // Differs from DH0 in case alone. Because it also names a source partition, it counts as a
    // system to copy, unlike the folder mapping beside it.
    wrongCase.partitionName = "dh0";
    wrongCase.hostPath = (dir / "other.hdf").string();
    wrongCase.sourcePartitionName = "DH0";
    settings.partitionContentMappings = {folder, wrongCase};
    installer.calls.clear();
    Logged logged;
    FullBuildContext context(settings, logged.log());
    // The build has to stop with a layout error here. The count of 1 partition is logged before
    // the name is checked, and the empty call list shows that no installer step ran before the
    // error.
    EXPECT_EQ(layoutErrorOf([&] { NativeBuildCore::finishBootMenuCard(context); }),
              "content mapping targets unknown partition dh0");
    EXPECT_TRUE(logged.has("==> [native-engine] Other systems on this image: 1 partition to copy"));
    EXPECT_TRUE(installer.calls.empty());
    context.removeStage();
}

// The README's main job on a PiStorm card: the built system and one imported system with its own
// Kickstart on the menu, the rescue shell and an exchange partition. Rows that fetch releases are
// left out (tests have no network) and named.
TEST(BootMenuCompletion, FullCardBuildEndsWithAWorkingMenu) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    RegisteredEmu68 emu68;
    BuildSettings settings = EngineTestSupport::fullSettings(dir.path(), TargetPlatform::pistorm);
    settings.imagePath = (dir / "card.img").string();
    settings.totalBytes = 2200 * completionMiB;
    settings.fatMiB = 256;
    settings.exchangeMiB = 64;
    settings.pistormBoard = "pistorm32lite";
    // Keeps the downloads off; the rows that would need them are swapped out further down.
    settings.downloadPolicy.offline = true;
    writeText(dir / "Kick 3.2.rom", std::string(524288, 'K'));
    settings.kickstartPath = (dir / "Kick 3.2.rom").string();
    const fs::path ownRom = dir / "Kick 3.1.rom";
    // The two ROMs have the same length but different content, so the later comparison with
    // KICK1.ROM cannot pass by picking up the main Kickstart.
    writeFile(ownRom, pseudoRandomBytes(524288, 31));
    writeStandInSet(dir / "adf", StandInBuildInputs::installMedia());
    StandInBuildInputs::writeAssets(dir / "assets");
    BootMenuInstallTesting::menuAssets(dir / "assets");
    writeLha(dir / "Picasso96.lha", picasso96Archive());
    settings.p96IcompArchivePath = (dir / "Picasso96.lha").string();
    settings.partitionArgs =
        partitionArgs({"BOOTMENU:BootMenu:16:Ffs:2048:1:10", "DH0:Workbench:256:Ffs:512:1:20:nomount",
                       "IMG0:System:300:Ffs:512:1:5:nomount", "DH1:Work:remaining:Pfs3:512:0:0"});
    PartitionContentMapping imported;
    // The system sits in DH0 of its own disk image and lands in IMG0 on the card. Both names are
    // needed later: the boot menu lists IMG0 and also keeps DH0 in the PART line.
    imported.partitionName = "IMG0";
    imported.hostPath = BootMenuInstallTesting::importableSystem(dir / "sys.hdf").string();
    imported.sourcePartitionName = "DH0";
    settings.partitionContentMappings = {imported};

    BootMenuPlan plan;
    BootMenuPlan::Entry own;
    own.partitionName = "DH0";
    own.title = "Workbench 3.2";
    own.priority = 20;
    // The built system keeps one name throughout, so all three names are DH0.
    own.members = {{"DH0", "DH0", "DH0", true}};
    BootMenuPlan::Entry other;
    other.partitionName = "IMP0";
    other.title = "Imported 3.1";
    other.priority = 5;
    // Here the three names differ: IMP0 in the plan, IMG0 on the card, DH0 in the source image.
    // The written configuration turns this into PART IMG0 DH0, the start cylinder and BOOT.
    other.members = {{"IMP0", "IMG0", "DH0", true}};
    other.kickstartPath = ownRom.string();
    plan.entries = {own, other};
    // Translates the plan's IMP0 to the card's partition, so the configuration must say SYSTEM
    // IMG0 and not SYSTEM IMP0.
    plan.cardNames = {{"IMP0", "IMG0"}};
    plan.kickstarts = {ownRom.string()};
    plan.rescue = true;
    settings.bootMenu = plan;

    // Filled through a pointer while the build runs, so it is declared before the steps and
    // outlives them. The last loop of the test goes through it.
    std::vector<std::string> reached;
    const std::set<std::string> networkRows{"fat95", "emu68-tools", "emu68-release-videocore-card",
                                            "genet-driver"};
    // Wraps a network row in a LeftOutRow, which takes over the original step; other rows pass
    // through unchanged. The name is read before the step is moved, as the pointer is empty
    // afterwards.
    auto steps = EngineTestSupport::builtRows(&reached, [&](FullBuildStepPtr step) -> FullBuildStepPtr {
        if (networkRows.contains(step->name()))
            return std::make_unique<EngineTestSupport::LeftOutRow>(std::move(step), &reached);
        return step;
    });
    Logged logged;
    fs::path image;
    // Turns an exception into a failure that also prints the build log. FAIL returns from the
    // test, so the code below can rely on image being set.
    try {
        image = FullEmulatorBuildEngine([](const std::vector<std::string>&) {
                }).build(settings, logged.log(), {}, std::move(steps));
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << logged.text();
    }
    EXPECT_EQ(logged.text().find("not built yet"), std::string::npos);
    EXPECT_TRUE(logged.has("==> [native-engine] Other systems on this image: 1 partition to copy"))
        << logged.text();
    // The completion message has to be the very last line, so the boot menu work must log before
    // it.
    EXPECT_EQ(logged.lines.back(), "==> [native-engine] Full build complete: " + image.string());

    const auto mbr = sfdiskTable(image);
    // Three MBR slots are expected: the FAT boot partition, the Amiga partitions in the middle and
    // the FAT exchange partition. Slots 0 and 2 go to fsck.fat; slot 1 is cut out further down for
    // parted.
    ASSERT_EQ(mbr.partitions.size(), 3u);
    for (const size_t slot : {size_t(0), size_t(2)}) {
        const fs::path cut = dir / "fat-slot.img";
        // The slot is copied to a file of its own so that fsck.fat finds the volume at byte 0.
        // With -n it checks without writing. The copy is deleted before the next one is made.
        ddExtract(image, mbr.partitions[slot].start, mbr.partitions[slot].size, cut);
        const auto fsck = runTool({"fsck.fat", "-n", cut.string()}, "dosfstools");
        EXPECT_EQ(fsck.exitCode, 0) << slot << ": " << fsck.out << fsck.err;
        fs::remove(cut);
    }
    // mtools takes a byte offset after @@, whereas sfdisk counts 512-byte sectors: a start of 2048
    // would become 1048576.
    const std::string fat = image.string() + "@@" + std::to_string(mbr.partitions[0].start * 512);
    const auto configTxt = runTool({"mtype", "-i", fat, "::config.txt"}, "mtools");
    // The closing [all] ends any model filter opened higher up, so the two lines after it hold for
    // every Pi model.
    EXPECT_TRUE(configTxt.out.ends_with("[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n"))
        << configTxt.out;
    const auto slot = runTool({"mtype", "-i", fat, "::kickstart.cfg"}, "mtools");
    // The slot file has a fixed length, padded with # signs: 19 bytes for the initramfs line, 44
    // for the padding and 1 for the newline make 64. The same 64 appears in the KICKSLOT line and
    // in the dd comparison.
    EXPECT_EQ(slot.out, "initramfs kick.rom\n" + std::string(44, '#') + "\n");
    EXPECT_EQ(FAT32Volume(BlockDevice::open(image, 512, true), 0).readFile("KICK1.ROM"), readFile(ownRom));

    const fs::path slice = dir / "slice.img";
    ddExtract(image, mbr.partitions[1].start, mbr.partitions[1].size, slice);
    // Stays -1 if parted lists no IMG0. The expected PART line would then hold -1 and the search
    // in the configuration would fail. Otherwise parted's start is divided by 1008, so a start of
    // 100800 gives cylinder 100.
    int64_t img0Cylinder = -1;
    for (const auto& p : partedTable(slice).partitions)
        if (p.name == "IMG0")
            img0Cylinder = p.start / 1008;
    fs::remove(slice);
    const std::string config =
        completionText(openAmigaVolume(image, "BOOTMENU", std::nullopt, true)->readFile("S/Kestrand.cfg"));
    const auto at = config.find("\nKICKSLOT ");
    ASSERT_NE(at, std::string::npos) << config;
    // The search text is 10 characters long with its newline and space, so the number begins at at
    // + 10, and stoll stops at the space after it. The block depends on where the FAT placed the
    // file, so it is read here and checked against the disk below.
    const int64_t block = std::stoll(config.substr(at + 10));
    // Searched as one unbroken text, which fixes the order of the lines as well as their content.
    // KICK and PART must directly follow the system they belong to.
    EXPECT_NE(config.find("MENU BOOTMENU 10\nTIMEOUT 10\nRESCUE\nKICKSLOT " + std::to_string(block) +
                          " 64 kick.rom\n"
                          "SYSTEM DH0 20 \"Workbench 3.2\"\n"
                          "SYSTEM IMG0 5 \"Imported 3.1\"\nKICK KICK1.ROM\nPART IMG0 DH0 " +
                          std::to_string(img0Cylinder) + " BOOT\n"),
              std::string::npos)
        << config;
    // Reads the block by its absolute number on the card, without going through the FAT. If its
    // first 64 bytes equal kickstart.cfg, the number in KICKSLOT really points at that file's
    // data.
    const auto dd = runTool(
        {"dd", "if=" + image.string(), "bs=512", "skip=" + std::to_string(block), "count=1", "status=none"},
        "coreutils");
    EXPECT_EQ(dd.out.substr(0, 64), slot.out);

    // Both systems come back to the menu; the imported one mounts the exchange partition.
    const auto imported0 = BootMenuSystemTesting::systemFile(image, "IMG0", "S/Startup-Sequence");
    ASSERT_TRUE(imported0);
    EXPECT_NE(imported0->find(BootMenuPlan::resetBlock()), std::string::npos) << *imported0;
    EXPECT_EQ(BootMenuSystemTesting::systemFile(image, "IMG0", "Devs/DOSDrivers/EXCHANGE"),
              NativeBuildCore::exchangeDriverText("brcm-emmc.device"));
    const auto ownUser = BootMenuSystemTesting::systemFile(image, "DH0", "S/User-Startup");
    const auto ownStartup = BootMenuSystemTesting::systemFile(image, "DH0", "S/Startup-Sequence");
    // The marker may sit in either startup file. Testing each optional first keeps a file that
    // does not exist from being read through an empty optional.
    EXPECT_TRUE((ownUser && ownUser->find(BootMenuPlan::resetMarker) != std::string::npos) ||
                (ownStartup && ownStartup->find(BootMenuPlan::resetMarker) != std::string::npos));

    // Only rows that fetch releases, or rows of other areas not built yet, were left out.
    for (const auto& row : reached)
        EXPECT_TRUE(networkRows.contains(row) || row.starts_with("usb-")) << row;
}

// A menu entry with the PiStorm graphics fixes asks for the release's VideoCore.card. A card the
// release does not give is done without; a disk that fails while it is fetched ends the card's
// build before the menu is written, as the fault it is.
TEST(BootMenuCompletion, TheReleaseCardIsDoneWithoutOnlyWhenItCannotBeHad) {
    TempDir dir;
    StagedEmu68BootFiles emu68;
    // Passed straight to installBootMenuOnCard, so no registration is needed in this test.
    RecordingInstaller installer;
    auto settings = EngineTestSupport::fullSettings(dir.path(), TargetPlatform::pistorm);
    BootMenuPlan plan;
    BootMenuPlan::Entry entry;
    entry.partitionName = "DH0";
    // This adjustment is what makes the build want the card from the release. screenRTG is not set
    // in this plan, and the call lists below accordingly hold no rtg.
    entry.adjustments = {SystemAdjustment::pistormGraphics};
    plan.entries = {entry};
    const BootMenuCardFacts card{"v1.1", true, dir / "stage", std::nullopt};
    const BuildLog quiet = [](const std::string&) {};

    // First run: the staged files give no card. The install still happens, with videoCoreCard
    // unset in its request.
    installBootMenuOnCard(installer, emu68, settings, plan, dir / "card.img", card, quiet);
    EXPECT_EQ(installer.calls, (std::vector<std::string>{"emu68", "slots", "install"}));
    ASSERT_TRUE(installer.request);
    EXPECT_FALSE(installer.request->videoCoreCard);

    installer.calls.clear();
    // Second run: fetching the card now throws EIO, the system's input/output error, which must
    // not be mistaken for a card that the release lacks.
    emu68.videoCoreCardFailure = [] {
        throw std::system_error(EIO, std::generic_category(), "VideoCore.card");
    };
    try {
        installBootMenuOnCard(installer, emu68, settings, plan, dir / "card.img", card, quiet);
        // ADD_FAILURE records the failure and carries on, so the call list after the catch block
        // is still checked.
        ADD_FAILURE() << "a disk that failed under the release's card was taken for a card not given";
    } catch (const std::system_error& error) {
        EXPECT_TRUE(isDiskFault(error)) << error.what();
    }
    // The error comes after the slot step and before the install, so install is absent from the
    // list.
    EXPECT_EQ(installer.calls, (std::vector<std::string>{"emu68", "slots"}));
}
