#include <QApplication>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The offscreen platform's description of one 1920 x 1080 screen. Every test process uses the
// same file; each writes it whole under a name of its own and moves it into place.
std::filesystem::path screenConfiguration() {
    const auto folder = std::filesystem::temp_directory_path();
    const auto file = folder / "orvane-views-screen-1920x1080.json";
    const auto mine = folder / ("orvane-views-screen-" + std::to_string(::getpid()) + ".json");
    std::ofstream(mine)
        << R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1920, "height": 1080, )"
        << R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    std::error_code ignored;
    std::filesystem::rename(mine, file, ignored);
    return file;
}

} // namespace

// The window tests draw offscreen on one 1920 x 1080 screen: no display is needed, and the widgets
// are grabbed into pictures. The Xvfb smoke tests start their windows in child processes on a
// screen of their own; some start this program again there, naming the platform in
// ORVANE_VIEWS_PLATFORM ("xcb", or "offscreen:configfile=FILE" for another screen).
int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("ORVANE_VIEWS_PLATFORM");
    qputenv("QT_QPA_PLATFORM",
            platform.isEmpty()
                ? "offscreen:configfile=" + QByteArray::fromStdString(screenConfiguration().string())
                : platform);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
