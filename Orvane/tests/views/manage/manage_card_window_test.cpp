// The software manager window with real cards: loop devices listed by the disk list, picked in the
// card picker and opened through the real unmount and raw open. The card is a PiStorm card with
// Emu68 1.0.5 and a boot menu whose Kickstart choice another tool has moved; a newer Emu68 waits on
// a loopback release host.

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Orvane/core/browser/SystemDeviceAccess.hpp"
#include "Orvane/core/desktop/LsblkDiskService.hpp"
#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/core/inputs/AssetsBootstrapper.hpp"
#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "Orvane/tests/support/LoopCards.hpp"
#include "Orvane/tests/support/ScriptedDialogs.hpp"
#include "Orvane/views/manage/ManageSoftwareWindow.hpp"
#include "buildkit/tests/BootMenuCard.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace ManageTesting;
using Orvane::ManageSoftwareWindow;
using OrvaneTesting::saveScreenshot;
using OrvaneTesting::spinUntil;

namespace {

// A boot-menu card as a build leaves it, with Emu68 1.0.5 for the PiStorm32-lite; then
// kickstart.cfg is rewritten by another tool and lands on another block.
fs::path pistormCard(const fs::path& folder) {
    int64_t block = 0;
    // The kernel line names the file copied in below. The card's own Kickstart and the include are
    // both present, so the moved kickstart.cfg is the problem this card is built to show.
    const auto image = BootMenuCard::makeWithKickstartSlot(
        folder, "kernel=Emu68-pistorm32lite\narm_64bit=1\n[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n",
        block, "DH0:DOS3:6:boot:0");
    // The version inside these bytes is what the window later reads back as "Emu68 v1.0.5".
    OrvaneTesting::writeFile(folder / "Emu68-pistorm32lite",
                             Emu68TestSupport::kernelBytes("1.0.5", 1500, 11));
    OrvaneTesting::writeText(folder / "cmdline.txt", "vc4.mem=16 sd.low_speed\n");
    BootMenuCard::mcopy(image, folder / "Emu68-pistorm32lite", "Emu68-pistorm32lite");
    BootMenuCard::mcopy(image, folder / "cmdline.txt", "cmdline.txt");
    // The filler takes up free space before kickstart.cfg is written again, which pushes the new
    // copy to another place. Without it the file could land where it was, and the bar would have
    // no move to report.
    OrvaneTesting::writeText(folder / "filler", std::string(3000, 'f'));
    BootMenuCard::mcopy(image, folder / "filler", "FILLER.TXT");
    // The file goes back with the bytes just read from the image, so its position changes and its
    // contents do not.
    OrvaneTesting::writeText(folder / "slot", BootMenuCard::mtype(image, "kickstart.cfg"));
    BootMenuCard::mcopy(image, folder / "slot", "kickstart.cfg");
    return image;
}

} // namespace

