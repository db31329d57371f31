// Each top-level window driven with seeded random input through an X server of its own, for 30
// seconds (ORVANE_EXERCISER_SECONDS), against throw-away images and folders: a crash, a sanitizer's
// report or a hang fails the run and names its seed (ORVANE_EXERCISER_SEED replays it; each run
// picks a new one otherwise). A seed that once found a fault is kept below as its own test.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "testing/PeerTool.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"
#include "testing/qt/XvfbSmoke.hpp"

namespace fs = std::filesystem;

namespace {

uint64_t seedOfThisRun() {
    if (const char* given = std::getenv("ORVANE_EXERCISER_SEED"); given && *given)
        return std::stoull(given);
    return std::random_device{}() % 1000000;
}

int secondsOfThisRun() {
    if (const char* given = std::getenv("ORVANE_EXERCISER_SECONDS"); given && *given)
        return std::stoi(given);
    return 30;
}

std::string lastLines(const std::string& text, size_t count) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string out;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        out += lines[i] + "\n";
    return out;
}

// What a sanitizer, the C++ runtime or the exerciser's watchdog said, from its first line on.
std::string report(const std::string& errors) {
    for (const char* start :
         {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "[exerciser] hung",
          "[exerciser] still held", "terminate called", "Segmentation fault"})
        if (const size_t at = errors.find(start); at != std::string::npos)
            return errors.substr(errors.rfind('\n', at) == std::string::npos ? 0 : errors.rfind('\n', at) + 1,
                                 6000);
    return {};
}

// Runs the window for `seconds` with `seed` on an X server of its own, in a desktop session of its
// own (its home holds the throw-away world), with no transfer leaving this machine.
void exercise(const std::string& window, uint64_t seed, int seconds) {
    ORVANE_IN_FRESH_PROCESS({
        OrvaneTesting::PrivateDesktopSession session(OrvaneTesting::PrivateDesktopSession::Services::busOnly);
        const fs::path folder = session.home() / "exercise";
        fs::create_directories(folder);
        const auto run = OrvaneTesting::runTool(
            OrvaneTesting::onOwnXvfb({"env", "QT_QPA_PLATFORM=xcb", "ORVANE_LOOPBACK_ONLY=1",
                                      "LSAN_OPTIONS=suppressions=" ORVANE_LSAN_SUPPRESSIONS,
                                      ORVANE_WINDOW_EXERCISER, window, std::to_string(seed),
                                      std::to_string(seconds), folder.string()}),
            "dash", seconds + 240);
        const std::string actions = AppCoreTestSupport::readText(folder / "actions.log");
        const std::string found = report(run.err);
        EXPECT_TRUE(run.exitCode == 0 && found.empty())
            << "window " << window << ", seed " << seed << " (replay: ORVANE_EXERCISER_SEED=" << seed
            << " ORVANE_EXERCISER_SECONDS=" << seconds << "), status " << run.exitCode << "\n"
            << (found.empty() ? lastLines(run.err, 40) : found) << "\nlast inputs:\n"
            << lastLines(actions, 40);
        EXPECT_NE(actions.find(" ended\n"), std::string::npos) << lastLines(actions, 10);
    });
}

class Window : public ::testing::TestWithParam<std::string> {};

TEST_P(Window, TakesRandomInputWithoutFault) {
    exercise(GetParam(), seedOfThisRun(), secondsOfThisRun());
}

INSTANTIATE_TEST_SUITE_P(WindowExerciser, Window,
                         ::testing::Values("main-simple", "main-advanced", "settings", "guided-build",
                                           "files-image", "files-floppy", "files-archive", "files-card",
                                           "files-folder", "manage", "fleet", "save-card"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace

// Seeds that once found a fault, kept as they were run.
// Seed 1 double-clicks the image pane's close button at its second input: the program ended there.
TEST(WindowExerciserSeed, FilesImage1ClosesItsPaneSource) {
    exercise("files-image", 1, 10);
}

// Seed 23 once closed the file manager while its source menu was open and then chose "Open ADF…"
// in it: the source opened in the closed window and stayed busy.
TEST(WindowExerciserSeed, FilesCard23OpensInAClosedWindow) {
    exercise("files-card", 23, 30);
}
