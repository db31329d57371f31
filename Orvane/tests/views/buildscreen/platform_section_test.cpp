// The platform and hardware section and its emulator block, driven through their controls.

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace SectionTesting;
using MainWindowTesting::shown;

// One window goes through a chain of picks here, and each step starts from the state the step
// before it left, so the order of the blocks matters. Controls are found by object name and
// driven. The results are then read both from the view model's sections and from the widgets,
// which catches a stored value that changes without its control following, and the reverse.
TEST(BuildSections, ClassicHardwareFollowUps) {
    Harness h;
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::classic;
        c.hardware.classicMachine = ClassicMachine::a1200;
        // The stack has to start as none, or the later A314 pick could not show that the card
        // itself brings one in.
        c.network.networkStack = NetworkStack::none;
        // The first three entries are expected to go with the 68030, while "sysinfo" must stay, so
        // a change that merely emptied the whole set would fail too.
        c.packages.selectedPackageIDs = {"scummvm", "bass", "lure", "sysinfo"};
        c.hardware.classicAccelerator = ClassicAccelerator::mc68060;
    });
    auto* rtg = widget<ChoiceBox>(h, "rtgCardPicker");
    ASSERT_TRUE(rtg);
    EXPECT_EQ(rtg->count(), 18);
    ASSERT_TRUE(pick(rtg, "P-Vision"));
    EXPECT_EQ(h.vm().sectionHardware().classicRTGCard, ClassicRTGCard::pVision);
    EXPECT_EQ(h.vm().sectionScreen().wbColorDepth, 16) << "the P-Vision's own depth";

    // A500: the P-Vision does not fit, the card goes, the screen follows; the normalisation that
    // follows the machine finds nothing more to write.
    QSignalSpy screenWrites(&h.vm(), &MainViewModel::sectionScreenChanged);
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "machinePicker"), "Amiga 500"));
    EXPECT_EQ(h.vm().sectionHardware().classicRTGCard, ClassicRTGCard::none);
    // The count falls from 18 to 17, exactly the P-Vision entry. The pointer fetched before the
    // machine change is still used here, so the box must be refilled in place and not replaced by
    // a new widget.
    EXPECT_EQ(rtg->count(), 17);
    EXPECT_EQ(rtg->findText("P-Vision"), -1);
    EXPECT_EQ(rtg->currentText(), "None (Native Chipset)");
    EXPECT_EQ(h.vm().sectionScreen().selectedScreenModeID, "pal-hires-lace");
    EXPECT_EQ(h.vm().sectionScreen().wbColorDepth, 4);
    // The spy was made after the P-Vision pick, so the jump to depth 16 is not counted. Losing the
    // card changes both the mode and the depth (16 to 4), and both must arrive in this single
    // signal.
    EXPECT_EQ(screenWrites.count(), 1) << "no second screen write";

    // The A314 brings a stack when there is none.
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "networkCardPicker"), "Clockport Pi Interface (A314)"));
    EXPECT_EQ(h.vm().sectionNetwork().networkStack, NetworkStack::roadshowDemo);

    // A 68030 drops ScummVM and its games; going back does not bring them again.
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "acceleratorPicker"), "Generic 68030 Accelerator"));
    EXPECT_EQ(h.vm().sectionPackages().selectedPackageIDs, (std::set<std::string>{"sysinfo"}));
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "acceleratorPicker"), "Generic 68060 Accelerator"));
    // The 68060 would allow ScummVM again, but the set stays at "sysinfo": the earlier drop
    // changed the stored selection and did not just hide entries.
    EXPECT_EQ(h.vm().sectionPackages().selectedPackageIDs, (std::set<std::string>{"sysinfo"}));

    // The Vampire note and the USB driver row.
    EXPECT_FALSE(shown(widget<QLabel>(h, "vampireNote")));
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "networkCardPicker"), "Apollo V4Net (Vampire V4 Ethernet)"));
    EXPECT_TRUE(shown(widget<QLabel>(h, "vampireNote")));
    auto* driver = widget<FilePickerRow>(h, "usbDriverRow");
    EXPECT_FALSE(shown(driver));
    EXPECT_FALSE(shown(widget<QWidget>(h, "usbStackNote")));
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "usbCardPicker"), "Other (supply driver)…"));
    EXPECT_TRUE(shown(driver));
    EXPECT_TRUE(driver->valueBox()->showsPlaceholder());
    EXPECT_FALSE(driver->clearButton()->isEnabled());
    driver->chooseButton()->click();
    // The size is asserted first because front() on an empty vector is undefined. A failed ASSERT
    // leaves the test before the next two lines run.
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    EXPECT_EQ(h.dialogs->shown.front().open->nameFilter, "*.lha *.lzh *.adf");
    EXPECT_EQ(h.dialogs->shown.front().open->title, "Select USB host-controller driver archive");
    h.dialogs->answer(h.user.dir / "Triton.lha");
    settle();
    EXPECT_EQ(h.vm().sectionHardware().usbDriverArchiveURL, h.user.dir / "Triton.lha");
    EXPECT_TRUE(driver->clearButton()->isEnabled());
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "usbCardPicker"), "None"));
    EXPECT_FALSE(shown(driver));
    // Picking "None" hides the row but must leave the stored path alone, so hiding and clearing
    // have to stay separate actions.
    EXPECT_EQ(h.vm().sectionHardware().usbDriverArchiveURL, h.user.dir / "Triton.lha") << "kept while hidden";
}

