// Sections refresh in place on every change of the view model and keep what they worked out until
// its inputs change: the package list and the community-tools switch follow every input they are
// made from, and the package boxes every change of the selection, wherever it was made.

#include <QCheckBox>
#include <QLabel>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "Orvane/core/buildscreen/SoftwareSelection.hpp"
#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace SectionTesting;

namespace {

// The advanced build screen for a PiStorm without a network stack: ScummVM and its games are
// offered, so the list has games as well as packages.
void showAdvancedPiStormWithoutNetwork(Harness& h) {
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.network.networkStack = NetworkStack::none;
    });
}

// The boxes of the package list, by object name, and the ones a list made afresh from the view
// model would have.
std::string listedBoxes(const Harness& h) {
    QStringList names;
    for (auto* box : h.window->findChildren<QCheckBox*>())
        if (box->objectName().startsWith("package-") || box->objectName().startsWith("game-"))
            names << box->objectName();
    names.sort();
    return names.join(' ').toStdString();
}

std::string boxesOfCurrentList(MainViewModel& vm) {
    QStringList names;
    const auto shown = SoftwareSelection::shownGroups(
        vm.packageGroups(), SoftwareSelection::excludedPackageIDsForHardware(vm.sectionHardware()));
    for (const auto& [group, packages] : shown)
        for (const auto& package : packages)
            names << QString::fromStdString((SoftwareSelection::isGame(package.id) ? "game-" : "package-") +
                                            package.id);
    names.sort();
    return names.join(' ').toStdString();
}

} // namespace

TEST(BuildSections, PackageListFollowsItsInputs) {
    Harness h;
    showAdvancedPiStormWithoutNetwork(h);
    ASSERT_NE(listedBoxes(h).find("package-scummvm"), std::string::npos);
    EXPECT_EQ(listedBoxes(h), boxesOfCurrentList(h.vm()));

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {"an own package stored while the window is open",
         [&h] {
             saveCustomPackages(*h.user.defaults,
                                {CustomPackageDefinition::make("My Tool", "https://example.org/mytool.lha")});
         }},
        {"another network stack", [&h] { h.vm().setNetworkStack(NetworkStack::roadshowDemo); }},
        {"hardware that cannot carry some packages",
         [&h] {
             h.vm().editConfiguration([](BuildConfiguration& c) {
                 c.hardware.targetPlatform = TargetPlatform::classic;
                 c.hardware.classicAccelerator = ClassicAccelerator::mc68030;
             });
         }},
        {"the emulator", [&h] { h.vm().setTargetPlatform(TargetPlatform::emulator); }},
    };
    std::string before = listedBoxes(h);
    for (const auto& step : steps) {
        step.change();
        settle();
        const std::string now = listedBoxes(h);
        EXPECT_NE(now, before) << step.what << " changes nothing in this test";
        EXPECT_EQ(now, boxesOfCurrentList(h.vm())) << step.what;
        before = now;
    }
    EXPECT_NE(before.find("package-" + h.vm().customPackages().at(0).id), std::string::npos);
}

