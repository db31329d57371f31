// Sections refresh in place on every change of the view model and keep what they worked out until
// its inputs change: the package list follows every input it is made from.

#include <QCheckBox>

#include <gtest/gtest.h>

#include "Orvane/core/buildscreen/SoftwareSelection.hpp"
#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"

using namespace Orvane;
using namespace VivovUveziRev;
using namespace SectionTesting;

namespace {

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
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.network.networkStack = NetworkStack::none;
    });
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
