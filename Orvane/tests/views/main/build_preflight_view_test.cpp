// The window's check before a build is the command line's: a profile the command line refuses
// before the image is refused in the build summary, finding for finding, with the same words.

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/tests/support/HeadlessOrvane.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "Orvane/tests/views/main/MainWindowHarness.hpp"
#include "Orvane/views/main/BuildSummaryView.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace BuildKit;
using MainWindowTesting::Harness;
using MainWindowTesting::shown;
namespace fs = std::filesystem;

namespace {

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The findings `Orvane --build-profile` prints, each as the summary shows it: "TITLE — DETAIL".
std::vector<std::string> commandLineFindings(const std::string& printed) {
    std::vector<std::string> findings;
    size_t at = 0;
    while (at < printed.size()) {
        const size_t end = std::min(printed.find('\n', at), printed.size());
        const std::string line = printed.substr(at, end - at);
        at = end + 1;
        for (const char* severity : {"[error] ", "[warning] ", "[info] "}) {
            if (!line.starts_with(severity))
                continue;
            const std::string finding = line.substr(std::string(severity).size());
            const size_t colon = finding.find(": ");
            findings.push_back(finding.substr(0, colon) + " \u2014 " + finding.substr(colon + 2));
        }
    }
    return findings;
}

} // namespace

// An offline UAE build with no LhA in the download cache: the command line refuses it before the
// image; the window, loading the same profile with the same settings, lists the same findings in
// the same order in its build summary, with the LhA among them as an error, keeps the summary's
// Build off, and starts nothing: no image and no unfinished image is left.
TEST(BuildFlow, TheSummaryRefusesWhatTheCommandLineRefusesInItsWords) {
    Harness h;
    const fs::path dir = h.user.dir.path();
    OrvaneTesting::writeStandInSet(dir / "adf", StandInBuildInputs::installMedia());
    fs::create_directories(dir / "out");
    h.user.defaults->setBool("emu68.offlinePackageMode", true);
    OrvaneTesting::writeCachedBuildTools(EngineDownloadCache::directory());
    fs::remove(EngineDownloadCache::directory() / "lha_68k.lha");
    BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.media.adfFolderOverrideURL = dir / "adf";
    c.output.builtImageURL = dir / "out" / "uae.hdf";
    c.system.selectedLocales = {"DE", "EN"};
    const fs::path profile = dir / "uae.json";
    OrvaneTesting::writeText(profile, BuildProfileFile("Offline UAE", c, {}).encoded());
    ASSERT_TRUE(h.user.defaults->synchronize());

    const auto run = OrvaneTesting::runTool(
        OrvaneCoreTesting::headlessOrvane({"--build-profile", profile.string()}), "coreutils", 600);
    ASSERT_EQ(run.exitCode, 2) << run.out << run.err;
    const std::vector<std::string> refused = commandLineFindings(run.out + run.err);
    const std::string lha = "LhA, which every system gets, cannot be had \u2014 It needs lha_68k.lha: this "
                            "computer is set to work offline, and the download cache holds no copy of it.";
    ASSERT_TRUE(std::any_of(refused.begin(), refused.end(),
                            [&](const std::string& finding) { return finding.starts_with(lha); }))
        << run.out << run.err;
    ASSERT_TRUE(namesIn(dir / "out").empty()) << "the command line wrote nothing";

    BuildScreenSettings::setUIMode(*h.user.defaults, UIMode::advanced);
    h.show();
    h.find<QPushButton>("loadProfile")->click();
    h.dialogs->answer(profile);
    ASSERT_TRUE(h.logged("Profile loaded: Offline UAE"));
    // What the user sees of the ADF folder before they build.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !h.vm().media().isEnumeratingADFs(); }));
    Harness::settle();
    h.find<QPushButton>("build")->click();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return h.content().buildSummary() != nullptr; }));
    Harness::settle();
    BuildSummaryView* summary = h.content().buildSummary();
    // The lines of its "Pre-flight Checks", which come first.
    const QStringList lines = summary->shownLines();
    std::vector<std::string> listed;
    for (qsizetype i = lines.indexOf("Pre-flight Checks") + 1;
         i > 0 && i < lines.size() && lines[i].contains(QString::fromUtf8(" \u2014 ")); ++i)
        listed.push_back(lines[i].toStdString());
    EXPECT_EQ(listed, refused) << run.out << run.err;
    EXPECT_FALSE(summary->buildButton()->isEnabled());
    EXPECT_TRUE(shown(summary->findChild<QLabel*>("fixErrors")));
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*summary, "build-summary-offline-lha-refused"));

    summary->buildButton()->click();
    Harness::settle();
    EXPECT_FALSE(h.vm().buildController().isBuilding());
    summary->cancelButton()->click();
    Harness::settle();
    EXPECT_FALSE(h.vm().buildController().unfinishedImage().has_value());
    EXPECT_TRUE(namesIn(dir / "out").empty());
}
