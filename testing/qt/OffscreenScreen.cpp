#include "testing/qt/OffscreenScreen.hpp"

#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace OrvaneTesting {

namespace {

// Every test process uses the same file; each writes it whole under a name of its own and moves it
// into place.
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

QByteArray offscreenScreenPlatform() {
    return "offscreen:configfile=" + QByteArray::fromStdString(screenConfiguration().string());
}

void useOffscreenScreen() {
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI",
                             "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE"})
        qunsetenv(name);
    qputenv("QT_QPA_PLATFORM", offscreenScreenPlatform());
}

} // namespace OrvaneTesting