// A package the package list cannot install says so where it is chosen, with what the user can do;
// one the list installs, or one installed another way, reads as before.
TEST(BuildSections, PackagesThePackageListCannotInstallSaySoInTheList) {
    Harness h;
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::emulator;
        c.hardware.emulatorProfile = EmulatorProfile::uae;
        c.media.assetsRootURL = std::filesystem::path(ORVANE_PROFILES_DIR).parent_path() / "Assets";
    });
    for (auto* group : h.window->findChildren<DisclosureGroup*>())
        group->setExpanded(true);
    settle();
    auto* sysInfo = h.find<QCheckBox>("package-sysinfo");
    ASSERT_NE(sysInfo, nullptr);
    EXPECT_EQ(sysInfo->text(), "SysInfo\n(no install rules)");
    EXPECT_TRUE(sysInfo->toolTip().contains(
        "ListofPackagestoInstall.CSV has no rows for this package: a build installs nothing of it. Put your "
        "own ListofPackagestoInstall.CSV with rows for it into " +
        QString::fromStdString(MainViewModel::inputFilesFolder().string()) + "."))
        << sysInfo->toolTip().toStdString();
    for (const char* id : {"package-renderlib", "package-amigaamp"}) {
        auto* box = h.find<QCheckBox>(id);
        ASSERT_NE(box, nullptr) << id;
        EXPECT_FALSE(box->text().contains("no install rules")) << id;
        EXPECT_FALSE(box->toolTip().contains("ListofPackagestoInstall.CSV")) << id;
    }
    // In a window of 1280x820 every box has room for all of its label.
    h.window->resize(1280, 820);
    settle();
    int marked = 0;
    for (auto* box : h.window->findChildren<QCheckBox*>()) {
        if (!box->isVisible() || !box->objectName().startsWith("package-"))
            continue;
        marked += box->text().contains("(no ");
        EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString() << " is cut";
    }
    EXPECT_GT(marked, 1) << "the marked boxes are among those checked";
    QWidget* group = sysInfo->parentWidget();
    while (group && !group->objectName().startsWith("group-"))
        group = group->parentWidget();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*group, "package-without-install-rules"));
}

namespace {

// Where the software section differs from the view model: boxes, "Select all", the count and the
// WBDock items; empty when it shows the model as it is.
std::string softwareMismatches(const Harness& h) {
    MainViewModel& vm = h.vm();
    const auto& packages = vm.sectionPackages();
    const auto& selected = packages.selectedPackageIDs;
    const auto shown = SoftwareSelection::shownGroups(
        vm.packageGroups(), SoftwareSelection::excludedPackageIDsForHardware(vm.sectionHardware()));
    const auto visible = SoftwareSelection::visibleIDs(shown);
    std::set<std::string> dockItems;
    long groupsWithDockItems = 0;
    for (const auto& [group, list] : shown) {
        const auto items = SoftwareSelection::shownDockItems(group, selected, vm.dockCandidatePackageIDs());
        dockItems.insert(items.begin(), items.end());
        groupsWithDockItems += items.empty() ? 0 : 1;
    }

    std::string wrong;
    std::set<std::string> dockBoxes;
    for (auto* box : h.window->findChildren<QCheckBox*>()) {
        const std::string name = box->objectName().toStdString();
        const auto after = [&name](const std::string& prefix) {
            return name.rfind(prefix, 0) == 0 ? std::optional(name.substr(prefix.size())) : std::nullopt;
        };
        if (const auto id = after("package-").value_or(after("game-").value_or("")); !id.empty()) {
            if (box->isChecked() != (selected.count(id) > 0))
                wrong += " " + name;
        } else if (const auto dock = after("dock-")) {
            dockBoxes.insert(*dock);
            if (box->isChecked() != (packages.dockExcludedPackageIDs.count(*dock) == 0))
                wrong += " " + name;
        }
    }
    if (dockBoxes != dockItems)
        wrong += " (dock items)";
    // What shows only while something is selected: a key row while its package is, the dock items
    // while there are any, the game list while ScummVM is.
    const auto shownTo = [](QWidget* w) { return w->isVisibleTo(w->parentWidget()); };
    for (const auto& [row, package] :
         std::vector<std::pair<const char*, std::string>>{{"whdloadKickstartsRow", "whdload"},
                                                          {"ibrowseKeyRow", "ibrowse"},
                                                          {"govdKeyRow", "govd"},
                                                          {"imp3Row", "imp3"}})
        if (auto* w = h.find<QWidget>(row); w && shownTo(w) != (selected.count(package) > 0))
            wrong += std::string(" ") + row;
    const auto docks = h.window->findChildren<QWidget*>("dockItems");
    if (std::count_if(docks.begin(), docks.end(), shownTo) != groupsWithDockItems)
        wrong += " dockItems";
    for (auto* games : h.window->findChildren<QWidget*>("gameList"))
        if (shownTo(games) && selected.count("scummvm") == 0)
            wrong += " gameList";
    const bool all =
        SoftwareSelection::allPackagesSelected(visible, selected, packages.p96IcompArchiveURL.has_value());
    if (h.find<QCheckBox>("selectAll")->isChecked() != all)
        wrong += " selectAll";
    if (h.find<QLabel>("selectedCount")->text().toStdString() !=
        SoftwareSelection::selectedCountText(visible, selected))
        wrong += " selectedCount";
    return wrong;
}

} // namespace

