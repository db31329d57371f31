#pragma once

#include <QSize>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

class QWidget;

namespace OrvaneTesting {

// Where the window tests leave their pictures for people to look at: "screenshots" in the build
// folder.
std::filesystem::path screenshotFolder();

// Grabs `widget` as it is drawn now and writes it to screenshotFolder()/<name>.png. Fails when the
// file did not come out, has another size than the widget, or is one flat colour (a window that
// drew nothing).
::testing::AssertionResult saveScreenshot(QWidget& widget, const std::string& name);

// The checks of saveScreenshot on a picture another tool wrote; `size` is checked when given.
::testing::AssertionResult checkScreenshot(const std::filesystem::path& file,
                                           const std::optional<QSize>& size = std::nullopt);

} // namespace OrvaneTesting
