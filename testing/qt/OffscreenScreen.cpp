/*
 * Sets the environment from which Qt picks its platform when the application object is made; child
 * processes started later inherit it.
 */
#include "testing/qt/OffscreenScreen.hpp"

#include <QtGlobal>

namespace OrvaneTesting {

QByteArray offscreenScreenPlatform() {
    // The macro must be a string literal, as it is joined at compile time.
    return QByteArrayLiteral("offscreen:configfile=" ORVANE_OFFSCREEN_SCREEN_FILE);
}

void useOffscreenScreen() {
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI",
                             "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE"})
        qunsetenv(name);
    qputenv("QT_QPA_PLATFORM", offscreenScreenPlatform());
}

} // namespace OrvaneTesting
