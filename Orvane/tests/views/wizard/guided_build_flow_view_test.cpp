// The guided build end to end as a new user meets it, the sheet on a small screen, and the real
// program opening it on an X server.

#include <QMessageBox>
#include <QScreen>

#include <atomic>
#include <mutex>
#include <sstream>

#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/tests/support/InstallMediaStandIns.hpp"
#include "Orvane/tests/views/wizard/WizardTesting.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/main/BuildSummaryView.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace WizardTesting;
using MainWindowTesting::shown;
using OrvaneTesting::saveScreenshot;
namespace fs = std::filesystem;

namespace {

// An engine that keeps the settings it was given and writes a small image.
struct RecordingEngine : NativeBuildEngine {
    std::mutex lock;
    std::optional<BuildSettings> seen;
    std::string name() const override { return "RecordingEngine"; }
    bool canBuild(const BuildSettings&) const override { return true; }
    // A few bytes: nothing the room check needs to count.
    bool plannedWrites(const BuildSettings&, BuildKit::BuildWrites&) const override { return false; }
    fs::path build(const BuildSettings& settings, const BuildKit::BuildLog&, std::stop_token) override {
        {
            std::lock_guard guard(lock);
            seen = settings;
        }
        OrvaneTesting::writeText(settings.writtenImagePath(), "image");
        return settings.writtenImagePath();
    }
    std::optional<BuildSettings> settings() {
        std::lock_guard guard(lock);
        return seen;
    }
};

} // namespace

// Clicks alone: an emulator image of AmigaOS 3.2 from stand-in disks, German and French, the
// user's Picasso96 archive and IBrowse key, over an earlier image. Build on the review leads to
// the final confirmation it promises, the main window's build summary, and that asks before the
// earlier image is replaced; nothing is written until then. What the review showed is what the
// build gets: the simple-mode defaults at Build leave the wizard's choices alone.
TEST(GuidedBuildView, ANewUserBuildsAnEmulatorImage) {
    Harness h;
    h.user.defaults->setBool("emu68.offlinePackageMode", true);
    OrvaneTesting::TempDir media;
    const fs::path disks = media / "Amiga 3.2";
    for (const char* disk :
         {"Workbench3.2", "Install3.2", "Storage3.2", "Extras3.2", "Fonts", "Locale", "Classes3.2",
          "GlowIcons3.2", "Backdrops3.2", "DiskDoctor", "Locale-EN", "Locale-DE", "Locale-FR"})
        OrvaneTesting::makeStandInADF(disks / (std::string(disk) + ".adf"), disk);
    OrvaneTesting::writeText(media / "P96.lha", "p96");
    OrvaneTesting::writeText(media / "IBrowse.key", "key");
    OrvaneTesting::writeText(media / "first build.hdf", "earlier image");
    OrvaneTesting::writeCachedLha(BuildKit::EngineDownloadCache::directory());
    auto engine = std::make_shared<RecordingEngine>();
    h.show();
    h.vm().setBuildEngines({engine});
    h.content().topBar()->guidedBuildButton()->click();
    Harness::settle();
    GuidedBuildWizard* wizard = h.content().guidedBuildWizard();
    ASSERT_TRUE(wizard);

    click(wizard, "wizard.next");
    click(wizard, "platform.mister");
    in<SegmentedControl>(wizard, "hardware.emulatorProfile")->segment(1)->click();
    Harness::settle();
    click(wizard, "wizard.next");
    ASSERT_EQ(step(wizard), GuidedStep::media);
    ASSERT_TRUE(
        SectionTesting::pick(in<ChoiceBox>(wizard, "media.installMediaVersionChoice"), "AmigaOS 3.2"));
    SectionTesting::chooseOf(in<FilePickerRow>(wizard, "media.adfFolderOverrideURL"))->click();
    h.dialogs->answer(disks);
    Harness::settle();
    click(wizard, "wizard.next");
    ASSERT_EQ(step(wizard), GuidedStep::extras);
    SectionTesting::chooseOf(in<FilePickerRow>(wizard, "packages.p96IcompArchiveURL"))->click();
    h.dialogs->answer(media / "P96.lha");
    SectionTesting::chooseOf(in<FilePickerRow>(wizard, "packages.ibrowseKeyFileURL"))->click();
    h.dialogs->answer(media / "IBrowse.key");
    Harness::settle();
    click(wizard, "wizard.next");
    click(wizard, "wizard.next");
    ASSERT_EQ(step(wizard), GuidedStep::language);
    for (const char* locale : {"DE", "FR"})
        if (!h.vm().sectionSystem().selectedLocales.count(locale))
            click(wizard, (std::string("locale.") + locale).c_str());
    EXPECT_EQ(h.vm().sectionSystem().selectedLocales, (std::set<std::string>{"EN", "DE", "FR"}));
    click(wizard, "wizard.next");
    click(wizard, "wizard.next");
    click(wizard, "wizard.next");
    ASSERT_EQ(step(wizard), GuidedStep::destination);
    SectionTesting::chooseOf(in<FilePickerRow>(wizard, "output.builtImageURL"))->click();
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    ASSERT_TRUE(h.dialogs->shown.front().save);
    h.dialogs->answer(media / "first build.hdf");
    Harness::settle();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !h.vm().media().isEnumeratingADFs(); }));
    Harness::settle();
    ASSERT_TRUE(in<QPushButton>(wizard, "wizard.next")->isEnabled());
    click(wizard, "wizard.next");
    ASSERT_EQ(step(wizard), GuidedStep::review);
    auto* build = in<QPushButton>(wizard, "wizard.build");
    std::string findings;
    for (const auto& issue : wizard->guided().listedIssues())
        findings += issue.title + ": " + issue.detail + "\n";
    ASSERT_TRUE(build->isEnabled()) << findings;

    QTest::keyClick(wizard, Qt::Key_Return);
    EXPECT_FALSE(h.vm().buildController().isBuilding()) << "the sheet goes first";
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return h.content().buildSummary() != nullptr; }))
        << h.vm().buildError().value_or("");
    EXPECT_FALSE(h.content().guidedBuildWizard());
    Harness::settle();
    BuildSummaryView* summary = h.content().buildSummary();
    EXPECT_TRUE(summary->shownLines().contains("Output Image: first build.hdf"))
        << summary->shownLines().join("\n").toStdString();
    EXPECT_FALSE(h.vm().buildController().isBuilding()) << "nothing starts before the confirmation";
    EXPECT_TRUE(saveScreenshot(*summary, "wizard-final-summary"));
    ASSERT_TRUE(summary->buildButton()->isEnabled());
    // Build asks first; Cancel (also what Return gives) leaves the earlier image and builds nothing.
    summary->buildButton()->click();
    ASSERT_TRUE(summary->replaceQuestion());
    EXPECT_EQ(summary->replaceQuestion()->text(), "Replace “first build.hdf”?");
    EXPECT_TRUE(saveScreenshot(*summary->replaceQuestion(), "wizard-replace-question"));
    QTest::keyClick(summary->replaceQuestion(), Qt::Key_Return);
    Harness::settle();
    EXPECT_FALSE(summary->replaceQuestion());
    EXPECT_FALSE(h.vm().buildController().isBuilding());
    EXPECT_FALSE(engine->settings()) << "the engine never ran";
    EXPECT_EQ(OrvaneTesting::readFile(media / "first build.hdf"),
              (OrvaneTesting::Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'i', 'm', 'a', 'g', 'e'}));
    ASSERT_EQ(h.content().buildSummary(), summary) << "the summary stays for another answer";
    summary->buildButton()->click();
    ASSERT_TRUE(summary->replaceQuestion());
    summary->replaceQuestion()->findChild<QPushButton*>("replaceOutput")->click();
    ASSERT_TRUE(h.logged("Build: starting bootable-image build", std::chrono::seconds(30)))
        << h.vm().buildError().value_or("");
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return engine->settings().has_value(); }, std::chrono::seconds(120)))
        << h.vm().buildError().value_or("");
    const BuildSettings settings = *engine->settings();
    EXPECT_EQ(settings.localesCSV, "de,en,fr");
    EXPECT_EQ(settings.p96IcompArchivePath, (media / "P96.lha").string());
    // The key reaches the settings only with IBrowse itself; the build kept it chosen.
    EXPECT_EQ(h.vm().sectionPackages().ibrowseKeyFileURL, media / "IBrowse.key");
    EXPECT_EQ(h.vm().sectionPackages().p96IcompArchiveURL, media / "P96.lha");
    ASSERT_TRUE(h.loggedPrefix("✅ Build complete: ", std::chrono::seconds(60)));
    EXPECT_EQ(OrvaneTesting::readFile(media / "first build.hdf"),
              (OrvaneTesting::Bytes{'i', 'm', 'a', 'g', 'e'}));
}