TEST(BuildSections, PackageBoxesFollowSelectionMadeElsewhere) {
    Harness h;
    showAdvancedPiStormWithoutNetwork(h);
    EXPECT_EQ(softwareMismatches(h), "");

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        // The groups are made again while the window is shown, and nothing else changes after.
        {"another network stack", [&h] { h.vm().setNetworkStack(NetworkStack::roadshowDemo); }},
        {"the community tools switched on", [&h] { SoftwareSelection::setCommunityTools(h.vm(), true); }},
        {"a WBDock item left out",
         [&h] {
             const auto candidates = h.vm().dockCandidatePackageIDs();
             ASSERT_FALSE(candidates.empty());
             SoftwareSelection::setDocked(h.vm(), *candidates.begin(), false);
         }},
        {"an own Picasso96 archive",
         [&h] {
             h.vm().editConfiguration([](BuildConfiguration& c) {
                 c.packages.p96IcompArchiveURL = std::filesystem::path("/tmp/p96.lha");
             });
         }},
        {"one package taken out",
         [&h] {
             h.vm().editConfiguration([](BuildConfiguration& c) {
                 c.packages.selectedPackageIDs.erase(c.packages.selectedPackageIDs.begin());
             });
         }},
        {"the community tools switched off", [&h] { SoftwareSelection::setCommunityTools(h.vm(), false); }},
    };
    auto before = h.vm().configuration();
    for (const auto& step : steps) {
        step.change();
        settle();
        EXPECT_FALSE(h.vm().configuration() == before) << step.what << " changes nothing in this test";
        before = h.vm().configuration();
        EXPECT_EQ(softwareMismatches(h), "") << step.what;
    }
}

TEST(BuildSections, CommunitySwitchFollowsThePackagesOffered) {
    Harness h;
    showWith(h, UIMode::simple, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.network.networkStack = NetworkStack::none;
    });
    auto* toggle = widget<QCheckBox>(h, "communityToolsSwitch");
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    settle();
    ASSERT_TRUE(toggle->isChecked());

    // The user's own packages are no community packages: one stored leaves the switch on, and
    // switching it off and on again leaves the own package unticked.
    const auto own = CustomPackageDefinition::make("My Tool", "https://example.org/mytool.lha");
    saveCustomPackages(*h.user.defaults, {own});
    settle();
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    settle();
    toggle->click();
    settle();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(h.vm().sectionPackages().selectedPackageIDs.count(own.id), 0u);

    // Another network stack offers more packages: the switch reads what the model says of them,
    // and what no shipped address can fetch (LumiWeather) it never ticks.
    h.vm().setNetworkStack(NetworkStack::roadshowDemo);
    settle();
    const auto tools = SoftwareSelection::communityTools(h.vm());
    ASSERT_EQ(tools.available.count("lumiweather"), 1u);
    EXPECT_EQ(toggle->isChecked(),
              SoftwareSelection::communityToolsOn(tools, h.vm().sectionPackages().selectedPackageIDs));
    if (!toggle->isChecked()) {
        toggle->click();
        settle();
    }
    EXPECT_TRUE(toggle->isChecked()) << "switched on again";
    EXPECT_EQ(h.vm().sectionPackages().selectedPackageIDs.count("lumiweather"), 0u);
    toggle->click();
    settle();
    EXPECT_FALSE(toggle->isChecked());
}