TEST(BuildSections, EmulatorBlock) {
    Harness h;
    showWith(h, UIMode::simple, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        // The CPU is stored while the PiStorm is the target. It has to survive the switch to the
        // emulators and the MiSTer, which shows no CPU row, until the UAE profile displays it.
        c.hardware.emulatorCPU = EmulatorCPU::mc68040;
        c.screen.wbColorDepth = 4;
        c.packages.selectedPackageIDs = {"hid2ami", "sysinfo", "scummvm"};
    });
    EXPECT_FALSE(shown(widget<QLabel>(h, "platformDescription")));
    EXPECT_FALSE(shown(widget<QWidget>(h, "emulatorBlock")));
    ASSERT_TRUE(choose(widget<SegmentedControl>(h, "targetPlatform"), "Emulators"));
    EXPECT_EQ(h.vm().targetPlatform(), TargetPlatform::emulator);
    // No emulator profile is seeded, so the checks from here to the next pick rely on the MiSTer
    // being in force once "Emulators" is chosen.
    EXPECT_EQ(h.vm().sectionPackages().selectedPackageIDs, (std::set<std::string>{"sysinfo"}))
        << "the MiSTer takes neither the wheel adapter nor ScummVM";
    EXPECT_TRUE(shown(widget<QWidget>(h, "emulatorBlock")));
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins with"
    // and anything else gives npos. The rest of the description may change freely.
    EXPECT_EQ(widget<QLabel>(h, "platformDescription")->text().toStdString().rfind("MiSTer Minimig:", 0), 0u);
    EXPECT_FALSE(shown(widget<QWidget>(h, "emulatorCPURow"))) << "the MiSTer has no CPU choice";
    auto* rtg = widget<QCheckBox>(h, "emulatorRTG");
    EXPECT_EQ(rtg->text(), "Enable MiSTer RTG");

    ASSERT_TRUE(choose(widget<SegmentedControl>(h, "emulatorProfile"), "UAE (FS-UAE / WinUAE / vAmiga)"));
    EXPECT_EQ(h.vm().sectionHardware().emulatorProfile, EmulatorProfile::uae);
    EXPECT_EQ(widget<QLabel>(h, "platformDescription")->text().toStdString().rfind("UAE: Creates HDF", 0),
              0u);
    EXPECT_TRUE(shown(widget<QWidget>(h, "emulatorCPURow")));
    // selected() gives a segment's position, so reordering the CPU choices would break this check
    // even with the right CPU stored.
    EXPECT_EQ(widget<SegmentedControl>(h, "emulatorCPU")->selected(), 2) << "the stored 68040 comes back";
    EXPECT_EQ(rtg->text(), "Enable RTG (uaegfx / Picasso96)");
    rtg->click();
    settle();
    EXPECT_TRUE(h.vm().emulatorEnableRTG());
    // The depth was seeded as 4 and no screen control is touched, so the 8 can come only from
    // switching RTG on.
    EXPECT_EQ(h.vm().wbColorDepth(), 8) << "4 colours become 8 with RTG";
    ASSERT_TRUE(choose(widget<SegmentedControl>(h, "emulatorCPU"), "68060"));
    EXPECT_EQ(h.vm().sectionHardware().emulatorCPU, EmulatorCPU::mc68060);
    EXPECT_TRUE(shown(widget<QWidget>(h, "emulatorNetworkingNote")))
        << "the bsdsocket note, whatever the stack";
    EXPECT_FALSE(shown(widget<QWidget>(h, "wifiRows"))) << "no Wi-Fi off the PiStorm";
}