// On a 1366 x 768 screen the grown window and the sheet stay on the screen, Next with them.
TEST(GuidedBuildView, SmallScreenKeepsTheButtonsOnIt) {
    OrvaneTesting::TempDir config;
    const fs::path screens = config / "screens.json";
    OrvaneTesting::writeText(screens,
                             R"({"screens": [{"name": "Laptop", "x": 0, "y": 0, "width": 1366, )"
                             R"("height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    ::setenv("ORVANE_VIEWS_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str(), 1);
    ORVANE_IN_FRESH_PROCESS({
        Harness h;
        GuidedBuildWizard* wizard = openWizard(
            h, [](BuildConfiguration&) {}, 900, 600);
        EXPECT_TRUE(wizard);
        if (wizard) {
            const QRect screen = h.window->screen()->availableGeometry();
            EXPECT_EQ(screen.size(), QSize(1366, 768));
            EXPECT_TRUE(screen.contains(h.window->frameGeometry())) << "the grown window";
            EXPECT_TRUE(screen.contains(wizard->frameGeometry())) << "the sheet";
            auto* next = in<QPushButton>(wizard, "wizard.next");
            const QRect nextOnScreen(next->mapToGlobal(QPoint(0, 0)), next->size());
            EXPECT_TRUE(screen.contains(nextOnScreen));
            EXPECT_TRUE(saveScreenshot(*wizard, "wizard-small-screen"));
        }
    });
    ::unsetenv("ORVANE_VIEWS_PLATFORM");
}

// The real program on an X server: the main window opens the guided build for real.
TEST(XvfbSmoke, Wizard) {
    ORVANE_IN_FRESH_PROCESS({
        OrvaneTesting::PrivateDesktopSession session(
            OrvaneTesting::PrivateDesktopSession::Services::secretService);
        {
            // The guided build starts from the bootable-image mode.
            Orvane::UserDefaults defaults(Orvane::UserDefaults::standardFilePath());
            defaults.setString("emu68.mode", "buildBootable");
            ASSERT_TRUE(defaults.synchronize());
        }
        const auto shot = OrvaneTesting::screenshotFolder() / "xvfb-wizard.png";
        // Alt+G is the Guided Build button's mnemonic.
        const auto run = OrvaneTesting::runXvfbSmoke({ORVANE_EXECUTABLE}, "Guided Build — Orvane", shot, 30,
                                                     "Orvane", {"alt+g"});
        OrvaneTesting::expectCleanRun(run, shot);
    });
}
