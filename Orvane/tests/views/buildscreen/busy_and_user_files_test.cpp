// What the sections let the user change while a build runs, and while the user-files folder
// supplies the media.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Orvane/tests/support/InstallMediaStandIns.hpp"
#include "Orvane/tests/support/WaitingEngine.hpp"
#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/views/main/BuildSummaryView.hpp"
#include "Orvane/views/main/ContentView.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace SectionTesting;
using MainWindowTesting::shown;
namespace fs = std::filesystem;

namespace {

const fs::path blankProfile = fs::path(ORVANE_PROFILES_DIR) / "blank-emulator.json";

// A control found by name: a widget of its own, or the choose button of a file picker row.
QWidget* control(const Harness& h, const std::string& name) {
    // "usbDriverRow.choose" is split at the first dot into the row `usbDriverRow` and the child
    // `choose` inside it. The row is needed because every picker row calls its buttons by the same
    // names. A missing row gives null, as a missing child does.
    const auto dot = name.find('.');
    if (dot == std::string::npos)
        return h.find<QWidget>(name.c_str());
    auto* row = h.find<QWidget>(name.substr(0, dot).c_str());
    return row ? row->findChild<QWidget*>(QString::fromStdString(name.substr(dot + 1))) : nullptr;
}

// `ASSERT_NE` leaves only this function, which is why it returns void: the entries after a missing
// control are skipped, but the calling test goes on. Being on screen is checked separately, so
// that a hidden control cannot pass as a disabled one.
void expectEnabled(const Harness& h, const std::vector<std::pair<std::string, bool>>& table) {
    for (const auto& [name, enabled] : table) {
        QWidget* found = control(h, name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_TRUE(shown(found)) << name << " is not on screen";
        EXPECT_EQ(found->isEnabled(), enabled) << name;
    }
}

// The image source makes this a partition taken over from an existing disk image. Only the
// configuration is looked at here, so no file is created at the path.
AmigaPartition importedSystem(const std::string& name, const std::string& image) {
    AmigaPartition p = AmigaPartition::make(name, name, 1024, AmigaFileSystem::ffs, true, 0, false);
    p.imageSource = PartitionImageSource::make(image, name, name, 0x444F5303, 1, 1);
    return p;
}

} // namespace

TEST(BuildSections, WhatStaysUsableWhileBuilding) {
    Harness h;
    OrvaneTesting::TempDir disks;
    // The disks lie in `outer/sub`, while `outer` is the folder chosen later. The scan can then
    // suggest the subfolder, which the "useSuggestedFolder" row needs.
    OrvaneTesting::makeStandInADF(disks / "outer" / "sub" / "Workbench3.2.adf", "Workbench3.2");
    OrvaneTesting::makeStandInADF(disks / "outer" / "sub" / "Install3.2.adf", "Install3.2");
    // Stands in for the real build and keeps running until it is cancelled, so the screen can be
    // examined during a build for as long as needed.
    auto engine = std::make_shared<AppCoreTestSupport::WaitingEngine>();
    BuildScreenSettings::setUIMode(*h.user.defaults, UIMode::advanced);
    h.show();
    // The import buttons are only examined and never pressed, so the handlers need not do
    // anything.
    PartitionImports imports;
    imports.importFromImage = [](const fs::path&, const std::optional<Uuid>&) {};
    imports.importFromCard = [](const std::optional<Uuid>&) {};
    h.window->model().context().setPartitionImports(imports);
    h.vm().setBuildEngines({engine});
    h.window->model().loadProfile(blankProfile);
    // The result is to go into the user's temporary directory. The profile is loaded first, and
    // the output is then set on top of it.
    h.vm().editConfiguration(
        [&](BuildConfiguration& c) { c.output.builtImageURL = h.user.dir / "blank.hdf"; });
    settle();
    auto* build = widget<QPushButton>(h, "build");
    ASSERT_TRUE(build->isEnabled()) << h.vm().missingInputsMessage(h.vm().missingInputs());
    // Building takes two steps: this click brings up the summary, and the button in the summary
    // starts the engine. Both are waited for, since neither has to happen within the click.
    build->click();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return h.content().buildSummary() != nullptr; }))
        << h.vm().buildError().value_or("");
    h.content().buildSummary()->buildButton()->click();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return engine->started.load(); }));

    // While it runs, the screen shows a bootable classic build with every row there is.
    h.vm().setBuildMode(BuildMode::buildBootable);
    h.vm().setTargetPlatform(TargetPlatform::classic);
    h.vm().setOutputNameIsAuto(false);
    // The choices are made for the rows they bring up, such as the custom USB card for its driver
    // row. `expectEnabled` also fails on a row that is not on screen, so dropping a choice here
    // can break the table below.
    h.vm().editConfiguration([&](BuildConfiguration& c) {
        c.hardware.classicUSBCard = ClassicUSBCard::custom;
        c.media.adfFolderOverrideURL = disks / "outer";
        c.media.installMediaVersionChoice = InstallMediaVersionChoice::v32;
        c.transfer.whdGamesFolderURL = h.user.dir.path();
        c.packages.selectedPackageIDs = {"imp3", "whdload"};
        c.packages.imp3RegFileURL = h.user.dir / "imp3.reg";
        c.options.bootManagerEnabled = true;
        c.partitions.amigaPartitions.push_back(importedSystem("DH5", "/images/Distro.hdf"));
    });
    h.vm().rescanInstallMedia();
    // The scan finishes later, and the row with the suggestion can be checked only once there is
    // one.
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return h.vm().media().subfolderSuggestionURL().has_value(); }));
    settle();
    // Only closed groups are clicked, because a click on an open one would close it and hide its
    // rows.
    for (auto* group : h.window->findChildren<QWidget*>()) // open the software groups
        if (group->objectName().startsWith("group-"))
            if (auto* toggle = group->findChild<QAbstractButton*>("disclosure");
                toggle && !toggle->isChecked())
                toggle->click();
    settle();
    // If the build had ended unnoticed, the table would be compared with the idle screen.
    ASSERT_TRUE(h.vm().buildController().isBuilding());
    // False means locked for the length of the build. Neighbouring rows can differ: the USB card
    // can still be picked but not its driver file, and the `imp3` file can be changed but not its
    // code.
    expectEnabled(h, {
                         {"targetPlatform", false},
                         {"machinePicker", true},
                         {"acceleratorPicker", true},
                         {"rtgCardPicker", true},
                         {"networkCardPicker", true},
                         {"usbCardPicker", true},
                         {"usbDriverRow.choose", false},
                         {"osVersionPicker", false},
                         {"checkMedia", false},
                         {"useSuggestedFolder", true},
                         {"adfFolderRow.choose", false},
                         {"adfFolderRow.clear", false},
                         {"isoRow.choose", false},
                         {"kickstartRow.choose", false},
                         {"outputImageRow.choose", false},
                         {"useAutomaticName", false},
                         {"picasso96ArchiveRow.choose", false},
                         {"roadshowRow.choose", false},
                         {"transferFolderRow.choose", false},
                         {"transferTargetPicker", false},
                         {"gamesTargetPicker", false},
                         {"drawerName", true},
                         {"whdloadKickstartsRow.choose", false},
                         {"imp3Code", false},
                         {"imp3File", true},
                         {"imp3Clear", true},
                         {"addSystemFromImage", true},
                         {"addSystemFromCard", true},
                         {"fitImageToPartitions", true},
                     });

    // The emulator block: profile and CPU wait, RTG does not.
    h.vm().setTargetPlatform(TargetPlatform::emulator);
    h.vm().setEmulatorProfile(EmulatorProfile::uae);
    settle();
    expectEnabled(h, {{"emulatorProfile", false}, {"emulatorCPU", false}, {"emulatorRTG", true}});

    // The same controls are looked at again after the cancel. That they are usable now shows that
    // the running build had locked them, and not the configuration.
    h.vm().buildController().requestCancel();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !h.vm().buildController().isBuilding(); }));
    settle();
    expectEnabled(h, {{"emulatorProfile", true}, {"targetPlatform", true}, {"osVersionPicker", true}});
}