TEST(ManageCardWindowView, ACardPickedInThePickerShowsItsEmu68AndItsBootMenu) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::ScopedEnvironment loopCards("ORVANE_ADMIT_LOOP_DEVICES", "1");
    ManageWorld world;
    // The override is static and outlives the test's objects, which is why the last line of the
    // test takes it back.
    OrvaneCore::AssetsBootstrapper::overrideResourcesRoot(world.temp / "no-resources");
    Emu68TestSupport::ReleaseHost host;
    // The list and the single document name the same release, and the files published next carry
    // the same tag, so the offered update is v1.0.5 to v1.1.2.
    host.releaseDocuments(R"([{"tag_name": "v1.1.2", "prerelease": false}])",
                          R"({"tag_name": "v1.1.2", "prerelease": false})");
    host.publishV11("v1.1.2", "1.1.2");
    // Both devices are declared after world, so they are destroyed before it and its temp folder,
    // where their image files lie.
    OrvaneTesting::LoopDevice card(pistormCard(world.temp / "card"));
    // A 64 MiB image without content. It gives the picker a second entry, so the test has to find
    // its card by id rather than take the first one.
    OrvaneTesting::LoopDevice other(world.temp.sparseImage("other.img", 64 << 20));
    world.repository.packages = {recipeEntry("tool", "1.0")};
    world.publish();
    // Set before environment() is called, so that the environment is made with the real device
    // access in place.
    world.devices = Orvane::systemBrowserDeviceAccess();
    auto env = world.environment();
    auto disks = std::make_shared<Orvane::LsblkDiskService>(OrvaneTesting::hangLimit(), true);
    env.diskService = disks;
    env.policy.admitLoopDevices = true;
    // Only this test's two cards: the machine may have other loop devices of other tests.
    const std::string cardID = AppCoreTestSupport::listedCard(card).id;
    const std::string otherID = AppCoreTestSupport::listedCard(other).id;
    auto dialogs = std::make_shared<AppCoreTestSupport::ScriptedDialogs>();
    // The lambda holds the disk service and both ids by value, so it stays usable for as long as
    // the window keeps it. It runs the real listing and drops every disk that is not one of the
    // two cards.
    ManageSoftwareWindow::Dependencies dependencies{env, dialogs, [disks, cardID, otherID] {
                                                        std::vector<Orvane::Disk> ours;
                                                        for (auto& disk :
                                                             Orvane::DeviceAccess::listExternalDisks(*disks))
                                                            if (disk.id == cardID || disk.id == otherID)
                                                                ours.push_back(disk);
                                                        return ours;
                                                    }};
    {
        // The inner block ends the window's life before the resources root is reset and before the
        // host, the devices and the world go.
        ManageSoftwareWindow window(std::move(dependencies));
        window.resize(760, 540);
        window.show();

        // The listing runs in the background: right after the trigger the picker exists but still
        // shows that it is looking.
        window.openCardAction()->trigger();
        ASSERT_TRUE(window.cardPicker());
        Orvane::CardPickerSheet& picker = *window.cardPicker();
        EXPECT_TRUE(picker.findChild<QWidget*>("lookingForCards")->isVisibleTo(&picker));
        // disks() is empty until the listing ends. This has to be an ASSERT, because the loop
        // below dereferences the value.
        ASSERT_TRUE(spinUntil([&] { return picker.disks().has_value(); }, std::chrono::minutes(1)));
        QApplication::processEvents();
        EXPECT_FALSE(picker.findChild<QWidget*>("lookingForCards")->isVisibleTo(&picker));
        EXPECT_FALSE(picker.findChild<QWidget*>("noCardFound")->isVisibleTo(&picker));
        const auto buttons = picker.cardButtons();
        ASSERT_EQ(buttons.size(), 2u);
        QPushButton* ours = nullptr;
        // Button i belongs to disk i, and its text must end in that disk's id in brackets, which
        // ties what the user reads to what a click opens.
        for (size_t i = 0; i < buttons.size(); ++i) {
            const auto& disk = (*picker.disks())[i];
            EXPECT_TRUE(buttons[i]->text().endsWith(QString::fromStdString(" (" + disk.id + ")")))
                << buttons[i]->text().toStdString();
            if (disk.id == cardID)
                ours = buttons[i];
        }
        ASSERT_TRUE(ours);
        picker.adjustSize();
        EXPECT_TRUE(saveScreenshot(picker, "manage-card-picker"));

        // The click closes the picker, so picker, buttons and ours must not be used from here on.
        ours->click();
        EXPECT_FALSE(window.cardPicker()) << "the picker closes before the card is opened";
        // Unmounting, the raw open and the reading of the card all run after the click; the bars
        // are checked once the model is at rest.
        ASSERT_TRUE(settle(window.model(), std::chrono::minutes(3)));
        ASSERT_FALSE(window.model().lastError()) << *window.model().lastError();
        QApplication::processEvents();
        // The card counts as managed while it is open, and the end of the test checks that this
        // claim is given up.
        EXPECT_EQ(world.activity.managedDeviceID(), cardID);
        EXPECT_EQ(window.findChild<QLabel*>("targetSymbol")->property("symbol").toString(), "sdcard");

        ASSERT_TRUE(window.emu68Bar());
        // The card does not record its board: the bar asks for it.
        EXPECT_EQ(window.emu68Bar()->findChild<QLabel*>("emu68Title")->text(),
                  "Emu68 v1.0.5 · board unknown");
        // The window is really shown here, so plain isVisible() serves, and it also proves that
        // the bar around the widget is visible.
        EXPECT_TRUE(window.emu68Bar()->findChild<QWidget*>("emu68Board")->isVisible());
        // Just the end is compared: going from 1.0.5 to 1.1.2 changes the format, hence the remark
        // about Emu68 1.1.
        EXPECT_TRUE(window.emu68Bar()
                        ->findChild<QLabel*>("emu68Subtitle")
                        ->text()
                        .endsWith("v1.1.2 available — moves this image to Emu68 1.1"));
        auto* update = window.emu68Bar()->findChild<QPushButton*>("emu68Update");
        EXPECT_TRUE(update->isVisible());
        EXPECT_EQ(update->text(), "Update to v1.1.2…");
        ASSERT_TRUE(window.bootMenuBar());
        EXPECT_TRUE(window.bootMenuBar()
                        ->findChild<QLabel*>("bootMenuText")
                        ->text()
                        .contains("kickstart.cfg has moved"));
        EXPECT_TRUE(window.bootMenuBar()->findChild<QPushButton*>("bootMenuRepair")->isVisible());
        EXPECT_TRUE(saveScreenshot(window, "manage-card"));

        // Closing starts the flush and does not wait for it. The device id may be checked only
        // after settle, since the card stays claimed until its data is written.
        window.close();
        ASSERT_TRUE(settle(window.model(), std::chrono::minutes(2)));
        EXPECT_FALSE(world.activity.managedDeviceID()) << "released once flushed";
    }
    // Gives later tests in the same process the normal resources root again.
    OrvaneCore::AssetsBootstrapper::overrideResourcesRoot(std::nullopt);
}
