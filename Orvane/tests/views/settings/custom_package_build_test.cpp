// A custom package from end to end, as a user meets it: added in the Settings window, offered in
// the build screen's software list, chosen there, downloaded by a whole build from a host on this
// machine (nothing reaches past it), its files read back from the image, then removed again. The
// same test runs on a real X server in XvfbSmoke.CustomPackage.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/tests/support/LoopbackAminet.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/settings/SettingsWindow.hpp"
#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/http/LoopbackHttpServer.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace SectionTesting;
using MainWindowTesting::shown;
namespace fs = std::filesystem;

namespace {

// A bootable UAE image of the stand-in AmigaOS 3.2 disks and assets, with the package list's LhA
// row (every build with packages needs LhA).
BuildConfiguration uaeBuild(const fs::path& dir) {
    OrvaneTesting::writeStandInSet(dir / "adf", StandInBuildInputs::installMedia());
    StandInBuildInputs::writeAssets(dir / "assets");
    OrvaneTesting::writeText(dir / "assets" / "ListofPackagestoInstall.CSV",
                             "Source;PackageName;FileDownloadName;FilesToInstall;DriveToInstall;"
                             "LocationToInstall;NewFileName;CopyRecursive;ScriptBeingModified;ModifyScript;"
                             "ScriptPathToChanges\n"
                             "Web;LhA;lha_68k.lha;LhA/lha_68k;SYS;C;lha;;;;\n");
    BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.media.adfFolderOverrideURL = dir / "adf";
    c.media.assetsRootURL = dir / "assets";
    return c;
}

// The files below a drawer of the image's system partition: path -> bytes.
std::map<std::string, std::string> filesBelow(const fs::path& image, const std::string& drawer) {
    auto device = DiskKit::BlockDevice::open(image, 512, true);
    auto volume = DiskKit::openAmigaVolume(device, "DH0", std::nullopt, false);
    std::map<std::string, std::string> files;
    for (const auto& path : volume->listRecursive(drawer)) {
        try {
            const auto bytes = volume->readFile(drawer + "/" + path);
            files[path] = std::string(bytes.begin(), bytes.end());
        } catch (const std::exception&) {
            // a drawer
        }
    }
    return files;
}

} // namespace

TEST(SettingsWindowView, ACustomPackageFromSettingsOntoTheImageAndOff) {
    OrvaneTesting::ScopedEnvironment confined("ORVANE_LOOPBACK_ONLY", "1");
    OrvaneTesting::LoopbackHttpServer server;
    const DiskKit::Bytes program = OrvaneTesting::hunkStub("Hello 1.0");
    const auto archive =
        OrvaneTesting::lhaArchive({{"HelloTool/Hello", program},
                                   {"HelloTool/ReadMe", OrvaneTesting::bytesOfText("Hello from a user.\n")}});
    server.addFile("/files/HelloTool.lha", std::string(archive.begin(), archive.end()));
    const auto lha = OrvaneTesting::lhaArchive(OrvaneTesting::lha68kArchive());
    server.addFile("/util/arc/lha_68k.lha", std::string(lha.begin(), lha.end()));
    AppCoreTestSupport::LoopbackAminet aminet(server);

    Harness h;
    showWith(h, UIMode::advanced, [&](BuildConfiguration& c) { c = uaeBuild(h.user.dir.path()); });
    for (auto* group : h.window->findChildren<DisclosureGroup*>())
        group->setExpanded(true);
    settle();
    ASSERT_EQ(h.find<QCheckBox>("package-user-hellotool"), nullptr);

    // Added in the Settings window.
    SettingsWindow settings(SettingsContext{h.user.defaults.get(), &h.user.secrets, nullptr, nullptr, {}});
    settings.show();
    settings.selectPane(SettingsPane::packages);
    settings.findChild<QLineEdit*>("customPackageName")->setText("Hello Tool");
    settings.findChild<QLineEdit*>("customPackageAddress")
        ->setText(QString::fromStdString(server.url("/files/HelloTool.lha")));
    settings.findChild<QPushButton*>("addCustomPackage")->click();

    // Offered on the build screen at once, and chosen there.
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return h.find<QCheckBox>("package-user-hellotool") != nullptr; }));
    for (auto* group : h.window->findChildren<DisclosureGroup*>())
        group->setExpanded(true); // the Custom group is new
    settle();
    auto* box = h.find<QCheckBox>("package-user-hellotool");
    EXPECT_TRUE(shown(box));
    EXPECT_FALSE(box->isChecked());
    box->click();
    settle();
    ASSERT_TRUE(h.vm().sectionPackages().selectedPackageIDs.count("user-hellotool"));
    QWidget* group = box->parentWidget();
    while (group && !group->objectName().startsWith("group-"))
        group = group->parentWidget();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->objectName(), "group-Custom");
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*group, "custom-package-chosen"));

    // A whole build fetches it from the host and puts its files on the image.
    std::vector<std::string> lines;
    h.vm().setLiveLogHandler([&](const std::string& line) { lines.push_back(line); });
    std::string failure;
    try {
        h.vm().runBuildToCompletion();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    h.vm().setLiveLogHandler(nullptr);
    std::string log;
    for (const auto& line : lines)
        log += line + "\n";
    ASSERT_EQ(failure, "") << log;
    ASSERT_FALSE(h.vm().buildError()) << *h.vm().buildError() << "\n" << log;
    EXPECT_EQ(server.requestCount("/files/HelloTool.lha"), 1);
    EXPECT_NE(log.find("  -> processing user package: HelloTool.lha (-> Programs/HelloTool)"),
              std::string::npos)
        << log;
    ASSERT_TRUE(h.vm().sectionOutput().builtImageURL);
    const auto files = filesBelow(*h.vm().sectionOutput().builtImageURL, "Programs/HelloTool");
    EXPECT_EQ(files,
              (std::map<std::string, std::string>{{"Hello", std::string(program.begin(), program.end())},
                                                  {"ReadMe", "Hello from a user.\n"}}));

    // Removed in the Settings window: it leaves the list and the next build's selection.
    QWidget* row = settings.findChild<QWidget*>("customPackage.user-hellotool");
    ASSERT_NE(row, nullptr);
    row->findChild<QPushButton*>("remove")->click();
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return h.find<QCheckBox>("package-user-hellotool") == nullptr; }));
    EXPECT_FALSE(h.vm().sectionPackages().selectedPackageIDs.count("user-hellotool"));
    EXPECT_TRUE(loadCustomPackages(*h.user.defaults).empty());
}

TEST(XvfbSmoke, CustomPackage) {
    if (std::getenv("ORVANE_VIEWS_PLATFORM"))
        GTEST_SKIP() << "this run is the one on the X server";
    // The test above, in this test program started again on a real X server.
    OrvaneTesting::expectPassesOnOwnXvfb("SettingsWindowView.ACustomPackageFromSettingsOntoTheImageAndOff",
                                         600);
}