TEST(BuildSections, UserFilesSwitchOffTheChooserRows) {
    Harness h;
    // The version and the packages are chosen so that all the rows listed below are on screen. The
    // paths given need not exist.
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::classic;
        c.hardware.classicAccelerator = ClassicAccelerator::mc68080;
        c.media.installMediaVersionChoice = InstallMediaVersionChoice::v39;
        c.media.useUserFiles = true;
        c.media.installMediaURL = fs::path("/cd/AmigaOS3.9.iso");
        c.packages.selectedPackageIDs = {"imp3", "ibrowse", "govd", "whdload"};
    });
    // The package rows sit in groups that must be open for `shown()` to hold.
    for (auto* group : h.window->findChildren<QWidget*>())
        if (group->objectName().startsWith("group-"))
            if (auto* toggle = group->findChild<QAbstractButton*>("disclosure"))
                toggle->click();
    settle();
    for (const char* row :
         {"adfFolderRow", "isoRow", "boingBag1Row", "boingBag2Row", "kickstartRow", "picasso96ArchiveRow",
          "roadshowRow", "ibrowseKeyRow", "govdKeyRow", "whdloadKickstartsRow"}) {
        auto* found = widget<QWidget>(h, row);
        ASSERT_TRUE(found) << row;
        EXPECT_TRUE(shown(found)) << row << " stays visible";
        // The row itself stays visible; it is its choose button that is switched off, so the
        // button is what gets checked.
        auto* choose = found->findChild<QWidget*>("choose");
        ASSERT_TRUE(choose) << row;
        EXPECT_FALSE(choose->isEnabled()) << row;
    }
    // The `imp3` code and file stay usable here, unlike the code during a build: the user-files
    // folder replaces the chooser rows only.
    EXPECT_TRUE(widget<QWidget>(h, "imp3Code")->isEnabled());
    EXPECT_TRUE(widget<QWidget>(h, "imp3File")->isEnabled());
    EXPECT_TRUE(widget<QWidget>(h, "osVersionPicker")->isEnabled());
    auto* vampire = widget<QWidget>(h, "vampireKickstartNote");
    EXPECT_TRUE(shown(vampire));
    EXPECT_TRUE(vampire->isEnabled());
    EXPECT_EQ(widget<QLabel>(h, "userFilesNote")->text(),
              "UserFiles active — files loaded from AOS39/, Install/, Kickstarts/");

    // Off again: every row can be used.
    h.vm().setUseUserFiles(false);
    // The switch is flipped in the view model, and the rows follow once the window has settled.
    // The ISO row is checked as one of those that were switched off above.
    settle();
    EXPECT_TRUE(widget<QWidget>(h, "isoRow")->findChild<QWidget*>("choose")->isEnabled());
    EXPECT_FALSE(shown(widget<QLabel>(h, "userFilesNote")));
}
